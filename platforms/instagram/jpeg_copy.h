#pragma once
// The Instagram JPEG copy itself, inside the loadable imaging module (libquintaro_imaging.so).
// The core reaches it through prepare_instagram_jpeg (client.h), which opens the module the
// first time; tests of the copy's internals may link the module and call it directly.
#include <cstdint>
#include <string>

#include "engine/timing.h"

namespace quintaro {

inline constexpr const char* IMAGING_MODULE_FILE = "libquintaro_imaging.so";
inline constexpr const char* IMAGING_MODULE_ENTRY = "quintaro_make_instagram_jpeg";

// What prepare_instagram_jpeg does, without the module loading.
std::string make_instagram_jpeg(const std::string& source_path, const std::string& output_folder,
                                const LogCallback& log, std::uintmax_t max_bytes);

// The entry's type: true and the copy's path in `result`, or false and the user's message.
using MakeInstagramJpeg = bool (*)(const std::string* source_path, const std::string* output_folder,
                                   const LogCallback* log, std::uintmax_t max_bytes, std::string* result);

}  // namespace quintaro

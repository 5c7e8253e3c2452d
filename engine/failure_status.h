#pragma once
// The status line a settings tab shows when its connection check fails.
#include <exception>
#include <string>
#include <string_view>

namespace quintaro {

// "Failed: " and the first 60 characters (code points) of the scrubbed failure text.
std::string failure_status(std::string_view failure_text);
std::string failure_status(const std::exception& error);

}  // namespace quintaro

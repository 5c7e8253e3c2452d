#include "engine/module.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/errors.h"

namespace quintaro {
namespace {

std::filesystem::path program_folder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

void* open_module(std::string_view file_name, std::string& failure) {
    const std::filesystem::path folder = program_folder();
    std::string candidates[] = {
        folder.empty() ? std::string() : (folder / file_name).string(),
        folder.empty() ? std::string() : (folder / ".." / "lib" / "quintaro" / file_name).string(),
        std::string(file_name),
    };
    for (const std::string& candidate : candidates) {
        if (candidate.empty()) continue;
        // Only a path beside or under the program, or the system's search for a bare name: the
        // working folder is never searched.
        if (candidate != file_name && !std::filesystem::exists(candidate)) continue;
        if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        if (const char* detail = ::dlerror()) failure = detail;
    }
    return nullptr;
}

}  // namespace

void* module_symbol(std::string_view file_name, const char* symbol, std::string_view what) {
    std::string failure = "not found";
    void* handle = open_module(file_name, failure);
    if (handle == nullptr) {
        throw AppError("The module for " + std::string(what) + " (" + std::string(file_name) +
                       ") could not be loaded: " + failure + ". Reinstall the program.", FailureKind::RequestRefused);
    }
    ::dlerror();
    void* address = ::dlsym(handle, symbol);
    if (address == nullptr) {
        throw AppError("The module " + std::string(file_name) + " has no " + symbol + ". Reinstall the program.", FailureKind::RequestRefused);
    }
    return address;
}

}  // namespace quintaro

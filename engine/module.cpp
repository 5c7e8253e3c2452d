#include "engine/module.h"

#include <dlfcn.h>

#include <array>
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

// Beside the program, then where an installation keeps its modules and helper programs.
std::array<std::string, 2> installation_paths(std::string_view file_name) {
    const std::filesystem::path folder = program_folder();
    if (folder.empty()) return {};
    return {(folder / file_name).string(), (folder / ".." / "lib" / "quintaro" / file_name).string()};
}

void* open_module(std::string_view file_name, std::string& failure) {
    const std::array<std::string, 2> installed = installation_paths(file_name);
    const std::string candidates[] = {installed[0], installed[1], std::string(file_name)};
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
    // A missing or broken module is a broken installation, a file of this computer: the same
    // words for both, with the loader's own reason.
    const auto broken = [&](const std::string& reason) {
        return AppError("Cannot " + std::string(what) + ": the module " + std::string(file_name) +
                            " is missing or broken (" + reason + "). Reinstall Quintaro.",
                        FailureKind::LocalFile);
    };
    std::string failure = "not found";
    void* handle = open_module(file_name, failure);
    if (handle == nullptr) throw broken(failure);
    ::dlerror();
    void* address = ::dlsym(handle, symbol);
    if (address == nullptr) {
        const char* detail = ::dlerror();
        throw broken(detail != nullptr ? std::string(detail) : "no " + std::string(symbol));
    }
    return address;
}

std::string companion_program(std::string_view file_name) {
    for (const std::string& candidate : installation_paths(file_name)) {
        std::error_code error;
        if (!candidate.empty() && std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return {};
}

}  // namespace quintaro

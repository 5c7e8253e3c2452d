#include "cli/accounts_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "engine/text.h"

namespace quintaro {
namespace {

// The entries keep the order they had in the file.
using json = nlohmann::ordered_json;

[[noreturn]] void refuse(const std::string& path, const std::string& why, FailureKind kind) {
    throw AppError("The accounts file " + path + " " + why + ": it is left as it is.", kind);
}

[[noreturn]] void cannot_write(const std::string& path) {
    throw AppError("Cannot write the accounts file " + path + ".", FailureKind::LocalFile);
}

// The file the path names. A symbolic link is refused, as the reader refuses it: the file written
// here is the one later runs read.
std::filesystem::path target_of(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) refuse(path, "is a symbolic link", FailureKind::LocalFile);
    return path;
}

// The accounts already in the file; none when there is no file yet.
json existing_accounts(const std::filesystem::path& file, const std::string& path) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) return json::object();
        throw AppError("Cannot read the accounts file " + path + ".", FailureKind::LocalFile);
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        refuse(path, "is not a file of yours", FailureKind::LocalFile);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw AppError("Cannot read the accounts file " + path + ".", FailureKind::LocalFile);
    json accounts = json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (accounts.is_discarded() || !accounts.is_object()) {
        refuse(path, "is not a JSON object of services", FailureKind::RequestRefused);
    }
    return accounts;
}

bool write_all(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t step = ::write(descriptor, text.data() + written, text.size() - written);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) return false;
        written += static_cast<std::size_t>(step);
    }
    return true;
}

// `text` becomes the file's whole content at once: a reader sees the old file or the new one,
// never a part, and a failure leaves the old one.
void replace_file(const std::filesystem::path& file, const std::string& text, const std::string& path) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);  // created readable by its owner only
    if (descriptor < 0) cannot_write(path);
    const bool written =
        ::fchmod(descriptor, S_IRUSR | S_IWUSR) == 0 && write_all(descriptor, text) && ::fsync(descriptor) == 0;
    if (::close(descriptor) != 0 || !written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        cannot_write(path);
    }
    // The rename itself reaches the disk with the folder.
    if (const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

}  // namespace

AccountsFileKey accounts_file_key(std::string_view variable) {
    std::string_view rest = variable;
    if (rest.starts_with("QUINTARO_")) rest.remove_prefix(std::string_view("QUINTARO_").size());
    const std::size_t split = std::min(rest.find('_'), rest.size());
    return {lower(rest.substr(0, split)), lower(rest.substr(std::min(split + 1, rest.size())))};
}

void check_accounts_file(const std::string& path) { existing_accounts(target_of(path), path); }

void write_accounts_file(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values) {
    const std::filesystem::path file = target_of(path);
    json accounts = existing_accounts(file, path);
    for (const auto& [variable, value] : values) {
        const AccountsFileKey key = accounts_file_key(variable);
        json& service = accounts[key.service];
        if (service.is_null()) service = json::object();
        if (!service.is_object()) {
            refuse(path, "has a \"" + key.service + "\" entry that is not an object", FailureKind::RequestRefused);
        }
        service[key.field] = value;
    }
    std::string text;
    try {
        text = accounts.dump(2) + "\n";
    } catch (const json::type_error&) {  // JSON holds UTF-8 only
        throw AppError("Cannot write the accounts file " + path + ": a value is not UTF-8 text.",
                       FailureKind::LocalFile);
    }
    replace_file(file, text, path);
}

}  // namespace quintaro

#include "engine/media.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/text.h"

namespace quintaro {
namespace fs = std::filesystem;

namespace {

// Windows paths ignore letter case, so its path order folds case; POSIX paths do not.
#ifdef _WIN32
constexpr bool PATHS_IGNORE_CASE = true;
#else
constexpr bool PATHS_IGNORE_CASE = false;
#endif

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

std::string path_order_key(const std::string& path) {
    const std::string name = file_name_of(path);
    return PATHS_IGNORE_CASE ? lower(name) : name;
}

// The folder as the platform writes a path: repeated separators and "." steps dropped,
// no trailing separator.
std::string written_folder(const std::string& folder) {
    fs::path out;
    for (const fs::path& part : fs::path(folder)) {
        if (part.empty() || part == ".") continue;
        out /= part;
    }
    if (out.empty()) return ".";
    return out.make_preferred().string();
}

// A byte-order mark some editors write at the start of a UTF-8 file.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// The caption file's bytes as they are; empty when there is none.
std::string caption_file_bytes(const std::string& media_path) {
    std::ifstream in(caption_file_of(media_path), std::ios::binary);
    if (!in) return {};
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

std::string media_extension(std::string_view path) { return lower(fs::path(path).extension().string()); }

bool is_media_file_name(std::string_view path) { return contains(ALL_MEDIA_EXTENSIONS, media_extension(path)); }

bool MediaJob::is_image() const { return contains(IMAGE_EXTENSIONS, media_extension(media_path)); }

bool MediaJob::is_video() const { return contains(VIDEO_EXTENSIONS, media_extension(media_path)); }

std::string file_name_of(std::string_view path) { return fs::path(path).filename().string(); }

std::optional<std::vector<std::string>> list_media_folder(const std::string& folder) {
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) return std::nullopt;

    std::vector<std::string> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code status_error;
        // is_regular_file follows links: a link to a file counts, a dangling one does not.
        if (!it->is_regular_file(status_error)) continue;
        const std::string path = it->path().string();
        if (is_media_file_name(path)) files.push_back(path);
    }
    std::sort(files.begin(), files.end(),
              [](const std::string& a, const std::string& b) { return path_order_key(a) < path_order_key(b); });
    return files;
}

std::string file_count_label(std::size_t count) { return std::to_string(count) + " files"; }

std::string folder_load_message(const std::string& folder, std::size_t count) {
    if (count > 0) return "Loaded " + std::to_string(count) + " media files from " + written_folder(folder);
    const std::vector<std::string> extensions(ALL_MEDIA_EXTENSIONS.begin(), ALL_MEDIA_EXTENSIONS.end());
    return "No supported media files in " + written_folder(folder) + " (looked for " + join(extensions, ", ") + ")";
}

std::string file_title_of(std::string_view path) { return std::filesystem::path(path).stem().string(); }

std::string caption_or_title(const std::string& caption, std::string_view path) {
    return caption.empty() ? file_title_of(path) : caption;
}

std::string caption_file_of(const std::string& media_path) {
    std::filesystem::path text = media_path;
    text.replace_extension(".txt");
    return text.string();
}

std::string caption_beside(const std::string& media_path) {
    std::string caption = caption_file_bytes(media_path);
    if (caption.starts_with(BYTE_ORDER_MARK)) caption.erase(0, BYTE_ORDER_MARK.size());
    while (!caption.empty() && (caption.back() == '\n' || caption.back() == '\r')) caption.pop_back();
    return caption;
}

std::string caption_file_problem(const std::string& media_path) {
    const std::string bytes = caption_file_bytes(media_path);
    const std::size_t bad = invalid_utf8_at(bytes);
    if (bad == std::string_view::npos) return {};
    return file_name_of(caption_file_of(media_path)) + " is not valid UTF-8 text (byte " + std::to_string(bad) +
           "); save it as UTF-8";
}

void CaptionBook::clear() {
    files_.clear();
    per_media_captions_.clear();
}

void CaptionBook::set_files(std::vector<std::string> files) {
    files_ = std::move(files);
    caption_path_.reset();
}

std::optional<std::string> CaptionBook::select(std::optional<std::size_t> row, const std::string& box_text) {
    if (!row || *row >= files_.size()) return std::nullopt;
    stash(box_text);
    caption_path_ = files_[*row];
    const auto stored = per_media_captions_.find(*caption_path_);
    return stored == per_media_captions_.end() ? std::string() : stored->second;
}

void CaptionBook::stash(const std::string& box_text) {
    if (!caption_path_) return;
    if (const auto stored = per_media_captions_.find(*caption_path_);
        stored != per_media_captions_.end() && invalid_utf8_at(stored->second) != std::string_view::npos &&
        box_text.find(REPLACEMENT_CHARACTER) != std::string::npos) {
        return;
    }
    std::string text = trim(box_text);
    if (text.empty()) {
        per_media_captions_.erase(*caption_path_);
    } else {
        per_media_captions_[*caption_path_] = std::move(text);
    }
}

std::size_t CaptionBook::load_captions_beside() {
    std::size_t found = 0;
    for (const std::string& path : files_) {
        std::string caption = trim(caption_beside(path));
        if (caption.empty()) continue;
        per_media_captions_[path] = std::move(caption);
        ++found;
    }
    return found;
}

}  // namespace quintaro

#pragma once
// The media queue: which files of a folder are queued, in which order, and the captions typed
// for single files.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quintaro {

inline constexpr std::array<std::string_view, 4> IMAGE_EXTENSIONS = {".jpg", ".jpeg", ".png", ".webp"};
inline constexpr std::array<std::string_view, 3> VIDEO_EXTENSIONS = {".mp4", ".mov", ".m4v"};
// Both sets, in plain character order (the order the "No supported media files" line lists).
inline constexpr std::array<std::string_view, 7> ALL_MEDIA_EXTENSIONS = {".jpeg", ".jpg", ".m4v", ".mov",
                                                                         ".mp4",  ".png", ".webp"};

// The file name's extension (from its last dot on, a leading dot of a hidden file excepted) in
// lower case; empty when it has none.
std::string media_extension(std::string_view path);
bool is_media_file_name(std::string_view path);

// One file of the run with its caption. Built only from a queued file, so exactly one of
// is_image and is_video holds.
struct MediaJob {
    std::string media_path;
    std::string caption;  // may be empty

    bool is_image() const;
    bool is_video() const;
};

// The bare file name of a path ("clip.mp4").
std::string file_name_of(std::string_view path);
// The file name without its extension ("clip"): a post's title where a network needs one.
std::string file_title_of(std::string_view path);
// The caption, or the file's title when the caption is empty: X's text and Reddit's title, both
// as sent and as the check before a run measures them.
std::string caption_or_title(const std::string& caption, std::string_view path);

// The queued files of `folder`: its own regular files (and links to them) with a supported
// extension, hidden ones included, subfolders not entered, sorted by file name in plain
// character order (case folded only where the platform's paths ignore case). An unreadable
// folder gives what could be read. `folder` is the trimmed folder field; nullopt when it is
// empty or names no existing folder: the window then shows "No folder selected".
std::optional<std::vector<std::string>> list_media_folder(const std::string& folder);

// The count label: "<n> files", also for one file.
std::string file_count_label(std::size_t count);

// The log line of a load that found its folder: "Loaded <n> media files from <folder>", or
// "No supported media files in <folder> (looked for .jpeg, .jpg, ...)" when nothing was queued.
// The folder is written in the platform's normal path form.
std::string folder_load_message(const std::string& folder, std::size_t count);

// A medium's caption kept beside it: the text of the file with the same name and ".txt"
// (clip.mp4 -> clip.txt), without a byte-order mark or its closing line breaks; empty when there
// is none. The bytes are kept as they are: a file that is not UTF-8 keeps its bytes, and
// caption_file_problem names it.
std::string caption_beside(const std::string& media_path);

// The caption file beside `media_path` (caption_beside), whether there is one or not.
std::string caption_file_of(const std::string& media_path);

// Why the caption file beside `media_path` cannot be sent: "clip.txt is not valid UTF-8 text
// (byte 17); save it as UTF-8", the byte counted from 0 at the start of the file (a byte-order
// mark included). Empty when the file is UTF-8, or there is none.
std::string caption_file_problem(const std::string& media_path);

// The media queue with the captions typed for single files, and the file whose caption the
// per-file caption box shows. The window moves text in and out; the rules live here.
//
// Usage:
//   book.clear();                    // every load, before it looks at the folder
//   book.set_files(*listed);         // a load that found its folder
//   if (auto text = book.select(row, box_text)) box.setPlainText(*text);   // selection change
//   book.stash(box_text);            // before validation
class CaptionBook {
public:
    // Empties the queue and forgets every caption; the current caption file stays as it was.
    void clear();
    // Queues `files` and makes no file current (the window empties the box).
    void set_files(std::vector<std::string> files);

    // A selection change. Returns nullopt (do nothing) when nothing is selected or the row lies
    // beyond the queue; otherwise stashes `box_text` for the file shown so far, makes the
    // selected file current and returns the text the box must show (its stored caption or "").
    std::optional<std::string> select(std::optional<std::size_t> row, const std::string& box_text);

    // Stores the trimmed box text as the current file's caption, or removes that caption when
    // the text is blank. Nothing happens while no file is current. A stored caption that is not
    // UTF-8 (read from a file in another encoding) stays as read while the box shows it with
    // U+FFFD for its bad bytes: that rendering is the window's, not the user's text, and the bad
    // bytes are what the check before a run refuses by the file's name.
    void stash(const std::string& box_text);

    // Takes each queued file's caption_beside (trimmed) where it has one, replacing what was
    // typed for that file; the others keep theirs. Returns how many files had one.
    std::size_t load_captions_beside();

    const std::vector<std::string>& files() const { return files_; }
    const std::map<std::string, std::string>& captions() const { return per_media_captions_; }
    const std::optional<std::string>& current() const { return caption_path_; }

private:
    std::vector<std::string> files_;
    std::map<std::string, std::string> per_media_captions_;  // non-empty captions only
    std::optional<std::string> caption_path_;
};

}  // namespace quintaro

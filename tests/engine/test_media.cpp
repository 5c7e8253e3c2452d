#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <fstream>

#include "engine/media.h"

namespace quintaro {
namespace {
namespace fs = std::filesystem;

class MediaFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "media_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    void touch(const std::string& name) const { std::ofstream(folder_ / name) << "x"; }

    fs::path folder_;
};

TEST_F(MediaFolder, QueuesOwnMediaFilesInPlainCharacterOrder) {
    for (const char* name : {"PHOTO.JPG", "Clip.MOV", "notes.txt", "archive.gif", ".hidden.png", "clip10.mp4",
                             "clip2.mp4", "noext", ".webp"}) {
        touch(name);
    }
    fs::create_directory(folder_ / "sub");
    touch("sub/x.jpg");
    fs::create_directory(folder_ / "folder.jpg");
    fs::create_symlink(folder_ / "PHOTO.JPG", folder_ / "link.jpg");
    fs::create_symlink(folder_ / "missing.mp4", folder_ / "dangling.mp4");
    fs::create_directory_symlink(folder_ / "sub", folder_ / "dirlink.mp4");

    const auto files = list_media_folder(folder_.string());
    ASSERT_TRUE(files.has_value());
    std::vector<std::string> names;
    for (const std::string& path : *files) names.push_back(file_name_of(path));
    EXPECT_EQ(names, (std::vector<std::string>{".hidden.png", "Clip.MOV", "PHOTO.JPG", "clip10.mp4", "clip2.mp4",
                                               "link.jpg"}));
    EXPECT_EQ(files->front(), (folder_ / ".hidden.png").string());
}

TEST_F(MediaFolder, NoFolderGivesNothing) {
    touch("a.jpg");
    EXPECT_FALSE(list_media_folder("").has_value());
    EXPECT_FALSE(list_media_folder((folder_ / "nope").string()).has_value());
    EXPECT_FALSE(list_media_folder((folder_ / "a.jpg").string()).has_value());
}

TEST(MediaJobKind, ByLowerCasedExtension) {
    struct Case {
        const char* path;
        bool image;
        bool video;
    };
    for (const Case& c : {Case{"/m/PHOTO.JPG", true, false}, Case{"/m/a.jpeg", true, false}, Case{"b.Png", true, false},
                          Case{"c.webp", true, false}, Case{"/m/Clip.MOV", false, true}, Case{"d.mp4", false, true},
                          Case{"e.M4V", false, true}, Case{"f.gif", false, false}, Case{"/m/.png", false, false},
                          Case{"/m.jpg/x", false, false}}) {
        const MediaJob job{c.path, ""};
        EXPECT_EQ(job.is_image(), c.image) << c.path;
        EXPECT_EQ(job.is_video(), c.video) << c.path;
    }
}

TEST(FolderLoad, MessagesAndCountLabel) {
    EXPECT_EQ(folder_load_message("/tmp/media", 12), "Loaded 12 media files from /tmp/media");
    EXPECT_EQ(folder_load_message("/tmp//media/./", 1), "Loaded 1 media files from /tmp/media");
    EXPECT_EQ(folder_load_message("/tmp/empty", 0),
              "No supported media files in /tmp/empty (looked for .jpeg, .jpg, .m4v, .mov, .mp4, .png, .webp)");
    EXPECT_EQ(file_count_label(12), "12 files");
    EXPECT_EQ(file_count_label(1), "1 files");
    EXPECT_EQ(file_count_label(0), "0 files");
}

TEST(CaptionBook, StashesOnSelectionAndKeepsOnlyNonEmptyCaptions) {
    CaptionBook book;
    book.set_files({"/m/a.jpg", "/m/b.jpg"});
    EXPECT_EQ(book.select(std::nullopt, "ignored"), std::nullopt);
    EXPECT_EQ(book.select(2, "ignored"), std::nullopt);
    book.stash("no file is current");
    EXPECT_TRUE(book.captions().empty());

    EXPECT_EQ(book.select(0, "ignored"), "");
    EXPECT_EQ(book.select(1, "  first caption \n"), "");  // a.jpg's box text is stored, trimmed
    EXPECT_EQ(book.captions().at("/m/a.jpg"), "first caption");
    book.stash("second");  // START while b.jpg is still being typed
    EXPECT_EQ(book.captions().at("/m/b.jpg"), "second");
    EXPECT_EQ(book.select(0, "second, edited"), "first caption");
    EXPECT_EQ(book.captions().at("/m/b.jpg"), "second, edited");

    EXPECT_EQ(book.select(1, " \n "), "second, edited");  // clearing a's box removes its caption
    EXPECT_FALSE(book.captions().contains("/m/a.jpg"));
    EXPECT_EQ(book.current(), "/m/b.jpg");
}

// A caption file is read as it is: a UTF-8 one without its byte-order mark and closing line
// breaks; one saved in an old single-byte encoding is named with the offset of its first bad byte.
TEST_F(MediaFolder, CaptionFilesAreCheckedForUtf8) {
    const struct {
        const char* text;
        const char* caption;
        const char* problem;
    } cases[] = {
        {"Morning light\r\n", "Morning light", ""},
        {"\xEF\xBB\xBF"
         "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\n",
         "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", ""},
        {"Caf\xE9", "Caf\xE9", "clip.txt is not valid UTF-8 text (byte 3); save it as UTF-8"},
        {"\xEF\xBB\xBF"
         "Caf\xE9",
         "Caf\xE9", "clip.txt is not valid UTF-8 text (byte 6); save it as UTF-8"},
        {"\x93quoted\x94", "\x93quoted\x94", "clip.txt is not valid UTF-8 text (byte 0); save it as UTF-8"},
    };
    const std::string media = (folder_ / "clip.mp4").string();
    EXPECT_EQ(caption_beside(media), "");
    EXPECT_EQ(caption_file_problem(media), "");
    for (const auto& c : cases) {
        std::ofstream(folder_ / "clip.txt", std::ios::binary) << c.text;
        EXPECT_EQ(caption_beside(media), c.caption) << c.text;
        EXPECT_EQ(caption_file_problem(media), c.problem) << c.text;
    }
}

// The box shows a caption's bad bytes as U+FFFD: leaving the file keeps the bytes as read, so that
// the check before a run still names the file; text the user types replaces them.
TEST(CaptionBook, ACaptionThatIsNotUtf8StaysAsReadUntilRetyped) {
    CaptionBook book;
    book.set_files({"/m/a.jpg", "/m/b.jpg"});
    book.select(0, "");
    book.stash("Caf\xE9");  // as load_captions_beside would store it
    EXPECT_EQ(book.select(1, "Caf\xEF\xBF\xBD"), "");
    EXPECT_EQ(book.captions().at("/m/a.jpg"), "Caf\xE9");
    book.select(0, "");
    book.stash("Caf\xC3\xA9");
    EXPECT_EQ(book.captions().at("/m/a.jpg"), "Caf\xC3\xA9");
}

TEST(CaptionBook, LoadsForgetCaptionsAndOnlyAFoundFolderResetsTheCurrentFile) {
    CaptionBook book;
    book.set_files({"/m/a.jpg"});
    book.select(0, "");
    book.stash("kept until a load");
    book.clear();  // a load that found no folder
    EXPECT_TRUE(book.files().empty());
    EXPECT_TRUE(book.captions().empty());
    EXPECT_EQ(book.current(), "/m/a.jpg");
    book.set_files({"/n/b.jpg"});  // a load that found its folder
    EXPECT_EQ(book.current(), std::nullopt);
    book.stash("nowhere to go");
    EXPECT_TRUE(book.captions().empty());
}

}  // namespace
}  // namespace quintaro

// The publishing history: write-ahead order, a crash between `sending` and `done`, files known by
// content, two processes deciding on one file, refused files, the first schema brought forward,
// and the digest cache.
#include "publishing/history.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/call_context.h"
#include "publishing/run_history.h"
#include "tests/support/client_fixtures.h"
#include "tests/support/fake_service.h"

namespace quintaro {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using testing::ScratchFolder;

class HistoryTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    std::string db_path = (folder.path() / "state" / "history.sqlite3").string();

    HistoryPair pair_of(History& history, const std::string& path, Network network = Network::Telegram,
                        const std::string& account = "@news") {
        return {history.digest_of(path), path, network, account};
    }
};

// Moves a file's modification time an hour back, as a file the user made before the run.
std::string settled(const std::string& path) {
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    return path;
}

// Runs SQL on the file behind the history's back, as another program or an older version would.
void run_sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Runs `body` in a forked child and returns its exit status (as waitpid reports it).
template <typename Body>
int in_child(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(HistoryPath, ChosenFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::string path;
    };
    const std::vector<Case> cases = {
        {{{"QUINTARO_HISTORY", "/data/h.db"}, {"XDG_STATE_HOME", "/s"}, {"HOME", "/home/a"}}, "/data/h.db"},
        {{{"XDG_STATE_HOME", "/s"}, {"HOME", "/home/a"}}, "/s/quintaro/history.sqlite3"},
        {{{"XDG_STATE_HOME", "relative"}, {"HOME", "/home/a"}}, "/home/a/.local/state/quintaro/history.sqlite3"},
        {{{"QUINTARO_HISTORY", ""}, {"XDG_STATE_HOME", ""}, {"HOME", "/home/a"}},
         "/home/a/.local/state/quintaro/history.sqlite3"},
    };
    for (const Case& c : cases) {
        const auto variable = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.variables.find(name);
            return found == c.variables.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(history_path(variable), c.path);
    }
    EXPECT_THROW(history_path([](const char*) { return std::nullopt; }), AppError);
}

TEST_F(HistoryTest, MadePrivateWhenCreated) {
    History::open(db_path);
    struct stat info {};
    ASSERT_EQ(::stat(db_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder.path() / "state").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The history reads `sending` when the making-public request reaches the service, and `done`
// with the post's id once its answer came; a history that refuses keeps the request home.
TEST_F(HistoryTest, WrittenAheadOfTheMakingPublicRequest) {
    History history = History::open(db_path);
    const HistoryPair pair = pair_of(history, folder.file("a.jpg", "picture"));
    FakeService service;
    std::optional<HistoryRecord> seen_by_service;
    service.handle("POST", "/post", [&](const testing::RecordedRequest&) {
        History other = History::open(db_path);  // another connection, on the server's thread
        seen_by_service = other.look_up(pair);
        return testing::Reply{200, R"({"id":"77"})"};
    });
    PublicationMark mark;
    CallContext call;
    call.publication = &mark;
    call.before_making_public = [&] {
        if (!history.begin_sending(pair)) throw AppError("already sent", FailureKind::RequestRefused);
    };
    call.after_made_public = [&](const std::string& id) { history.record_done(pair, id, ""); };

    call.send_making_public({.method = http::Method::Post, .url = service.url() + "/post"});
    call.made_public("77");
    history.record_done(pair, "", "https://t.me/news/77");  // the address found afterwards

    ASSERT_TRUE(seen_by_service);
    EXPECT_EQ(seen_by_service->state, HistoryState::Sending);
    EXPECT_FALSE(seen_by_service->uncertain);  // this process is alive
    const HistoryRecord done = *history.look_up(pair);
    EXPECT_EQ(done.state, HistoryState::Done);
    EXPECT_EQ(done.post_id, "77");
    EXPECT_EQ(done.address, "https://t.me/news/77");

    PublicationMark second;
    call.publication = &second;
    EXPECT_THROW(call.send_making_public({.method = http::Method::Post, .url = service.url() + "/post"}), AppError);
    EXPECT_EQ(service.count("POST", "/post"), 1u);
    EXPECT_EQ(second.stage(), PublicationMark::Stage::NotSent);
}

// What the history lets a run do with a pair, by what it holds of it.
TEST_F(HistoryTest, ClaimDecidedByWhatIsKnown) {
    enum class Before { Nothing, Failed, Done, SendingHere, SendingByTheDead };
    struct Case {
        Before before;
        bool again;
        bool claimed;
    };
    const std::vector<Case> cases = {
        {Before::Nothing, false, true},
        {Before::Failed, false, true},
        {Before::Done, false, false},
        {Before::Done, true, true},
        {Before::SendingHere, false, false},
        {Before::SendingHere, true, false},
        {Before::SendingByTheDead, false, false},
        {Before::SendingByTheDead, true, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        History history = History::open(db_path);
        const std::string number = std::to_string(i++);
        const HistoryPair pair = pair_of(history, folder.file("f" + number + ".jpg", "bytes " + number));
        switch (c.before) {
            case Before::Nothing: break;
            case Before::Failed: history.record_failed(pair, FailureKind::RequestRefused, "too large"); break;
            case Before::Done: history.record_done(pair, "1", "https://x/1"); break;
            case Before::SendingHere: ASSERT_TRUE(history.begin_sending(pair)); break;
            case Before::SendingByTheDead:
                ASSERT_TRUE(history.begin_sending(pair));
                run_sql(db_path, "UPDATE posts SET sender = 'another-boot 1 1'");
                break;
        }
        EXPECT_EQ(history.begin_sending(pair, c.again), c.claimed) << static_cast<int>(c.before);
        run_sql(db_path, "DELETE FROM posts");
    }
}

TEST_F(HistoryTest, RefusalNeverUndoesAPost) {
    History history = History::open(db_path);
    const HistoryPair pair = pair_of(history, folder.file("a.jpg"));
    history.record_done(pair, "9", "https://x/9");
    history.record_failed(pair, FailureKind::NoConnection, "late");
    EXPECT_EQ(history.look_up(pair)->state, HistoryState::Done);

    const HistoryPair other = pair_of(history, folder.file("b.jpg", "other"));
    history.record_failed(other, FailureKind::CredentialsRefused, "token expired");
    const HistoryRecord failed = *history.look_up(other);
    EXPECT_EQ(failed.state, HistoryState::Failed);
    EXPECT_EQ(failed.kind, FailureKind::CredentialsRefused);
    EXPECT_EQ(failed.reason, "token expired");
    EXPECT_EQ(history_note(failed), "");
}

// A process killed between `sending` and `done` leaves the pair uncertain, and the next run sends
// it only on the user's word.
TEST_F(HistoryTest, KilledWhileSendingLeavesThePairUncertain) {
    const std::string path = folder.file("clip.mp4", "video bytes");
    History::open(db_path);
    const int status = in_child([&] {
        History history = History::open(db_path);
        if (history.begin_sending({history.digest_of(path), path, Network::Telegram, "@news"})) ::raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status));

    History history = History::open(db_path);
    const HistoryPair pair = pair_of(history, path);
    const HistoryRecord left = *history.look_up(pair);
    EXPECT_EQ(left.state, HistoryState::Sending);
    EXPECT_TRUE(left.uncertain);
    EXPECT_TRUE(history_note(left).starts_with("may have been published on "));
    EXPECT_TRUE(history_note(left).ends_with(": check Telegram"));
    EXPECT_FALSE(history.begin_sending(pair));
    EXPECT_TRUE(history.begin_sending(pair, true));
}

// A file is its content: a new name or folder is the same file, one changed byte a new one.
TEST_F(HistoryTest, FileKnownByItsContent) {
    struct Case {
        const char* change;
        bool same;
    };
    for (const Case c :
         {Case{"rename", true}, Case{"move", true}, Case{"copy", true}, Case{"byte", false}, Case{"append", false}}) {
        History history = History::open(db_path);
        const std::string path = folder.file("photo.jpg", "0123456789");
        history.record_done(pair_of(history, path), "5", "https://t.me/news/5");
        std::string now = path;
        const std::string change = c.change;
        if (change == "rename") {
            now = (folder.path() / "renamed.jpg").string();
            fs::rename(path, now);
        } else if (change == "move") {
            fs::create_directories(folder.path() / "sub");
            now = (folder.path() / "sub" / "photo.jpg").string();
            fs::rename(path, now);
        } else if (change == "copy") {
            now = folder.file("copy.jpg", "0123456789");
        } else if (change == "byte") {
            std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).put('X');
        } else {
            std::ofstream(path, std::ios::app) << "!";
        }
        const std::optional<HistoryRecord> found = history.look_up(pair_of(history, now));
        EXPECT_EQ(found.has_value(), c.same) << change;
        EXPECT_FALSE(history.look_up(pair_of(history, now, Network::Mastodon)).has_value()) << change;
        EXPECT_FALSE(history.look_up(pair_of(history, now, Network::Telegram, "@other")).has_value()) << change;
        forget_history(db_path);
        fs::remove(now);
        fs::remove(path);
    }
}

// Processes deciding on the same pairs at the same moment: each pair is sent once.
TEST_F(HistoryTest, RacingProcessesSendEachPairOnce) {
    constexpr int PAIRS = 30;
    constexpr int PROCESSES = 3;
    std::vector<std::string> files;
    for (int i = 0; i < PAIRS; ++i)
        files.push_back(folder.file("f" + std::to_string(i), "content " + std::to_string(i)));
    History::open(db_path);
    const std::string sent_log = (folder.path() / "sent.log").string();
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(start[1]);
            char go = 0;
            if (::read(start[0], &go, 1) < 0) ::_exit(2);
            History history = History::open(db_path);
            const int log = ::open(sent_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            for (const std::string& file : files) {
                const HistoryPair pair{history.digest_of(file), file, Network::X, "@me"};
                if (!history.begin_sending(pair)) continue;
                const std::string line = file + "\n";  // "the request went out"
                if (::write(log, line.data(), line.size()) < 0) ::_exit(2);
                history.record_done(pair, "id", "");
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);  // every child reads end-of-file at once: the start
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::ifstream in(sent_log);
    std::multiset<std::string> sent;
    for (std::string line; std::getline(in, line);) sent.insert(line);
    EXPECT_EQ(sent.size(), static_cast<std::size_t>(PAIRS));
    for (const std::string& file : files) EXPECT_EQ(sent.count(file), 1u) << file;
}

// A file the history cannot use is refused with its path named, as a local file's failure.
TEST_F(HistoryTest, UnusableFileRefusedWithItsPath) {
    struct Case {
        const char* what;
        std::string expected;
    };
    for (const Case& c : {Case{"corrupt", "file is not a database"}, Case{"newer", "newer version of Quintaro"},
                          Case{"read-only", "Permission denied"}}) {
        forget_history(db_path);
        const std::string what = c.what;
        std::string message;
        if (what == "corrupt") {
            History::open(db_path);
            forget_history(db_path);
            std::ofstream(db_path, std::ios::binary) << std::string(4096, 'x');
        } else if (what == "newer") {
            History::open(db_path);
            run_sql(db_path, "PRAGMA user_version = 99");
        }
        if (what == "read-only") {
            History::open(db_path);
            fs::permissions(folder.path(), fs::perms(0755));
            fs::permissions(folder.path() / "state", fs::perms(0755));
            fs::permissions(db_path, fs::perms(0444));
            // As root every file is writable: the open is tried by an ordinary user.
            int pipe_ends[2];
            ASSERT_EQ(::pipe(pipe_ends), 0);
            in_child([&] {
                if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
                std::string said = "opened";
                try {
                    History::open(db_path);
                } catch (const AppError& error) {
                    said = std::string(error.what()) + (error.kind() == FailureKind::LocalFile ? "" : " (wrong kind)");
                }
                if (::write(pipe_ends[1], said.data(), said.size()) < 0) ::_exit(2);
            });
            ::close(pipe_ends[1]);
            char buffer[512];
            const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
            ::close(pipe_ends[0]);
            message.assign(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            fs::permissions(db_path, fs::perms(0600));
        } else {
            try {
                History::open(db_path);
                message = "opened";
            } catch (const AppError& error) {
                message = error.what();
                EXPECT_EQ(error.kind(), FailureKind::LocalFile);
            }
        }
        EXPECT_NE(message.find("publishing history " + db_path), std::string::npos) << what << ": " << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << what << ": " << message;
    }
}

// A file of the first schema (pairs only, no digest cache) keeps its pairs and gains the cache.
TEST_F(HistoryTest, FirstSchemaBroughtForward) {
    fs::create_directories(folder.path() / "state");
    const std::string path = settled(folder.file("old.jpg", "abc"));
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    run_sql(db_path, R"(
        CREATE TABLE posts (
            sha256 TEXT NOT NULL, size INTEGER NOT NULL, network TEXT NOT NULL, account TEXT NOT NULL,
            name TEXT NOT NULL, path TEXT NOT NULL,
            state TEXT NOT NULL CHECK (state IN ('sending', 'done', 'failed')),
            post_id TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '',
            kind TEXT NOT NULL DEFAULT '', reason TEXT NOT NULL DEFAULT '',
            sender TEXT NOT NULL DEFAULT '',
            sent_at INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL,
            PRIMARY KEY (sha256, size, network, account)) WITHOUT ROWID;
        CREATE INDEX posts_by_time ON posts (updated_at);
        INSERT INTO posts (sha256, size, network, account, name, path, state, post_id, address, sent_at, updated_at)
        VALUES (')" + abc +
                         R"(', 3, 'mastodon', 'Ann', 'old.jpg', '/old/old.jpg', 'done', '42',
                'https://m.example/@ann/42', 1700000000, 1700000000);
        PRAGMA user_version = 1;)");

    History history = History::open(db_path);
    const HistoryPair pair = pair_of(history, path, Network::Mastodon, "Ann");
    EXPECT_EQ(pair.file, (FileDigest{abc, 3}));
    const std::optional<HistoryRecord> kept = history.look_up(pair);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->address, "https://m.example/@ann/42");
    EXPECT_EQ(kept->path, "/old/old.jpg");
    history.digest_of(path);
    EXPECT_EQ(history.files_read(), 1u);  // the second look came from the new cache

    sqlite3* db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 2);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// An unchanged folder is not read again, even by a later run; a touched file is.
TEST_F(HistoryTest, UnchangedFilesNotReadAgain) {
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(settled(folder.file("m" + std::to_string(i), std::string(1000 + i, 'a'))));
    std::vector<FileDigest> first;
    {
        History history = History::open(db_path);
        for (const std::string& file : files) first.push_back(history.digest_of(file));
        EXPECT_EQ(history.files_read(), 5u);
    }
    History history = History::open(db_path);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(history.digest_of(files[i]), first[i]);
    EXPECT_EQ(history.digests_of(files), first);
    EXPECT_EQ(history.files_read(), 0u);
    fs::last_write_time(files[2], fs::last_write_time(files[2]) + std::chrono::seconds(1));
    EXPECT_EQ(history.digest_of(files[2]), first[2]);
    EXPECT_EQ(history.files_read(), 1u);
    // Written just now: its time could not show a change made within the same tick.
    const std::string fresh = folder.file("fresh", "new");
    history.digest_of(fresh);
    history.digest_of(fresh);
    EXPECT_EQ(history.files_read(), 3u);
    EXPECT_THROW(history.digest_of((folder.path() / "missing").string()), AppError);
}

// The files read for their digests are counted on the check's progress; a stop ends the reading.
TEST_F(HistoryTest, DigestsReportTheirProgressAndStop) {
    History history = History::open(db_path);
    const std::string known = settled(folder.file("known", "k"));
    history.digest_of(known);
    const std::vector<std::string> files{known, settled(folder.file("a", "a")), settled(folder.file("b", "b"))};
    std::vector<std::pair<std::size_t, std::size_t>> told;
    history.digests_of(files,
                       {.progress = [&](std::size_t read, std::size_t unknown) { told.emplace_back(read, unknown); }});
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 2}}));

    const std::vector<std::string> more{settled(folder.file("c", "c")), settled(folder.file("d", "d"))};
    std::size_t asked = 0;
    try {
        history.digests_of(more, {.cancelled = [&] { return ++asked == 2; }});
        ADD_FAILURE() << "not stopped";
    } catch (const AppError& error) {
        EXPECT_EQ(failure_kind(error), FailureKind::Stopped);
    }
    EXPECT_EQ(asked, 2u);  // the first file was read, the second was not
}

TEST_F(HistoryTest, WholePlanLookedUpAtOnce) {
    History history = History::open(db_path);
    const std::vector<FileDigest> digests = history.digests_of({folder.file("a.jpg", "a"), folder.file("b.jpg", "b")});
    const std::vector<HistoryPair> plan = {{digests[0], "a.jpg", Network::X, "@me"},
                                           {digests[0], "a.jpg", Network::Telegram, "@news"},
                                           {digests[1], "b.jpg", Network::X, "@me"}};
    history.record_done(plan[1], "7", "https://t.me/news/7");
    ASSERT_TRUE(history.begin_sending(plan[2]));
    const auto known = history.look_up_all(plan);
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].first, 1u);
    EXPECT_EQ(known[0].second.address, "https://t.me/news/7");
    EXPECT_EQ(known[1].first, 2u);
    EXPECT_EQ(known[1].second.state, HistoryState::Sending);
}

TEST_F(HistoryTest, ListedSinceADateAndForgotten) {
    {
        History history = History::open(db_path);
        history.record_done(pair_of(history, folder.file("a.jpg", "a")), "1", "https://x/1");
        history.record_failed(pair_of(history, folder.file("b.jpg", "b")), FailureKind::RequestRefused, "too long");
        const std::vector<HistoryRecord> all = history.records_since(0);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].name, "a.jpg");
        EXPECT_EQ(history_state_name(all[1].state), "failed");
        EXPECT_TRUE(history.records_since(std::time(nullptr) + 3600).empty());
    }
    forget_history(db_path);
    EXPECT_FALSE(fs::exists(db_path));
    EXPECT_TRUE(History::open(db_path).records_since(0).empty());
}

TEST(HistoryNote, SaysWhatTheNextRunMustKnow) {
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    HistoryRecord record;
    record.network = Network::Telegram;
    record.sent_at = 1796911200;     // 2026-12-10 14:00 UTC
    record.updated_at = 1796911320;  // 14:02
    struct Case {
        HistoryState state;
        bool uncertain;
        std::string address;
        std::string note;
    };
    for (const Case& c : std::vector<Case>{
             {HistoryState::Done, false, "https://t.me/news/7",
              "already published on 2026-12-10 14:02: https://t.me/news/7"},
             {HistoryState::Done, false, "", "already published on 2026-12-10 14:02"},
             {HistoryState::Sending, true, "", "may have been published on 2026-12-10 14:00: check Telegram"},
             {HistoryState::Sending, false, "", "being published by another run since 2026-12-10 14:00"},
             {HistoryState::Failed, false, "", ""},
         }) {
        record.state = c.state;
        record.uncertain = c.uncertain;
        record.address = c.address;
        EXPECT_EQ(history_note(record), c.note);
    }
    if (old_tz) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// What a listing shows of a record, and which records a filter keeps.
TEST(HistoryListing, RowsAndFilters) {
    const HistoryRecord done{.name = "a.jpg",
                             .path = "/posts/today/a.jpg",
                             .network = Network::Telegram,
                             .state = HistoryState::Done,
                             .address = "https://t.me/news/7"};
    HistoryRecord lost = done;
    lost.path = "/posts/today2/b.jpg";
    lost.network = Network::Mastodon;
    lost.state = HistoryState::Sending;
    lost.uncertain = true;
    HistoryRecord refused = done;
    refused.state = HistoryState::Failed;
    refused.reason = "the image is 20 MB";

    EXPECT_EQ(history_row(done).state, "done");
    EXPECT_EQ(history_row(done).detail, "https://t.me/news/7");
    EXPECT_EQ(history_row(lost).state, "uncertain");
    EXPECT_EQ(history_row(lost).network, "Mastodon");
    EXPECT_EQ(history_row(refused).detail, "the image is 20 MB");

    const struct {
        HistoryFilter filter;
        std::vector<bool> shown;  // done, lost, refused
    } cases[] = {
        {{}, {true, true, true}},
        {{.network = Network::Telegram}, {true, false, true}},
        {{.state = "uncertain"}, {false, true, false}},
        {{.state = "failed"}, {false, false, true}},
        {{.folder = "/posts/today"}, {true, false, true}},  // not /posts/today2
        {{.folder = "/posts/today2/"}, {false, true, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((std::vector<bool>{history_shows(done, c.filter), history_shows(lost, c.filter),
                                     history_shows(refused, c.filter)}),
                  c.shown)
            << c.filter.state << " " << c.filter.folder;
    }
}

}  // namespace
}  // namespace quintaro

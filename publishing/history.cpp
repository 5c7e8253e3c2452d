#include "publishing/history.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/random.h"

namespace quintaro {

namespace {

namespace fs = std::filesystem;

// ---- Where the file lives --------------------------------------------------------------------

// Each missing folder on the way is made private to the user: the history says what they
// published where.
void make_private_folders(const fs::path& folder) {
    if (folder.empty() || fs::is_directory(folder)) return;
    make_private_folders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw AppError("Cannot create the folder " + folder.string() +
                           " for the publishing history: " + std::strerror(errno) + ".",
                       FailureKind::LocalFile);
    }
}

// Made by us with 0600 before SQLite opens it, which would otherwise follow the umask; SQLite
// gives its journal files the database file's mode.
void create_private_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw AppError("Cannot open the publishing history " + path + ": " + std::strerror(errno) + ".",
                       FailureKind::LocalFile);
    }
    ::close(fd);
}

// ---- Which run is sending ---------------------------------------------------------------------

std::string read_line(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Clock ticks since boot at which process `pid` started (field 22 of /proc/<pid>/stat); empty
// when there is no such process. With the boot's id it names a process even after its number is
// reused.
std::string process_start(long pid) {
    const std::string stat = read_line(("/proc/" + std::to_string(pid) + "/stat").c_str());
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return {};
    std::size_t at = name_end + 2;  // field 3, the state
    for (int field = 3; field < 22 && at != std::string::npos; ++field) {
        at = stat.find(' ', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return {};
    return stat.substr(at, stat.find(' ', at) - at);
}

const std::string& boot_id() {
    static const std::string id = read_line("/proc/sys/kernel/random/boot_id");
    return id;
}

// "<boot id> <pid> <start>": read each time, as a forked child is another sender.
std::string this_sender() {
    const long pid = ::getpid();
    return boot_id() + " " + std::to_string(pid) + " " + process_start(pid);
}

// Whether the process that wrote `sender` is still running. Another boot, or another machine
// sharing the file, counts as ended: its pair is then uncertain, which is never sent again
// without the user's word.
bool sender_alive(const std::string& sender) {
    const std::size_t first = sender.find(' ');
    const std::size_t second = sender.find(' ', first == std::string::npos ? first : first + 1);
    if (second == std::string::npos || sender.substr(0, first) != boot_id()) return false;
    long pid = 0;
    const std::string_view number = std::string_view(sender).substr(first + 1, second - first - 1);
    if (std::from_chars(number.data(), number.data() + number.size(), pid).ec != std::errc()) return false;
    const std::string start = process_start(pid);
    return !start.empty() && start == sender.substr(second + 1);
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- Stored words -----------------------------------------------------------------------------

HistoryState state_from_word(std::string_view word) {
    if (word == "done") return HistoryState::Done;
    if (word == "failed") return HistoryState::Failed;
    return HistoryState::Sending;
}

std::optional<FailureKind> kind_from_name(std::string_view name) {
    for (const FailureKind kind :
         {FailureKind::NoConnection, FailureKind::CredentialsRefused, FailureKind::RequestRefused,
          FailureKind::UnreadableReply, FailureKind::LocalFile, FailureKind::Stopped}) {
        if (failure_kind_name(kind) == name) return kind;
    }
    return std::nullopt;
}

// ---- The schema, one step per version ---------------------------------------------------------

// Step i brings a database of version i to version i + 1; a new file runs them all. A step is
// never changed once released: a change is a new step.
constexpr std::array<const char*, 2> SCHEMA_STEPS = {
    // 1: the pairs, keyed by content, network and destination.
    R"(CREATE TABLE posts (
           sha256 TEXT NOT NULL, size INTEGER NOT NULL, network TEXT NOT NULL, account TEXT NOT NULL,
           name TEXT NOT NULL, path TEXT NOT NULL,
           state TEXT NOT NULL CHECK (state IN ('sending', 'done', 'failed')),
           post_id TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '',
           kind TEXT NOT NULL DEFAULT '', reason TEXT NOT NULL DEFAULT '',
           sender TEXT NOT NULL DEFAULT '',
           sent_at INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL,
           PRIMARY KEY (sha256, size, network, account)) WITHOUT ROWID;
       CREATE INDEX posts_by_time ON posts (updated_at);)",
    // 2: the digests of files as they were last read, so that an unchanged file is not read again.
    R"(CREATE TABLE file_digests (
           device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL, modified_ns INTEGER NOT NULL,
           sha256 TEXT NOT NULL,
           PRIMARY KEY (device, inode)) WITHOUT ROWID;)",
};
constexpr int SCHEMA_VERSION = static_cast<int>(SCHEMA_STEPS.size());

constexpr std::size_t READ_BLOCK = 1 << 20;

// A file changed again within its file system's time granularity (a clock tick; two seconds on
// FAT) keeps its modification time, so the digest of a file modified this recently is not kept:
// its time could not tell the next change.
constexpr std::int64_t SETTLED_NS = 2'000'000'000;

std::int64_t modified_ns(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace

// ---- The connection -----------------------------------------------------------------------------

struct History::Database {
    std::string path;
    sqlite3* db = nullptr;
    std::mutex lock;  // one statement sequence at a time: the run's networks share the history
    std::uint64_t files_read = 0;
    std::vector<char> block;

    ~Database() { close(); }

    void close() {
        for (sqlite3_stmt*& statement : statements) {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    [[noreturn]] void fail_open(const std::string& why) const {
        throw AppError("Cannot open the publishing history " + path + ": " + why + ".", FailureKind::LocalFile);
    }
    [[noreturn]] void fail() const {
        throw AppError("Cannot write the publishing history " + path + ": " + sqlite3_errmsg(db) + ".",
                       FailureKind::LocalFile);
    }

    void exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    }

    // Prepared once; each use binds, steps and is reset by a Use.
    enum Query : std::uint8_t { FindDigest, SaveDigest, FindPost, Claim, Done, Failed, Since, QUERY_COUNT };
    std::array<sqlite3_stmt*, QUERY_COUNT> statements{};

    void prepare() {
        static constexpr std::array<const char*, QUERY_COUNT> SQL = {
            "SELECT sha256 FROM file_digests WHERE device = ?1 AND inode = ?2 AND size = ?3 AND modified_ns = ?4",
            "INSERT OR REPLACE INTO file_digests (device, inode, size, modified_ns, sha256) VALUES (?1, ?2, ?3, ?4, "
            "?5)",
            "SELECT sha256, size, network, account, name, path, state, post_id, address, kind, reason, sender, "
            "sent_at, updated_at FROM posts WHERE sha256 = ?1 AND size = ?2 AND network = ?3 AND account = ?4",
            "INSERT INTO posts (sha256, size, network, account, name, path, state, sender, sent_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'sending', ?7, ?8, ?8) ON CONFLICT DO UPDATE SET name = excluded.name, "
            "path = excluded.path, state = 'sending', post_id = '', address = '', kind = '', reason = '', "
            "sender = excluded.sender, sent_at = excluded.sent_at, updated_at = excluded.updated_at",
            // A later call with the address found by a look-up keeps the time the post went out.
            "INSERT INTO posts (sha256, size, network, account, name, path, state, post_id, address, sent_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'done', ?7, ?8, ?9, ?9) ON CONFLICT DO UPDATE SET "
            "post_id = CASE WHEN excluded.post_id <> '' THEN excluded.post_id ELSE posts.post_id END, "
            "address = CASE WHEN excluded.address <> '' THEN excluded.address ELSE posts.address END, "
            "kind = '', reason = '', sent_at = CASE WHEN posts.sent_at = 0 THEN excluded.sent_at ELSE posts.sent_at "
            "END, "
            "updated_at = CASE WHEN posts.state = 'done' THEN posts.updated_at "
            "ELSE excluded.updated_at END, state = 'done'",
            "INSERT INTO posts (sha256, size, network, account, name, path, state, kind, reason, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'failed', ?7, ?8, ?9) ON CONFLICT DO UPDATE SET name = excluded.name, "
            "path = excluded.path, state = 'failed', kind = excluded.kind, reason = excluded.reason, sender = '', "
            "updated_at = excluded.updated_at",
            "SELECT sha256, size, network, account, name, path, state, post_id, address, kind, reason, sender, "
            "sent_at, updated_at FROM posts WHERE updated_at >= ?1 ORDER BY updated_at, name",
        };
        for (std::size_t i = 0; i < QUERY_COUNT; ++i) {
            if (sqlite3_prepare_v3(db, SQL[i], -1, SQLITE_PREPARE_PERSISTENT, &statements[i], nullptr) != SQLITE_OK) {
                fail();
            }
        }
    }
};

namespace {

using Database = History::Database;

// One use of a prepared statement: bound, stepped, and reset when it ends.
class Use {
public:
    Use(Database& database, Database::Query query) : database_(database), statement_(database.statements[query]) {}
    ~Use() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    Use& bind(int index, std::string_view text) {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Use& bind(int index, std::int64_t number) {
        sqlite3_bind_int64(statement_, index, number);
        return *this;
    }
    // True while there is a row to read.
    bool step() {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) return true;
        if (result != SQLITE_DONE) database_.fail();
        return false;
    }
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(statement_, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                     : std::string();
    }
    std::int64_t number(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    Database& database_;
    sqlite3_stmt* statement_;
};

// BEGIN IMMEDIATE takes the write lock at once (waiting up to the busy time-out), so that what
// is read inside is still true when the decision is written.
class WriteTransaction {
public:
    explicit WriteTransaction(Database& database) : database_(database) { database_.exec("BEGIN IMMEDIATE"); }
    ~WriteTransaction() {
        if (!committed_) sqlite3_exec(database_.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit() {
        database_.exec("COMMIT");
        committed_ = true;
    }

private:
    Database& database_;
    bool committed_ = false;
};

// Many reads on one snapshot: each statement outside a transaction would take and drop the
// file's shared locks on its own.
class ReadTransaction {
public:
    explicit ReadTransaction(Database& database) : database_(database) { database_.exec("BEGIN"); }
    ~ReadTransaction() { sqlite3_exec(database_.db, "COMMIT", nullptr, nullptr, nullptr); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Database& database_;
};

// The key columns ?1 to ?4 and the file's name and path ?5 and ?6.
Use& bind_pair(Use& use, const HistoryPair& pair, bool with_place = true) {
    use.bind(1, pair.file.sha256)
        .bind(2, static_cast<std::int64_t>(pair.file.size))
        .bind(3, network_key(pair.network))
        .bind(4, pair.account);
    if (with_place) use.bind(5, fs::path(pair.path).filename().string()).bind(6, pair.path);
    return use;
}

// A stored pair with the run that last claimed it.
struct Stored {
    HistoryRecord record;
    std::string sender;
};

Stored stored_of(const Use& row) {
    Stored stored;
    HistoryRecord& record = stored.record;
    record.file = {row.text(0), static_cast<std::uintmax_t>(row.number(1))};
    record.network = network_from_key(row.text(2)).value_or(Network::Facebook);
    record.account = row.text(3);
    record.name = row.text(4);
    record.path = row.text(5);
    record.state = state_from_word(row.text(6));
    record.post_id = row.text(7);
    record.address = row.text(8);
    record.kind = kind_from_name(row.text(9));
    record.reason = row.text(10);
    stored.sender = row.text(11);
    record.uncertain = record.state == HistoryState::Sending && !sender_alive(stored.sender);
    record.sent_at = row.number(12);
    record.updated_at = row.number(13);
    return stored;
}

std::optional<Stored> find_post(Database& database, const HistoryPair& pair) {
    Use use(database, Database::FindPost);
    if (!bind_pair(use, pair, false).step()) return std::nullopt;
    return stored_of(use);
}

// The one value a pragma answers; an open failure when there is none.
std::string single_text(Database& database, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database.db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        database.fail_open(sqlite3_errmsg(database.db));
    }
    const bool row = sqlite3_step(statement) == SQLITE_ROW;
    const auto* text = row ? sqlite3_column_text(statement, 0) : nullptr;
    std::string value = text ? reinterpret_cast<const char*>(text) : "";
    sqlite3_finalize(statement);
    if (!row) database.fail_open(sqlite3_errmsg(database.db));
    return value;
}

int user_version(Database& database) {
    const std::string text = single_text(database, "PRAGMA user_version");
    int version = 0;
    std::from_chars(text.data(), text.data() + text.size(), version);
    return version;
}

// Brings the file to SCHEMA_VERSION under the write lock, so that two programs opening an old
// file at once migrate it once.
void migrate(Database& database) {
    WriteTransaction transaction(database);
    const int version = user_version(database);
    if (version > SCHEMA_VERSION) {
        database.fail_open("it was written by a newer version of Quintaro (schema " + std::to_string(version) +
                           "; this version knows " + std::to_string(SCHEMA_VERSION) +
                           " and older), so update Quintaro or move the file away");
    }
    for (int step = version; step < SCHEMA_VERSION; ++step) database.exec(SCHEMA_STEPS[static_cast<std::size_t>(step)]);
    if (version < SCHEMA_VERSION) database.exec(("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION)).c_str());
    transaction.commit();
}

void pragma(Database& database, const char* sql) {
    if (sqlite3_exec(database.db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        database.fail_open(sqlite3_errmsg(database.db));
    }
}

}  // namespace

std::string local_minute(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&time, &parts);
    const auto two = [](int value) {
        return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
    };
    std::array<char, 8> year{};
    const auto end = std::to_chars(year.data(), year.data() + year.size(), parts.tm_year + 1900).ptr;
    return std::string(year.data(), end) + "-" + two(parts.tm_mon + 1) + "-" + two(parts.tm_mday) + " " +
           two(parts.tm_hour) + ":" + two(parts.tm_min);
}

namespace {

[[noreturn]] void unreadable(const std::string& path, const char* why) {
    throw AppError("Cannot read the media file " + path + ": " + why + ".", FailureKind::LocalFile);
}

struct stat file_info(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) unreadable(path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) unreadable(path, "not a regular file");
    return info;
}

// The digest kept for the file as `info` shows it: same device, inode, size and time.
std::optional<std::string> cached_digest(Database& database, const struct stat& info) {
    Use cached(database, Database::FindDigest);
    cached.bind(1, static_cast<std::int64_t>(info.st_dev))
        .bind(2, static_cast<std::int64_t>(info.st_ino))
        .bind(3, static_cast<std::int64_t>(info.st_size))
        .bind(4, modified_ns(info));
    if (!cached.step()) return std::nullopt;
    return cached.text(0);
}

// Reads the whole file in large blocks for its SHA-256, and keeps the digest when the file did
// not change while it was read nor just before.
FileDigest read_digest(Database& database, const std::string& path, const struct stat& before) {
    const std::int64_t reading_from =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) unreadable(path, std::strerror(errno));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    ++database.files_read;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::uintmax_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, database.block.data(), database.block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            unreadable(path, std::strerror(error));
        }
        if (got == 0) break;
        EVP_DigestUpdate(context.get(), database.block.data(), static_cast<std::size_t>(got));
        total += static_cast<std::uintmax_t>(got);
    }
    struct stat after {};
    const bool settled = ::fstat(fd, &after) == 0 && after.st_ino == before.st_ino && after.st_size == before.st_size &&
                         modified_ns(after) == modified_ns(before) &&
                         total == static_cast<std::uintmax_t>(before.st_size) &&
                         modified_ns(before) < reading_from - SETTLED_NS;
    ::close(fd);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    FileDigest result{lower_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), length)), total};
    if (settled) {
        Use save(database, Database::SaveDigest);
        save.bind(1, static_cast<std::int64_t>(before.st_dev))
            .bind(2, static_cast<std::int64_t>(before.st_ino))
            .bind(3, static_cast<std::int64_t>(before.st_size))
            .bind(4, modified_ns(before))
            .bind(5, result.sha256)
            .step();
    }
    return result;
}

}  // namespace

// ---- Public ------------------------------------------------------------------------------------

std::string history_path(const VariableReader& variable) {
    const auto set = [&](const char* name) -> std::optional<std::string> {
        std::optional<std::string> value = variable(name);
        if (value && value->empty()) return std::nullopt;
        return value;
    };
    if (const auto chosen = set("QUINTARO_HISTORY")) return *chosen;
    const std::string tail = "quintaro/history.sqlite3";
    if (const auto state = set("XDG_STATE_HOME"); state && state->front() == '/')
        return (fs::path(*state) / tail).string();
    if (const auto home = set("HOME")) return (fs::path(*home) / ".local/state" / tail).string();
    throw AppError("Cannot find a place for the publishing history: set QUINTARO_HISTORY, XDG_STATE_HOME or HOME.",
                   FailureKind::LocalFile);
}

std::string_view history_state_name(HistoryState state) {
    switch (state) {
        case HistoryState::Sending: return "sending";
        case HistoryState::Done: return "done";
        case HistoryState::Failed: break;
    }
    return "failed";
}

std::string history_note(const HistoryRecord& record) {
    switch (record.state) {
        case HistoryState::Done:
            return "already published on " + local_minute(record.updated_at) +
                   (record.address.empty() ? std::string() : ": " + record.address);
        case HistoryState::Sending:
            if (record.uncertain) {
                return "may have been published on " + local_minute(record.sent_at) + ": check " +
                       std::string(network_label(record.network));
            }
            return "being published by another run since " + local_minute(record.sent_at);
        case HistoryState::Failed: break;
    }
    return {};
}

History::History(std::unique_ptr<Database> database) : db_(std::move(database)) {}
History::History(History&&) noexcept = default;
History& History::operator=(History&&) noexcept = default;
History::~History() = default;

History History::open(const std::string& path) {
    auto database = std::make_unique<Database>();
    database->path = path;
    make_private_folders(fs::path(path).parent_path());
    create_private_file(path);
    if (sqlite3_open_v2(path.c_str(), &database->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        database->fail_open(database->db ? sqlite3_errmsg(database->db) : "out of memory");
    }
    sqlite3_extended_result_codes(database->db, 1);
    if (sqlite3_db_readonly(database->db, "main") == 1) database->fail_open("it is read-only");
    // Another run holding the write lock keeps it for one short decision: wait for it.
    sqlite3_busy_timeout(database->db, 5000);
    // A file that is not a database fails here, on its first read.
    if (single_text(*database, "PRAGMA journal_mode = WAL") != "wal") {
        database->fail_open("it cannot keep a write-ahead log beside it");
    }
    // NORMAL in WAL mode survives a crash of the process; begin_sending asks for FULL, so that
    // even a power cut cannot lose the mark that a post may be out.
    pragma(*database, "PRAGMA synchronous = NORMAL");
    // Pages read from the mapped file instead of copied: a folder's look-up reads many.
    pragma(*database, "PRAGMA mmap_size = 268435456");
    migrate(*database);
    database->prepare();
    database->block.resize(READ_BLOCK);
    return History(std::move(database));
}

const std::string& History::path() const { return db_->path; }

std::uint64_t History::files_read() const {
    const std::lock_guard<std::mutex> hold(db_->lock);
    return db_->files_read;
}

FileDigest History::digest_of(const std::string& path) { return digests_of({path}).front(); }

std::vector<FileDigest> History::digests_of(const std::vector<std::string>& paths, const DigestHooks& hooks) {
    Database& database = *db_;
    const std::lock_guard<std::mutex> hold(database.lock);
    std::vector<FileDigest> digests(paths.size());
    std::vector<std::pair<std::size_t, struct stat>> unknown;
    {
        ReadTransaction read(database);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const struct stat info = file_info(paths[i]);
            if (std::optional<std::string> cached = cached_digest(database, info)) {
                digests[i] = {std::move(*cached), static_cast<std::uintmax_t>(info.st_size)};
            } else {
                unknown.emplace_back(i, info);
            }
        }
    }
    // Outside any transaction: reading a large file must not hold up another run's decision.
    for (std::size_t k = 0; k < unknown.size(); ++k) {
        if (hooks.cancelled && hooks.cancelled()) throw AppError("Stopped.", FailureKind::Stopped);
        const auto& [i, info] = unknown[k];
        digests[i] = read_digest(database, paths[i], info);
        if (hooks.progress) hooks.progress(k + 1, unknown.size());
    }
    return digests;
}

std::optional<HistoryRecord> History::look_up(const HistoryPair& pair) {
    std::vector<std::pair<std::size_t, HistoryRecord>> known = look_up_all({pair});
    if (known.empty()) return std::nullopt;
    return std::move(known.front().second);
}

std::vector<std::pair<std::size_t, HistoryRecord>> History::look_up_all(const std::vector<HistoryPair>& pairs) {
    Database& database = *db_;
    const std::lock_guard<std::mutex> hold(database.lock);
    std::vector<std::pair<std::size_t, HistoryRecord>> known;
    ReadTransaction read(database);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (std::optional<Stored> stored = find_post(database, pairs[i]))
            known.emplace_back(i, std::move(stored->record));
    }
    return known;
}

bool History::begin_sending(const HistoryPair& pair, bool again) {
    Database& database = *db_;
    const std::lock_guard<std::mutex> hold(database.lock);
    database.exec("PRAGMA synchronous = FULL");
    struct Normal {
        Database& database;
        ~Normal() { sqlite3_exec(database.db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr); }
    } normal_after{database};
    WriteTransaction transaction(database);
    if (const std::optional<Stored> known = find_post(database, pair)) {
        const HistoryRecord& record = known->record;
        if (record.state == HistoryState::Done && !again) return false;
        if (record.state == HistoryState::Sending && !(record.uncertain && again)) return false;
    }
    const std::int64_t now = now_seconds();
    Use claim(database, Database::Claim);
    bind_pair(claim, pair).bind(7, this_sender()).bind(8, now).step();
    transaction.commit();
    return true;
}

void History::record_done(const HistoryPair& pair, const std::string& post_id, const std::string& address) {
    const std::lock_guard<std::mutex> hold(db_->lock);
    Use done(*db_, Database::Done);
    bind_pair(done, pair).bind(7, post_id).bind(8, address).bind(9, now_seconds()).step();
}

void History::record_failed(const HistoryPair& pair, FailureKind kind, const std::string& reason) {
    Database& database = *db_;
    const std::lock_guard<std::mutex> hold(database.lock);
    WriteTransaction transaction(database);
    if (const std::optional<Stored> known = find_post(database, pair)) {
        const HistoryRecord& record = known->record;
        if (record.state == HistoryState::Done) return;
        if (record.state == HistoryState::Sending && !record.uncertain && known->sender != this_sender()) return;
    }
    Use failed(database, Database::Failed);
    bind_pair(failed, pair).bind(7, failure_kind_name(kind)).bind(8, reason).bind(9, now_seconds()).step();
    transaction.commit();
}

std::vector<HistoryRecord> History::records_since(std::int64_t since) {
    const std::lock_guard<std::mutex> hold(db_->lock);
    std::vector<HistoryRecord> records;
    Use rows(*db_, Database::Since);
    rows.bind(1, since);
    while (rows.step()) records.push_back(stored_of(rows).record);
    return records;
}

void forget_history(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string file = path + suffix;
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            throw AppError("Cannot delete the publishing history " + file + ": " + std::strerror(errno) + ".",
                           FailureKind::LocalFile);
        }
    }
}

}  // namespace quintaro

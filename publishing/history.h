#pragma once
// The publishing history: one SQLite file that remembers, across runs, crashes and cron, which
// file went to which account of which network, so that no post goes out twice. A file is known
// by its content (SHA-256 and size), so a renamed or moved file is the same file and a changed
// one is a new file. Nothing secret is kept: the account is the network's destination as
// destination_of names it, never a token.
//
// A pair is written ahead: `sending` just before the request that makes its post public (so a
// process that dies before the answer leaves the pair uncertain, never forgotten), `done` with
// the post's id and address as soon as the answer comes, `failed` when it was refused before
// anything went out.
//
// Usage (a run):
//   History history = History::open(history_path(variable));   // AppError (LocalFile) naming the file
//   const HistoryPair pair{history.digest_of(path), path, network, destination_of(network, accounts)};
//   if (const auto seen = history.look_up(pair); seen && !history_note(*seen).empty()) ...;
//   (a whole folder at once: digests_of(paths), then look_up_all(pairs))
//   if (history.begin_sending(pair)) {                            // false: done, or being sent
//       const Post post = ...;                                    // the making-public request
//       history.record_done(pair, post.id, post.address);
//   }
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/network.h"
#include "publishing/run_settings.h"

namespace quintaro {

// QUINTARO_HISTORY when set, else $XDG_STATE_HOME/quintaro/history.sqlite3, else
// ~/.local/state/quintaro/history.sqlite3 (a relative XDG_STATE_HOME is ignored, as the XDG
// base directory rules say). AppError (LocalFile) when neither it nor HOME is set.
std::string history_path(const VariableReader& variable);

// What a file is, whatever its name: the SHA-256 of its bytes (64 lower-case hex digits) and
// their count.
struct FileDigest {
    std::string sha256;
    std::uintmax_t size = 0;
    bool operator==(const FileDigest&) const = default;
};

// One file and one network's destination.
struct HistoryPair {
    FileDigest file;
    std::string path;  // where the file is now: kept as the record's name and path
    Network network = Network::Facebook;
    std::string account;  // destination_of(network, accounts)
};

enum class HistoryState : std::uint8_t { Sending, Done, Failed };
// "sending", "done", "failed": the words the file keeps and a listing shows.
std::string_view history_state_name(HistoryState state);

struct HistoryRecord {
    FileDigest file;
    std::string name;  // the file's name and path when the pair was last written
    std::string path;
    Network network = Network::Facebook;
    std::string account;
    HistoryState state = HistoryState::Sending;
    // Sending, and the run that sent it has ended without an answer (a crash, a kill, a lost
    // connection): the post may be out.
    bool uncertain = false;
    std::string post_id;
    std::string address;
    std::optional<FailureKind> kind;  // Failed: what refused it
    std::string reason;
    std::int64_t sent_at = 0;     // Unix seconds: when the making-public request left
    std::int64_t updated_at = 0;  // Unix seconds: the last change (the answer, the refusal)
};

// What a record means to the next run, in one line, the time local: "already published on
// 2026-12-10 14:02: https://t.me/news/7", "may have been published on 2026-12-10 14:02: check
// Telegram", "being published by another run since 2026-12-10 14:02". Empty for a failed pair,
// which may be sent again.
std::string history_note(const HistoryRecord& record);

// "2026-12-10 14:02": Unix seconds in local time, whatever the locale.
std::string local_minute(std::int64_t seconds);

class History {
public:
    // Opens the history at `path`, creating it (mode 0600, missing folders 0700) and bringing an
    // older schema up to this version's. AppError of kind LocalFile, naming the file, when it
    // cannot be opened or written, is not a database, or was written by a newer version.
    static History open(const std::string& path);
    History(History&&) noexcept;
    History& operator=(History&&) noexcept;
    ~History();

    const std::string& path() const;

    // The digest of the file at `path`, read only when the file is new or changed since it was
    // last read (same device, inode, size and modification time: the cached digest; a file
    // modified in the last two seconds is read each time). AppError (LocalFile) when the file
    // cannot be read.
    FileDigest digest_of(const std::string& path);
    // The same for many files, faster: one look at the cache for all, then the unknown files read,
    // each followed by `progress(read, unknown)`. `cancelled`, asked before each unknown file,
    // ends the reading with an AppError of kind Stopped.
    struct DigestHooks {
        std::function<void(std::size_t read, std::size_t unknown)> progress;
        std::function<bool()> cancelled;
    };
    std::vector<FileDigest> digests_of(const std::vector<std::string>& paths, const DigestHooks& hooks = {});
    // Files read for their digest since the history was opened (the rest came from the cache).
    std::uint64_t files_read() const;

    // The record of the pair's content, network and account; nullopt for a pair never written.
    std::optional<HistoryRecord> look_up(const HistoryPair& pair);
    // The same for many pairs (a run's whole plan) read at one moment: the records of the pairs the
    // history knows, each with its pair's index in `pairs`, in that order.
    std::vector<std::pair<std::size_t, HistoryRecord>> look_up_all(const std::vector<HistoryPair>& pairs);

    // Claims the pair for this process just before its making-public request, decided under the
    // database's write lock so that two runs never both claim it. False when it is being sent by a
    // run still alive, and when it is done or uncertain unless `again` (the user's word to publish
    // it again).
    bool begin_sending(const HistoryPair& pair, bool again = false);
    // The post is out. Called again later with the address found by a look-up, an empty id or
    // address keeps the one already written.
    void record_done(const HistoryPair& pair, const std::string& post_id, const std::string& address);
    // Refused before anything went out: the pair may be sent again. A done pair, or one another
    // live run is sending, stays as it is.
    void record_failed(const HistoryPair& pair, FailureKind kind, const std::string& reason);

    // Every record changed at or after `since` (Unix seconds), oldest first.
    std::vector<HistoryRecord> records_since(std::int64_t since);

    struct Database;

private:
    explicit History(std::unique_ptr<Database> database);
    std::unique_ptr<Database> db_;
};

// Deletes the history at `path` with its journal files; nothing when there is none. AppError
// (LocalFile) naming the file when it cannot be removed.
void forget_history(const std::string& path);

}  // namespace quintaro

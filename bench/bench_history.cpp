// The publishing history: what it costs a run before it sends anything, and per post.
//   - the look-up of an unchanged folder: every file's digest from the cache and its pairs on two
//     networks looked up, with the memory it adds at a tenth of the files and at all of them;
//   - hashing files the history has not seen, against `sha256sum` over the same files (both read
//     from the page cache: the files were just written);
//   - the writes around one post: `sending` (synchronous FULL) and `done`.
//
//   bench_history [files=10000] [hash_mib=1024]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "publishing/history.h"

namespace quintaro::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// This process's processor time (user and system), in seconds: the machine is shared, so the wall
// clock also counts other people's work.
double cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The resident memory now (not the peak), in MiB.
double rss_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / static_cast<double>(MIB);
}

// `count` files of `bytes` each, all different, last modified an hour ago (as a folder the user
// made before the run: the cache keeps no digest of a file modified in the last seconds).
std::vector<std::string> make_files(const ScratchFolder& folder, const std::string& prefix, std::size_t count,
                                    std::size_t bytes) {
    std::vector<std::string> files;
    std::string content(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) content[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path path = folder / (prefix + std::to_string(i) + ".jpg");
        const std::string number = std::to_string(i);
        content.replace(0, number.size(), number);
        std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        fs::last_write_time(path, an_hour_ago);
        files.push_back(path.string());
    }
    return files;
}

// One look before a run: each file's digest and its pairs on two networks.
std::size_t look_up_folder(History& history, const std::vector<std::string>& files, std::size_t count) {
    const std::vector<std::string> paths(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count));
    const std::vector<FileDigest> digests = history.digests_of(paths);
    std::vector<HistoryPair> pairs;
    for (std::size_t i = 0; i < count; ++i) {
        for (const Network network : {Network::Telegram, Network::Mastodon})
            pairs.push_back({digests[i], paths[i], network, "@news"});
    }
    return history.look_up_all(pairs).size();
}

}  // namespace
}  // namespace quintaro::bench

int main(int argc, char** argv) {
    using namespace quintaro;
    using namespace quintaro::bench;
    const std::size_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000;
    const std::uint64_t hash_mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    const ScratchFolder folder;
    const std::string db = (folder / "history.sqlite3").string();

    // The unchanged folder: small files (a few KiB), every one hashed once by an earlier run,
    // half of them published on Telegram.
    const std::vector<std::string> small = make_files(folder, "small_", files, 4096);
    {
        History history = History::open(db);
        for (std::size_t i = 0; i < files; i += 2)
            history.record_done({history.digest_of(small[i]), small[i], Network::Telegram, "@news"}, "1",
                                "https://t.me/news/1");
        for (std::size_t i = 1; i < files; i += 2) history.digest_of(small[i]);
    }
    {
        History history = History::open(db);
        look_up_folder(history, small, 2);  // the statements and the first pages in place
        const double base = rss_mib();
        look_up_folder(history, small, files);
        const double first = rss_mib();
        const auto start = Clock::now();
        const double cpu_start = cpu_seconds();
        const std::size_t known = look_up_folder(history, small, files);
        const double took = seconds_since(start);
        const double cpu = cpu_seconds() - cpu_start;
        std::printf(
            "look-up of %zu unchanged files on 2 networks: %.3f s (%.3f s of processor time, %.1f us a "
            "file), %zu known pairs, %llu files read\n",
            files, took, cpu, cpu / static_cast<double>(files) * 1e6, known,
            static_cast<unsigned long long>(history.files_read()));
        std::printf(
            "memory added: %.1f MiB by a first look-up (its input and results: %zu pairs), %.1f MiB more "
            "by a second\n",
            first - base, 2 * files, rss_mib() - first);
    }

    // Files the history has not seen: 8 MiB each, as photos and short clips are.
    const std::size_t big_count = static_cast<std::size_t>(hash_mib / 8);
    const std::vector<std::string> big = make_files(folder, "big_", big_count, 8 * MIB);
    const double total_mb = static_cast<double>(big_count * 8 * MIB) / 1e6;
    std::string command = "sha256sum";
    for (const std::string& file : big) command += " '" + file + "'";
    command += " > /dev/null";
    if (std::system(command.c_str()) != 0) std::printf("sha256sum failed\n");  // both read from the page cache
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::printf("sha256sum failed\n");
    const double theirs = seconds_since(start);
    {
        History history = History::open(db);
        start = Clock::now();
        for (const std::string& file : big) history.digest_of(file);
        const double ours = seconds_since(start);
        std::printf("hashing %zu new files (%.0f MB): %.2f s, %.0f MB/s; sha256sum %.2f s, %.0f MB/s: %.0f %%\n",
                    big_count, total_mb, ours, total_mb / ours, theirs, total_mb / theirs, 100.0 * theirs / ours);
    }
    for (const std::string& file : big) fs::remove(file);

    // The writes around one post.
    {
        History history = History::open(db);
        constexpr std::size_t POSTS = 500;
        std::vector<HistoryPair> pairs;
        for (std::size_t i = 0; i < POSTS; ++i)
            pairs.push_back({history.digest_of(small[i]), small[i], Network::X, "@me"});
        start = Clock::now();
        for (const HistoryPair& pair : pairs) history.begin_sending(pair);
        const double sending = seconds_since(start);
        start = Clock::now();
        const double cpu_start = cpu_seconds();
        for (const HistoryPair& pair : pairs)
            history.record_done(pair, "1234567890", "https://x.com/me/status/1234567890");
        const double done = seconds_since(start);
        const double done_cpu = cpu_seconds() - cpu_start;
        std::printf(
            "per post (mean of %zu): sending %.3f ms (with its fsync), done %.3f ms (%.3f ms of processor "
            "time)\n",
            POSTS, sending / POSTS * 1e3, done / POSTS * 1e3, done_cpu / POSTS * 1e3);
    }
    return 0;
}

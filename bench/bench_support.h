#pragma once
// What the upload benchmarks share: a large file of real bytes in a scratch folder, the size
// argument, a timed step printed with its throughput and this process's peak memory, and the
// curl command line run for comparison.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace quintaro::bench {

namespace fs = std::filesystem;

inline constexpr std::uint64_t MIB = 1024 * 1024;

// The file size in MiB from the first argument, 1 GiB when none is given.
inline std::uint64_t size_mib_argument(int argc, char** argv, std::uint64_t fallback = 1024) {
    return argc > 1 ? std::strtoull(argv[1], nullptr, 10) : fallback;
}

inline double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Real bytes on disk (a 1 MiB pattern repeated), not a sparse hole: the upload reads what a
// real video would make it read.
inline void write_media(const fs::path& path, std::uint64_t mib) {
    std::string block(MIB, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// A folder of this process's own under the temporary directory, removed with everything in it
// when the bench ends, failed or not.
class ScratchFolder {
public:
    ScratchFolder() : path_(fs::temp_directory_path() / ("quintaro_bench_" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A media file of `mib` MiB in `folder`; the first line of every upload bench reports it.
inline fs::path large_media(const ScratchFolder& folder, std::uint64_t mib, const std::string& name = "large.mp4") {
    const fs::path media = folder / name;
    write_media(media, mib);
    std::printf("file %.0f MiB, peak RSS before sending %.1f MiB\n",
                static_cast<double>(fs::file_size(media)) / static_cast<double>(MIB), peak_rss_mib());
    return media;
}

// Runs `send`, prints its time, throughput over `bytes` and the peak memory so far; returns
// the seconds it took.
inline double measure(const char* name, std::uint64_t bytes, const std::function<void()>& send) {
    const auto start = std::chrono::steady_clock::now();
    send();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-36s %8.2f s  %8.1f MB/s  peak RSS %7.1f MiB\n", name, seconds,
                static_cast<double>(bytes) / 1e6 / seconds, peak_rss_mib());
    return seconds;
}

// The curl command line, for the figure the benches compare against.
inline void run_curl(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::printf("curl command failed\n");
}

}  // namespace quintaro::bench

// A large video (default 1 GiB) through the YouTube client to a fake API on 127.0.0.1 that
// counts the bytes without keeping them: one resumable session, the whole file in one request,
// with progress lines. Then the same PUT with the curl command line, for comparison. Prints
// throughput and this process's peak resident memory, which must stay far below the file size.
//
//   bench_youtube_upload [size in MiB, default 1024]
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "platforms/youtube/client.h"
#include "tests/support/fake_service.h"

namespace {

using namespace quintaro::bench;
using quintaro::testing::FakeService;

const std::string UPLOAD_PATH = "/upload/youtube/v3/videos";

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = size_mib_argument(argc, argv);
    const ScratchFolder folder;
    const fs::path file = large_media(folder, mib);
    const std::uint64_t bytes = fs::file_size(file);

    FakeService fake;
    fake.reply("POST", UPLOAD_PATH,
               {200, "", "text/plain", {{"Location", fake.url() + UPLOAD_PATH + "?upload_id=b1"}}});
    fake.sink("PUT", UPLOAD_PATH, {200, R"({"id":"bench-video"})"});

    quintaro::YouTubeAccount account;
    account.service = quintaro::build_youtube_service(
        {"bench-client", "", "http://127.0.0.1:1/auth", "http://127.0.0.1:1/token"}, {"ya29.bench-token", "", {}});
    account.privacy = quintaro::Privacy::Private;
    int progress_lines = 0;
    std::string last_line;
    quintaro::CallContext call{.log = [&](const std::string& line) {
        ++progress_lines;
        last_line = line;
    }};
    call.endpoints.google = fake.url();
    std::string id;
    const double engine = measure("YouTube client (session + PUT)", bytes, [&] {
        id = quintaro::upload_youtube_video(account, file.string(), "Bench", "", call);
    });
    std::printf("  video id %s, %d progress lines, last \"%s\", %llu bytes received\n", id.c_str(), progress_lines,
                last_line.c_str(), static_cast<unsigned long long>(fake.requests("PUT", UPLOAD_PATH).at(0).body_size));

    const double cli = measure("whole file as one PUT (curl CLI)", bytes, [&] {
        run_curl("curl -s -o /dev/null -H 'Content-Type: video/mp4' -H 'Authorization: Bearer x' -T " + file.string() +
                 " '" + fake.url() + UPLOAD_PATH + "?upload_id=curl'");
    });
    std::printf("client throughput as a share of the curl CLI: %.0f%%\n", 100.0 * cli / engine);
    return 0;
}

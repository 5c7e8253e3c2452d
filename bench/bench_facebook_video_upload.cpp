// A large video (default 512 MiB) through post_facebook_video to a fake Graph on 127.0.0.1 whose
// upload session counts the bytes without keeping them: the token's app, the session, the file
// in parts of FACEBOOK_UPLOAD_CHUNK streamed from disk, the publishing request and the permalink.
// Then the same file to the same session address with the curl command line, one streamed POST,
// for comparison. Prints throughput and this process's peak resident memory, which must stay far
// below the file size.
//
//   bench_facebook_video_upload [size in MiB, default 512]
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "platforms/meta/client.h"
#include "tests/support/fake_service.h"

namespace {

using namespace quintaro::bench;
using quintaro::testing::FakeService;

const std::string SESSION_PATH = "/v26.0/upload:bench";

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = size_mib_argument(argc, argv, 512);
    const ScratchFolder folder;
    const fs::path file = large_media(folder, mib);
    const std::uint64_t bytes = fs::file_size(file);

    FakeService fake;
    fake.reply("GET", "/v26.0/debug_token", {200, R"({"data":{"app_id":"4242"}})"});
    fake.reply("POST", "/v26.0/4242/uploads", {200, R"({"id":"upload:bench"})"});
    fake.sink("POST", SESSION_PATH, {200, R"({"h":"bench-handle"})"});
    fake.reply("POST", "/video/v26.0/111/videos", {200, R"({"id":"v1"})"});
    fake.reply("GET", "/v26.0/v1", {200, R"({"permalink_url":"/bench/videos/v1/"})"});

    const quintaro::ManagedMetaAccount page{"111", "Bench", "EAAB-bench-page-token", "", ""};
    const quintaro::MetaAccount account{"EAAB-bench-user-token", "v26.0", {page}, page.display_name()};
    int progress_lines = 0;
    std::string last_line;
    quintaro::CallContext call{.log = [&](const std::string& line) {
        ++progress_lines;
        last_line = line;
    }};
    call.endpoints.graph = fake.url();
    call.endpoints.graph_video = fake.url() + "/video";
    quintaro::PostRef video;
    const double engine = measure("Facebook client (session + parts)", bytes, [&] {
        video = quintaro::post_facebook_video(account, file.string(), "Bench", call);
    });
    std::uint64_t received = 0;
    const auto parts = fake.requests("POST", SESSION_PATH);
    for (const auto& part : parts) received += part.body_size;
    std::printf(
        "  video %s at %s, %zu parts of at most %llu MiB, %d progress lines, last \"%s\", %llu bytes received\n",
        video.id.c_str(), video.address.c_str(), parts.size(),
        static_cast<unsigned long long>(quintaro::FACEBOOK_UPLOAD_CHUNK / MIB), progress_lines, last_line.c_str(),
        static_cast<unsigned long long>(received));

    const double cli = measure("whole file as one POST (curl CLI)", bytes, [&] {
        run_curl("curl -s -o /dev/null -X POST -H 'Authorization: OAuth x' -H 'file_offset: 0' -T " + file.string() +
                 " '" + fake.url() + SESSION_PATH + "'");
    });
    std::printf("client throughput as a share of the curl CLI: %.0f%%\n", 100.0 * cli / engine);
    return 0;
}

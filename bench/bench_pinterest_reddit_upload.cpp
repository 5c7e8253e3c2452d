// Throughput and memory of a large video sent to Pinterest's upload address (registration,
// multipart upload, one status check) and to Reddit's storage form (lease, multipart upload,
// XML reply), both faked on 127.0.0.1 by a service that counts the bytes without keeping them,
// next to the curl command line sending the same file as the same kind of form. Memory must
// stay bounded by a transfer buffer, whatever the file size.
//
//   bench_pinterest_reddit_upload [size in MiB, default 1024]
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "engine/timing.h"
#include "platforms/pinterest/client.h"
#include "platforms/reddit/client.h"
#include "tests/support/fake_service.h"

using namespace quintaro::bench;
using quintaro::testing::FakeService;

int main(int argc, char** argv) {
    const std::uint64_t mib = size_mib_argument(argc, argv);
    // The status check waits 6 s before asking; the virtual clock lets that pass at once, so
    // the figures are those of the transfer.
    quintaro::timing::VirtualClock clock;

    FakeService fake;
    fake.reply("POST", "/media",
               {201, R"({"media_id":"m1","upload_url":")" + fake.url() +
                         R"(/pinterest-upload","upload_parameters":{"key":"uploads/m1","policy":"p"}})"});
    fake.sink("POST", "/pinterest-upload", {204, ""});
    fake.reply("GET", "/media/m1", {200, R"({"status":"succeeded"})"});
    fake.reply(
        "POST", "/api/media/asset.json",
        {200,
         R"({"args":{"action":")" + fake.url() +
             R"(/reddit-storage","fields":[{"name":"key","value":"rte/large.mp4"},{"name":"acl","value":"private"}]}})"});
    fake.sink("POST", "/reddit-storage",
              {201, "<PostResponse><Location>https://cdn.example/rte%2Flarge.mp4</Location></PostResponse>",
               "application/xml"});
    fake.sink("POST", "/curl-form", {204, ""});
    quintaro::CallContext call;
    call.endpoints.pinterest = fake.url();
    call.endpoints.reddit = fake.url();
    const quintaro::PinterestAccount pinterest_account{.token = "bench-token", .boards = {}, .board_choice = {}};
    quintaro::RedditAccount reddit_account;
    reddit_account.client_id = "bench-app";
    reddit_account.username = "bench";
    reddit_account.sign_in->keep(reddit_account, {.access_token = "bench-token", .expires_in = 3600});

    const ScratchFolder folder;
    const fs::path media = large_media(folder, mib);
    const std::uint64_t bytes = fs::file_size(media);

    int status = 0;
    try {
        const double pinterest = measure("Pinterest register + upload + status", bytes, [&] {
            quintaro::pinterest_upload_video(pinterest_account, media.string(), call);
        });
        const double curl_pinterest = measure("same form (curl CLI)", bytes, [&] {
            run_curl("curl -s -o /dev/null -F key=uploads/m1 -F policy=p -F 'file=@" + media.string() +
                     ";type=video/mp4' " + fake.url() + "/curl-form");
        });
        std::string location;
        const double reddit = measure("Reddit lease + storage form", bytes, [&] {
            location = quintaro::reddit_upload_asset(reddit_account, media.string(), call);
        });
        const double curl_reddit = measure("same form (curl CLI)", bytes, [&] {
            run_curl("curl -s -o /dev/null -F key=rte/large.mp4 -F acl=private -F 'file=@" + media.string() +
                     ";type=video/mp4' " + fake.url() + "/curl-form");
        });
        std::printf("received by the fake: Pinterest %llu, Reddit %llu of %llu bytes; Reddit address %s\n",
                    static_cast<unsigned long long>(fake.requests("POST", "/pinterest-upload").at(0).body_size),
                    static_cast<unsigned long long>(fake.requests("POST", "/reddit-storage").at(0).body_size),
                    static_cast<unsigned long long>(bytes), location.c_str());
        std::printf("throughput as a share of the curl CLI: Pinterest %.0f%%, Reddit %.0f%%\n",
                    100.0 * curl_pinterest / pinterest, 100.0 * curl_reddit / reddit);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        status = 1;
    }
    return status;
}

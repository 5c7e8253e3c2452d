// Throughput and memory of large media uploads: one file sent through the Telegram and the
// Mastodon clients to a fake service on 127.0.0.1 that counts the bytes without keeping them.
// Memory must stay bounded by a transfer buffer, whatever the file size.
//
//   bench_media_upload [size in MiB, default 1024]
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "platforms/mastodon/client.h"
#include "platforms/telegram/client.h"
#include "tests/support/fake_service.h"

using namespace quintaro::bench;
using quintaro::testing::FakeService;

int main(int argc, char** argv) {
    const std::uint64_t mib = size_mib_argument(argc, argv);
    const std::string token = "123456:BENCH-token";

    FakeService fake;
    fake.sink("POST", "/bot" + token + "/sendVideo", {200, R"({"ok":true,"result":{"message_id":1}})"});
    fake.sink("POST", "/api/v2/media", {200, R"({"id":"m1"})"});
    fake.reply("POST", "/api/v1/statuses", {200, R"({"id":"s1"})"});
    quintaro::CallContext call;
    call.endpoints.telegram = fake.url();

    const ScratchFolder folder;
    const fs::path media = large_media(folder, mib);
    const std::uint64_t bytes = fs::file_size(media);

    int status = 0;
    try {
        measure("Telegram sendVideo", bytes, [&] {
            quintaro::post_telegram_media({token, "1"}, media.string(), "bench", true, call);
        });
        measure("Mastodon media + status", bytes, [&] {
            quintaro::post_mastodon_status({fake.url(), "bench-token", std::nullopt}, "bench", media.string(), call);
        });
        const auto received = fake.requests("POST", "/api/v2/media").at(0).body_size;
        std::printf("received by the fake: %llu of %llu bytes\n", static_cast<unsigned long long>(received),
                    static_cast<unsigned long long>(bytes));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        status = 1;
    }
    return status;
}

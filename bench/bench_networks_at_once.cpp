// One file to six networks, one at a time and all at once. Each network's step streams the file
// from disk to a fake service on 127.0.0.1, which counts the bytes without keeping them and then
// answers after that network's processing wait (0.6, 0.4, 0.3, 0.3, 0.2 and 0.1 s). Prints the
// time of the file at each setting next to its slowest network alone, and the peak memory.
//
//   bench_networks_at_once [size in MiB, default 1]      e.g. 1024 for the memory figure
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "engine/posting_run.h"
#include "publishing/publisher.h"
#include "tests/support/fake_service.h"

using namespace quintaro;
using namespace quintaro::bench;
using quintaro::testing::FakeService;
using quintaro::testing::Reply;

namespace {

constexpr Network NETWORKS[] = {Network::Facebook, Network::YouTube,  Network::LinkedIn,
                                Network::X,        Network::Telegram, Network::Mastodon};
constexpr double PROCESSING[] = {0.6, 0.4, 0.3, 0.3, 0.2, 0.1};  // seconds, in the order above

std::string fake_url;  // where every step sends; set before the first run

std::string route_of(Network network) { return "/" + std::string(network_key(network)) + "/upload"; }

template <Network N>
Published stream_file(const PublishContext& c) {
    http::Request request{.method = http::Method::Put, .url = fake_url + route_of(N)};
    request.body = http::FileRange{.path = c.job.media_path, .length = fs::file_size(c.job.media_path)};
    request.timeout = 600;
    const http::Response response = c.call.send(request);
    if (response.status >= 300) throw AppError("the fake refused the upload", FailureKind::RequestRefused);
    return {"  " + std::string(network_label(N)) + " took it", {"id", {}}};
}

constexpr PublishStep STEPS[] = {
    {Network::Facebook, nullptr, stream_file<Network::Facebook>},
    {Network::Instagram, nullptr, stream_file<Network::Instagram>},
    {Network::YouTube, nullptr, stream_file<Network::YouTube>},
    {Network::LinkedIn, nullptr, stream_file<Network::LinkedIn>},
    {Network::X, nullptr, stream_file<Network::X>},
    {Network::Pinterest, nullptr, stream_file<Network::Pinterest>},
    {Network::Reddit, nullptr, stream_file<Network::Reddit>},
    {Network::Telegram, nullptr, stream_file<Network::Telegram>},
    {Network::Mastodon, nullptr, stream_file<Network::Mastodon>},
};

// The seconds one file takes to `networks` with `at_once` of them side by side.
double publish_once(const std::string& media, std::initializer_list<Network> networks, int at_once, std::uint64_t bytes,
                    const char* name) {
    RunSettings settings;
    for (const Network network : networks) settings.platforms.tick(network);
    settings.networks_at_once = at_once;
    settings.dry_run = false;
    const CallContext call;
    DoneSet done;
    return measure(name, bytes * networks.size(), [&] {
        const AttemptReport report = publish_with_steps(STEPS, MediaJob{media, "bench"}, settings, "/tmp", done, call);
        for (const NetworkResult& result : report.results) {
            if (result.state != ResultState::Done) throw AppError(result.reason, FailureKind::RequestRefused);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = size_mib_argument(argc, argv, 1);
    FakeService fake;
    fake_url = fake.url();
    for (std::size_t i = 0; i < std::size(NETWORKS); ++i) {
        fake.sink("PUT", route_of(NETWORKS[i]), Reply{.status = 200, .body = "{}", .delay_seconds = PROCESSING[i]});
    }

    const ScratchFolder folder;
    const fs::path media = large_media(folder, mib, "clip.mp4");
    const std::uint64_t bytes = fs::file_size(media);

    int status = 0;
    try {
        const double slowest = publish_once(media.string(), {Network::Facebook}, 1, bytes, "slowest network alone");
        const double one = publish_once(
            media.string(),
            {Network::Facebook, Network::YouTube, Network::LinkedIn, Network::X, Network::Telegram, Network::Mastodon},
            1, bytes, "six networks, one at a time");
        const double six = publish_once(
            media.string(),
            {Network::Facebook, Network::YouTube, Network::LinkedIn, Network::X, Network::Telegram, Network::Mastodon},
            6, bytes, "six networks, six at once");
        std::printf("one at a time: %.2f x the slowest network; six at once: %.2f x\n", one / slowest, six / slowest);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        status = 1;
    }
    return status;
}

// Secret scrubbing throughput on log-like text: 1 MB and 10 MB. The time per byte must stay
// flat as the input grows (the scrubber is linear).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/scrub.h"

namespace {

std::string log_text(std::size_t bytes) {
    static const std::string lines[] = {
        "[12:00:01]   Cloudinary hosted: https://res.cloudinary.com/demo/video/upload/v1/clip.mp4\n",
        "[12:00:02]   FAILED: GET https://graph.facebook.com/v26.0/me?access_token=EAABwzLixnjYBO&fields=id\n",
        "[12:00:03]   Telegram sendVideo failed: https://api.telegram.org/bot123456:AAE-token_x/sendVideo\n",
        "[12:00:04]   Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123456789 was refused\n",
        "[12:00:05] [3/12] holiday_beach_sunset.mp4 -- robot bearer short tokens= password=\n",
    };
    std::string text;
    text.reserve(bytes + 200);
    for (std::size_t i = 0; text.size() < bytes; ++i) text += lines[i % 5];
    text.resize(bytes);
    return text;
}

void BM_ScrubSecrets(benchmark::State& state) {
    const std::string text = log_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(quintaro::scrub_secrets(std::string_view(text)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ScrubSecrets)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

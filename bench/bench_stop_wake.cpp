// How long a wait takes to notice STOP: the time from setting the run's stop event to the
// return of a 30 s wait, over many waits, with the flag set at a random moment of each.
//
//   build-bench/bench_stop_wake [waits]     (default 200)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/http_util.h"
#include "engine/timing.h"

int main(int argc, char** argv) {
    using clock = std::chrono::steady_clock;
    const int waits = argc > 1 ? std::max(1, std::stoi(argv[1])) : 200;
    std::mt19937 random_source{std::random_device{}()};
    std::uniform_int_distribution<int> set_after_us(1000, 20000);
    std::vector<double> delays_ms;
    delays_ms.reserve(static_cast<std::size_t>(waits));
    for (int i = 0; i < waits; ++i) {
        const auto event = std::make_shared<quintaro::StopEvent>();
        std::atomic<clock::time_point> returned{};
        std::thread waiter([&] {
            quintaro::_wait_a_bit(30, quintaro::StopPredicate(event));
            returned = clock::now();
        });
        std::this_thread::sleep_for(std::chrono::microseconds(set_after_us(random_source)));
        const auto set_at = clock::now();
        event->set();
        waiter.join();
        delays_ms.push_back(std::chrono::duration<double, std::milli>(returned.load() - set_at).count());
    }
    std::sort(delays_ms.begin(), delays_ms.end());
    std::printf("waits: %d\nfrom stop to return: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n", waits,
                delays_ms[delays_ms.size() / 2], delays_ms[delays_ms.size() * 99 / 100], delays_ms.back());
}

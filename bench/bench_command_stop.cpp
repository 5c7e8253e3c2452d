// How soon `quintaro publish` ends after SIGINT in the natural delay: the real program, started as
// cron starts it (no terminal, no display, only its environment), publishes two images to
// Telegram faked on 127.0.0.1; once it says it waits before the next file, and a random moment
// later, SIGINT. The time from the signal to the program's exit, over many runs.
//
//   build-gui/bench_command_stop [runs] [program]   (default 20 runs of the program built beside it)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/fake_service.h"
#include "tests/support/program_process.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string TOKEN = "123456:AAE-secret_x";
const std::string BOT = "/bot" + TOKEN;

}  // namespace

int main(int argc, char** argv) {
    using namespace quintaro;
    const int runs = argc > 1 ? std::max(1, std::stoi(argv[1])) : 20;
    const std::string program = argc > 2 ? argv[2] : QUINTARO_PROGRAM;

    testing::FakeService fake;
    fake.reply("POST", BOT + "/getMe", {200, R"({"ok":true,"result":{"username":"newsbot"}})"});
    fake.reply("POST", BOT + "/getChat", {200, R"({"ok":true,"result":{"title":"News","type":"channel"}})"});
    fake.reply("POST", BOT + "/sendPhoto", {200, R"({"ok":true,"result":{"message_id":7}})"});
    const bench::ScratchFolder scratch;
    bench::fs::create_directories(scratch / "posts");
    bench::fs::create_directories(scratch / "home");
    for (const char* name : {"a.png", "b.png"}) {
        std::ofstream(scratch / "posts" / name, std::ios::binary) << testing::TINY_PNG;
    }
    const std::vector<std::string> arguments{"publish", (scratch / "posts").string(), "--to", "telegram", "--json"};
    const std::vector<std::string> environment{
        "HOME=" + (scratch / "home").string(), "QUINTARO_TELEGRAM_API=" + fake.url(),
        "QUINTARO_TELEGRAM_BOT_TOKEN=" + TOKEN, "QUINTARO_TELEGRAM_CHAT_ID=-100777"};

    std::mt19937 random_source{std::random_device{}()};
    std::uniform_int_distribution<int> signal_after_ms(0, 500);
    std::vector<double> stops_ms;
    for (int run = 0; run < runs; ++run) {
        testing::ProgramProcess process(program, arguments, environment);
        if (!process.wait_for_event("waiting")) {
            std::fprintf(stderr, "run %d: the program ended before its natural delay:\n%s", run + 1,
                         process.errors().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(signal_after_ms(random_source)));
        const Clock::time_point sent = Clock::now();
        process.signal(SIGINT);
        const int code = process.wait();
        stops_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        if (code != 130) {
            std::fprintf(stderr, "run %d: exit code %d, not 130\n", run + 1, code);
            return 1;
        }
    }
    std::vector<double> sorted = stops_ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "runs: %d (each exited with 130)\nfrom SIGINT to the exit: median %.1f ms, best %.1f ms, worst %.1f ms\n", runs,
        sorted[sorted.size() / 2], sorted.front(), sorted.back());
}

// Each network of a file on its own: a failing network holds back no other, networks publish side
// by side up to the run's limit, STOP ends every wait, and a refusal of the credentials pauses
// the network for the rest of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "engine/errors.h"
#include "engine/posting_run.h"
#include "engine/timing.h"
#include "publishing/publisher.h"

namespace quintaro {
namespace {

using Behaviour = std::function<Published(const PublishContext&)>;

// What the scripted networks do and what they saw. Steps are plain functions, so they reach the
// script of the test under way through `current`.
struct Script {
    std::map<Network, Behaviour> behaviour;  // a network without one takes the file
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    int started = 0;
    int peak = 0;                    // the most networks inside their step at one time
    std::vector<std::string> calls;  // "<file>:<key>", in the order the steps began

    static inline Script* current = nullptr;

    // Blocks until `count` steps have begun; false after `limit` of real time (the steps then do
    // not run side by side, and the test fails instead of hanging).
    bool await_started(int count, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, limit, [&] { return started >= count; });
    }
};

Published scripted(Network network, const PublishContext& c) {
    Script& script = *Script::current;
    Behaviour behaviour;
    {
        const std::lock_guard<std::mutex> hold(script.lock);
        script.calls.push_back(std::filesystem::path(c.job.media_path).filename().string() + ":" +
                               std::string(network_key(network)));
        script.peak = std::max(script.peak, ++script.running);
        ++script.started;
        if (const auto it = script.behaviour.find(network); it != script.behaviour.end()) behaviour = it->second;
    }
    script.changed.notify_all();
    const auto leave = [&script] {
        const std::lock_guard<std::mutex> hold(script.lock);
        --script.running;
    };
    try {
        Published result =
            behaviour ? behaviour(c) : Published{"  " + std::string(network_label(network)) + " took it", {"id", {}}};
        leave();
        return result;
    } catch (...) {
        leave();
        throw;
    }
}

template <Network N>
Published step(const PublishContext& c) {
    return scripted(N, c);
}

constexpr PublishStep STEPS[] = {
    {Network::Facebook, nullptr, step<Network::Facebook>},
    {Network::Instagram, nullptr, step<Network::Instagram>},
    {Network::YouTube, nullptr, step<Network::YouTube>},
    {Network::LinkedIn, nullptr, step<Network::LinkedIn>},
    {Network::X, nullptr, step<Network::X>},
    {Network::Pinterest, nullptr, step<Network::Pinterest>},
    {Network::Reddit, nullptr, step<Network::Reddit>},
    {Network::Telegram, nullptr, step<Network::Telegram>},
    {Network::Mastodon, nullptr, step<Network::Mastodon>},
};

Behaviour refuse(const std::string& message, FailureKind kind = FailureKind::RequestRefused) {
    return [message, kind](const PublishContext&) -> Published { throw AppError(message, kind); };
}

// A step that logs `lines`, then waits until `count` steps have begun.
Behaviour meet(int count, std::vector<std::string> lines = {}) {
    return [count, lines](const PublishContext& c) {
        for (const std::string& line : lines) c.call.say(line);
        if (!Script::current->await_started(count))
            throw AppError("the steps never ran side by side", FailureKind::RequestRefused);
        return Published{"  met", {"id", {}}};
    };
}

// Every service address on a port where nobody listens.
Endpoints nowhere() {
    const std::string closed = "http://127.0.0.1:1";
    return {closed, closed, closed, closed, closed, closed, closed, closed, closed};
}

class NetworksOnTheirOwn : public ::testing::Test {
protected:
    NetworksOnTheirOwn() { Script::current = &script; }
    ~NetworksOnTheirOwn() override { Script::current = nullptr; }

    // Only networks that need no staged copy for an image post: the frame never calls the
    // staging host here (and would find nobody listening).
    RunSettings settings(std::initializer_list<Network> networks, int at_once) const {
        RunSettings s;
        for (const Network network : networks) s.platforms.tick(network);
        s.networks_at_once = at_once;
        s.dry_run = false;
        s.delay = 0;
        return s;
    }

    AttemptReport attempt(const RunSettings& s, const StopPredicate& stop = {}) {
        const CallContext call{.log = log, .stop = stop, .endpoints = nowhere()};
        return publish_with_steps(STEPS, MediaJob{"/media/a.jpg", "Caption"}, s, "/tmp", done, call);
    }

    RunOutcome run(const std::vector<std::string>& files, const RunSettings& s) {
        std::vector<MediaJob> jobs;
        for (const std::string& file : files) jobs.push_back({"/media/" + file, "Caption"});
        const CallContext call{.log = log, .stop = {}, .endpoints = nowhere()};
        PublishOne publish = [&s, call](const MediaJob& job, const std::string& temp, DoneSet& done,
                                        const NetworkSet& paused) {
            return publish_with_steps(STEPS, job, s, temp, done, call, paused);
        };
        return _posting_worker(jobs, run_plan(s), RunHooks{.log = log, .publish_one = publish});
    }

    std::vector<std::string> calls_to(const std::string& key) const {
        std::vector<std::string> found;
        for (const std::string& call : script.calls) {
            if (call.ends_with(":" + key)) found.push_back(call);
        }
        return found;
    }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    Script script;
    DoneSet done;
    std::mutex log_lock;
    std::vector<std::string> lines;
    LogCallback log = [this](const std::string& line) {
        const std::lock_guard<std::mutex> hold(log_lock);
        lines.push_back(line);
    };
};

// X refuses the file in every attempt; the networks before and after it in the order take it
// once, and each retry asks X alone.
TEST_F(NetworksOnTheirOwn, AFailingNetworkHoldsBackNoOther) {
    for (const int at_once : {1, 4}) {
        script.calls.clear();
        lines.clear();
        script.behaviour = {{Network::X, refuse("X media upload failed (HTTP 400): bad media")}};
        const timing::VirtualClock clock;
        const RunOutcome outcome =
            run({"a.jpg"}, settings({Network::Facebook, Network::X, Network::Telegram, Network::Mastodon}, at_once));

        EXPECT_EQ(calls_to("facebook").size(), 1u) << at_once;
        EXPECT_EQ(calls_to("telegram").size(), 1u) << at_once;
        EXPECT_EQ(calls_to("mastodon").size(), 1u) << at_once;
        EXPECT_EQ(calls_to("x").size(), 3u) << at_once;
        // The attempts after the first call X only.
        EXPECT_EQ(std::vector<std::string>(script.calls.end() - 2, script.calls.end()),
                  (std::vector<std::string>{"a.jpg:x", "a.jpg:x"}))
            << at_once;
        EXPECT_TRUE(logged("  RETRY 1/2 for: x (everything else already posted, and will not be sent again)"));
        ASSERT_EQ(outcome.files.size(), 1u);
        const FileOutcome& file = outcome.files[0];
        EXPECT_EQ(file.done_networks(),
                  (std::vector<Network>{Network::Facebook, Network::Telegram, Network::Mastodon}));
        EXPECT_EQ(file.results[1].state, ResultState::Failed);
        EXPECT_EQ(file.results[1].reason, "X media upload failed (HTTP 400): bad media");
        EXPECT_TRUE(
            logged("PARTLY POSTED \u2014 some platforms worked, some did not: "
                   "a.jpg (posted to facebook, mastodon, telegram)"))
            << at_once;
    }
}

TEST_F(NetworksOnTheirOwn, NetworksPublishSideBySideUpToTheLimit) {
    for (const Network network : {Network::LinkedIn, Network::Telegram, Network::Mastodon}) {
        script.behaviour[network] = meet(3, {"  uploading"});
    }
    const AttemptReport report = attempt(settings({Network::LinkedIn, Network::Telegram, Network::Mastodon}, 3));

    EXPECT_EQ(script.peak, 3);
    ASSERT_EQ(report.results.size(), 3u);
    for (const NetworkResult& result : report.results) EXPECT_EQ(result.state, ResultState::Done);
    EXPECT_EQ(report.results[0].network, Network::LinkedIn);  // reported in the fixed order
    EXPECT_EQ(report.results[2].network, Network::Mastodon);
    EXPECT_EQ(done, (DoneSet{Network::LinkedIn, Network::Telegram, Network::Mastodon}));
    // Interleaved lines name their network; a line that already does is left as it is.
    for (const char* line : {"  LinkedIn: uploading", "  Telegram: uploading", "  Mastodon: uploading"}) {
        EXPECT_TRUE(logged(line)) << line;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "  met"), 0);
    EXPECT_TRUE(logged("  Telegram: met"));
}

// One network at a time gives the fixed order and the lines as they are.
TEST_F(NetworksOnTheirOwn, OneAtATimeKeepsTheFixedOrderAndTheLines) {
    script.behaviour[Network::Telegram] = [](const PublishContext& c) {
        c.call.say("  uploading");
        return Published{"  Telegram sent (message 7)", {"7", {}}};
    };
    attempt(settings({Network::Mastodon, Network::Telegram, Network::Facebook, Network::X}, 1));

    EXPECT_EQ(script.peak, 1);
    EXPECT_EQ(script.calls,
              (std::vector<std::string>{"a.jpg:facebook", "a.jpg:x", "a.jpg:telegram", "a.jpg:mastodon"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"  Facebook took it", "  X took it", "  uploading",
                                               "  Telegram sent (message 7)", "  Mastodon took it"}));
}

TEST_F(NetworksOnTheirOwn, StopEndsTheWaitOfEveryNetworkAtOnce) {
    auto stop = std::make_shared<StopEvent>();
    const Behaviour wait_long = [](const PublishContext& c) -> Published {
        if (!c.call.wait(600)) throw AppError("Stopped while waiting.", FailureKind::Stopped);
        return {"  waited", {"id", {}}};
    };
    for (const Network network : {Network::LinkedIn, Network::X, Network::Mastodon}) {
        script.behaviour[network] = wait_long;
    }
    std::jthread stopper([&] {
        script.await_started(3);
        stop->set();
    });
    const auto started = std::chrono::steady_clock::now();
    const AttemptReport report = attempt(settings({Network::LinkedIn, Network::X, Network::Mastodon}, 4),
                                         StopPredicate(std::shared_ptr<const StopEvent>(stop)));
    stopper.join();

    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));  // not the 600 s waits
    ASSERT_EQ(report.results.size(), 3u);
    for (const NetworkResult& result : report.results) {
        EXPECT_EQ(result.state, ResultState::Failed);
        EXPECT_EQ(result.kind, FailureKind::Stopped);
    }
    EXPECT_TRUE(done.empty());  // nothing that was stopped counts as done
}

// A fault of the program in one network waits for the others, which still enter the done set and
// keep their posts in the report; the fault travels beside the results.
TEST_F(NetworksOnTheirOwn, AFaultKeepsTheOtherNetworksResults) {
    script.behaviour[Network::Facebook] = [](const PublishContext&) -> Published { throw std::logic_error("bug"); };
    script.behaviour[Network::Telegram] = meet(3);
    script.behaviour[Network::Reddit] = [](const PublishContext&) -> Published {
        Script::current->await_started(3);
        throw std::logic_error("bug");
    };
    const AttemptReport report = attempt(settings({Network::Facebook, Network::Reddit, Network::Telegram}, 2));
    ASSERT_TRUE(report.fault);
    EXPECT_THROW(std::rethrow_exception(report.fault), std::logic_error);
    EXPECT_EQ(done, (DoneSet{Network::Telegram}));
    ASSERT_EQ(report.results.size(), 3u);
    EXPECT_EQ(report.results[0].state, ResultState::Failed);
    EXPECT_EQ(report.results[1].state, ResultState::Failed);
    EXPECT_EQ(report.results[2].state, ResultState::Done);
    EXPECT_EQ(report.results[2].post.id, "id");
}

// Mastodon refuses the token on the first file: it is paused for the run, not retried and sent
// no later file, while Telegram takes all three.
TEST_F(NetworksOnTheirOwn, RefusedCredentialsPauseTheNetworkForTheRun) {
    script.behaviour[Network::Mastodon] =
        refuse("Mastodon media upload failed (HTTP 401): The access token is invalid", FailureKind::CredentialsRefused);
    const timing::VirtualClock clock;
    const RunOutcome outcome = run({"a.jpg", "b.jpg", "c.jpg"}, settings({Network::Telegram, Network::Mastodon}, 4));

    EXPECT_EQ(calls_to("mastodon"), std::vector<std::string>{"a.jpg:mastodon"});
    EXPECT_EQ(calls_to("telegram").size(), 3u);
    const std::string notice =
        "Mastodon paused for this run: the service refused the credentials \u2014 check the Mastodon tab";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), notice), 1);
    EXPECT_EQ(pause_notice(Network::Instagram),
              "Instagram paused for this run: the service refused the credentials \u2014 check the Meta tab");
    EXPECT_TRUE(
        std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("RETRY") != l.npos; }));
    ASSERT_EQ(outcome.files.size(), 3u);
    for (const FileOutcome& file : outcome.files) {
        EXPECT_EQ(file.attempts, 1);
        EXPECT_EQ(file.results[0].state, ResultState::Done);
        EXPECT_EQ(file.results[1].state, ResultState::Paused);
        EXPECT_EQ(file.results[1].kind, FailureKind::CredentialsRefused);
    }
    EXPECT_EQ(outcome.files[0].results[1].reason,
              "Mastodon media upload failed (HTTP 401): The access token is invalid");
    EXPECT_EQ(outcome.files[2].results[1].reason, notice);
    EXPECT_TRUE(
        logged("PARTLY POSTED \u2014 some platforms worked, some did not: a.jpg (posted to telegram); "
               "b.jpg (posted to telegram); c.jpg (posted to telegram)"));
    EXPECT_FALSE(logged("  ALL SELECTED PLATFORMS DONE."));
}

}  // namespace
}  // namespace quintaro

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "engine/errors.h"
#include "engine/posting_run.h"
#include "engine/timing.h"
#include "publishing/preflight.h"
#include "publishing/publisher.h"
#include "publishing/run_report.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::FakeService;
using testing::RecordedRequest;
using testing::Reply;
using testing::ScratchFolder;
using testing::ServiceFake;

const std::string TOKEN = "123456:AAE-secret_x";
const std::string BOT = "/bot" + TOKEN;
const char* NOT_REMOVED =
    "  (Could not remove the temporary Cloudinary copy — delete it from your Cloudinary media library if it stays.)";

Published stand_in(const PublishContext& c) { return {"  stand-in took " + c.job.media_path, {"stand-in", {}}}; }
constexpr PublishStep STAND_INS[] = {
    {Network::Facebook, nullptr, stand_in}, {Network::Instagram, nullptr, stand_in},
    {Network::YouTube, nullptr, stand_in},  {Network::LinkedIn, nullptr, stand_in},
    {Network::X, nullptr, stand_in},        {Network::Pinterest, nullptr, stand_in},
    {Network::Reddit, nullptr, stand_in},   {Network::Telegram, nullptr, stand_in},
    {Network::Mastodon, nullptr, stand_in},
};

// The message of the network that failed in an attempt; empty when none did.
std::string failure_in(const AttemptReport& report) {
    for (const NetworkResult& result : report.results) {
        if (result.state == ResultState::Failed) return result.reason;
    }
    return {};
}

// The real rows of the networks this fixture fakes, stand-ins for the others.
std::vector<PublishStep> telegram_mastodon_and_stand_ins() {
    std::vector<PublishStep> steps;
    for (const PublishStep& stand : STAND_INS) {
        const bool faked = stand.network == Network::Telegram || stand.network == Network::Mastodon;
        const auto real = std::find_if(publishing_steps().begin(), publishing_steps().end(),
                                       [&](const PublishStep& step) { return step.network == stand.network; });
        steps.push_back(faked ? *real : stand);
    }
    return steps;
}

// Telegram, Mastodon and Cloudinary on one fake, so that one request log shows their order.
class Publisher : public ::testing::Test {
protected:
    timing::VirtualClock clock;
    ServiceFake fake{{&Endpoints::cloudinary, "/v1_1"}, {&Endpoints::telegram}};
    ScratchFolder folder;
    std::vector<std::string> lines;
    LogCallback log = [this](const std::string& line) { lines.push_back(line); };
    // The call context of one publishing attempt: the log above, `stop`, the fake's addresses.
    CallContext call_with(const StopPredicate& stop = {}) const {
        return {.log = log, .stop = stop, .endpoints = fake.endpoints()};
    }
    DoneSet done;
    std::atomic<int> uploads{0};

    void SetUp() override {
        for (const char* method : {"/sendPhoto", "/sendVideo"}) {
            fake.reply("POST", BOT + method, {200, R"({"ok":true,"result":{"message_id":7}})"});
        }
        fake.reply("POST", "/api/v2/media", {200, R"({"id":"m1"})"});
        fake.reply("POST", "/api/v1/statuses", {200, R"({"id":"s1"})"});
        for (const char* type : {"image", "video"}) {
            fake.handle("POST", std::string("/v1_1/demo/") + type + "/upload", [this](const RecordedRequest&) {
                const std::string id = "staged-" + std::to_string(++uploads);
                return Reply{
                    200, R"({"secure_url":"https://res.example/demo/)" + id + R"(.mp4","public_id":")" + id + R"("})"};
            });
            fake.reply("POST", std::string("/v1_1/demo/") + type + "/destroy", {200, R"({"result":"ok"})"});
        }
    }

    RunSettings settings_for(const std::vector<std::string>& keys, const char* mode = "post") const {
        RunSettings settings;
        for (const std::string& key : keys) settings.platforms.tick(*network_from_key(key));
        settings.mode = *content_mode_from(mode);
        settings.telegram = {TOKEN, "-100777"};
        settings.mastodon = {fake.url(), "mastodon-token-123456"};
        settings.cloud = {"demo", "key1", "secret1"};
        settings.dry_run = false;
        settings.networks_at_once = 1;  // one network after the other: one request log in the fixed order
        return settings;
    }

    AttemptReport publish(const std::string& file, const RunSettings& settings, const StopPredicate& stop = {}) {
        return publish_with_steps(telegram_mastodon_and_stand_ins(), MediaJob{folder.file(file), "Caption"}, settings,
                                  folder.path().string(), done, call_with(stop));
    }
    // The publisher's frame with stand-ins for the networks' clients.
    AttemptReport publish_with(std::span<const PublishStep> steps, const std::string& file,
                               const RunSettings& settings) {
        return publish_with_steps(steps, MediaJob{folder.file(file), "Caption"}, settings, folder.path().string(), done,
                                  call_with());
    }

    std::vector<std::string> sent() const {
        std::vector<std::string> paths;
        for (const auto& r : fake.requests()) paths.push_back(r.path);
        return paths;
    }
    std::size_t cloudinary_requests() const {
        std::size_t n = 0;
        for (const auto& path : sent()) n += path.rfind("/v1_1/", 0) == 0;
        return n;
    }
    std::vector<std::string> destroyed_ids() const {
        std::vector<std::string> ids;
        for (const auto& r : fake.requests()) {
            if (r.path.ends_with("/destroy")) ids.push_back(r.form().at(0).second);
        }
        return ids;
    }
};

TEST(PublishingSteps, EveryNetworkHasExactlyOneRowInTheFixedOrder) {
    std::vector<Network> networks;
    for (const PublishStep& step : publishing_steps()) networks.push_back(step.network);
    EXPECT_EQ(networks, std::vector<Network>(ALL_NETWORKS.begin(), ALL_NETWORKS.end()));
}

TEST_F(Publisher, StagingFollowsTheNetworksStillToServe) {
    struct Case {
        std::vector<std::string> ticked;
        const char* mode;
        const char* file;
        DoneSet done;
        const char* staged_as;  // nullptr: nothing staged
    };
    const std::vector<Case> cases = {
        {{"telegram"}, "post", "a.jpg", {}, nullptr},
        {{"reddit", "telegram"}, "post", "a.jpg", {}, nullptr},
        {{"reddit"}, "post", "b.mp4", {}, "video"},
        {{"pinterest"}, "post", "a.jpg", {}, "image"},
        {{"instagram"}, "post", "b.mp4", {}, "video"},  // images go up as JPEG copies: see the Instagram run tests
        {{"facebook"}, "post", "a.jpg", {}, nullptr},
        {{"facebook"}, "reel", "b.mp4", {}, "video"},
        {{"pinterest", "telegram"}, "post", "a.jpg", {Network::Pinterest}, nullptr},
    };
    for (const auto& c : cases) {
        fake.clear();
        done = c.done;
        publish_with(STAND_INS, c.file, settings_for(c.ticked, c.mode));
        if (!c.staged_as) {
            EXPECT_EQ(cloudinary_requests(), 0u) << c.file;
            continue;
        }
        const std::string base = std::string("/v1_1/demo/") + c.staged_as;
        EXPECT_EQ(fake.count("POST", base + "/upload"), 1u) << c.file;
        EXPECT_EQ(destroyed_ids(), (std::vector<std::string>{"staged-" + std::to_string(uploads)})) << c.file;
        EXPECT_EQ(fake.count("POST", base + "/destroy"), 1u) << c.file;
    }
}

// A ticked network without a row must fail the file, never pass for one that took it.
TEST_F(Publisher, WantedNetworkWithoutARowFailsTheAttempt) {
    std::vector<PublishStep> without_linkedin;
    for (const PublishStep& step : STAND_INS) {
        if (step.network != Network::LinkedIn) without_linkedin.push_back(step);
    }
    const AttemptReport report =
        publish_with(without_linkedin, "a.jpg", settings_for({"facebook", "linkedin", "x", "pinterest"}));
    EXPECT_EQ(failure_in(report), "Publishing to linkedin is not available in this version.");
    ASSERT_EQ(report.results.size(), 4u) << "the networks after it are still tried";
    EXPECT_EQ(report.results[1].network, Network::LinkedIn);
    EXPECT_EQ(report.results[1].state, ResultState::Failed);
    EXPECT_EQ(done, (DoneSet{Network::Facebook, Network::X, Network::Pinterest}));
    EXPECT_EQ(destroyed_ids(), (std::vector<std::string>{"staged-1"}));
}

TEST_F(Publisher, StagedVideoIsDeletedAfterTheLastNetwork) {
    const AttemptReport report = publish("clip.mp4", settings_for({"reddit", "telegram", "mastodon"}));

    EXPECT_EQ(sent(), (std::vector<std::string>{"/v1_1/demo/video/upload", BOT + "/sendVideo", "/api/v2/media",
                                                "/api/v1/statuses", "/v1_1/demo/video/destroy"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"  Cloudinary hosted: https://res.example/demo/staged-1.mp4",
                                               "  Temporary public media uploaded.",
                                               "  stand-in took " + (folder.path() / "clip.mp4").string(),
                                               "  Telegram sent (message 7)", "  Mastodon posted: s1"}));
    EXPECT_EQ(done, (DoneSet{Network::Mastodon, Network::Reddit, Network::Telegram}));
    ASSERT_EQ(report.results.size(), 3u);
    const std::vector<std::string> ids = {"stand-in", "7", "s1"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(report.results[i].state, ResultState::Done);
        EXPECT_EQ(report.results[i].post.id, ids[i]);
    }
}

// Networks that publish side by side share the attempt's one staged copy, deleted once, after
// the last of them has finished.
TEST_F(Publisher, StagedCopyIsDeletedOnceAfterNetworksSideBySide) {
    RunSettings settings = settings_for({"pinterest", "reddit", "telegram", "mastodon"});
    settings.networks_at_once = 4;
    const AttemptReport report = publish("clip.mp4", settings);

    EXPECT_EQ(report.results.size(), 4u);
    EXPECT_EQ(done, (DoneSet{Network::Pinterest, Network::Reddit, Network::Telegram, Network::Mastodon}));
    EXPECT_EQ(fake.count("POST", "/v1_1/demo/video/upload"), 1u);
    EXPECT_EQ(destroyed_ids(), std::vector<std::string>{"staged-1"});
    EXPECT_EQ(sent().front(), "/v1_1/demo/video/upload");
    EXPECT_EQ(sent().back(), "/v1_1/demo/video/destroy");
}

TEST_F(Publisher, OnlyTelegramNeedsNoStaging) {
    publish("a.webp", settings_for({"telegram"}));
    EXPECT_EQ(sent(), (std::vector<std::string>{BOT + "/sendPhoto"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"  Telegram sent (message 7)"}));
    EXPECT_EQ(done, (DoneSet{Network::Telegram}));
}

TEST_F(Publisher, FailingNetworkKeepsEarlierSuccessesAndTheCopyIsStillDeleted) {
    struct Case {
        const char* name;
        Reply media;
        StopPredicate stop;
        const char* error;
        FailureKind kind;
    };
    const std::vector<Case> cases = {
        {"refused",
         {422, R"({"error":"Unsupported"})"},
         {},
         "Mastodon media upload failed (HTTP 422): Unsupported",
         FailureKind::RequestRefused},
        // STOP is pressed once Mastodon has the media: the staging before it is not refused.
        {"stopped",
         {202, R"({"id":"m1"})"},
         [this] { return fake.count("POST", "/api/v2/media") > 0; },
         "Stopped while waiting for Mastodon.",
         FailureKind::Stopped},
        {"token refused",
         {401, R"({"error":"The access token is invalid"})"},
         {},
         "Mastodon media upload failed (HTTP 401): The access token is invalid",
         FailureKind::CredentialsRefused},
    };
    for (const auto& c : cases) {
        fake.clear();
        done.clear();
        fake.reply("POST", "/api/v2/media", c.media);
        const AttemptReport report = publish("clip.mp4", settings_for({"pinterest", "telegram", "mastodon"}), c.stop);
        EXPECT_EQ(failure_in(report), c.error) << c.name;
        ASSERT_EQ(report.results.size(), 3u) << c.name;
        EXPECT_EQ(report.results[2].kind, c.kind) << c.name;
        EXPECT_EQ(done, (DoneSet{Network::Pinterest, Network::Telegram})) << c.name;
        EXPECT_EQ(sent().back(), "/v1_1/demo/video/destroy") << c.name;
        EXPECT_EQ(fake.count("POST", "/api/v1/statuses"), 0u) << c.name;
    }
}

TEST_F(Publisher, FailedDeletionRequestIsOnlyLogged) {
    // The staging host, on a fake of its own, goes away while Telegram is being served.
    auto host = std::make_unique<FakeService>();
    host->reply("POST", "/v1_1/demo/image/upload",
                {200, R"({"secure_url":"https://res.example/a.jpg","public_id":"p"})"});
    CallContext call = call_with();
    call.endpoints.cloudinary = host->url() + "/v1_1";
    fake.handle("POST", BOT + "/sendPhoto", [&](const RecordedRequest&) {
        host.reset();
        return Reply{200, R"({"ok":true,"result":{"message_id":7}})"};
    });
    EXPECT_NO_THROW(publish_with_steps(telegram_mastodon_and_stand_ins(), MediaJob{folder.file("a.jpg"), "Caption"},
                                       settings_for({"pinterest", "telegram"}), folder.path().string(), done, call));
    EXPECT_EQ(lines.back(), NOT_REMOVED);
    EXPECT_EQ(done, (DoneSet{Network::Pinterest, Network::Telegram}));
}

TEST_F(Publisher, RefusedDeletionIsSilent) {
    fake.reply("POST", "/v1_1/demo/image/destroy", {500, R"({"error":{"message":"boom"}})"});
    EXPECT_NO_THROW(publish("a.jpg", settings_for({"pinterest", "telegram"})));
    EXPECT_EQ(fake.count("POST", "/v1_1/demo/image/destroy"), 1u);
    EXPECT_EQ(lines.back(), "  Telegram sent (message 7)");
}

TEST_F(Publisher, StagingFailureEndsTheAttemptWithNothingToDelete) {
    fake.reply("POST", "/v1_1/demo/image/upload", {401, R"({"error":{"message":"Invalid Signature"}})"});
    EXPECT_THROW(publish("a.jpg", settings_for({"pinterest", "telegram"})), AppError);
    EXPECT_EQ(sent(), (std::vector<std::string>{"/v1_1/demo/image/upload"}));
    EXPECT_TRUE(done.empty());
}

TEST_F(Publisher, NetworksInTheDoneSetAreNotServedAgain) {
    done = {Network::Telegram};
    publish("a.jpg", settings_for({"telegram", "mastodon"}));
    EXPECT_EQ(sent(), (std::vector<std::string>{"/api/v2/media", "/api/v1/statuses"}));

    done = {Network::Telegram, Network::Mastodon, Network::Pinterest};
    fake.clear();
    lines.clear();
    publish("a.jpg", settings_for({"pinterest", "telegram", "mastodon"}));
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(lines.empty());
}

// A live run of three files through the posting run and this publisher. The second file's
// Mastodon status fails once: its retry must not send Telegram again.
TEST_F(Publisher, LiveRunRetriesOnlyTheNetworksThatFailed) {
    std::atomic<int> statuses{0};
    fake.handle("POST", "/api/v1/statuses", [&](const RecordedRequest&) {
        const int n = ++statuses;
        if (n == 2) return Reply{500, R"({"error":"Service busy"})"};
        return Reply{200, R"({"id":"s)" + std::to_string(n) + "\"}"};
    });
    const std::vector<MediaJob> jobs = {
        {folder.file("a.jpg"), "first"}, {folder.file("b.mp4"), "second"}, {folder.file("c.png"), ""}};
    RunSettings settings = settings_for({"telegram", "mastodon"});
    settings.delay = 30;

    _posting_worker(jobs, run_plan(settings),
                    RunHooks{.log = log, .publish_one = make_live_publisher(settings, call_with())});

    EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), 2u);
    EXPECT_EQ(fake.count("POST", BOT + "/sendVideo"), 1u);
    EXPECT_EQ(statuses, 4);
    EXPECT_EQ(uploads, 0);
    const auto logged = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(logged("  FAILED: Mastodon status creation failed (HTTP 500): Service busy"));
    EXPECT_TRUE(logged("Posted on a later attempt: b.mp4"));
    EXPECT_TRUE(logged("Every file went out to every selected platform."));
    EXPECT_FALSE(logged(NOT_REMOVED));
}

// A pair the check of the batch refuses is never requested from the service, and the summary
// names it: the long caption goes to Telegram (which cuts it) but not to Mastodon.
TEST_F(Publisher, RefusedPairsAreNeverRequested) {
    const std::vector<MediaJob> jobs = {{folder.file("a.jpg"), std::string(600, 'a')}, {folder.file("b.jpg"), "short"}};
    RunSettings settings = settings_for({"telegram", "mastodon"});
    const PreflightReport report = run_preflight(
        jobs, settings, {.progress = {}, .cancelled = {}, .probe = [](const std::string& path) {
                             return MediaFacts{.path = path, .bytes = 100, .format = "jpeg", .width = 10, .height = 10};
                         }});
    RunPlan plan = run_plan(settings);
    apply_preflight(plan, report, jobs);

    _posting_worker(jobs, plan, RunHooks{.log = log, .publish_one = make_live_publisher(settings, call_with())});

    EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), 2u);
    EXPECT_EQ(fake.count("POST", "/api/v2/media"), 1u);
    EXPECT_EQ(fake.count("POST", "/api/v1/statuses"), 1u);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "SKIPPED \u2014 not sent, the platform would refuse it: a.jpg on Mastodon (the caption counts "
                        "600 characters; the instance takes at most 500)"),
              lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Every file went out to every selected platform."), lines.end());
}

// The last guard behind the check: a caption that is not UTF-8 reaches no network and stages
// nothing; each wanted network is skipped with the reason.
TEST_F(Publisher, ACaptionThatIsNotUtf8IsSentNowhere) {
    folder.file("clip.txt", "Caf\xE9");
    const RunSettings settings = settings_for({"pinterest", "telegram", "mastodon"});
    const AttemptReport report =
        publish_with_steps(telegram_mastodon_and_stand_ins(), MediaJob{folder.file("clip.mp4"), "Caf\xE9"}, settings,
                           folder.path().string(), done, call_with());
    EXPECT_TRUE(fake.requests().empty());
    ASSERT_EQ(report.results.size(), 3u);
    for (const NetworkResult& result : report.results) {
        EXPECT_EQ(result.state, ResultState::Skipped);
        EXPECT_EQ(result.reason, "clip.txt is not valid UTF-8 text (byte 3); save it as UTF-8");
    }
    EXPECT_TRUE(done.empty());
}

// "Retry what failed" after a run where Mastodon refused a file three times: the retry sends that
// pair only, and nothing that went out the first time goes out again.
TEST_F(Publisher, RetrySendsOnlyThePairsThatAreNotDone) {
    std::atomic<int> statuses{0};
    std::atomic<bool> mastodon_down{true};
    fake.handle("POST", "/api/v1/statuses", [&](const RecordedRequest&) {
        if (mastodon_down) return Reply{500, R"({"error":"Service busy"})"};
        return Reply{200, R"({"id":"s)" + std::to_string(++statuses) + "\"}"};
    });
    const std::vector<MediaJob> jobs = {{folder.file("a.jpg"), "first"}, {folder.file("b.jpg"), "second"}};
    RunSettings settings = settings_for({"telegram", "mastodon"});
    settings.delay = 30;
    const std::map<std::string, FileStamp> stamps = file_stamps(jobs);
    // During the first run Mastodon takes a.jpg and refuses b.jpg on every attempt.
    const RunOutcome first = _posting_worker(
        jobs, run_plan(settings),
        RunHooks{
            .log = log,
            .publish_one = [&](const MediaJob& job, const std::string& temp, DoneSet& done, const NetworkSet& closed) {
                mastodon_down = job.media_path == jobs[1].media_path;
                return make_live_publisher(settings, call_with())(job, temp, done, closed);
            }});
    ASSERT_EQ(first.files.size(), 2u);
    ASSERT_EQ(first.files[1].results[1].state, ResultState::Failed);
    const std::size_t photos = fake.count("POST", BOT + "/sendPhoto");
    EXPECT_EQ(photos, 2u);

    const RetryPlan plan = plan_retry(jobs, run_plan(settings).platforms, first, stamps);
    EXPECT_EQ(retry_question(plan),
              "Retry 1 file on 1 network (Mastodon)?\n"
              "Only what did not go out is sent; nothing is posted twice.");
    const RetryRun retry = retry_run(plan, settings);
    mastodon_down = false;
    const RunOutcome second = _posting_worker(
        retry.jobs, retry.plan, RunHooks{.log = log, .publish_one = make_live_publisher(retry.settings, call_with())});

    EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), photos);  // Telegram had both: nothing sent again
    ASSERT_EQ(second.files.size(), 1u);
    EXPECT_EQ(second.files[0].media_path, jobs[1].media_path);
    ASSERT_EQ(second.files[0].results.size(), 1u);
    EXPECT_EQ(second.files[0].results[0].network, Network::Mastodon);
    EXPECT_EQ(second.files[0].results[0].state, ResultState::Done);
}

}  // namespace
}  // namespace quintaro

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "engine/errors.h"
#include "publishing/run_report.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {
namespace fs = std::filesystem;
using testing::ScratchFolder;

NetworkResult done(Network network, std::string id, std::string address) {
    return {.network = network, .state = ResultState::Done, .post = {std::move(id), std::move(address)}};
}
NetworkResult failed(Network network, std::string reason, ResultState state = ResultState::Failed) {
    return {.network = network, .state = state, .reason = std::move(reason), .kind = FailureKind::RequestRefused};
}

// A live run of three files on Telegram, X and Mastodon; the third file was never begun (STOP).
struct MixedRun {
    ScratchFolder folder;
    std::vector<MediaJob> jobs{
        {folder.file("a.jpg"), "one"}, {folder.file("b,\"odd\".mp4"), "two"}, {folder.file("c.png"), "three"}};
    std::vector<Network> networks{Network::X, Network::Telegram, Network::Mastodon};
    RunOutcome outcome;

    MixedRun() {
        outcome.dry_run = false;
        outcome.stopped = true;
        outcome.files.push_back({.media_path = jobs[0].media_path,
                                 .results = {done(Network::X, "11", "https://x.com/me/status/11"),
                                             done(Network::Telegram, "7", ""),
                                             {.network = Network::Mastodon,
                                              .state = ResultState::Skipped,
                                              .reason = "the caption counts 600 characters",
                                              .before_run = true}}});
        outcome.files.push_back(
            {.media_path = jobs[1].media_path,
             .results = {failed(Network::X, "=HYPERLINK(\"evil\")"), done(Network::Telegram, "8", ""),
                         failed(Network::Mastodon, "paused: check the Mastodon tab", ResultState::Paused)}});
    }
    std::map<std::string, FileStamp> stamps() const { return file_stamps(jobs); }
};

TEST(RunReport, EndOfRunListsWhereEachFileWent) {
    const MixedRun run;
    EXPECT_EQ(outcome_lines(run.outcome),
              (std::vector<std::string>{"a.jpg", "  X: posted https://x.com/me/status/11", "  Telegram: posted (id 7)",
                                        "  Mastodon: skipped: the caption counts 600 characters", "b,\"odd\".mp4",
                                        "  X: failed: =HYPERLINK(\"evil\")", "  Telegram: posted (id 8)",
                                        "  Mastodon: paused: paused: check the Mastodon tab"}));
}

// Both forms read back give every pair with its state, id, address and reason.
TEST(RunReport, SavedAsCsvAndJsonAndReadBack) {
    const MixedRun run;
    const fs::path csv = run.folder.path() / "report.csv";
    const fs::path json = run.folder.path() / "report.JSON";
    write_report(csv.string(), run.outcome);
    write_report(json.string(), run.outcome);

    std::ifstream csv_in(csv, std::ios::binary);
    std::stringstream csv_text;
    csv_text << csv_in.rdbuf();
    const std::string b = run.jobs[1].media_path;
    const std::string quoted_b = "\"" + b.substr(0, b.find('"')) + "\"\"odd\"\".mp4\"";
    EXPECT_EQ(csv_text.str(),
              "file,network,state,id,address,reason\r\n" + run.jobs[0].media_path +
                  ",x,posted,11,https://x.com/me/status/11,\r\n" + run.jobs[0].media_path + ",telegram,posted,7,,\r\n" +
                  run.jobs[0].media_path + ",mastodon,skipped,,,the caption counts 600 characters\r\n" + quoted_b +
                  ",x,failed,,,\"'=HYPERLINK(\"\"evil\"\")\"\r\n" + quoted_b + ",telegram,posted,8,,\r\n" + quoted_b +
                  ",mastodon,paused,,,paused: check the Mastodon tab\r\n");

    std::ifstream json_in(json);
    const nlohmann::json report = nlohmann::json::parse(json_in);
    EXPECT_FALSE(report["dry_run"].get<bool>());
    EXPECT_TRUE(report["stopped"].get<bool>());
    ASSERT_EQ(report["files"].size(), 2u);
    EXPECT_EQ(report["files"][1]["file"], b);
    const nlohmann::json& first = report["files"][0]["results"][0];
    EXPECT_EQ(first["network"], "x");
    EXPECT_EQ(first["state"], "posted");
    EXPECT_EQ(first["id"], "11");
    EXPECT_EQ(first["address"], "https://x.com/me/status/11");
    EXPECT_EQ(report["files"][1]["results"][0]["reason"], "=HYPERLINK(\"evil\")");
    EXPECT_FALSE(report["files"][0]["results"][1].contains("address"));

    // A folder that is not there: a clear error and no file left behind.
    EXPECT_THROW(write_report((run.folder.path() / "missing" / "r.csv").string(), run.outcome), AppError);
    EXPECT_FALSE(fs::exists(run.folder.path() / "missing"));
}

// The retry takes exactly the pairs not done, settles the rest as they stand and leaves out a
// file changed since the run.
TEST(RetryPlan, TakesOnlyWhatIsNotDone) {
    const MixedRun run;
    const std::map<std::string, FileStamp> stamps = run.stamps();

    const RetryPlan plan = plan_retry(run.jobs, run.networks, run.outcome, stamps);
    ASSERT_EQ(plan.jobs.size(), 2u);
    EXPECT_EQ(plan.jobs[0].media_path, run.jobs[1].media_path);
    EXPECT_EQ(plan.jobs[0].caption, "two");
    EXPECT_EQ(plan.jobs[1].media_path, run.jobs[2].media_path);
    EXPECT_EQ(plan.networks, (std::vector<Network>{Network::X, Network::Telegram, Network::Mastodon}));
    EXPECT_EQ(plan.pairs, 2u + 3u);
    ASSERT_EQ(plan.settled.size(), 1u);
    const std::vector<NetworkResult>& kept = plan.settled.at(run.jobs[1].media_path);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].network, Network::Telegram);
    EXPECT_EQ(kept[0].post.id, "8");
    EXPECT_TRUE(plan.changed.empty());
    EXPECT_EQ(retry_question(plan),
              "Retry 2 files on 3 networks (X, Telegram, Mastodon)?\n"
              "Only what did not go out is sent; nothing is posted twice.");

    // c.png is written again after the run: same size, later time. b is removed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    { std::ofstream(run.jobs[2].media_path, std::ios::binary) << "media bytes"; }
    fs::last_write_time(run.jobs[2].media_path, fs::last_write_time(run.jobs[2].media_path) + std::chrono::seconds(2));
    const RetryPlan after_change = plan_retry(run.jobs, run.networks, run.outcome, stamps);
    ASSERT_EQ(after_change.jobs.size(), 1u);
    EXPECT_EQ(after_change.changed, (std::vector<std::string>{run.jobs[2].media_path}));
    EXPECT_TRUE(retry_question(after_change).ends_with("\n\nLeft out, changed on disk since the run: c.png"));
    fs::remove(run.jobs[1].media_path);
    EXPECT_TRUE(plan_retry(run.jobs, run.networks, run.outcome, stamps).empty());

    RunOutcome dry = run.outcome;
    dry.dry_run = true;
    EXPECT_TRUE(plan_retry(run.jobs, run.networks, dry, stamps).empty());
}

// A file never begun keeps the check's verdicts: its retry goes only where the check allowed.
TEST(RetryPlan, KeepsTheVerdictsOfFilesNeverBegun) {
    const MixedRun run;
    RunOutcome outcome = run.outcome;
    outcome.files.push_back(
        {.media_path = run.jobs[2].media_path,
         .results = {{.network = Network::X, .state = ResultState::Skipped, .reason = "too wide", .before_run = true},
                     failed(Network::Telegram, std::string(NOT_SENT_STOPPED)),
                     failed(Network::Mastodon, std::string(NOT_SENT_STOPPED))},
         .stopped = true});
    outcome.files.back().results[1].kind = FailureKind::Stopped;
    outcome.files.back().results[2].kind = FailureKind::Stopped;

    const RetryPlan plan = plan_retry(run.jobs, run.networks, outcome, run.stamps());
    EXPECT_EQ(plan.pairs, 2u + 2u);
    ASSERT_EQ(plan.settled.count(run.jobs[2].media_path), 1u);
    EXPECT_EQ(plan.settled.at(run.jobs[2].media_path).at(0).network, Network::X);
    EXPECT_EQ(outcome_lines(outcome).back(), "  Mastodon: not sent: stopped");
}

// An uncertain pair is named in the question and sent again only on the user's word.
TEST(RetryPlan, UncertainPairsGoOnlyOnTheUsersWord) {
    const MixedRun run;
    RunOutcome outcome = run.outcome;
    outcome.files.resize(1);
    outcome.files.push_back({.media_path = run.jobs[1].media_path,
                             .results = {done(Network::X, "12", ""),
                                         {.network = Network::Telegram,
                                          .state = ResultState::Uncertain,
                                          .reason = "no answer",
                                          .kind = FailureKind::NoConnection},
                                         done(Network::Mastodon, "3", "")}});
    outcome.files.push_back(
        {.media_path = run.jobs[2].media_path,
         .results = {done(Network::X, "13", ""), done(Network::Telegram, "9", ""), done(Network::Mastodon, "4", "")}});

    const RetryPlan plan = plan_retry(run.jobs, run.networks, outcome, run.stamps());
    EXPECT_TRUE(plan.empty());
    ASSERT_EQ(plan.uncertain.size(), 1u);
    EXPECT_EQ(retry_question(plan),
              "Nothing failed that could be retried.\n\nNo answer came for b,\"odd\".mp4 on Telegram: the post may "
              "be out already. Look at the account first; these are sent again only if you choose \u201cRetry and "
              "send the uncertain again\u201d.");
    const RetryPlan resend = plan_retry(run.jobs, run.networks, outcome, run.stamps(), true);
    EXPECT_EQ(resend.networks, std::vector<Network>{Network::Telegram});
    EXPECT_EQ(resend.pairs, 1u);
    EXPECT_EQ(outcome_lines(outcome)[6], "  Telegram: uncertain: no answer");
}

// The run and its retry make one report: retried pairs take the retry's result, the rest stand.
TEST(RunReport, RunAndRetryAreOneReport) {
    const MixedRun run;
    RunOutcome retry;
    retry.dry_run = false;
    retry.files.push_back(
        {.media_path = run.jobs[1].media_path,
         .results = {done(Network::X, "21", "https://x.com/me/status/21"),
                     {.network = Network::Telegram, .state = ResultState::Done, .post = {"8", ""}, .before_run = true},
                     failed(Network::Mastodon, "refused again")},
         .attempts = 1});
    const RunOutcome merged = merge_retry(run.outcome, retry);
    ASSERT_EQ(merged.files.size(), 2u);
    EXPECT_EQ(merged.files[0].results[0].post.id, "11");
    EXPECT_EQ(merged.files[1].results[0].post.id, "21");
    EXPECT_EQ(merged.files[1].results[1].post.id, "8");
    EXPECT_FALSE(merged.files[1].results[1].before_run);
    EXPECT_EQ(merged.files[1].results[2].reason, "refused again");
    EXPECT_FALSE(merged.stopped);
    EXPECT_NE(report_csv(merged).find(",x,posted,11,"), std::string::npos);
}

// A retry takes the accounts as they stand now, checks them as START does, and notices a network
// that would now publish somewhere else.
TEST(RetrySettings, TakeTheAccountsAsTheyAreNow) {
    RunSettings last;
    last.platforms.tick(Network::Telegram);
    last.platforms.tick(Network::Pinterest);
    last.mode = ContentMode::Post;
    last.delay = 45;
    last.telegram = {"old-token", "@news", true, "@bot"};
    last.pinterest.boards = {{"b1", "Board"}};
    last.pinterest.board_choice = last.pinterest.boards[0].display_name();
    RetryPlan plan;
    plan.jobs = {{"/m/a.jpg", "hi"}};
    plan.networks = {Network::Telegram};

    Accounts now = last;
    now.telegram.token = "  new-token ";
    const RunSettings settings = retry_settings(last, now, plan);
    EXPECT_EQ(settings.telegram.token, "new-token");
    EXPECT_TRUE(settings.ticked(Network::Telegram));
    EXPECT_FALSE(settings.ticked(Network::Pinterest));
    EXPECT_FALSE(settings.dry_run);
    EXPECT_EQ(settings.delay, 45);
    EXPECT_TRUE(moved_destinations(last, now, {Network::Telegram, Network::Pinterest}).empty());

    now.telegram.validated = false;  // the tab was edited and not tested again
    try {
        retry_settings(last, now, plan);
        ADD_FAILURE() << "an untested Telegram account went through";
    } catch (const AppError& error) {
        EXPECT_STREQ(error.what(), "Test the Telegram connection first.");
    }

    // The same subreddit under a new title, or written in other case, is the same destination.
    last.reddit.sub_choice = "r/pics - Pictures";
    now.reddit.sub_choice = "r/Pics - Photographs and pictures";
    EXPECT_TRUE(moved_destinations(last, now, {Network::Reddit}).empty());
    now.reddit.sub_choice = "r/aww - Cute things";
    EXPECT_EQ(moved_destinations(last, now, {Network::Reddit}), std::vector<Network>{Network::Reddit});

    now.telegram.chat_id = "@other";
    now.pinterest.boards.push_back({"b2", "Other"});
    now.pinterest.board_choice = now.pinterest.boards[1].display_name();
    EXPECT_EQ(moved_destinations(last, now, {Network::Telegram, Network::Pinterest}),
              (std::vector<Network>{Network::Telegram, Network::Pinterest}));
}

}  // namespace
}  // namespace quintaro

#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp, setenv

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/errors.h"
#include "engine/posting_run.h"

namespace quintaro {
namespace {
namespace fs = std::filesystem;

// A publisher that serves the ticked networks in order like the real one, skipping the done
// set, and fails where its script says: fail_at[call number] = the key that refuses.
struct ScriptedPublisher {
    std::map<int, std::string> fail_at;
    std::function<void(const std::string& key)> before_failing;
    std::vector<Network> platforms;  // the run's ticked networks
    std::vector<std::string> sent;   // "<file>:<key>" for every network that took a file
    int calls = 0;

    PublishOne hook() {
        return [this](const MediaJob& job, const std::string&, DoneSet& done, const NetworkSet&) {
            const int call = calls++;
            AttemptReport report;
            for (const Network network : platforms) {
                if (done.contains(network)) continue;
                const std::string key(network_key(network));
                if (const auto it = fail_at.find(call); it != fail_at.end() && it->second == key) {
                    if (before_failing) before_failing(key);
                    report.results.push_back(
                        {.network = network, .state = ResultState::Failed, .reason = key + " refused the file"});
                    return report;
                }
                sent.push_back(fs::path(job.media_path).filename().string() + ":" + key);
                done.insert(network);
                report.results.push_back({.network = network, .post = {key + "-" + std::to_string(call), {}}});
            }
            return report;
        };
    }
};

class PostingRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A private temporary directory, so that the run's folder can be watched.
        std::string pattern = (fs::temp_directory_path() / "posting_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        temp_ = pattern;
        if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
        setenv("TMPDIR", temp_.c_str(), 1);
    }
    void TearDown() override {
        if (old_tmpdir_) {
            setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        fs::remove_all(temp_);
    }

    RunPlan settings(std::initializer_list<std::string_view> keys, bool dry_run = false, double delay = 0) {
        RunPlan plan{.delay = delay, .dry_run = dry_run};
        for (const std::string_view key : keys) plan.platforms.push_back(*network_from_key(key));
        return plan;
    }

    void run(const std::vector<MediaJob>& jobs, const RunPlan& s, PublishOne publish_one = {}) {
        RunHooks hooks;
        hooks.log = [this](const std::string& line) {
            log_.push_back(line);
            log_times_.push_back(clock_.now());
        };
        hooks.stop = [this] { return stop_ && stop_(); };
        hooks.progress = [this](int done) { progress_.push_back(done); };
        hooks.finished = [this](const RunOutcome& outcome) {
            ++finished_;
            outcome_ = outcome;
        };
        hooks.publish_one = std::move(publish_one);
        hooks.errors = &errors_;
        _posting_worker(jobs, s, hooks);
    }
    void run(const std::vector<MediaJob>& jobs, const RunPlan& s, ScriptedPublisher& publisher) {
        publisher.platforms = s.platforms;
        run(jobs, s, publisher.hook());
    }

    // The summary: the lines after the last line of a file or of a stop.
    std::vector<std::string> summary() const {
        auto it = std::find_if(log_.rbegin(), log_.rend(), [](const std::string& line) {
            return line.starts_with(" ") || line.starts_with("[") || line == "Stopped before the next file.";
        });
        return {it.base(), log_.end()};
    }

    std::size_t count_starting(std::string_view prefix) const {
        return static_cast<std::size_t>(
            std::count_if(log_.begin(), log_.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
    }

    bool temp_is_empty() const { return fs::is_empty(temp_); }

    timing::VirtualClock clock_;
    fs::path temp_;
    std::optional<std::string> old_tmpdir_;
    std::function<bool()> stop_;
    std::vector<std::string> log_;
    std::vector<double> log_times_;
    std::vector<int> progress_;
    int finished_ = 0;
    RunOutcome outcome_;
    std::ostringstream errors_;
};

const std::vector<MediaJob> ONE_FILE = {{"/m/a.mp4", "Hi"}};
const std::vector<MediaJob> TWO_FILES = {{"/m/a.mp4", "Hi"}, {"/m/b.mp4", "Ho"}};

TEST_F(PostingRun, RetriesOnlyWhatIsNotDoneAfterBackoffs) {
    ScriptedPublisher publisher{.fail_at = {{0, "instagram"}, {1, "x"}}};
    run(ONE_FILE, settings({"facebook", "instagram", "x"}), publisher);

    EXPECT_EQ(publisher.sent, (std::vector<std::string>{"a.mp4:facebook", "a.mp4:instagram", "a.mp4:x"}));
    EXPECT_EQ(log_, (std::vector<std::string>{
                        "[1/1] a.mp4",
                        "  Caption: Hi",
                        "  FAILED: instagram refused the file",
                        "  RETRY 1/2 for: instagram, x (everything else already posted, and will not be sent again)",
                        "  Waiting 20s before the retry ...",
                        "[1/1] a.mp4",
                        "  Caption: Hi",
                        "  FAILED: x refused the file",
                        "  RETRY 2/2 for: x (everything else already posted, and will not be sent again)",
                        "  Waiting 40s before the retry ...",
                        "[1/1] a.mp4",
                        "  Caption: Hi",
                        "  ALL SELECTED PLATFORMS DONE.",
                        "Posted on a later attempt: a.mp4",
                        "Every file went out to every selected platform.",
                    }));
    EXPECT_DOUBLE_EQ(log_times_[5] - log_times_[4], 20.0);
    EXPECT_DOUBLE_EQ(log_times_[10] - log_times_[9], 40.0);
    EXPECT_DOUBLE_EQ(clock_.slept_total(), 60.0);
    EXPECT_EQ(progress_, std::vector<int>{1});
    EXPECT_EQ(finished_, 1);
    EXPECT_TRUE(errors_.str().empty());

    // The finished hook's outcome holds the same story as the log.
    ASSERT_EQ(outcome_.files.size(), 1u);
    const FileOutcome& file = outcome_.files[0];
    EXPECT_EQ(file.media_path, "/m/a.mp4");
    EXPECT_EQ(file.attempts, 3);
    EXPECT_TRUE(file.failed_before);
    EXPECT_TRUE(file.complete());
    ASSERT_EQ(file.results.size(), 3u);
    const std::vector<std::string> ids = {"facebook-0", "instagram-1", "x-2"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(file.results[i].state, ResultState::Done);
        EXPECT_EQ(file.results[i].post.id, ids[i]) << "the id of the attempt that took the file";
    }
    EXPECT_EQ(file.results[2].network, Network::X);
    EXPECT_EQ(summary_lines(outcome_), summary());
}

struct SummaryCase {
    const char* name;
    std::vector<std::string_view> ticks;
    std::map<int, std::string> fail_at;
    std::vector<std::string> summary;
};
void PrintTo(const SummaryCase& c, std::ostream* out) { *out << c.name; }

class PostingRunSummary : public PostingRun, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(PostingRunSummary, SeparatesLatePartialAndFailedFiles) {
    RunPlan s{.dry_run = false};
    for (const auto key : GetParam().ticks) s.platforms.push_back(*network_from_key(key));
    ScriptedPublisher publisher{.fail_at = GetParam().fail_at};
    run(TWO_FILES, s, publisher);
    EXPECT_EQ(summary(), GetParam().summary);
    EXPECT_EQ(summary_lines(outcome_), GetParam().summary) << "the summary is drawn from the outcome";
    EXPECT_EQ(progress_, (std::vector<int>{1, 2}));
    // A network still refusing after the last attempt is failed with the last message.
    for (const FileOutcome& file : outcome_.files) {
        for (const NetworkResult& result : file.results) {
            if (result.state != ResultState::Failed) continue;
            EXPECT_TRUE(result.reason.ends_with(" refused the file")) << result.reason;
            EXPECT_EQ(result.kind, FailureKind::RequestRefused);
        }
    }
}

const char* const WARNING = "Do not simply re-run these files: the platforms listed already have the post.";

INSTANTIATE_TEST_SUITE_P(
    Table, PostingRunSummary,
    ::testing::Values(
        SummaryCase{"AllGood", {"facebook", "x"}, {}, {"Every file went out to every selected platform."}},
        SummaryCase{"Partial",
                    {"facebook", "instagram"},
                    {{0, "instagram"}, {1, "instagram"}, {2, "instagram"}},
                    {"PARTLY POSTED \u2014 some platforms worked, some did not: a.mp4 (posted to facebook)", WARNING}},
        SummaryCase{
            "PartialListsKeysAlphabetically",
            {"x", "pinterest", "reddit"},
            {{0, "reddit"}, {1, "reddit"}, {2, "reddit"}},
            {"PARTLY POSTED \u2014 some platforms worked, some did not: a.mp4 (posted to pinterest, x)", WARNING}},
        SummaryCase{"NowhereAndLate",
                    {"facebook", "x"},
                    {{0, "facebook"}, {1, "facebook"}, {2, "facebook"}, {3, "x"}},
                    {"Posted on a later attempt: b.mp4", "NOT POSTED ANYWHERE: a.mp4"}},
        SummaryCase{"EveryList",
                    {"facebook", "instagram", "x"},
                    {{0, "x"}, {1, "x"}, {2, "x"}, {3, "facebook"}, {4, "facebook"}, {5, "facebook"}},
                    {"PARTLY POSTED \u2014 some platforms worked, some did not: a.mp4 (posted to facebook, instagram)",
                     WARNING, "NOT POSTED ANYWHERE: b.mp4"}}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

struct StopCase {
    const char* name;
    std::map<int, std::string> fail_at;
    std::vector<std::string> summary;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class PostingRunStopMidFile : public PostingRun, public ::testing::WithParamInterface<StopCase> {};

// STOP pressed while a network of the file is at work; that network then fails with its stop message.
TEST_P(PostingRunStopMidFile, NetworksThatTookTheFileAreStillReported) {
    bool stopped = false;
    stop_ = [&] { return stopped; };
    ScriptedPublisher publisher{.fail_at = GetParam().fail_at,
                                .before_failing = [&](const std::string&) { stopped = true; }};
    run(TWO_FILES, settings({"facebook", "instagram", "x"}), publisher);

    EXPECT_EQ(count_starting("  FAILED: "), 1u);
    EXPECT_EQ(log_.at(log_.size() - 1 - GetParam().summary.size()), "Stopped before the next file.");
    EXPECT_EQ(summary(), GetParam().summary);
    EXPECT_EQ(count_starting("[2/2]"), 0u);
    EXPECT_TRUE(progress_.empty());
    EXPECT_EQ(finished_, 1);
    EXPECT_TRUE(outcome_.stopped);
    ASSERT_EQ(outcome_.files.size(), 2u) << "the file never begun is in the outcome too";
    EXPECT_EQ(outcome_.files[1].attempts, 0);
    EXPECT_TRUE(outcome_.files[0].stopped);
    EXPECT_FALSE(outcome_.files[0].complete());
    EXPECT_EQ(summary_lines(outcome_), GetParam().summary);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PostingRunStopMidFile,
    ::testing::Values(StopCase{"AfterFacebook",
                               {{0, "instagram"}},
                               {"PARTLY POSTED \u2014 some platforms worked, some did not: a.mp4 (posted to facebook)",
                                WARNING}},
                      StopCase{"BeforeAnyNetwork", {{0, "facebook"}}, {}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(PostingRun, StopDuringTheRetryBackoffStillReportsThePartialFile) {
    ScriptedPublisher publisher{.fail_at = {{0, "x"}}};
    double failed_at = 0;
    publisher.before_failing = [&](const std::string&) { failed_at = clock_.now(); };
    stop_ = [&] { return failed_at > 0 && clock_.now() >= failed_at + 5; };
    run(TWO_FILES, settings({"facebook", "x"}), publisher);

    EXPECT_EQ(publisher.calls, 1);
    EXPECT_EQ(summary(),
              (std::vector<std::string>{
                  "PARTLY POSTED \u2014 some platforms worked, some did not: a.mp4 (posted to facebook)", WARNING}));
    EXPECT_LE(clock_.now() - (failed_at + 5), 0.25);
}

TEST_F(PostingRun, DryRunOfThreeFiles) {
    const std::string long_caption = "line one\nline two " + std::string(130, 'w');
    const std::vector<MediaJob> jobs = {{"/m/a.mp4", long_caption}, {"/m/b.jpg", ""}, {"/m/c.mov", "c"}};
    bool folder_seen = false;
    RunPlan s = settings({"facebook", "telegram"}, /*dry_run=*/true, /*delay=*/30);
    stop_ = [&] {
        for (const auto& entry : fs::directory_iterator(temp_)) {
            folder_seen = folder_seen || entry.path().filename().string().starts_with("quintaro_");
        }
        return false;
    };
    run(jobs, s, [](const MediaJob&, const std::string&, DoneSet&, const NetworkSet&) -> AttemptReport {
        ADD_FAILURE() << "a dry run publishes nothing";
        return {};
    });

    const std::string preview = "line one line two " + std::string(102, 'w');
    const std::vector<std::string> expected_prefixes = {
        "[1/3] a.mp4",
        "  Caption: " + preview,
        "  DRY RUN OK - no API calls made.",
        "  ALL SELECTED PLATFORMS DONE.",
        "  (Live runs would wait about ",
        "[2/3] b.jpg",
        "  Caption: [empty]",
        "  DRY RUN OK - no API calls made.",
        "  ALL SELECTED PLATFORMS DONE.",
        "  (Live runs would wait about ",
        "[3/3] c.mov",
        "  Caption: c",
        "  DRY RUN OK - no API calls made.",
        "  ALL SELECTED PLATFORMS DONE.",
        "Dry run complete \u2014 every file passed every check, and nothing went out."};
    ASSERT_EQ(log_.size(), expected_prefixes.size());
    for (std::size_t i = 0; i < log_.size(); ++i) {
        EXPECT_TRUE(log_[i].starts_with(expected_prefixes[i])) << log_[i];
        if (expected_prefixes[i] == "  (Live runs would wait about ") {
            const int wait = std::stoi(log_[i].substr(expected_prefixes[i].size()));
            EXPECT_TRUE(wait >= 30 && wait <= 63) << log_[i];
            EXPECT_TRUE(log_[i].ends_with("s here \u2014 skipped for the dry run.)")) << log_[i];
        }
    }
    EXPECT_EQ(log_[1], "  Caption: " + preview);
    EXPECT_EQ(clock_.slept_total(), 0.0);
    EXPECT_EQ(progress_, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(folder_seen);
    EXPECT_TRUE(temp_is_empty());
    ASSERT_EQ(outcome_.files.size(), 3u);
    EXPECT_TRUE(outcome_.dry_run);
    for (const FileOutcome& file : outcome_.files) {
        ASSERT_EQ(file.results.size(), 2u);
        for (const NetworkResult& result : file.results) {
            EXPECT_EQ(result.state, ResultState::Skipped);
            EXPECT_EQ(result.reason, "dry run");
        }
    }
}

TEST_F(PostingRun, LiveNaturalDelaysBetweenFilesOnly) {
    const std::vector<MediaJob> jobs = {{"/m/a.mp4", ""}, {"/m/b.mp4", ""}, {"/m/c.mp4", ""}};
    ScriptedPublisher publisher;
    run(jobs, settings({"telegram"}, false, 30), publisher);

    std::vector<int> waits;
    for (const std::string& line : log_) {
        if (line.starts_with("  Waiting ")) {
            EXPECT_TRUE(line.ends_with("s (natural delay) ...")) << line;
            waits.push_back(std::stoi(line.substr(10)));
        }
    }
    ASSERT_EQ(waits.size(), 2u);
    for (const int wait : waits) EXPECT_TRUE(wait >= 30 && wait <= 63) << wait;
    EXPECT_NEAR(clock_.slept_total(), waits[0] + waits[1], 1.0);
    EXPECT_EQ(log_.back(), "Every file went out to every selected platform.");
    EXPECT_FALSE(log_[log_.size() - 2].starts_with("  Waiting"));
}

TEST_F(PostingRun, StopDuringANaturalDelayEndsTheRunWithinAQuarterSecond) {
    std::optional<double> stop_time;
    stop_ = [&] { return stop_time && clock_.now() >= *stop_time; };
    run(TWO_FILES, settings({"telegram"}, false, 30),
        [&](const MediaJob&, const std::string&, DoneSet& done, const NetworkSet&) {
            done.insert(Network::Telegram);
            stop_time = clock_.now() + 5;  // STOP pressed 5 s into the following wait
            return AttemptReport{};
        });

    ASSERT_GE(log_.size(), 2u);
    EXPECT_TRUE(log_[log_.size() - 2].starts_with("  Waiting "));
    EXPECT_EQ(log_.back(), "Stopped before the next file.");
    EXPECT_GE(log_times_.back(), *stop_time);
    EXPECT_LE(log_times_.back() - *stop_time, 0.25);
    EXPECT_EQ(count_starting("[2/2]"), 0u);
    EXPECT_EQ(progress_, std::vector<int>{1});
    EXPECT_EQ(finished_, 1);
}

TEST_F(PostingRun, UnforeseenErrorsGoScrubbedToTheErrorStreamAndTheFolderIsRemoved) {
    std::vector<std::string> folders;
    run(ONE_FILE, settings({"telegram"}),
        [&](const MediaJob&, const std::string& folder, DoneSet&, const NetworkSet&) -> AttemptReport {
            EXPECT_TRUE(fs::is_directory(folder));
            EXPECT_TRUE(fs::path(folder).filename().string().starts_with("quintaro_"));
            std::ofstream(fs::path(folder) / "converted.jpg") << "data";
            folders.push_back(folder);
            throw std::runtime_error("boom access_token=SECRET");
        });

    EXPECT_EQ(count_starting("  FAILED: boom access_token=<hidden>"), 3u);
    EXPECT_EQ(summary(), std::vector<std::string>{"NOT POSTED ANYWHERE: a.mp4"});
    const std::string errors = errors_.str();
    EXPECT_NE(errors.find("a.mp4: std::runtime_error: boom access_token=<hidden>\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("SECRET"), std::string::npos);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], folders[2]);
    EXPECT_FALSE(fs::exists(folders[0]));
    EXPECT_EQ(finished_, 1);
}

TEST_F(PostingRun, AppErrorsStayOutOfTheErrorStream) {
    ScriptedPublisher publisher{.fail_at = {{0, "telegram"}}};
    run(ONE_FILE, settings({"telegram"}), publisher);
    EXPECT_TRUE(errors_.str().empty());
}

// A dropped connection is a failure of a known kind, not a fault of the program.
TEST_F(PostingRun, FailuresOfAKnownKindStayOutOfTheErrorStream) {
    int calls = 0;
    run(ONE_FILE, settings({"telegram"}),
        [&](const MediaJob&, const std::string&, DoneSet&, const NetworkSet&) -> AttemptReport {
            if (calls++ == 0) throw HttpError("Connection reset by peer");
            return {{{.network = Network::Telegram,
                      .state = ResultState::Failed,
                      .reason = "Telegram said no",
                      .kind = FailureKind::UnreadableReply}}};
        });
    EXPECT_TRUE(errors_.str().empty()) << errors_.str();
    EXPECT_EQ(count_starting("  FAILED: Connection reset by peer"), 1u);
    EXPECT_EQ(count_starting("  FAILED: Telegram said no"), 2u);
    ASSERT_EQ(outcome_.files.size(), 1u);
    ASSERT_EQ(outcome_.files[0].results.size(), 1u);
    const NetworkResult& result = outcome_.files[0].results[0];
    EXPECT_EQ(result.state, ResultState::Failed);
    EXPECT_EQ(result.kind, FailureKind::UnreadableReply);
    EXPECT_EQ(result.reason, "Telegram said no");
    EXPECT_EQ(summary(), std::vector<std::string>{"NOT POSTED ANYWHERE: a.mp4"});
}

TEST_F(PostingRun, ErrorsOutsideTheAttemptsEndTheRunButStillFinish) {
    // A non-standard exception is no ordinary failure: it ends the run.
    run(TWO_FILES, settings({"telegram"}),
        [](const MediaJob&, const std::string&, DoneSet&, const NetworkSet&) -> AttemptReport { throw 42; });
    EXPECT_EQ(log_, (std::vector<std::string>{"[1/2] a.mp4", "  Caption: Hi"}));
    EXPECT_NE(errors_.str().find("Unforeseen error in the posting run: unknown exception"), std::string::npos);
    EXPECT_TRUE(temp_is_empty());
    EXPECT_EQ(finished_, 1);

    // No temporary folder can be made.
    log_.clear();
    errors_.str("");
    setenv("TMPDIR", (temp_ / "missing").c_str(), 1);
    run(TWO_FILES, settings({"telegram"}, true));
    EXPECT_TRUE(log_.empty());
    EXPECT_NE(errors_.str().find("Unforeseen error in the posting run: std::filesystem::"), std::string::npos)
        << errors_.str();
    EXPECT_EQ(finished_, 2);
}

TEST_F(PostingRun, AFailingFinishHookDoesNotEscapeTheWorker) {
    RunHooks hooks;
    hooks.finished = [](const RunOutcome&) { throw std::runtime_error("window gone token=abc"); };
    hooks.errors = &errors_;
    EXPECT_NO_THROW(_posting_worker(ONE_FILE, settings({"telegram"}, true), hooks));
    EXPECT_NE(errors_.str().find("end of the posting run: std::runtime_error: window gone token=<hidden>"),
              std::string::npos)
        << errors_.str();
}

// Pairs settled before the run (a check of the batch refused them) are never sent, a file with
// nothing left to send is not waited after, and the summary names every skipped pair.
TEST_F(PostingRun, PairsSettledBeforeTheRunAreNeverSent) {
    const std::vector<MediaJob> jobs = {{"/m/a.mp4", ""}, {"/m/b.mp4", ""}, {"/m/c.mp4", ""}};
    RunPlan plan = settings({"x", "telegram"}, false, 30);
    plan.settled["/m/a.mp4"] = {{.network = Network::X, .state = ResultState::Skipped, .reason = "too long"}};
    plan.settled["/m/b.mp4"] = {{.network = Network::X, .state = ResultState::Skipped, .reason = "too long"},
                                {.network = Network::Telegram, .state = ResultState::Skipped, .reason = "too big"}};
    std::vector<std::string> sent;
    run(jobs, plan, [&](const MediaJob& job, const std::string&, DoneSet& done, const NetworkSet& closed) {
        AttemptReport report;
        for (const Network network : plan.platforms) {
            if (done.contains(network) || closed.contains(network)) continue;
            sent.push_back(fs::path(job.media_path).filename().string() + ":" + std::string(network_key(network)));
            done.insert(network);
            report.results.push_back({.network = network});
        }
        return report;
    });

    EXPECT_EQ(sent, (std::vector<std::string>{"a.mp4:telegram", "c.mp4:x", "c.mp4:telegram"}));
    const auto logged = [&](const std::string& line) {
        return std::find(log_.begin(), log_.end(), line) != log_.end();
    };
    EXPECT_TRUE(logged("  Skipped on X: too long"));
    EXPECT_TRUE(logged("  ALL OTHER SELECTED PLATFORMS DONE."));
    EXPECT_TRUE(logged("  Not sent: every selected platform was left out for this file."));
    EXPECT_EQ(count_starting("  Waiting "), 1u);  // after a.mp4 only: b.mp4 sent nothing
    ASSERT_EQ(outcome_.files.size(), 3u);
    for (const FileOutcome& file : outcome_.files) EXPECT_TRUE(file.complete()) << file.media_path;
    EXPECT_EQ(outcome_.files[0].attempts, 1);
    EXPECT_EQ(outcome_.files[1].attempts, 0);
    const NetworkResult& skipped = outcome_.files[0].results[0];
    EXPECT_EQ(skipped.state, ResultState::Skipped);
    EXPECT_TRUE(skipped.before_run);
    EXPECT_EQ(skipped.reason, "too long");
    EXPECT_EQ(summary(),
              (std::vector<std::string>{"SKIPPED \u2014 not sent, the platform would refuse it: a.mp4 on X (too long); "
                                        "b.mp4 on X (too long); b.mp4 on Telegram (too big)"}));
}

// A dry run logs each file's verdicts under its heading and the counts before the summary.
TEST_F(PostingRun, DryRunLogsTheChecksOfEachFile) {
    RunPlan plan = settings({"x", "telegram"}, true);
    plan.settled["/m/a.mp4"] = {{.network = Network::X, .state = ResultState::Skipped, .reason = "too long"}};
    plan.file_notes["/m/a.mp4"] = {"  X: refused: too long", "  Telegram: ok"};
    plan.summary_notes = {"Check of every file on every selected platform:", "  X: 1 refused"};
    run(ONE_FILE, plan);

    EXPECT_EQ(log_, (std::vector<std::string>{
                        "[1/1] a.mp4", "  Caption: Hi", "  X: refused: too long", "  Telegram: ok",
                        "  DRY RUN OK - no API calls made.", "  ALL OTHER SELECTED PLATFORMS DONE.",
                        "Check of every file on every selected platform:", "  X: 1 refused",
                        "SKIPPED \u2014 not sent, the platform would refuse it: a.mp4 on X (too long)"}));
}

// A dry-run file that every ticked network refuses still shows why, under its heading.
TEST_F(PostingRun, DryRunShowsTheReasonsOfAFileEveryNetworkRefuses) {
    RunPlan plan = settings({"x"}, true);
    plan.settled["/m/a.mp4"] = {{.network = Network::X, .state = ResultState::Skipped, .reason = "too long"}};
    plan.file_notes["/m/a.mp4"] = {"  X: refused: too long"};
    run(ONE_FILE, plan);

    EXPECT_EQ(std::vector<std::string>(log_.begin(), log_.begin() + 2),
              (std::vector<std::string>{"[1/1] a.mp4", "  X: refused: too long"}));
}

// A stop before a file leaves it in the outcome all the same: what the check settled stands,
// every other pair is "not sent: stopped".
TEST_F(PostingRun, FilesNeverBegunAreInTheOutcome) {
    const std::vector<MediaJob> jobs = {{"/m/a.mp4", ""}, {"/m/b.mp4", ""}};
    RunPlan plan = settings({"x", "telegram"});
    plan.settled["/m/b.mp4"] = {{.network = Network::X, .state = ResultState::Skipped, .reason = "too long"}};
    bool stopped = false;
    stop_ = [&] { return stopped; };
    run(jobs, plan, [&](const MediaJob&, const std::string&, DoneSet& done, const NetworkSet&) {
        stopped = true;  // STOP while the first file goes out
        done.insert(Network::X);
        done.insert(Network::Telegram);
        return AttemptReport{.results = {{.network = Network::X}, {.network = Network::Telegram}}, .fault = {}};
    });

    ASSERT_EQ(outcome_.files.size(), 2u);
    const FileOutcome& never = outcome_.files[1];
    EXPECT_EQ(never.attempts, 0);
    EXPECT_TRUE(never.stopped);
    ASSERT_EQ(never.results.size(), 2u);
    EXPECT_EQ(never.results[0].state, ResultState::Skipped);
    EXPECT_TRUE(never.results[0].before_run);
    EXPECT_EQ(never.results[1].state, ResultState::Failed);
    EXPECT_EQ(never.results[1].kind, FailureKind::Stopped);
    EXPECT_EQ(never.results[1].reason, NOT_SENT_STOPPED);
}

// A network whose post may be out (no answer came) is not retried, and the summary says so.
TEST_F(PostingRun, AnUncertainPairIsNeverRetried) {
    int calls = 0;
    run(ONE_FILE, settings({"x", "telegram"}),
        [&](const MediaJob&, const std::string&, DoneSet& done, const NetworkSet&) {
            AttemptReport report;
            if (!done.contains(Network::X)) {
                done.insert(Network::X);  // the publisher settles an uncertain pair for the run
                report.results.push_back({.network = Network::X,
                                          .state = ResultState::Uncertain,
                                          .reason = "no answer",
                                          .kind = FailureKind::NoConnection});
            }
            report.results.push_back({.network = Network::Telegram, .state = ResultState::Failed, .reason = "busy"});
            ++calls;
            return report;
        });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(outcome_.files[0].results[0].state, ResultState::Uncertain);
    EXPECT_EQ(summary(),
              (std::vector<std::string>{
                  "UNCERTAIN \u2014 no answer came, the post may be out; look before sending again: a.mp4 on X"}));
}

TEST(NaturalDelay, StaysWithinItsBounds) {
    struct Case {
        double base;
        double low;
        double high;
    };
    for (const Case c : {Case{0, 20, 20}, Case{-10, 20, 20}, Case{10, 20, 31}, Case{30, 30, 63}}) {
        double lowest = 1e9;
        double highest = -1e9;
        for (int i = 0; i < 2000; ++i) {
            const double wait = _natural_delay(c.base);
            lowest = std::min(lowest, wait);
            highest = std::max(highest, wait);
        }
        EXPECT_GE(lowest, c.low) << c.base;
        EXPECT_LE(highest, c.high) << c.base;
        if (c.low == c.high) {
            EXPECT_EQ(lowest, highest) << c.base;
        } else {
            EXPECT_GT(highest - lowest, (c.high - c.low) / 2) << "draws are fresh for every call";
        }
    }
}

}  // namespace
}  // namespace quintaro

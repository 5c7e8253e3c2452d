// The run session through a front end that writes down what it was asked and answers as told: each
// decision of a run, in order, whatever front end asks it; and the session going on where its
// front end asks questions while the long steps run elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/text.h"
#include "publishing/publisher.h"
#include "publishing/run_session.h"
#include "tests/support/client_fixtures.h"
#include "tests/support/program_process.h"

namespace quintaro {
namespace {

using testing::Reply;
using testing::ServiceFake;

const std::string TOKEN = "123456:AAE-secret_x";

// What the front end is told the files are, by name; other files are small square JPEGs.
struct Files {
    std::map<std::string, MediaFacts> facts;
    MediaFacts operator()(const std::string& path) const {
        const std::string name = file_name_of(path);
        MediaFacts found =
            facts.contains(name) ? facts.at(name) : MediaFacts{.bytes = 1000, .width = 720, .height = 720};
        found.path = path;
        if (found.format.empty()) found.format = "jpeg";
        return found;
    }
};

const MediaFacts TOO_BIG{.bytes = 20'000'000, .width = 720, .height = 720};  // Telegram takes 10 MB

// A front end that runs the long steps at once (as the command line does) unless `later` is set:
// then work runs on a thread of its own and `then` waits in a queue that the test empties, as a
// window's event loop would.
class FakeFront : public RunFrontEnd {
public:
    std::vector<std::string> trace;
    std::string question;
    std::optional<SessionEnd> finish;
    bool skip = true;
    bool yes = true;
    Files files;
    Endpoints services;
    std::atomic<bool> stopped{false};
    mutable std::atomic<int> sent{0};  // attempts the publisher was asked for
    bool later = false;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::thread::id questions_thread = std::this_thread::get_id();
    bool asked_elsewhere = false;

    ~FakeFront() override {
        for (std::thread& thread : threads) thread.join();
    }

    void in_background(SessionStep step, std::function<void(const StopPredicate&)> work,
                       std::function<void()> then) override {
        trace.push_back(step == SessionStep::Check ? "background check" : "background run");
        if (!later) {
            work({});
            return then();
        }
        threads.emplace_back([this, work = std::move(work), then = std::move(then)] {
            work({});
            const std::lock_guard lock(mutex_);
            queue.push_back(then);
        });
    }
    // Runs what the steps handed back, as an event loop would, until the session ends.
    void settle() {
        for (int round = 0; round < 10 && !finish; ++round) {
            for (std::thread& thread : threads) thread.join();
            threads.clear();
            std::deque<std::function<void()>> ready;
            {
                const std::lock_guard lock(mutex_);
                ready.swap(queue);
            }
            for (const auto& then : ready) then();
        }
    }

    LogCallback log() const override { return {}; }
    StopPredicate stop() const override {
        return [this] { return stopped.load(); };
    }
    Endpoints endpoints() const override { return services; }
    void note(const std::string& line) override { trace.push_back("note " + line); }
    void account_checked(Service service, bool passed, const std::string&) override {
        trace.push_back(std::string("account ") + std::string(service_label(service)) +
                        (passed ? " passed" : " failed"));
    }
    void checking(std::size_t count) override { trace.push_back("checking " + std::to_string(count)); }
    PreflightHooks check_hooks() override { return {.probe = files}; }
    bool skip_refused(const Refusals& refusals) override {
        on_questions_thread();
        trace.push_back(std::string("refused ") + std::to_string(refusals.report.refused_count()) +
                        (refusals.nothing_allowed ? " (all)" : ""));
        return skip;
    }
    bool confirm(const std::string& text) override {
        on_questions_thread();
        trace.push_back("confirm");
        question = text;
        return yes;
    }
    void running(const std::vector<MediaJob>& jobs, const RunSettings&) override {
        trace.push_back("running " + std::to_string(jobs.size()));
    }
    RunHooks run_hooks() override { return {}; }
    PublishOne publisher(RunSettings settings, CallContext) override {
        return [this, settings](const MediaJob&, const std::string&, DoneSet& done, const NetworkSet&) {
            ++sent;
            AttemptReport report;
            for (const Network network : settings.platforms.ticked_networks()) {
                done.insert(network);
                report.results.push_back({.network = network});
            }
            return report;
        };
    }
    void ended(const SessionEnd& end) override {
        on_questions_thread();
        EXPECT_FALSE(finish.has_value()) << "ended twice";
        trace.push_back("ended");
        finish = end;
    }

private:
    void on_questions_thread() { asked_elsewhere = asked_elsewhere || std::this_thread::get_id() != questions_thread; }
    std::mutex mutex_;
};

// Two pictures for Telegram, whose account the window's tab has checked.
ValidationInput telegram_input(bool dry_run) {
    ValidationInput in;
    in.platforms.tick(Network::Telegram);
    in.media_files = {"/m/a.jpg", "/m/b.jpg"};
    in.common_caption = "Hello";
    in.delay_text = "0";
    in.telegram.validated = true;
    in.dry_run = dry_run;
    return in;
}

struct DecisionCase {
    const char* name;
    bool dry_run;
    std::function<void(FakeFront&, ValidationInput&)> setup;
    std::vector<std::string> trace;
    RunEnd end;
    int sent;
};

class RunSessionTest : public ::testing::Test {
protected:
    timing::VirtualClock clock;  // the natural delays pass at once
};

TEST_F(RunSessionTest, EachDecisionInOrder) {
    const auto refuse = [](std::initializer_list<const char*> names) {
        return [names](FakeFront& front, ValidationInput&) {
            for (const char* name : names) front.files.facts[name] = TOO_BIG;
        };
    };
    const std::vector<std::string> until_check{"checking 2", "background check"};
    const auto then = [&until_check](std::initializer_list<std::string> rest) {
        std::vector<std::string> trace = until_check;
        trace.insert(trace.end(), rest);
        return trace;
    };
    const DecisionCase cases[] = {
        {"invalid input",
         false,
         [](FakeFront&, ValidationInput& in) { in.delay_text = "abc"; },
         {"ended"},
         RunEnd::Invalid,
         0},
        {"dry run", true, {}, then({"confirm", "running 2", "background run", "ended"}), RunEnd::Ran, 0},
        {"dry run: refusals are only noted", true, refuse({"a.jpg"}),
         then({"confirm", "running 2", "background run", "ended"}), RunEnd::Ran, 0},
        {"live run", false, {}, then({"confirm", "running 2", "background run", "ended"}), RunEnd::Ran, 2},
        {"refused pair skipped", false, refuse({"a.jpg"}),
         then({"refused 1", "confirm", "running 2", "background run", "ended"}), RunEnd::Ran, 1},
        {"refused pair not skipped", false,
         [&refuse](FakeFront& front, ValidationInput& in) {
             refuse({"a.jpg"})(front, in);
             front.skip = false;
         },
         then({"refused 1", "ended"}), RunEnd::RefusalsDeclined, 0},
        {"every pair refused, the front end stops", false,
         [&refuse](FakeFront& front, ValidationInput& in) {
             refuse({"a.jpg", "b.jpg"})(front, in);
             front.skip = false;
         },
         then({"refused 2 (all)", "ended"}), RunEnd::NothingAllowed, 0},
        {"every pair refused, the front end goes on", false, refuse({"a.jpg", "b.jpg"}),
         then({"refused 2 (all)", "confirm", "running 2", "background run", "ended"}), RunEnd::Ran, 0},
        {"not confirmed", false, [](FakeFront& front, ValidationInput&) { front.yes = false; },
         then({"confirm", "ended"}), RunEnd::NotConfirmed, 0},
        {"stop during the check", false, [](FakeFront& front, ValidationInput&) { front.stopped = true; },
         then({"ended"}), RunEnd::CheckStopped, 0},
    };
    for (const DecisionCase& c : cases) {
        FakeFront front;
        ValidationInput input = telegram_input(c.dry_run);
        if (c.setup) c.setup(front, input);
        std::make_shared<RunSession>(front)->start({.input = input});
        ASSERT_TRUE(front.finish) << c.name;
        EXPECT_EQ(front.trace, c.trace) << c.name;
        EXPECT_EQ(front.finish->end, c.end) << c.name;
        EXPECT_EQ(front.sent.load(), c.sent) << c.name;
        if (c.end == RunEnd::Ran) {
            ASSERT_EQ(front.finish->outcome.files.size(), 2u) << c.name;
            EXPECT_EQ(front.finish->outcome.dry_run, c.dry_run) << c.name;
        }
    }
}

// What the front end reads: the validation's message, the confirmation with the pairs left out,
// and the refused pair settled as Skipped in the outcome.
TEST_F(RunSessionTest, WordsAndOutcome) {
    FakeFront invalid;
    ValidationInput input = telegram_input(false);
    input.delay_text = "abc";
    std::make_shared<RunSession>(invalid)->start({.input = input});
    EXPECT_EQ(invalid.finish->message, "Delay must be a number of seconds.");

    FakeFront front;
    front.files.facts["a.jpg"] = TOO_BIG;
    std::make_shared<RunSession>(front)->start({.input = telegram_input(false)});
    const ValidationResult built = validate_and_build(telegram_input(false));
    EXPECT_EQ(front.question, confirmation_text(built.jobs, built.settings) +
                                  "\n\nLeft out: 1 file-and-platform pair that would be refused.");
    EXPECT_EQ(front.finish->outcome.files[0].results.at(0).state, ResultState::Skipped);
    EXPECT_EQ(front.finish->outcome.files[1].results.at(0).state, ResultState::Done);

    RunSettings settings = built.settings;
    EXPECT_TRUE(confirmation_question(built.jobs, settings, 3)
                    .ends_with("\n\nLeft out: 3 file-and-platform pairs that would be refused."));
    settings.dry_run = true;
    EXPECT_EQ(confirmation_question(built.jobs, settings, 3), confirmation_text(built.jobs, settings));
}

// A broken header reader ends the session before any question, with the reader's message.
TEST_F(RunSessionTest, ABrokenHeaderReaderEndsTheCheck) {
    struct BrokenFront : FakeFront {
        PreflightHooks check_hooks() override {
            return {.probe = [](const std::string&) -> MediaFacts {
                throw AppError("Cannot read media headers.", FailureKind::LocalFile);
            }};
        }
    } front;
    std::make_shared<RunSession>(front)->start({.input = telegram_input(false)});
    EXPECT_EQ(front.finish->end, RunEnd::CheckFailed);
    EXPECT_EQ(front.finish->message, "Cannot read media headers.");
    EXPECT_EQ(front.trace, (std::vector<std::string>{"checking 2", "background check", "ended"}));
}

// The command line's way: every needed account is checked first; a blank field or a refusal
// ends the session before any file is read.
TEST_F(RunSessionTest, AccountChecksComeFirst) {
    ServiceFake fake{{&Endpoints::telegram}};
    fake.reply("POST", "/bot" + TOKEN + "/getMe", {200, R"({"ok":true,"result":{"username":"newsbot"}})"});
    fake.reply("POST", "/bot" + TOKEN + "/getChat", {200, R"({"ok":true,"result":{"title":"News","type":"channel"}})"});
    const auto request = [](const std::string& token) {
        ValidationInput in = telegram_input(true);
        in.telegram = {};
        in.telegram.token = token;
        in.telegram.chat_id = "-100777";
        return RunRequest{.input = in, .check_accounts = true};
    };

    FakeFront blank;
    std::make_shared<RunSession>(blank)->start(request(""));
    EXPECT_EQ(blank.finish->end, RunEnd::AccountsIncomplete);
    EXPECT_EQ(blank.finish->lines, std::vector<std::string>{"Telegram: no bot token (QUINTARO_TELEGRAM_BOT_TOKEN)"});
    EXPECT_EQ(blank.trace, std::vector<std::string>{"ended"});

    FakeFront refused;
    refused.services = fake.endpoints();
    std::make_shared<RunSession>(refused)->start(request("999:wrong"));
    EXPECT_EQ(refused.finish->end, RunEnd::AccountCheckFailed);
    EXPECT_EQ(refused.trace, (std::vector<std::string>{"account Telegram failed", "ended"}));

    FakeFront passed;
    passed.services = fake.endpoints();
    std::make_shared<RunSession>(passed)->start(request(TOKEN));
    EXPECT_EQ(passed.finish->end, RunEnd::Ran);
    EXPECT_EQ(passed.trace.front(), "account Telegram passed");
    EXPECT_EQ(passed.trace.at(1), "checking 2");
}

// The window's way: the check and the run on threads of their own, every question and the end
// where the front end asks its questions, after the step that came before has handed back.
TEST_F(RunSessionTest, QuestionsStayOnTheFrontEndsThread) {
    FakeFront front;
    front.later = true;
    front.files.facts["a.jpg"] = TOO_BIG;
    const auto session = std::make_shared<RunSession>(front);
    session->start({.input = telegram_input(false)});
    EXPECT_FALSE(front.finish.has_value());  // the check was handed away: nothing asked yet
    front.settle();
    EXPECT_FALSE(front.asked_elsewhere);
    EXPECT_EQ(front.trace, (std::vector<std::string>{"checking 2", "background check", "refused 1", "confirm",
                                                     "running 2", "background run", "ended"}));
    EXPECT_EQ(front.sent.load(), 1);
}

// A retry's run: straight to the run with its own plan, and the same end.
TEST_F(RunSessionTest, APlannedRunGoesStraightToTheRun) {
    FakeFront front;
    RunSettings settings = validate_and_build(telegram_input(false)).settings;
    RunPlan plan = run_plan(settings);
    plan.settled["/m/a.jpg"] = {{.network = Network::Telegram, .state = ResultState::Done, .before_run = true}};
    std::make_shared<RunSession>(front)->start_planned({{"/m/a.jpg", "Hello"}, {"/m/b.jpg", "Hello"}}, settings, plan);
    EXPECT_EQ(front.trace, (std::vector<std::string>{"running 2", "background run", "ended"}));
    EXPECT_EQ(front.finish->end, RunEnd::Ran);
    EXPECT_EQ(front.sent.load(), 1);
}

// The publishing history across runs, with the real publisher against a faked Telegram: a file
// that went out is not sent again (renamed or not) unless the front end says so; a changed file
// is a new one; a post whose answer never came is left out of the next run.
TEST_F(RunSessionTest, TheHistoryKeepsAPostFromGoingOutTwice) {
    struct LiveFront : FakeFront {
        SeenAnswer answer = SeenAnswer::Skip;
        std::vector<std::string> seen;
        SeenAnswer seen_before(const SeenBefore& before, const std::vector<MediaJob>& jobs) override {
            for (const auto* list : {&before.done, &before.uncertain}) {
                for (const SeenPair& pair : *list)
                    seen.push_back(file_name_of(jobs.at(pair.job).media_path) + " " + pair.note);
            }
            return answer;
        }
        PublishOne publisher(RunSettings settings, CallContext call) override {
            return RunFrontEnd::publisher(std::move(settings), std::move(call));
        }
    };
    const std::string bot = "/bot" + TOKEN;
    ServiceFake fake{{&Endpoints::telegram}};
    fake.reply("POST", bot + "/sendPhoto", {200, R"({"ok":true,"result":{"message_id":7}})"});
    testing::ScratchFolder media;
    testing::ScratchFolder state;
    const std::string history = (state.path() / "history.sqlite3").string();
    const std::string a = media.file("a.png", testing::TINY_PNG);
    const std::string b = media.file("b.png", testing::TINY_PNG + std::string("b"));
    const auto run = [&](LiveFront& front, const std::vector<std::string>& files) {
        ValidationInput input = telegram_input(false);
        input.media_files = files;
        input.telegram.token = TOKEN;
        input.telegram.chat_id = "-100777";
        front.services = fake.endpoints();
        std::make_shared<RunSession>(front)->start({.input = input, .history = {.path = history}});
        EXPECT_EQ(front.finish->end, RunEnd::Ran);
        return front.finish->outcome;
    };

    LiveFront first;
    run(first, {a, b});
    EXPECT_TRUE(first.seen.empty());
    EXPECT_EQ(fake.count("POST", bot + "/sendPhoto"), 2u);

    // Renamed: the same content is the same file.
    const std::string renamed = (media.path() / "renamed.png").string();
    std::filesystem::rename(a, renamed);
    LiveFront second;
    const RunOutcome skipped = run(second, {renamed, b});
    EXPECT_EQ(fake.count("POST", bot + "/sendPhoto"), 2u);
    ASSERT_EQ(second.seen.size(), 2u);
    EXPECT_TRUE(second.seen[0].starts_with("renamed.png already published on ")) << second.seen[0];
    const NetworkResult& kept = skipped.files.at(0).results.at(0);
    EXPECT_EQ(kept.state, ResultState::Done);
    EXPECT_TRUE(kept.before_run);
    EXPECT_EQ(kept.post.id, "7");

    // A changed file is new; the user's word sends a known one again.
    media.file("b.png", testing::TINY_PNG + std::string("changed"));
    LiveFront third;
    third.answer = SeenAnswer::PublishAgain;
    run(third, {renamed, b});
    EXPECT_EQ(third.seen.size(), 1u);
    EXPECT_EQ(fake.count("POST", bot + "/sendPhoto"), 4u);

    // Cancel ends the session with nothing sent.
    LiveFront cancelled;
    cancelled.answer = SeenAnswer::Cancel;
    ValidationInput input = telegram_input(false);
    input.media_files = {renamed};
    input.telegram.token = TOKEN;
    input.telegram.chat_id = "-100777";
    cancelled.services = fake.endpoints();
    std::make_shared<RunSession>(cancelled)->start({.input = input, .history = {.path = history}});
    EXPECT_EQ(cancelled.finish->end, RunEnd::HistoryDeclined);

    // No answer to the post: it stays "sending", and the next run leaves it out, uncertain.
    const std::string c = media.file("c.png", testing::TINY_PNG + std::string("c"));
    fake.reply("POST", bot + "/sendPhoto", {.status = 200, .body = "", .break_off = true});
    LiveFront lost;
    EXPECT_EQ(run(lost, {c}).files.at(0).results.at(0).state, ResultState::Uncertain);
    const std::size_t sent = fake.count("POST", bot + "/sendPhoto");
    LiveFront after;
    const RunOutcome left_out = run(after, {c});
    EXPECT_EQ(fake.count("POST", bot + "/sendPhoto"), sent);
    ASSERT_EQ(after.seen.size(), 1u);
    EXPECT_NE(after.seen[0].find("being published by another run since"), std::string::npos) << after.seen[0];
    EXPECT_EQ(left_out.files.at(0).results.at(0).state, ResultState::Uncertain);
}

// A history that cannot be opened ends the session before anything is read or sent.
TEST_F(RunSessionTest, AnUnusableHistoryEndsTheSession) {
    FakeFront front;
    testing::ScratchFolder state;
    const std::string not_a_folder = state.file("file");
    std::make_shared<RunSession>(front)->start(
        {.input = telegram_input(false), .history = {.path = not_a_folder + "/h"}});
    EXPECT_EQ(front.finish->end, RunEnd::HistoryFailed);
    EXPECT_NE(front.finish->message.find(not_a_folder), std::string::npos) << front.finish->message;
    EXPECT_EQ(front.sent.load(), 0);
}

}  // namespace
}  // namespace quintaro

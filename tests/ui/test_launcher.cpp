// The window's worker launcher: a check clicked twice shows the newest one's outcome even when
// the older finishes last, the older is asked to stop, the count of running workers, inline
// mode for tests, and the window's end stopping what still runs. Latches, never sleeps, decide
// which worker finishes first.

#include <QtTest>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/account_tabs_window.h"
#include "tests/support/fake_service.h"
#include "ui/worker_launcher.h"

using namespace quintaro;
using quintaro::testing::RecordedRequest;
using quintaro::testing::Reply;

namespace {

const QString PINTEREST = "Pinterest";
const std::string BOARDS = "/boards";
constexpr int TIMEOUT_MS = 5000;
constexpr auto GATE_LIMIT = std::chrono::seconds(5);  // a fault fails the test instead of hanging it

// A gate a worker waits at until the test opens it.
struct Gate {
    std::promise<void> opener;
    std::shared_future<void> opened = opener.get_future().share();

    void open() { opener.set_value(); }
    bool wait() const { return opened.wait_for(GATE_LIMIT) == std::future_status::ready; }
};

}  // namespace

class TestLauncher : public QObject, protected quintaro::testing::AccountTabsWindow {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void double_click_shows_the_newest_check();
    void superseded_work_is_asked_to_stop_and_counted_until_it_ends();
    void slots_are_independent();
    void inline_mode_runs_on_the_calling_thread();
    void inline_mode_finishes_a_check_before_the_click_returns();
    void closing_the_window_stops_current_work_and_drops_it();

private:
    AccountTab* pinterest() const { return tab(PINTEREST); }
    WorkerLauncher& launcher() const { return app_->launcher(); }
};

void TestLauncher::init() { open_window({&Endpoints::pinterest}); }

void TestLauncher::cleanup() { close_window(); }

// "Find My Boards" twice: the first request is held until the second has been answered and
// shown, then answers with more boards. The status line and the list keep the second's.
void TestLauncher::double_click_shows_the_newest_check() {
    auto first = std::make_shared<Gate>();
    auto asked = std::make_shared<std::atomic<int>>(0);
    fake_->handle("GET", BOARDS, [first, asked](const RecordedRequest&) -> Reply {
        if (++*asked == 1) {
            first->wait();
            return {200, R"({"items":[{"id":"1","name":"Old A"},{"id":"2","name":"Old B"}]})"};
        }
        return {200, R"({"items":[{"id":"3","name":"New"}]})"};
    });
    type(PINTEREST, "Pinterest Access Token", "pin-token");

    button(PINTEREST, "Find My Boards")->press();
    QTRY_COMPARE_WITH_TIMEOUT(asked->load(), 1, TIMEOUT_MS);  // the first check waits at the fake
    button(PINTEREST, "Find My Boards")->press();
    QCOMPARE(launcher().running(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.pinterest_status, QString("1 board(s) found"), TIMEOUT_MS);

    first->open();
    QTRY_COMPARE_WITH_TIMEOUT(launcher().running(), 0, TIMEOUT_MS);
    QCoreApplication::processEvents();  // the first check's outcome arrives, and is dropped
    QCOMPARE(app_->accounts.pinterest_status, QString("1 board(s) found"));
    QCOMPARE(choices(PINTEREST), QStringList{"New (3)"});
    QCOMPARE(app_->accounts.pinterest.boards.size(), std::size_t{1});
    QCOMPARE(log_text().count("] Pinterest discovery complete"), 1);
    QCOMPARE(asked->load(), 2);
}

void TestLauncher::superseded_work_is_asked_to_stop_and_counted_until_it_ends() {
    QString& line = app_->accounts.pinterest_status;
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    auto first_saw_stop = std::make_shared<std::atomic<bool>>(false);
    const auto show = [this, &line](const QString& text) { pinterest()->set_status(line, text); };

    pinterest()->run_flow<QString>(
        line, "Checking ...",
        [first, first_saw_stop](const StopPredicate& stop) {
            first->wait();
            *first_saw_stop = stop();
            return QString("first");
        },
        show);
    QCOMPARE(launcher().running(), 1);
    pinterest()->run_flow<QString>(
        line, "Checking again ...",
        [second] {
            second->wait();
            return QString("second");
        },
        show);
    QCOMPARE(launcher().running(), 2);
    QCOMPARE(line, QString("Checking again ..."));

    second->open();
    QTRY_COMPARE_WITH_TIMEOUT(line, QString("second"), TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(launcher().running(), 1, TIMEOUT_MS);
    first->open();
    QTRY_COMPARE_WITH_TIMEOUT(launcher().running(), 0, TIMEOUT_MS);
    QCoreApplication::processEvents();
    QCOMPARE(line, QString("second"));
    QVERIFY(first_saw_stop->load());
}

// Launches on two slots do not supersede each other: both outcomes are shown.
void TestLauncher::slots_are_independent() {
    QString& pin = app_->accounts.pinterest_status;
    QString& other = app_->accounts.reddit_status;  // any second status line
    auto gate = std::make_shared<Gate>();
    const auto work = [gate] {
        gate->wait();
        return QString("done");
    };
    pinterest()->run_flow<QString>(pin, "Checking ...", work,
                                   [this, &pin](const QString& r) { pinterest()->set_status(pin, r); });
    pinterest()->run_flow<QString>(other, "Checking ...", work, [&other](const QString& r) { other = r; });
    gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(pin, QString("done"), TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(other, QString("done"), TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(launcher().running(), 0, TIMEOUT_MS);
}

void TestLauncher::inline_mode_runs_on_the_calling_thread() {
    launcher().set_inline(true);
    QVERIFY(launcher().inline_mode());
    std::thread::id ran_on;
    int delivered = 0;
    const std::thread::id reported = launcher().launch(
        &delivered, [&ran_on] { ran_on = std::this_thread::get_id(); }, [&delivered] { ++delivered; });
    QCOMPARE(delivered, 1);  // before launch returned
    QVERIFY(ran_on == std::this_thread::get_id());
    QVERIFY(reported == ran_on);
    QCOMPARE(launcher().running(), 0);

    // Failures take the flow's usual way.
    pinterest()->run_flow<int>(
        app_->accounts.pinterest_status, "Checking ...", []() -> int { throw std::runtime_error("refused"); },
        [](const int&) {});
    QCOMPARE(app_->accounts.pinterest_status, QString("Failed: refused"));
    QCOMPARE(launcher().running(), 0);
}

void TestLauncher::inline_mode_finishes_a_check_before_the_click_returns() {
    launcher().set_inline(true);
    fake_->reply("GET", BOARDS, {200, R"({"items":[{"id":"3","name":"New"}]})"});
    type(PINTEREST, "Pinterest Access Token", "pin-token");
    button(PINTEREST, "Find My Boards")->press();
    QCOMPARE(app_->accounts.pinterest_status, QString("1 board(s) found"));
    QCOMPARE(choices(PINTEREST), QStringList{"New (3)"});
    QCOMPARE(launcher().running(), 0);
}

void TestLauncher::closing_the_window_stops_current_work_and_drops_it() {
    auto stopped = std::make_shared<std::promise<bool>>();
    std::future<bool> saw_stop = stopped->get_future();
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_shared<int>(0);  // lives as long as the worker keeps its delivery
    const std::weak_ptr<int> delivery_kept = held;
    launcher().launch(
        &app_->accounts.pinterest_status,
        [stopped](const StopPredicate& stop) {
            stopped->set_value(stop.event()->wait_for(5.0));
            return 0;
        },
        [delivered, held = std::move(held)](int) { *delivered = true; });

    root_.reset();  // the window goes while the work waits
    app_ = nullptr;
    QVERIFY(saw_stop.wait_for(GATE_LIMIT) == std::future_status::ready);
    QVERIFY(saw_stop.get());
    QTRY_VERIFY_WITH_TIMEOUT(delivery_kept.expired(), TIMEOUT_MS);  // handed back, and dropped
    QCoreApplication::processEvents();
    QVERIFY(!delivered->load());
}

QTEST_MAIN(TestLauncher)
#include "test_launcher.moc"

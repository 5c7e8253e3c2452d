#pragma once
// The one clock/sleep seam of the engine. Production uses the steady clock and real sleeps;
// tests install a virtual clock so that 20 s backoffs and natural delays pass in microseconds.
#include <atomic>
#include <concepts>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace quintaro {

using LogCallback = std::function<void(const std::string&)>;  // empty: no log

// The run's stop flag: set by STOP on the UI thread, cleared by START. A wait given the event
// wakes the moment it is set, not at the end of a slice.
class StopEvent {
public:
    void set();
    void clear();
    bool is_set() const { return set_.load(); }
    // Blocks up to `seconds` of real time; true when the event is (or becomes) set.
    bool wait_for(double seconds) const;

private:
    std::atomic<bool> set_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};

// "Has the user asked to stop?" An empty predicate never asks. Made from the run's StopEvent
// (waits then wake at once) or from any callable returning bool (tested between slices).
//
// Usage:
//   auto event = std::make_shared<StopEvent>();
//   StopPredicate stop = event;                // or: StopPredicate stop = [&] { return asked; };
//   if (!_wait_a_bit(10, stop)) throw AppError("Stopped ...", FailureKind::Stopped);
class StopPredicate {
public:
    StopPredicate() = default;
    StopPredicate(std::shared_ptr<const StopEvent> event) : event_(std::move(event)) {}  // NOLINT: implicit by design
    template <class Test>
    requires std::is_invocable_r_v<bool, Test&> &&(!std::same_as<std::remove_cvref_t<Test>, StopPredicate>)&&(
        !std::is_convertible_v<Test, std::shared_ptr<const StopEvent>>)StopPredicate(Test test)
        : test_(std::move(test)) {}  // NOLINT: implicit by design

    bool operator()() const { return (event_ && event_->is_set()) || (test_ && test_()); }
    explicit operator bool() const { return event_ || test_; }
    // The event to sleep on, when the predicate is made from one.
    const StopEvent* event() const { return event_.get(); }
    // True when only the event decides, so a wait may sleep on it in one piece.
    bool event_only() const { return event_ && !test_; }

private:
    std::shared_ptr<const StopEvent> event_;
    std::function<bool()> test_;
};

namespace timing {

// Seconds on a monotonic clock (only differences are meaningful).
double now();
// Blocks the calling thread for `seconds` (never negative), or until `wake` is set.
void sleep_for(double seconds, const StopEvent* wake = nullptr);

struct Seam {
    std::function<double()> now;
    // Must return at once when `wake` (may be null) is set, advancing the clock only by the
    // time that passed.
    std::function<void(double seconds, const StopEvent* wake)> sleep;
};
// Replaces the clock and sleep for the whole process; an empty Seam restores the real ones.
// Install before starting threads that wait, and restore after they have ended.
void install(Seam seam);

// A virtual clock for tests: sleeping advances it at once. Thread-safe.
class VirtualClock {
public:
    VirtualClock();   // installs itself
    ~VirtualClock();  // restores the real clock
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;
    double now() const;
    void advance(double seconds);
    double slept_total() const;

private:
    struct State;
    State* state_;
};

}  // namespace timing
}  // namespace quintaro

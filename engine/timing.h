#pragma once
// The one clock/sleep seam of the engine. Production uses the steady clock and real sleeps;
// tests install a virtual clock so that 20 s backoffs and natural delays pass in microseconds.
#include <functional>
#include <string>

namespace quintaro {

using StopPredicate = std::function<bool()>;  // empty: never asks to stop
using LogCallback = std::function<void(const std::string&)>;  // empty: no log

namespace timing {

// Seconds on a monotonic clock (only differences are meaningful).
double now();
// Blocks the calling thread for `seconds` (never negative).
void sleep_for(double seconds);

struct Seam {
    std::function<double()> now;
    std::function<void(double)> sleep;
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

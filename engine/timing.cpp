#include "engine/timing.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace quintaro::timing {
namespace {

std::atomic<std::shared_ptr<const Seam>>& current_seam() {
    static std::atomic<std::shared_ptr<const Seam>> seam;
    return seam;
}

}  // namespace

double now() {
    if (const auto seam = current_seam().load(); seam && seam->now) return seam->now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleep_for(double seconds, const StopEvent* wake) {
    if (seconds < 0) seconds = 0;
    if (const auto seam = current_seam().load(); seam && seam->sleep) return seam->sleep(seconds, wake);
    if (wake) {
        wake->wait_for(seconds);
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

void install(Seam seam) {
    if (!seam.now && !seam.sleep) {
        current_seam().store(nullptr);
    } else {
        current_seam().store(std::make_shared<const Seam>(std::move(seam)));
    }
}

struct VirtualClock::State {
    mutable std::mutex mutex;
    double time = 1000.0;
    double slept = 0.0;
};

VirtualClock::VirtualClock() : state_(new State) {
    install({[this] { return now(); },
             [this](double s, const StopEvent* wake) {
                 if (wake && wake->is_set()) return;
                 {
                     std::lock_guard lock(state_->mutex);
                     state_->time += s;
                     state_->slept += s;
                 }
                 std::this_thread::yield();  // let a test thread that drives the run get in
             }});
}

VirtualClock::~VirtualClock() {
    install({});
    delete state_;
}

double VirtualClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->time;
}

void VirtualClock::advance(double seconds) {
    std::lock_guard lock(state_->mutex);
    state_->time += seconds;
}

double VirtualClock::slept_total() const {
    std::lock_guard lock(state_->mutex);
    return state_->slept;
}

}  // namespace quintaro::timing

namespace quintaro {

void StopEvent::set() {
    {
        // Under the lock, so that a waiter between its test and its sleep cannot miss it.
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void StopEvent::clear() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool StopEvent::wait_for(double seconds) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds < 0 ? 0 : seconds), [this] { return set_.load(); });
    return set_;
}

}  // namespace quintaro

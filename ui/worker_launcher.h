#pragma once
// The one launcher of the window's background work: connection checks and the posting run.
// Work runs on a detached worker thread (a worker never holds the program open at exit) and its
// result comes back to the UI thread through the window's hand-off, where `deliver` runs.
//
// Every launch names a slot: the status it writes, most often the address of its status field.
// A newer launch on a slot supersedes the older one: the older one's stop predicate turns true
// at once and its result is dropped when it arrives, so a slot always shows its newest work.
// Closing the window (the launcher's end) asks every current launch to stop and drops what
// they bring back.
//
// Usage, on the UI thread:
//     launcher.launch(&accounts.foo_status,
//         [token](const StopPredicate& stop) { return capture_outcome([&] { return check_foo(token, stop); }); },
//         [this](const Outcome<FooAccount>& outcome) { ... });   // on the UI thread, if still newest
// Work may also take no argument, and may return nothing (then `deliver` takes none). Work must
// not throw: an exception escaping a worker thread ends the program.
//
// Tests set inline mode: work then runs on the calling thread and `deliver` right after it,
// before launch returns, so a test reads the outcome without waiting for it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/timing.h"
#include "ui/reporting.h"

namespace quintaro {

// What a launch writes: the address of its status field, or of any object standing for it.
using LaunchSlot = const void*;

class WorkerLauncher {
public:
    explicit WorkerLauncher(std::shared_ptr<UiHandoff> handoff);
    // Asks every current launch to stop; whatever they bring back later is dropped.
    ~WorkerLauncher();
    WorkerLauncher(const WorkerLauncher&) = delete;
    WorkerLauncher& operator=(const WorkerLauncher&) = delete;

    // Starts `work` for `slot`, superseding the slot's earlier launch. Returns the id of the
    // thread the work runs on (the calling thread's in inline mode).
    template <class Work, class Deliver>
    std::thread::id launch(LaunchSlot slot, Work work, Deliver deliver);

    // Workers whose work has not yet ended; from any thread.
    int running() const { return shared_->running.load(); }
    // Inline mode: work runs on the calling thread (tests).
    void set_inline(bool on) { inline_ = on; }
    bool inline_mode() const { return inline_; }

private:
    struct Ticket {
        std::uint64_t generation = 0;
        std::shared_ptr<StopEvent> stop;
    };
    // Shared with the workers, which may outlive the launcher. `current` is touched on the UI
    // thread only: by launch and by deliveries, which the hand-off runs there.
    struct Shared {
        std::atomic<int> running{0};
        std::uint64_t next_generation = 0;
        std::map<LaunchSlot, Ticket> current;  // the newest launch of each slot not yet delivered
    };

    // Makes the slot's new ticket and asks the one it replaces to stop.
    Ticket supersede(LaunchSlot slot);
    // True when `generation` is still the slot's newest launch; the slot is then done.
    static bool take_if_current(Shared& shared, LaunchSlot slot, std::uint64_t generation);

    template <class Work>
    static auto run_work(Work& work, const StopPredicate& stop) {
        const auto call = [&] {
            if constexpr (std::is_invocable_v<Work&, const StopPredicate&>) return work(stop);
            else return work();
        };
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            return std::monostate{};
        } else {
            return call();
        }
    }

    template <class Deliver, class Result>
    static void hand_over(Deliver& deliver, Result&& result) {
        if constexpr (std::is_same_v<std::remove_cvref_t<Result>, std::monostate> && std::is_invocable_v<Deliver&>)
            deliver();
        else deliver(std::forward<Result>(result));
    }

    std::shared_ptr<UiHandoff> handoff_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    bool inline_ = false;
};

template <class Work, class Deliver>
std::thread::id WorkerLauncher::launch(LaunchSlot slot, Work work, Deliver deliver) {
    const Ticket ticket = supersede(slot);
    const StopPredicate stop = std::shared_ptr<const StopEvent>(ticket.stop);
    ++shared_->running;
    if (inline_) {
        auto result = run_work(work, stop);
        --shared_->running;
        if (take_if_current(*shared_, slot, ticket.generation)) hand_over(deliver, std::move(result));
        return std::this_thread::get_id();
    }
    std::thread worker([shared = shared_, handoff = handoff_, slot, generation = ticket.generation, stop,
                        work = std::move(work), deliver = std::move(deliver)]() mutable {
        auto result = run_work(work, stop);
        // The delivery holds the shared table, never the launcher: it may run after the launcher
        // is gone, and then finds its slot no longer current.
        handoff->post([shared, slot, generation, result = std::move(result), deliver = std::move(deliver)]() mutable {
            if (take_if_current(*shared, slot, generation)) hand_over(deliver, std::move(result));
        });
        --shared->running;
    });
    const std::thread::id id = worker.get_id();
    worker.detach();
    return id;
}

}  // namespace quintaro

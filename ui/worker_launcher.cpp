#include "ui/worker_launcher.h"

namespace quintaro {

WorkerLauncher::WorkerLauncher(std::shared_ptr<UiHandoff> handoff) : handoff_(std::move(handoff)) {}

WorkerLauncher::~WorkerLauncher() {
    for (auto& [slot, ticket] : shared_->current) ticket.stop->set();
    shared_->current.clear();
}

WorkerLauncher::Ticket WorkerLauncher::supersede(LaunchSlot slot) {
    Ticket& ticket = shared_->current[slot];
    if (ticket.stop) ticket.stop->set();
    ticket = Ticket{++shared_->next_generation, std::make_shared<StopEvent>()};
    return ticket;
}

bool WorkerLauncher::take_if_current(Shared& shared, LaunchSlot slot, std::uint64_t generation) {
    const auto found = shared.current.find(slot);
    if (found == shared.current.end() || found->second.generation != generation) return false;
    shared.current.erase(found);
    return true;
}

}  // namespace quintaro

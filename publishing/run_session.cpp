#include "publishing/run_session.h"

#include <algorithm>
#include <set>
#include <utility>

#include "engine/scrub.h"
#include "publishing/publisher.h"

namespace quintaro {

PublishOne RunFrontEnd::publisher(RunSettings settings, CallContext call) {
    return make_live_publisher(std::move(settings), std::move(call));
}

std::vector<Service> services_for(const RunSettings& settings, const std::vector<MediaJob>& jobs) {
    std::set<Service> wanted;
    for (const Network network : settings.platforms.ticked_networks()) wanted.insert(service_of(network));
    const bool any_video = std::any_of(jobs.begin(), jobs.end(), [](const MediaJob& job) { return job.is_video(); });
    if (!staging_reasons(settings.platforms, settings.mode, any_video).empty()) wanted.insert(Service::Cloudinary);
    return {wanted.begin(), wanted.end()};
}

std::string confirmation_question(const std::vector<MediaJob>& jobs, const RunSettings& settings, std::size_t refused) {
    std::string question = confirmation_text(jobs, settings);
    if (refused == 0 || settings.dry_run) return question;
    if (refused == 1) return question + "\n\nLeft out: 1 file-and-platform pair that would be refused.";
    return question + "\n\nLeft out: " + std::to_string(refused) + " file-and-platform pairs that would be refused.";
}

void RunSession::start(RunRequest request) {
    history_use_ = std::move(request.history);
    if (request.check_accounts && !checked_accounts(request)) return;
    try {
        ValidationResult built =
            validate_and_build(request.input, [this](const std::string& line) { front_.note(line); });
        jobs_ = std::move(built.jobs);
        settings_ = std::move(built.settings);
    } catch (const AppError& error) {
        return end({.end = RunEnd::Invalid, .message = error.what()});
    }
    if (!opened_history()) return;
    check_files();
}

void RunSession::start_planned(std::vector<MediaJob> jobs, RunSettings settings, RunPlan plan, HistoryUse history) {
    jobs_ = std::move(jobs);
    settings_ = std::move(settings);
    history_use_ = std::move(history);
    again_ = history_use_.again;
    if (!opened_history()) return;
    run(std::move(plan));
}

bool RunSession::opened_history() {
    if (history_use_.path.empty()) return true;
    try {
        history_ = std::make_shared<RunHistory>(history_use_.path);
        return true;
    } catch (const AppError& error) {
        end({.end = RunEnd::HistoryFailed, .message = error.what()});
        return false;
    }
}

// The accounts are checked on the input's own values, and what the checks find (the Page, the
// board, the chat's title) goes back into the input that validation then reads.
bool RunSession::checked_accounts(RunRequest& request) {
    RunSettings settings;
    settings.take_accounts(request.input);
    settings.platforms = request.input.platforms;
    settings.mode = request.input.content_mode;
    std::vector<MediaJob> jobs;
    for (const std::string& path : request.input.media_files) jobs.push_back({.media_path = path});
    const std::vector<Service> services = services_for(settings, jobs);
    if (std::vector<std::string> missing = missing_account_lines(services, settings); !missing.empty()) {
        end({.end = RunEnd::AccountsIncomplete, .lines = std::move(missing)});
        return false;
    }
    const CallContext call{.log = front_.log(), .stop = front_.stop(), .endpoints = front_.endpoints()};
    bool passed = true;
    for (const Service service : services) {
        try {
            front_.account_checked(service, true, check_account(service, settings, call));
        } catch (const std::exception& error) {
            front_.account_checked(service, false, scrub_secrets(error));
            passed = false;
        }
    }
    if (!passed) {
        end({.end = call.stopped() ? RunEnd::AccountsStopped : RunEnd::AccountCheckFailed});
        return false;
    }
    request.input.take_accounts(settings);
    return true;
}

// Every file against every ticked network before anything is sent, away from the questions'
// thread. The session's own fields are only read there: nothing changes them until `then`.
void RunSession::check_files() {
    front_.checking(jobs_.size());
    auto report = std::make_shared<PreflightReport>();
    front_.in_background(
        SessionStep::Check,
        [self = shared_from_this(), report, hooks = front_.check_hooks(),
         stop = front_.stop()](const StopPredicate& superseded) {
            PreflightHooks own = hooks;
            own.cancelled = [stop, superseded] { return (stop && stop()) || (superseded && superseded()); };
            *report = run_preflight(self->jobs_, self->settings_, own);
            if (!self->history_ || report->failure || report->cancelled) return;
            // The files' digests are read here too, away from the questions' thread: a new file is
            // read once, an unchanged one comes from the history's cache.
            try {
                // New files are read with the check's progress, and a stop ends the reading too.
                self->seen_ = self->history_->look_up(self->jobs_, self->settings_, self->plan_of(*report),
                                                      {.progress = own.progress, .cancelled = own.cancelled});
            } catch (const AppError& error) {
                self->history_failure_ = error.what();
            }
        },
        [self = shared_from_this(), report] { self->decide(*report); });
}

void RunSession::decide(const PreflightReport& report) {
    if (report.failure) return end({.end = RunEnd::CheckFailed, .message = report.failure->what()});
    const StopPredicate stop = front_.stop();
    if (report.cancelled || (stop && stop())) return end({.end = RunEnd::CheckStopped});
    const std::size_t refused = settings_.dry_run ? 0 : report.refused_count();
    if (refused > 0) {
        const bool none = nothing_allowed(report);
        if (!front_.skip_refused({.report = report, .jobs = jobs_, .nothing_allowed = none})) {
            return end({.end = none ? RunEnd::NothingAllowed : RunEnd::RefusalsDeclined});
        }
    }
    if (!history_failure_.empty()) return end({.end = RunEnd::HistoryFailed, .message = history_failure_});
    RunPlan plan = plan_of(report);
    if (!seen_.empty()) {
        switch (front_.seen_before(seen_, jobs_)) {
            case SeenAnswer::Cancel: return end({.end = RunEnd::HistoryDeclined});
            case SeenAnswer::Skip: leave_out(plan, jobs_, seen_); break;
            case SeenAnswer::PublishAgain: again_ = true; break;
        }
    }
    if (!front_.confirm(confirmation_question(jobs_, settings_, refused))) return end({.end = RunEnd::NotConfirmed});
    run(std::move(plan));
}

// The one place where the run's pairs are settled before it begins.
RunPlan RunSession::plan_of(const PreflightReport& report) const {
    RunPlan plan = run_plan(settings_);
    apply_preflight(plan, report, jobs_);
    return plan;
}

// The one place where the publisher's calls get their context: what each call logs to, when it
// stops, and where it sends.
CallContext RunSession::run_call() const {
    return CallContext{.log = front_.log(), .stop = front_.stop(), .endpoints = front_.endpoints()};
}

void RunSession::run(RunPlan plan) {
    front_.running(jobs_, settings_);
    CallContext call = run_call();
    // A dry run and a check send nothing, so they write nothing.
    const std::shared_ptr<RunHistory> history = history_use_.write && !settings_.dry_run ? history_ : nullptr;
    if (history) history->record_turns(call, settings_, again_);
    RunHooks hooks = front_.run_hooks();
    hooks.log = call.log;
    hooks.stop = call.stop;
    hooks.publish_one = front_.publisher(settings_, call);
    auto finished = std::make_shared<SessionEnd>();
    // The run keeps to the front end's stop flag, not to `superseded`: a closing window lets it
    // go on to its end.
    front_.in_background(
        SessionStep::Run,
        [self = shared_from_this(), plan = std::move(plan), hooks = std::move(hooks), finished,
         history](const StopPredicate&) {
            // The files' stamps as the run begins, so that a retry can leave out a file changed
            // since; read here, as a large folder on a slow disk takes a while.
            finished->stamps = file_stamps(self->jobs_);
            finished->outcome = _posting_worker(self->jobs_, plan, hooks);
            if (!history) return;
            try {
                history->record_outcome(finished->outcome, self->settings_);
            } catch (const AppError& error) {
                // Every post was written ahead already: what is lost is only a late address.
                if (hooks.log) hooks.log("The publishing history could not be updated: " + std::string(error.what()));
            }
        },
        [self = shared_from_this(), finished] { self->end(std::move(*finished)); });
}

void RunSession::end(SessionEnd end) { front_.ended(end); }

}  // namespace quintaro

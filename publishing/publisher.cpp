#include "publishing/publisher.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/scrub.h"
#include "platforms/cloudinary/client.h"
#include "platforms/instagram/client.h"
#include "publishing/limits.h"
#include "publishing/networks.h"
#include "publishing/validation.h"

namespace quintaro {
namespace {

// The file handed to the staging host. An image that Instagram still wants goes up as its
// upright JPEG copy, made in the temporary run folder, and every network of the attempt gets
// that copy's address; otherwise the media file itself is staged.
std::string file_to_stage(const MediaJob& job, const PlatformTicks& wanted, const std::string& temp_folder,
                          const CallContext& call) {
    if (job.is_image() && wanted.ticked(Network::Instagram))
        return prepare_instagram_jpeg(job.media_path, temp_folder, call.log);
    return job.media_path;
}

StagedMedia stage(const MediaJob& job, const RunSettings& settings, const PlatformTicks& wanted,
                  const std::string& temp_folder, const CallContext& call) {
    StagedMedia staged;
    staged.resource = job.is_video() ? CloudinaryResource::Video : CloudinaryResource::Image;
    const CloudinaryUpload upload =
        cloudinary_upload_media(settings.cloud, file_to_stage(job, wanted, temp_folder, call), staged.resource, call);
    staged.url = upload.url;
    staged.public_id = upload.public_id;
    call.say("  Temporary public media uploaded.");
    if (job.is_video()) staged.poster_url = cloudinary_poster_url(staged.url);
    return staged;
}

void remove_staged_copy(const StagedMedia& staged, const RunSettings& settings, const CallContext& call) {
    if (staged.public_id.empty()) return;
    try {
        cloudinary_destroy_media(settings.cloud, staged.public_id, staged.resource, call);
    } catch (...) {
        call.say(
            "  (Could not remove the temporary Cloudinary copy — delete it from your Cloudinary media "
            "library if it stays.)");
    }
}

const PublishStep* step_for(std::span<const PublishStep> steps, Network network) {
    const auto it = std::find_if(steps.begin(), steps.end(),
                                 [network](const PublishStep& step) { return step.network == network; });
    return it == steps.end() ? nullptr : &*it;
}

// What one network's turn at the file gave: its result, or a fault of the program to rethrow
// once every other network has finished.
struct Turn {
    std::optional<NetworkResult> result;
    std::exception_ptr fault;
};

// Whether `line` names `label` right after its indentation.
bool names_network(const std::string& line, std::string_view label) {
    const std::size_t text = line.find_first_not_of(' ');
    return text != std::string::npos && line.compare(text, label.size(), label) == 0;
}

// The call context of one network's turn. Lines of networks that publish at the same time
// interleave: each goes out whole, one at a time, and one that does not begin with its network's
// name gets it ("  Facebook: <line>").
CallContext turn_context(const CallContext& call, Network network, bool side_by_side, std::mutex& log_lock) {
    CallContext turn = call;
    if (!call.log) return turn;
    turn.log = [log = call.log, label = network_label(network), side_by_side, &log_lock](const std::string& line) {
        std::string shown = line;
        if (side_by_side && !names_network(line, label)) {
            const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
            shown = line.substr(0, indent) + std::string(label) + ": " + line.substr(indent);
        }
        const std::lock_guard<std::mutex> hold(log_lock);
        log(shown);
    };
    return turn;
}

// Whether a failure of `kind` may have come after the making-public request left: its answer
// never arrived or could not be read, so the post may be out.
bool answer_lost(FailureKind kind) { return kind == FailureKind::NoConnection || kind == FailureKind::UnreadableReply; }

// What a failure of a foreseen kind makes of a network's turn, given how far its post got: once
// the post is out the pair is done, with a note; a making-public request without an answer
// leaves it uncertain; anything before it is a failure that a retry may mend.
NetworkResult settled_failure(Network network, const PublicationMark& mark, FailureKind kind, std::string message) {
    switch (mark.stage()) {
        case PublicationMark::Stage::Public:
            return {.network = network,
                    .state = ResultState::Done,
                    .post = {.id = mark.id(), .address = {}},
                    .note = "posted; not confirmed: " + message};
        case PublicationMark::Stage::Sending:
            if (answer_lost(kind)) {
                return {.network = network,
                        .state = ResultState::Uncertain,
                        .reason = "no answer to the request that makes the post public, so it may be out: " + message,
                        .kind = kind};
            }
            break;
        case PublicationMark::Stage::NotSent: break;
    }
    return {.network = network, .state = ResultState::Failed, .reason = std::move(message), .kind = kind};
}

// Whether the network must not be sent the file again in this run.
bool settled_for_run(const NetworkResult& result) {
    return result.state == ResultState::Done || result.state == ResultState::Uncertain;
}

// One network's turn; every failure is its result. One of no foreseen kind is also kept as the
// turn's fault, a fault of the program for the run's error stream.
Turn take_turn(const PublishStep* step, Network network, const PublishContext& context, DoneSet& done,
               std::mutex& done_lock) {
    Turn turn;
    PublicationMark mark;
    CallContext marked = context.call;
    marked.publication = &mark;
    if (marked.record_turn) marked.record_turn(marked, context.job.media_path, network);
    const PublishContext own{context.job, context.settings, context.temp_folder, context.staged, marked};
    const auto settle = [&](NetworkResult result) {
        if (settled_for_run(result)) {
            // At once: whatever happens next, this network must not be sent the file again.
            const std::lock_guard<std::mutex> hold(done_lock);
            done.insert(network);
        }
        turn.result = std::move(result);
    };
    try {
        // A ticked network that this build cannot serve must not pass for one that took the file.
        if (!step) {
            throw AppError("Publishing to " + std::string(network_key(network)) + " is not available in this version.",
                           FailureKind::RequestRefused);
        }
        if (step->runs && !step->runs(own)) {
            turn.result =
                NetworkResult{.network = network, .state = ResultState::Skipped, .reason = "not for this file"};
            return turn;
        }
        Published result = step->publish(own);
        settle(NetworkResult{.network = network, .state = ResultState::Done, .post = std::move(result.post)});
        context.call.say(result.line);
    } catch (const std::exception& error) {
        const std::optional<FailureKind> kind = failure_kind(error);
        if (!kind) turn.fault = std::current_exception();
        settle(settled_failure(network, mark, kind.value_or(FailureKind::RequestRefused), scrub_secrets(error)));
        if (turn.result && turn.result->state == ResultState::Done) {
            context.call.say("  " + std::string(network_label(network)) + " posted: " + turn.result->post.id + " (" +
                             turn.result->note + ")");
        }
    } catch (...) {
        turn.fault = std::current_exception();
        settle(settled_failure(network, mark, FailureKind::RequestRefused, "unknown error"));
    }
    return turn;
}

// Gives every wanted network its turn, at most `settings.networks_at_once` at the same time,
// each network on one worker only. One network's failure touches no other: every turn runs to
// its end before the results are reported in the fixed order; the first fault of the program, if
// any, travels beside them.
void publish_each(std::span<const PublishStep> steps, const PublishContext& context, const PlatformTicks& wanted,
                  DoneSet& done, AttemptReport& report) {
    const std::vector<Network> order = wanted.ticked_networks();
    const std::size_t at_once = static_cast<std::size_t>(std::max(context.settings.networks_at_once, 1));
    const std::size_t workers = std::max<std::size_t>(std::min(at_once, order.size()), 1);
    const bool side_by_side = workers > 1;
    std::mutex log_lock;
    std::mutex done_lock;
    std::vector<Turn> turns(order.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < order.size(); i = next++) {
            const CallContext call = turn_context(context.call, order[i], side_by_side, log_lock);
            const PublishContext own{context.job, context.settings, context.temp_folder, context.staged, call};
            turns[i] = take_turn(step_for(steps, order[i]), order[i], own, done, done_lock);
        }
    };
    if (workers == 1) {
        work();
    } else {
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
    }  // the threads are joined here

    for (Turn& turn : turns) {
        if (turn.result) report.results.push_back(std::move(*turn.result));
        if (turn.fault && !report.fault) report.fault = turn.fault;
    }
}

}  // namespace

PlatformTicks wanted_platforms(const RunSettings& settings, const DoneSet& done, const NetworkSet& paused) {
    PlatformTicks wanted;
    for (const Network network : ALL_NETWORKS) {
        wanted.tick(network, settings.ticked(network) && !done.contains(network) && !paused.contains(network));
    }
    return wanted;
}

AttemptReport _publish_one(const MediaJob& job, const RunSettings& settings, const std::string& temp_folder,
                           DoneSet& done, const CallContext& call, const NetworkSet& paused) {
    return publish_with_steps(publishing_steps(), job, settings, temp_folder, done, call, paused);
}

AttemptReport publish_with_steps(std::span<const PublishStep> steps, const MediaJob& job, const RunSettings& settings,
                                 const std::string& temp_folder, DoneSet& done, const CallContext& call,
                                 const NetworkSet& paused) {
    const PlatformTicks wanted = wanted_platforms(settings, done, paused);
    // The last guard behind the check before a run: a caption that is not UTF-8 reaches no
    // network, and nothing is staged for it.
    if (std::string refusal = caption_refusal(job.media_path, job.caption); !refusal.empty()) {
        AttemptReport report;
        for (const Network network : wanted.ticked_networks()) {
            report.results.push_back({.network = network, .state = ResultState::Skipped, .reason = refusal});
        }
        return report;
    }
    StagedMedia staged;
    if (!staging_reasons(wanted, settings.mode, job.is_video()).empty()) {
        staged = stage(job, settings, wanted, temp_folder, call);  // a failure here leaves no copy behind
    }

    AttemptReport report;
    std::exception_ptr failure;
    try {
        publish_each(steps, PublishContext{job, settings, temp_folder, staged, call}, wanted, done, report);
    } catch (...) {
        failure = std::current_exception();
    }
    remove_staged_copy(staged, settings, call);
    if (failure) std::rethrow_exception(failure);
    return report;
}

PublishOne make_live_publisher(RunSettings settings, CallContext call) {
    return [settings = std::move(settings), call = std::move(call)](const MediaJob& job, const std::string& temp_folder,
                                                                    DoneSet& done, const NetworkSet& paused) {
        return _publish_one(job, settings, temp_folder, done, call, paused);
    };
}

RunPlan run_plan(const RunSettings& settings) {
    return RunPlan{
        .platforms = settings.platforms.ticked_networks(), .delay = settings.delay, .dry_run = settings.dry_run};
}

}  // namespace quintaro

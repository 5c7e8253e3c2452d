#include "publishing/publisher.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "engine/errors.h"
#include "engine/scrub.h"
#include "platforms/cloudinary/client.h"
#include "platforms/instagram/client.h"
#include "publishing/networks.h"
#include "publishing/validation.h"

namespace quintaro {
namespace {

// The file handed to the staging host. An image that Instagram still wants goes up as its
// upright JPEG copy, made in the temporary run folder, and every network of the attempt gets
// that copy's address; otherwise the media file itself is staged.
std::string file_to_stage(const MediaJob& job, const PlatformTicks& wanted, const std::string& temp_folder,
                          const CallContext& call) {
    if (job.is_image() && wanted.ticked(Network::Instagram)) return prepare_instagram_jpeg(job.media_path, temp_folder, call.log);
    return job.media_path;
}

StagedMedia stage(const MediaJob& job, const RunSettings& settings, const PlatformTicks& wanted,
                  const std::string& temp_folder, const CallContext& call) {
    StagedMedia staged;
    staged.resource_type = job.is_video() ? "video" : "image";
    const CloudinaryUpload upload = cloudinary_upload_media(
        settings.cloud, file_to_stage(job, wanted, temp_folder, call), staged.resource_type, call);
    staged.url = upload.url;
    staged.public_id = upload.public_id;
    call.say("  Temporary public media uploaded.");
    if (job.is_video()) staged.poster_url = cloudinary_poster_url(staged.url);
    return staged;
}

void remove_staged_copy(const StagedMedia& staged, const RunSettings& settings, const CallContext& call) {
    if (staged.public_id.empty()) return;
    try {
        cloudinary_destroy_media(settings.cloud, staged.public_id, staged.resource_type, call);
    } catch (...) {
        call.say("  (Could not remove the temporary Cloudinary copy — delete it from your Cloudinary media "
                 "library if it stays.)");
    }
}

const PublishStep* step_for(std::span<const PublishStep> steps, Network network) {
    const auto it = std::find_if(steps.begin(), steps.end(),
                                 [network](const PublishStep& step) { return step.network == network; });
    return it == steps.end() ? nullptr : &*it;
}

// Serves the wanted networks in the fixed order until one fails. A failure of a foreseen kind is
// that network's result; any other escapes.
void publish_in_order(std::span<const PublishStep> steps, const PublishContext& context, const PlatformTicks& wanted,
                      DoneSet& done, AttemptReport& report) {
    for (const Network network : ALL_NETWORKS) {
        if (!wanted.ticked(network)) continue;
        const PublishStep* step = step_for(steps, network);
        try {
            // A ticked network that this build cannot serve must not pass for one that took the file.
            if (!step) throw AppError("Publishing to " + std::string(network_key(network)) + " is not available in this version.");
            if (step->runs && !step->runs(context)) {
                report.results.push_back({.network = network, .state = ResultState::Skipped, .reason = "not for this file"});
                continue;
            }
            Published result = step->publish(context);
            done.insert(network);  // at once: a later failure must not send this network the file again
            context.call.say(result.line);
            report.results.push_back({.network = network, .state = ResultState::Done, .post = std::move(result.post)});
        } catch (const std::exception& error) {
            const std::optional<FailureKind> kind = failure_kind(error);
            if (!kind) throw;
            report.results.push_back(
                {.network = network, .state = ResultState::Failed, .reason = scrub_secrets(error), .kind = *kind});
            return;
        }
    }
}

}  // namespace

PlatformTicks wanted_platforms(const RunSettings& settings, const DoneSet& done) {
    PlatformTicks wanted;
    for (const Network network : ALL_NETWORKS) wanted.tick(network, settings.ticked(network) && !done.contains(network));
    return wanted;
}

AttemptReport _publish_one(const MediaJob& job, const RunSettings& settings, const std::string& temp_folder,
                           DoneSet& done, const CallContext& call) {
    return publish_with_steps(publishing_steps(), job, settings, temp_folder, done, call);
}

AttemptReport publish_with_steps(std::span<const PublishStep> steps, const MediaJob& job,
                                 const RunSettings& settings, const std::string& temp_folder, DoneSet& done,
                                 const CallContext& call) {
    const PlatformTicks wanted = wanted_platforms(settings, done);
    StagedMedia staged;
    if (!staging_reasons(wanted, settings.mode, job.is_video()).empty()) {
        staged = stage(job, settings, wanted, temp_folder, call);  // a failure here leaves no copy behind
    }

    AttemptReport report;
    std::exception_ptr failure;
    try {
        publish_in_order(steps, PublishContext{job, settings, temp_folder, staged, call}, wanted, done, report);
    } catch (...) {
        failure = std::current_exception();
    }
    remove_staged_copy(staged, settings, call);
    if (failure) std::rethrow_exception(failure);
    return report;
}

PublishOne make_live_publisher(RunSettings settings, CallContext call) {
    return [settings = std::move(settings), call = std::move(call)](const MediaJob& job, const std::string& temp_folder,
                                                                    DoneSet& done) {
        return _publish_one(job, settings, temp_folder, done, call);
    };
}

RunPlan run_plan(const RunSettings& settings) {
    return RunPlan{.platforms = settings.platforms.ticked_networks(), .delay = settings.delay, .dry_run = settings.dry_run};
}

}  // namespace quintaro

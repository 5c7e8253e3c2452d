#pragma once
// The per-file publisher: sends one file, with its caption, to every ticked network that has
// neither taken it yet nor been paused for the run, several networks at the same time (at most
// the run's "networks at once"; one at a time in the fixed order when that is 1). When a remaining network can only
// fetch media from a public address, the file is first staged on the user's Cloudinary account, and the staged copy is
// deleted again afterwards whatever happened.
//
// Usage (binding it as the run's publisher):
//   const CallContext call{.log = thread_log, .stop = stop_test, .endpoints = endpoints};
//   RunHooks hooks{.log = thread_log, .stop = stop_test, ..., .publish_one = make_live_publisher(settings, call)};
//   _posting_worker(jobs, run_plan(settings), hooks);
#include <span>
#include <string>
#include <string_view>

#include "engine/call_context.h"
#include "engine/media.h"
#include "engine/posting_run.h"
#include "engine/timing.h"
#include "publishing/run_settings.h"

namespace quintaro {

// The staged copy of one attempt; all fields empty when nothing was staged.
struct StagedMedia {
    std::string url;        // its public address
    std::string public_id;  // the staging host's identifier: a copy exists to delete
    CloudinaryResource resource = CloudinaryResource::Image;
    std::string poster_url;  // a still frame, for a staged video
};

// What a publishing step may read.
struct PublishContext {
    const MediaJob& job;
    const RunSettings& settings;
    const std::string& temp_folder;
    const StagedMedia& staged;
    const CallContext& call;  // the run's log, stop predicate and service addresses
};

// What a network's step gives back: the success line and where the post went.
struct Published {
    std::string line;
    PostRef post;
};

// One row of the fixed publishing order. The row runs when its network is wanted (ticked and not
// done) and `runs` (when set) agrees, else the network is skipped for the file; `publish` calls
// the network's client, and its success line is logged after the network has entered the done set.
struct PublishStep {
    Network network;
    bool (*runs)(const PublishContext&);
    Published (*publish)(const PublishContext&);
};

// The rows, in the fixed platform order (the network table's steps).
std::span<const PublishStep> publishing_steps();

// The networks still to serve for this file: ticked, not in `done` and not paused.
PlatformTicks wanted_platforms(const RunSettings& settings, const DoneSet& done, const NetworkSet& paused = {});

// Publishes one attempt of one file and reports what each wanted network gave, in the fixed
// order. Adds each network to `done` as soon as its post is out (or may be: uncertain). Every
// wanted network is tried: one that fails is reported as Failed and touches no other; a fault of
// the program is also handed back in the report's `fault`. A staging failure is thrown after the
// staged copy is deleted. Only a deletion request that itself fails is logged;
// a refusal of the deletion is silent.
AttemptReport _publish_one(const MediaJob& job, const RunSettings& settings, const std::string& temp_folder,
                           DoneSet& done, const CallContext& call, const NetworkSet& paused = {});

// _publish_one's frame (staging, order, done set, clean-up) around another table of rows, for
// tests that stand in for the networks. A wanted network without a row fails the attempt.
AttemptReport publish_with_steps(std::span<const PublishStep> steps, const MediaJob& job, const RunSettings& settings,
                                 const std::string& temp_folder, DoneSet& done, const CallContext& call,
                                 const NetworkSet& paused = {});

// The run's publisher, bound to the run's settings and call context.
PublishOne make_live_publisher(RunSettings settings, CallContext call);

// What the posting run needs of the settings.
RunPlan run_plan(const RunSettings& settings);

}  // namespace quintaro

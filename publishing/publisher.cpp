#include "publishing/publisher.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/text.h"
#include "platforms/cloudinary/client.h"
#include "platforms/instagram/client.h"
#include "platforms/linkedin/client.h"
#include "platforms/meta/client.h"
#include "platforms/mastodon/client.h"
#include "platforms/pinterest/client.h"
#include "platforms/reddit/client.h"
#include "platforms/telegram/client.h"
#include "platforms/x/client.h"
#include "platforms/youtube/client.h"
#include "publishing/validation.h"

namespace quintaro {
namespace {

// The chosen Page. Validation refuses a run that publishes to Facebook or Instagram without one.
const ManagedMetaAccount& meta_page(const PublishContext& c) {
    if (!c.settings.meta_account) throw AppError("Selected Page not found \u2014 click 'Find My Pages' again.");
    return *c.settings.meta_account;
}

std::string file_stem(const MediaJob& job) { return std::filesystem::path(job.media_path).stem().string(); }

std::string publish_facebook(const PublishContext& c) {
    const ManagedMetaAccount& page = meta_page(c);
    const std::string& version = c.settings.graph_version;
    std::string fb_id;
    if (c.settings.mode == "reel") {
        fb_id = post_facebook_reel(c.staged.url, file_stem(c.job), c.job.caption, page, version, c.log, c.stop);
    } else if (c.job.is_video()) {
        fb_id = post_facebook_video(c.job.media_path, c.job.caption, page, version);
    } else {
        fb_id = post_facebook_photo(c.job.media_path, c.job.caption, page, version);
    }
    return "  Facebook published: " + fb_id;
}

std::string publish_instagram(const PublishContext& c) {
    const std::string ig_id = post_instagram_media(c.staged.url, c.job.caption, c.job.is_video(), meta_page(c),
                                                   c.settings.graph_version, c.log, c.stop);
    return "  Instagram published: " + ig_id;
}

bool youtube_runs(const PublishContext& c) { return !c.job.is_image(); }

std::string publish_youtube(const PublishContext& c) {
    return publish_youtube_video(c.settings.youtube_service, c.job.media_path, c.job.caption,
                                 c.settings.youtube_privacy, c.settings.mode, c.log);
}

// The file itself goes up, never a staged copy; the media title comes from the caption.
std::string publish_linkedin(const PublishContext& c) {
    const RunSettings& s = c.settings;
    std::optional<std::string> image_urn;
    std::optional<std::string> video_urn;
    if (c.job.is_video()) {
        video_urn = linkedin_upload_video(s.linkedin_token, s.linkedin_version, c.job.media_path,
                                          s.linkedin_org.value_or(""), c.log, c.stop);
    } else {
        image_urn = linkedin_upload_image(s.linkedin_token, s.linkedin_version, c.job.media_path,
                                          s.linkedin_org.value_or(""), c.log);
    }
    const std::string post_id =
        linkedin_create_post(s.linkedin_token, s.linkedin_version, s.linkedin_org, c.job.caption, image_urn, video_urn,
                             std::nullopt, c.log);
    return "  LinkedIn published: " + post_id;
}

std::string publish_x(const PublishContext& c) {
    const XCredentials& x = c.settings.x;
    const std::string media_id = x_upload_media(x.api_key, x.api_secret, x.token, x.token_secret, c.job.media_path,
                                                c.job.is_video(), c.log, c.stop);
    // post_x_tweet cuts the text to X's weighted 280 characters and logs when it does.
    const std::string text = c.job.caption.empty() ? file_stem(c.job) : c.job.caption;
    const std::string tweet_id =
        post_x_tweet(x.api_key, x.api_secret, x.token, x.token_secret, text, {media_id}, c.log);
    return "  X published: " + tweet_id;
}

// An image Pin points at the staged copy; a video is uploaded to Pinterest itself with the
// staged video's still frame as its cover.
std::string publish_pinterest(const PublishContext& c) {
    const std::string title = utf8_prefix(file_stem(c.job), PINTEREST_TITLE_LIMIT);
    std::optional<std::string> cover;
    if (c.job.is_video() && !c.staged.poster_url.empty()) cover = c.staged.poster_url;
    const std::string pin_id =
        post_pinterest_pin(c.settings.pinterest_token, c.settings.pinterest_board_id, title, c.job.caption,
                           std::nullopt, c.staged.url, c.job.is_video(), c.job.media_path, cover, c.log, c.stop);
    return "  Pinterest Pin created: " + pin_id;
}

// A Reddit video needs a cover image: the staged video's still frame, fetched into the run's
// temporary folder first.
std::string publish_reddit(const PublishContext& c) {
    std::optional<std::string> poster;
    if (c.job.is_video() && !c.staged.poster_url.empty()) {
        poster = download_to(c.staged.poster_url, reddit_poster_path(c.temp_folder, c.job.media_path));
    }
    const std::string title = utf8_prefix(c.job.caption.empty() ? file_stem(c.job) : c.job.caption, REDDIT_TITLE_LIMIT);
    const std::string reddit_id =
        post_reddit_media(c.settings.reddit_token, c.settings.reddit_client_id, c.settings.reddit_username,
                          c.settings.reddit_subreddit, title, c.job.media_path, c.log, poster);
    return "  Reddit submitted: " + reddit_id;
}

std::string publish_telegram(const PublishContext& c) {
    const std::string message_id = post_telegram_media(c.settings.telegram.token, c.settings.telegram.chat_id,
                                                       c.job.media_path, c.job.caption, c.job.is_video(), c.log);
    return "  Telegram sent (message " + message_id + ")";
}

std::string publish_mastodon(const PublishContext& c) {
    const std::string status_id = post_mastodon_status(c.settings.mastodon.instance, c.settings.mastodon.token,
                                                       c.job.caption, c.job.media_path, c.log, c.stop);
    return "  Mastodon posted: " + status_id;
}

// One row per network, in the fixed order facebook, instagram, youtube, linkedin, x, pinterest,
// reddit, telegram, mastodon.
constexpr std::array<PublishStep, 9> STEPS = {{
    {"facebook", nullptr, publish_facebook},
    {"instagram", nullptr, publish_instagram},
    {"youtube", youtube_runs, publish_youtube},
    {"linkedin", nullptr, publish_linkedin},
    {"x", nullptr, publish_x},
    {"pinterest", nullptr, publish_pinterest},
    {"reddit", nullptr, publish_reddit},
    {"telegram", nullptr, publish_telegram},
    {"mastodon", nullptr, publish_mastodon},
}};

void say(const LogCallback& log, const std::string& line) {
    if (log) log(line);
}

// The file handed to the staging host. An image that Instagram still wants goes up as its
// upright JPEG copy, made in the temporary run folder, and every network of the attempt gets
// that copy's address; otherwise the media file itself is staged.
std::string file_to_stage(const MediaJob& job, const PlatformTicks& wanted, const std::string& temp_folder,
                          const LogCallback& log) {
    if (job.is_image() && wanted.ticked("instagram")) return prepare_instagram_jpeg(job.media_path, temp_folder, log);
    return job.media_path;
}

StagedMedia stage(const MediaJob& job, const RunSettings& settings, const PlatformTicks& wanted,
                  const std::string& temp_folder, const LogCallback& log, const StopPredicate& stop) {
    const CloudCredentials& cloud = settings.cloud;
    StagedMedia staged;
    staged.resource_type = job.is_video() ? "video" : "image";
    const CloudinaryUpload upload =
        cloudinary_upload_media(file_to_stage(job, wanted, temp_folder, log), staged.resource_type, cloud.cloud_name,
                                cloud.api_key, cloud.api_secret, log, stop);
    staged.url = upload.url;
    staged.public_id = upload.public_id;
    say(log, "  Temporary public media uploaded.");
    if (job.is_video()) staged.poster_url = cloudinary_poster_url(staged.url);
    return staged;
}

void remove_staged_copy(const StagedMedia& staged, const RunSettings& settings, const LogCallback& log) {
    if (staged.public_id.empty()) return;
    const CloudCredentials& cloud = settings.cloud;
    try {
        cloudinary_destroy_media(staged.public_id, staged.resource_type, cloud.cloud_name, cloud.api_key,
                                 cloud.api_secret);
    } catch (...) {
        say(log, "  (Could not remove the temporary Cloudinary copy — delete it from your Cloudinary media "
                 "library if it stays.)");
    }
}

const PublishStep* step_for(std::span<const PublishStep> steps, std::string_view key) {
    const auto it = std::find_if(steps.begin(), steps.end(), [key](const PublishStep& step) { return step.key == key; });
    return it == steps.end() ? nullptr : &*it;
}

void publish_in_order(std::span<const PublishStep> steps, const PublishContext& context, const PlatformTicks& wanted,
                      DoneSet& done) {
    for (const std::string_view key : PLATFORM_KEYS) {
        if (!wanted.ticked(key)) continue;
        const PublishStep* step = step_for(steps, key);
        // A ticked network that this build cannot serve must not pass for one that took the file.
        if (!step) throw AppError("Publishing to " + std::string(key) + " is not available in this version.");
        if (step->runs && !step->runs(context)) continue;
        const std::string success_line = step->publish(context);
        done.emplace(key);  // at once: a later failure must not send this network the file again
        say(context.log, success_line);
    }
}

}  // namespace

std::span<const PublishStep> publishing_steps() { return STEPS; }

PlatformTicks wanted_platforms(const RunSettings& settings, const DoneSet& done) {
    PlatformTicks wanted;
    for (const std::string_view key : PLATFORM_KEYS) {
        wanted.tick(key, settings.ticked(key) && !done.contains(std::string(key)));
    }
    return wanted;
}

void _publish_one(const MediaJob& job, const RunSettings& settings, const std::string& temp_folder,
                  DoneSet& done, const LogCallback& log, const StopPredicate& stop) {
    publish_with_steps(STEPS, job, settings, temp_folder, done, log, stop);
}

void publish_with_steps(std::span<const PublishStep> steps, const MediaJob& job, const RunSettings& settings,
                        const std::string& temp_folder, DoneSet& done, const LogCallback& log,
                        const StopPredicate& stop) {
    const PlatformTicks wanted = wanted_platforms(settings, done);
    StagedMedia staged;
    if (!staging_reasons(wanted, settings.mode, job.is_video()).empty()) {
        staged = stage(job, settings, wanted, temp_folder, log, stop);  // a failure here leaves no copy behind
    }

    std::exception_ptr failure;
    try {
        publish_in_order(steps, PublishContext{job, settings, temp_folder, staged, log, stop}, wanted, done);
    } catch (...) {
        failure = std::current_exception();
    }
    remove_staged_copy(staged, settings, log);
    if (failure) std::rethrow_exception(failure);
}

PublishOne make_live_publisher(RunSettings settings, LogCallback log, StopPredicate stop) {
    return [settings = std::move(settings), log = std::move(log), stop = std::move(stop)](
               const MediaJob& job, const std::string& temp_folder, DoneSet& done) {
        _publish_one(job, settings, temp_folder, done, log, stop);
    };
}

RunPlan run_plan(const RunSettings& settings) {
    return RunPlan{.platforms = settings.platforms.ticked_keys(), .delay = settings.delay, .dry_run = settings.dry_run};
}

}  // namespace quintaro

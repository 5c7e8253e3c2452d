#include "publishing/networks.h"

#include <array>
#include <optional>
#include <string>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/media.h"
#include "engine/text.h"
#include "platforms/instagram/client.h"
#include "platforms/linkedin/client.h"
#include "platforms/mastodon/client.h"
#include "platforms/meta/client.h"
#include "platforms/pinterest/client.h"
#include "platforms/reddit/client.h"
#include "platforms/telegram/client.h"
#include "platforms/x/client.h"
#include "platforms/youtube/client.h"

namespace quintaro {
namespace {

// The success line names the post's address last, when there is one, so that the log alone
// lets the user open every post.
Published published(std::string line, PostRef post) {
    if (!post.address.empty()) line += " \u2014 " + post.address;
    return {std::move(line), std::move(post)};
}

// Facebook and Instagram go to the chosen Page, which validation requires.
Published publish_facebook(const PublishContext& c) {
    const MetaAccount& meta = c.settings.meta;
    PostRef post;
    if (c.settings.mode == ContentMode::Reel) {
        post.id = post_facebook_reel(meta, c.staged.url, file_title_of(c.job.media_path), c.job.caption, c.call);
        post.address = facebook_video_address(post.id);
    } else if (c.job.is_video()) {
        post = post_facebook_video(meta, c.job.media_path, c.job.caption, c.call);
    } else {
        post = post_facebook_photo(meta, c.job.media_path, c.job.caption, c.call);
    }
    std::string line = "  Facebook published: " + post.id;
    return published(std::move(line), std::move(post));
}

Published publish_instagram(const PublishContext& c) {
    PostRef post = post_instagram_media(c.settings.meta, c.staged.url, c.job.caption, c.job.is_video(), c.call);
    std::string line = "  Instagram published: " + post.id;
    return published(std::move(line), std::move(post));
}

bool youtube_runs(const PublishContext& c) { return !c.job.is_image(); }

Published publish_youtube(const PublishContext& c) {
    YouTubePublished done =
        publish_youtube_video(c.settings.youtube, c.job.media_path, c.job.caption, c.settings.mode, c.call);
    return published(std::move(done.line), std::move(done.video));
}

// The file itself goes up, never a staged copy; the media title comes from the caption.
Published publish_linkedin(const PublishContext& c) {
    const LinkedInAccount& account = c.settings.linkedin;
    LinkedInPost post{.text = c.job.caption};
    if (c.job.is_video()) {
        post.video_urn = linkedin_upload_video(account, c.job.media_path, c.call);
    } else {
        post.image_urn = linkedin_upload_image(account, c.job.media_path, c.call);
    }
    const std::string post_id = linkedin_create_post(account, post, c.call);
    return published("  LinkedIn published: " + post_id, {post_id, linkedin_post_address(post_id)});
}

Published publish_x(const PublishContext& c) {
    const std::string media_id = x_upload_media(c.settings.x, c.job.media_path, c.job.is_video(), c.call);
    // post_x_tweet cuts the text to X's weighted 280 characters and logs when it does.
    const std::string text = caption_or_title(c.job.caption, c.job.media_path);
    const std::string tweet_id = post_x_tweet(c.settings.x, text, {media_id}, c.call);
    return published("  X published: " + tweet_id, {tweet_id, x_post_address(c.settings.x, tweet_id)});
}

// An image Pin points at the staged copy; a video is uploaded to Pinterest itself with the
// staged video's still frame as its cover.
Published publish_pinterest(const PublishContext& c) {
    PinterestPin pin{.title = utf8_prefix(file_title_of(c.job.media_path), PINTEREST_TITLE_LIMIT),
                     .description = c.job.caption,
                     .media_url = c.staged.url,
                     .is_video = c.job.is_video(),
                     .video_path = c.job.media_path};
    if (c.job.is_video() && !c.staged.poster_url.empty()) pin.cover_url = c.staged.poster_url;
    const std::string pin_id = post_pinterest_pin(c.settings.pinterest, pin, c.call);
    return published("  Pinterest Pin created: " + pin_id, {pin_id, pinterest_pin_address(pin_id)});
}

// A Reddit video needs a cover image: the staged video's still frame, fetched into the run's
// temporary folder first.
Published publish_reddit(const PublishContext& c) {
    std::optional<std::string> poster;
    if (c.job.is_video() && !c.staged.poster_url.empty()) {
        poster = download_to(c.staged.poster_url, reddit_poster_path(c.temp_folder, c.job.media_path));
    }
    const std::string title = utf8_prefix(caption_or_title(c.job.caption, c.job.media_path), REDDIT_TITLE_LIMIT);
    PostRef post = post_reddit_media(c.settings.reddit,
                                     {.title = title, .media_path = c.job.media_path, .poster_path = poster}, c.call);
    std::string line = "  Reddit submitted";
    if (!post.id.empty()) line += ": " + post.id;
    if (post.address.empty()) line += " (address not known)";
    return published(std::move(line), std::move(post));
}

Published publish_telegram(const PublishContext& c) {
    PostRef post = post_telegram_media(c.settings.telegram, c.job.media_path, c.job.caption, c.job.is_video(), c.call);
    std::string line = "  Telegram sent (message " + post.id + ")";
    return published(std::move(line), std::move(post));
}

Published publish_mastodon(const PublishContext& c) {
    PostRef post = post_mastodon_status(c.settings.mastodon, c.job.caption, c.job.media_path, c.call);
    std::string line = "  Mastodon posted: " + post.id;
    return published(std::move(line), std::move(post));
}

bool always(ContentMode, bool) { return true; }
bool for_reels(ContentMode mode, bool) { return mode == ContentMode::Reel; }
bool for_videos(ContentMode, bool is_video) { return is_video; }

constexpr std::array<NetworkEntry, NETWORK_COUNT> TABLE = {{
    {Network::Facebook, for_reels, "Facebook Reels", nullptr, {}, {Network::Facebook, nullptr, publish_facebook}},
    {Network::Instagram, always, "Instagram posts", nullptr, {}, {Network::Instagram, nullptr, publish_instagram}},
    {Network::YouTube,
     nullptr,
     {},
     [](const ValidationInput& in) { return in.youtube.connected(); },
     "Connect YouTube first (OAuth client JSON + Connect YouTube).",
     {Network::YouTube, youtube_runs, publish_youtube}},
    {Network::LinkedIn,
     nullptr,
     {},
     [](const ValidationInput& in) { return in.linkedin.connected(); },
     "Connect LinkedIn first (token + Find My Pages).",
     {Network::LinkedIn, nullptr, publish_linkedin}},
    {Network::X,
     nullptr,
     {},
     [](const ValidationInput& in) { return in.x.connected(); },
     "Connect X first (all four credentials + Connect X Account).",
     {Network::X, nullptr, publish_x}},
    {Network::Pinterest,
     always,
     "Pinterest Pins",
     [](const ValidationInput& in) { return in.pinterest.connected(); },
     "Connect Pinterest first (token + Find My Boards).",
     {Network::Pinterest, nullptr, publish_pinterest}},
    {Network::Reddit,
     for_videos,
     "Reddit video posts (they need a cover image)",
     [](const ValidationInput& in) { return in.reddit.connected(); },
     "Connect Reddit first (credentials + Find My Subreddits).",
     {Network::Reddit, nullptr, publish_reddit}},
    {Network::Telegram,
     nullptr,
     {},
     [](const ValidationInput& in) { return in.telegram.connected(); },
     "Test the Telegram connection first.",
     {Network::Telegram, nullptr, publish_telegram}},
    {Network::Mastodon,
     nullptr,
     {},
     [](const ValidationInput& in) { return in.mastodon.connected(); },
     "Connect Mastodon first.",
     {Network::Mastodon, nullptr, publish_mastodon}},
}};

// The table is indexed by network.
constexpr bool table_in_network_order() {
    for (const Network network : ALL_NETWORKS) {
        if (TABLE[network_index(network)].network != network || TABLE[network_index(network)].step.network != network) {
            return false;
        }
    }
    return true;
}
static_assert(table_in_network_order());

constexpr std::array<PublishStep, NETWORK_COUNT> steps_of_table() {
    std::array<PublishStep, NETWORK_COUNT> steps{};
    for (std::size_t i = 0; i < TABLE.size(); ++i) steps[i] = TABLE[i].step;
    return steps;
}
constexpr std::array<PublishStep, NETWORK_COUNT> STEPS = steps_of_table();

}  // namespace

std::span<const NetworkEntry> network_table() { return TABLE; }

const NetworkEntry& network_entry(Network network) { return TABLE[network_index(network)]; }

std::span<const PublishStep> publishing_steps() { return STEPS; }

}  // namespace quintaro

#include "publishing/limits.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "engine/media.h"
#include "engine/media_probe.h"
#include "engine/text.h"
#include "engine/unicode.h"
#include "platforms/linkedin/client.h"
#include "platforms/meta/client.h"
#include "platforms/pinterest/client.h"
#include "platforms/reddit/client.h"
#include "platforms/telegram/client.h"
#include "platforms/x/client.h"
#include "platforms/youtube/client.h"

namespace quintaro {
namespace {

constexpr std::uint64_t KB = 1000;
constexpr std::uint64_t MB = 1000 * KB;
constexpr std::uint64_t GB = 1000 * MB;
constexpr double MINUTE = 60;
constexpr double HOUR = 60 * MINUTE;

constexpr std::string_view JPEG_PNG_GIF[] = {"jpeg", "png", "gif"};
constexpr std::string_view JPEG_PNG_GIF_WEBP[] = {"jpeg", "png", "gif", "webp"};
constexpr std::string_view MP4_ONLY[] = {"mp4"};
constexpr std::string_view MP4_MOV[] = {"mp4", "mov"};

constexpr MediaRules NO_IMAGES_IN_REEL_MODE{};  // validation keeps images out of reel mode

// A limit is here only where the network's own pages give it: a file is refused on a figure, not
// on a guess. Where pages disagree, or give figures per kind of account, the larger figure is the
// limit and the smaller one a caution (NetworkLimits).

// Facebook Pages. Videos: MP4 (the one video type of the Resumable Upload API,
// https://developers.facebook.com/docs/graph-api/guides/upload), 1 KB to 2 GB
// (https://developers.facebook.com/docs/video-api/reference/error-codes, subcodes 1363022 and 1363023). Reels: 3 to
// 90 seconds, 9:16, at least 540x960, 24 to 60 frames a second
// (https://developers.facebook.com/docs/video-api/guides/reels-publishing). No photo limit is
// documented for the photos edge.
constexpr NetworkLimits FACEBOOK{
    .network = Network::Facebook,
    .image = {},
    .video = {.formats = MP4_ONLY, .min_bytes = FACEBOOK_VIDEO_MIN_BYTES, .max_bytes = FACEBOOK_VIDEO_MAX_BYTES},
    .reel_video = {.min_seconds = 3,
                   .max_seconds = 90,
                   .min_short_side = 540,
                   .min_long_side = 960,
                   .min_aspect = 9.0 / 16 * 0.98,
                   .max_aspect = 9.0 / 16 * 1.02,
                   .min_frame_rate = 24,
                   .max_frame_rate = 60},
};

// Instagram, through the Page
// (https://developers.facebook.com/docs/instagram-platform/instagram-graph-api/reference/ig-user/media). Images become
// a JPEG copy of at most 1440 px and 8 MiB made by the run itself, so only their shape can be refused: 4:5 to 1.91:1.
// Every video goes as a Reel: MOV or MP4, 3 s to 15 min, 300 MB, at most 1920 columns (pixels across), 0.01:1 to 10:1,
// 23 to 60 frames a second.
constexpr MediaRules INSTAGRAM_REEL{.formats = MP4_MOV,
                                    .max_bytes = 300 * MB,
                                    .min_seconds = 3,
                                    .max_seconds = 15 * MINUTE,
                                    .max_width = 1920,
                                    .min_aspect = 0.01,
                                    .max_aspect = 10.0,
                                    .min_frame_rate = 23,
                                    .max_frame_rate = 60};
constexpr NetworkLimits INSTAGRAM{
    .network = Network::Instagram,
    .image = {.min_aspect = 4.0 / 5, .max_aspect = 1.91},
    .video = INSTAGRAM_REEL,
    .reel_video = INSTAGRAM_REEL,
};

// YouTube. 256 GB (https://developers.google.com/youtube/v3/docs/videos/insert) and 12 hours
// (https://support.google.com/youtube/answer/71673); over 15 minutes only from a verified channel,
// which the account's channel says (youtube_length_note). A Short is at most 3 minutes, square or
// tall (https://support.google.com/youtube/answer/15424877).
constexpr NetworkLimits YOUTUBE{
    .network = Network::YouTube,
    .image = {.accepted = false, .not_accepted = "YouTube takes videos only: images are not sent there"},
    .video = {.max_bytes = 256 * GB, .max_seconds = 12 * HOUR},
    .reel_video = {.max_bytes = 256 * GB, .max_seconds = 3 * MINUTE, .max_aspect = 1.0},
};

// LinkedIn. Images: JPG, GIF, PNG up to 36,152,320 pixels
// (https://learn.microsoft.com/en-us/linkedin/marketing/community-management/shares/images-api).
// Videos: MP4, 75 KB to 500 MB, 3 seconds to 30 minutes
// (https://learn.microsoft.com/en-us/linkedin/marketing/community-management/shares/videos-api).
constexpr MediaRules LINKEDIN_VIDEO{
    .formats = MP4_ONLY, .min_bytes = 75 * KB, .max_bytes = 500 * MB, .min_seconds = 3, .max_seconds = 30 * MINUTE};
constexpr NetworkLimits LINKEDIN{
    .network = Network::LinkedIn,
    .image = {.formats = JPEG_PNG_GIF, .max_pixels = 36'152'320},
    .video = LINKEDIN_VIDEO,
    .reel_video = LINKEDIN_VIDEO,
};

// X (https://docs.x.com/x-api/media/quickstart/best-practices and
// https://docs.x.com/x-api/media/initialize-media-upload). Limits follow the posting account.
// Images: JPG, PNG, GIF, WEBP up to 5 MB for every account. A video on a post: 0.5 s to 125
// minutes and 16 GB from an X Premium (verified) account, 20 minutes and 512 MB from the others
// (the upload page allows them 8 GB; the smaller figure is the caution); at least 32x32, 1:3 to
// 3:1, at most 60 fps. 1280x1024 is the largest picture documented, but "subscribed users can
// upload a 1080p video" and every upload is processed anew: a larger one is a caution.
constexpr MediaRules X_VIDEO{.formats = MP4_MOV,
                             .max_bytes = 16 * GB,
                             .min_seconds = 0.5,
                             .max_seconds = 125 * MINUTE,
                             .min_short_side = 32,
                             .min_long_side = 32,
                             .min_aspect = 1.0 / 3,
                             .max_aspect = 3.0,
                             .max_frame_rate = 60};
constexpr MediaRules X_VIDEO_WITHOUT_PREMIUM{
    .max_bytes = 512 * MB, .max_seconds = 20 * MINUTE, .max_short_side = 1024, .max_long_side = 1280};
constexpr NetworkLimits X_LIMITS{
    .network = Network::X,
    .image = {.formats = JPEG_PNG_GIF_WEBP, .max_bytes = 5 * MB},
    .video = X_VIDEO,
    .reel_video = X_VIDEO,
    .video_caution = X_VIDEO_WITHOUT_PREMIUM,
    .reel_caution = X_VIDEO_WITHOUT_PREMIUM,
    .caution_for = "from an account without Premium",
};

// Pinterest (https://business.pinterest.com/en/Pinterest-product-specs and
// https://help.pinterest.com/en/business/article/video-pins). Images up to 20 MB; videos MP4 or
// MOV up to 2 GB, 4 seconds to 15 minutes, between 1:2 and 1.91:1.
constexpr MediaRules PINTEREST_VIDEO{.formats = MP4_MOV,
                                     .max_bytes = 2 * GB,
                                     .min_seconds = 4,
                                     .max_seconds = 15 * MINUTE,
                                     .min_aspect = 0.5,
                                     .max_aspect = 1.91};
constexpr NetworkLimits PINTEREST{
    .network = Network::Pinterest,
    .image = {.max_bytes = 20 * MB},
    .video = PINTEREST_VIDEO,
    .reel_video = PINTEREST_VIDEO,
};

// Reddit publishes no media limits for its API; its only figure, the 300-character title, the run
// keeps by cutting.
constexpr NetworkLimits REDDIT{.network = Network::Reddit, .image = {}, .video = {}, .reel_video = {}};

// Telegram bots (https://core.telegram.org/bots/api#sendphoto and #sending-files): photos up to
// 10 MB with width and height at most 10,000 together and a ratio of at most 20; videos up to 50 MB.
constexpr MediaRules TELEGRAM_VIDEO{.max_bytes = 50 * MB};
constexpr NetworkLimits TELEGRAM{
    .network = Network::Telegram,
    .image = {.max_bytes = 10 * MB, .max_side_sum = 10'000, .min_aspect = 1.0 / 20, .max_aspect = 20.0},
    .video = TELEGRAM_VIDEO,
    .reel_video = TELEGRAM_VIDEO,
};

// Mastodon: the instance's own figures (GET /api/v2/instance), else the documented ones
// (https://docs.joinmastodon.org/entities/Instance/#configuration).
NetworkLimits mastodon_table(const MastodonLimits& instance) {
    const MediaRules video{.max_bytes = instance.video_size_limit,
                           .max_pixels = instance.video_matrix_limit,
                           .max_frame_rate = instance.video_frame_rate_limit};
    return {.network = Network::Mastodon,
            .image = {.max_bytes = instance.image_size_limit, .max_pixels = instance.image_matrix_limit},
            .video = video,
            .reel_video = video};
}

const NetworkLimits& mastodon_defaults() {
    static const NetworkLimits table = mastodon_table(MastodonLimits{});
    return table;
}

std::string whole(std::uint64_t value) {
    char buffer[24];
    return {buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr};
}

std::string ratio_text(double aspect) {
    // Aspect ratios as the networks write them: "4:5", "1.91:1".
    if (aspect >= 1) return format_general(std::round(aspect * 100) / 100) + ":1";
    return "1:" + format_general(std::round(100 / aspect) / 100);
}

std::string pixels_text(const MediaFacts& facts) { return whole(facts.width) + "\u00d7" + whole(facts.height); }

std::string frame_rate_text(const MediaFacts& facts) {
    return format_general(std::round(facts.frame_rate * 100) / 100);
}

std::string media_word(const MediaFacts& facts) { return facts.is_video ? "video" : "image"; }

// A header format as people write it: "JPEG", "PNG", "WebP", "MP4", "MOV".
std::string format_name(std::string_view format) {
    if (format == "webp") return "WebP";
    std::string name(format);
    for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return name;
}

// The networks' caption rules. Where the run cuts a text itself, a long one is a warning.
struct CaptionNote {
    Verdict verdict = Verdict::Ok;
    std::string reason;
};

CaptionNote warn(std::string reason) { return {Verdict::Warning, std::move(reason)}; }
CaptionNote refuse(std::string reason) { return {Verdict::Refused, std::move(reason)}; }

// The instance's figures as the account's check read them, else the documented ones.
const MastodonLimits& instance_limits(const MastodonAccount& account) {
    static const MastodonLimits documented{};
    return account.profile ? account.profile->limits : documented;
}

// A video past the smaller figures some accounts of the network are held to (NetworkLimits).
CaptionNote caution_note(const NetworkLimits& table, ContentMode mode, const MediaFacts& facts,
                         const std::string& label) {
    if (!facts.is_video || table.caution_for.empty()) return {};
    const MediaRules& caution = mode == ContentMode::Reel ? table.reel_caution : table.video_caution;
    std::string past = media_refusal(caution, facts, label);
    if (past.empty()) return {};
    return warn(past + " " + std::string(table.caution_for));
}

// YouTube takes a video over 15 minutes only from a verified channel: the channel's
// status.longUploadsStatus says whether it may ("allowed"), must first verify at
// https://www.youtube.com/verify ("eligible"), or may not ("disallowed")
// (https://developers.google.com/youtube/v3/docs/channels#status.longUploadsStatus).
CaptionNote youtube_length_note(const MediaFacts& facts, const YouTubeAccount& account) {
    if (!facts.is_video || facts.seconds <= YOUTUBE_UNVERIFIED_MAX_SECONDS) return {};
    const std::string& status = account.long_uploads_status;
    if (status == "allowed") return {};
    const std::string length = "the video is " + clock_length(facts.seconds) + " long; ";
    if (status == "disallowed") return refuse(length + "this YouTube channel may not upload videos over 15:00");
    if (status == "eligible") {
        return warn(length +
                    "YouTube takes videos over 15:00 once the channel is verified at https://www.youtube.com/verify");
    }
    return warn(length + "YouTube takes videos over 15:00 only from a verified channel");
}

CaptionNote caption_note(Network network, const MediaFacts& facts, const std::string& caption,
                         const RunSettings& settings) {
    switch (network) {
        case Network::Instagram: {
            // https://developers.facebook.com/docs/instagram-platform/instagram-graph-api/reference/ig-user/media
            // (caption: at most 2,200 characters and 30 hashtags).
            if (const std::size_t length = utf8_length(caption); length > 2200) {
                return refuse("the caption is " + whole(length) + " characters; Instagram takes at most 2,200");
            }
            if (const std::size_t tags = hashtag_count(caption); tags > 30) {
                return refuse("the caption has " + whole(tags) + " hashtags; Instagram takes at most 30");
            }
            return {};
        }
        case Network::YouTube:
            // Measured as sent: after youtube_safe_text, whose look-alikes are 3 bytes each.
            if (utf16_length(youtube_safe_text(file_title_of(facts.path))) > YOUTUBE_TITLE_LIMIT) {
                return warn("the title (the file name) will be cut to 100 characters");
            }
            if (youtube_safe_text(caption).size() > YOUTUBE_DESCRIPTION_LIMIT)
                return warn("the description will be cut to 5,000 bytes");
            return {};
        case Network::LinkedIn:
            if (utf16_length(caption) > LINKEDIN_COMMENTARY_LIMIT)
                return warn("the text will be cut to 3,000 characters");
            return {};
        case Network::X:
            if (x_weighted_length(caption_or_title(caption, facts.path)) > X_POST_MAX_WEIGHT) {
                return warn("the text will be cut to 280 weighted characters");
            }
            return {};
        case Network::Pinterest:
            if (utf8_length(file_title_of(facts.path)) > PINTEREST_TITLE_LIMIT)
                return warn("the title (the file name) will be cut to 100 characters");
            if (utf8_length(caption) > PINTEREST_DESCRIPTION_LIMIT)
                return warn("the description will be cut to 800 characters");
            return {};
        case Network::Reddit:
            if (utf8_length(caption_or_title(caption, facts.path)) > REDDIT_TITLE_LIMIT) {
                return warn("the title will be cut to 300 characters");
            }
            return {};
        case Network::Telegram:
            if (utf16_length(caption) > TELEGRAM_CAPTION_LIMIT)
                return warn("the caption will be cut to 1,024 characters");
            return {};
        case Network::Mastodon: {
            const MastodonLimits& instance = instance_limits(settings.mastodon);
            const std::size_t most = instance.max_characters;
            if (const std::size_t length = mastodon_status_length(caption, instance.characters_reserved_per_url);
                length > most) {
                return refuse("the caption counts " + whole(length) + " characters; the instance takes at most " +
                              whole(most));
            }
            return {};
        }
        case Network::Facebook: return {};
    }
    return {};
}

bool is_word_character(unsigned char c) { return is_ascii_alnum(static_cast<char>(c)) || c == '_' || c >= 0x80; }

// The length of the URL starting at `at`, or 0 when none starts there.
std::size_t url_length_at(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    std::size_t scheme = 0;
    if (starts_with_nocase(rest, "https://")) scheme = 8;
    else if (starts_with_nocase(rest, "http://")) scheme = 7;
    if (scheme == 0) return 0;
    std::size_t end = scheme;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\n' && rest[end] != '\t') ++end;
    return end > scheme ? end : 0;
}

}  // namespace

const NetworkLimits& network_limits(Network network) {
    switch (network) {
        case Network::Facebook: return FACEBOOK;
        case Network::Instagram: return INSTAGRAM;
        case Network::YouTube: return YOUTUBE;
        case Network::LinkedIn: return LINKEDIN;
        case Network::X: return X_LIMITS;
        case Network::Pinterest: return PINTEREST;
        case Network::Reddit: return REDDIT;
        case Network::Telegram: return TELEGRAM;
        case Network::Mastodon: return mastodon_defaults();
    }
    return FACEBOOK;
}

NetworkLimits mastodon_limits(const MastodonAccount& account) { return mastodon_table(instance_limits(account)); }

const MediaRules& rules_for(const NetworkLimits& limits, ContentMode mode, bool is_video) {
    if (!is_video) return mode == ContentMode::Reel ? NO_IMAGES_IN_REEL_MODE : limits.image;
    return mode == ContentMode::Reel ? limits.reel_video : limits.video;
}

std::string clock_length(double seconds) {
    const auto total = static_cast<std::uint64_t>(std::max(0.0, std::floor(seconds)));
    const std::uint64_t hours = total / 3600;
    const std::uint64_t minutes = (total / 60) % 60;
    const std::uint64_t rest = total % 60;
    const auto two = [](std::uint64_t value) { return (value < 10 ? "0" : "") + whole(value); };
    if (hours > 0) return whole(hours) + ":" + two(minutes) + ":" + two(rest);
    return whole(minutes) + ":" + two(rest);
}

std::string byte_size(std::uint64_t bytes) {
    if (bytes >= GB) return format_general(std::floor(static_cast<double>(bytes) / GB * 10) / 10) + " GB";
    if (bytes >= MB) return format_general(std::floor(static_cast<double>(bytes) / MB * 10) / 10) + " MB";
    if (bytes >= KB) return format_general(std::floor(static_cast<double>(bytes) / KB * 10) / 10) + " KB";
    return whole(bytes) + " bytes";
}

std::string media_refusal(const MediaRules& rules, const MediaFacts& facts, std::string_view label) {
    const std::string name(label);
    const std::string kind = media_word(facts);
    if (!rules.accepted) return std::string(rules.not_accepted);
    if (!facts.readable()) return facts.unreadable;
    if (!rules.formats.empty() &&
        std::find(rules.formats.begin(), rules.formats.end(), facts.format) == rules.formats.end()) {
        std::vector<std::string> names;
        for (const std::string_view format : rules.formats) names.push_back(format_name(format));
        return "the " + kind + " is " +
               (facts.format.empty() ? std::string("of an unknown kind") : format_name(facts.format)) + "; " + name +
               " takes " + join(names, ", ");
    }
    if (rules.max_bytes > 0 && facts.bytes > rules.max_bytes) {
        return "the " + kind + " is " + byte_size(facts.bytes) + "; " + name + " takes at most " +
               byte_size(rules.max_bytes);
    }
    if (rules.min_bytes > 0 && facts.bytes < rules.min_bytes) {
        return "the " + kind + " is " + byte_size(facts.bytes) + "; " + name + " takes at least " +
               byte_size(rules.min_bytes);
    }
    if (facts.is_video && rules.max_seconds > 0 && facts.seconds > rules.max_seconds) {
        return "the video is " + clock_length(facts.seconds) + " long; " + name + " takes at most " +
               clock_length(rules.max_seconds);
    }
    if (facts.is_video && rules.min_seconds > 0 && facts.seconds < rules.min_seconds) {
        return "the video is " + format_general(std::floor(facts.seconds * 10) / 10) + " s long; " + name +
               " takes at least " + format_general(rules.min_seconds) + " s";
    }
    const int short_side = std::min(facts.width, facts.height);
    const int long_side = std::max(facts.width, facts.height);
    const bool too_small = short_side < rules.min_short_side || long_side < rules.min_long_side;
    const bool too_large = (rules.max_short_side > 0 && short_side > rules.max_short_side) ||
                           (rules.max_long_side > 0 && long_side > rules.max_long_side);
    if (too_small || too_large) {
        const int first = too_small ? rules.min_long_side : rules.max_long_side;
        const int second = too_small ? rules.min_short_side : rules.max_short_side;
        return "the " + kind + " is " + pixels_text(facts) + " px; " + name + " takes " +
               (too_small ? "at least " : "at most ") + whole(static_cast<std::uint64_t>(first)) + "\u00d7" +
               whole(static_cast<std::uint64_t>(second)) + " px (either way up)";
    }
    if (rules.max_width > 0 && facts.width > rules.max_width) {
        return "the " + kind + " is " + pixels_text(facts) + " px; " + name + " takes at most " +
               whole(static_cast<std::uint64_t>(rules.max_width)) + " px across";
    }
    const auto pixels = static_cast<std::uint64_t>(facts.width) * static_cast<std::uint64_t>(facts.height);
    if (rules.max_pixels > 0 && pixels > rules.max_pixels) {
        return "the " + kind + " is " + pixels_text(facts) + " px (" + whole(pixels) + " pixels); " + name +
               " takes at most " + whole(rules.max_pixels) + " pixels";
    }
    if (rules.max_side_sum > 0 && facts.width + facts.height > rules.max_side_sum) {
        return "the " + kind + " is " + pixels_text(facts) + " px; " + name + " takes width and height of at most " +
               whole(static_cast<std::uint64_t>(rules.max_side_sum)) + " together";
    }
    const double aspect = facts.aspect();
    if ((rules.min_aspect > 0 && aspect < rules.min_aspect) || (rules.max_aspect > 0 && aspect > rules.max_aspect)) {
        return "the " + kind + " is " + pixels_text(facts) + " px, shape " + ratio_text(aspect) + "; " + name +
               " takes " + ratio_text(rules.min_aspect > 0 ? rules.min_aspect : aspect) + " to " +
               ratio_text(rules.max_aspect > 0 ? rules.max_aspect : aspect);
    }
    if (facts.is_video && rules.max_frame_rate > 0 && facts.frame_rate > rules.max_frame_rate + 0.01) {
        return "the video has " + frame_rate_text(facts) + " frames a second; " + name + " takes at most " +
               format_general(rules.max_frame_rate);
    }
    // NTSC's 23.976 is film's 24 as cameras record it.
    if (facts.is_video && rules.min_frame_rate > 0 && facts.frame_rate > 0 &&
        facts.frame_rate < rules.min_frame_rate - 0.03) {
        return "the video has " + frame_rate_text(facts) + " frames a second; " + name + " takes at least " +
               format_general(rules.min_frame_rate);
    }
    return {};
}

std::string caption_refusal(const std::string& media_path, const std::string& caption) {
    const std::size_t bad = invalid_utf8_at(caption);
    if (bad == std::string_view::npos) return {};
    // Only a file holds bytes that are not UTF-8: the window's text is always UTF-8.
    if (std::string problem = caption_file_problem(media_path); !problem.empty()) return problem;
    return "the caption is not valid UTF-8 text (byte " + whole(bad) + ")";
}

PairCheck check_pair(Network network, const MediaFacts& facts, const std::string& caption,
                     const RunSettings& settings) {
    if (std::string refusal = caption_refusal(facts.path, caption); !refusal.empty()) {
        return {network, Verdict::Refused, std::move(refusal)};
    }
    const std::string label(network_label(network));
    const NetworkLimits table =
        network == Network::Mastodon ? mastodon_limits(settings.mastodon) : network_limits(network);
    const MediaRules& rules = rules_for(table, settings.mode, facts.is_video);
    if (!rules.accepted && network == Network::YouTube) {
        // The run leaves images out of YouTube by itself.
        return {network, Verdict::Warning, std::string(rules.not_accepted)};
    }
    if (std::string refusal = media_refusal(rules, facts, label); !refusal.empty()) {
        return {network, Verdict::Refused, std::move(refusal)};
    }
    if (const auto& types = instance_limits(settings.mastodon).supported_mime_types;
        network == Network::Mastodon && !types.empty()) {
        if (const std::string type = media_type_of(facts); std::find(types.begin(), types.end(), type) == types.end()) {
            return {network, Verdict::Refused, "the instance does not take " + type + " files"};
        }
    }
    const CaptionNote notes[] = {
        caution_note(table, settings.mode, facts, label),
        network == Network::YouTube ? youtube_length_note(facts, settings.youtube) : CaptionNote{},
        caption_note(network, facts, caption, settings),
    };
    std::vector<std::string> warnings;
    for (const CaptionNote& note : notes) {
        if (note.verdict == Verdict::Refused) return {network, Verdict::Refused, note.reason};
        if (note.verdict == Verdict::Warning) warnings.push_back(note.reason);
    }
    if (warnings.empty()) return {network, Verdict::Ok, {}};
    return {network, Verdict::Warning, join(warnings, "; also ")};
}

std::size_t mastodon_status_length(std::string_view text, std::size_t url_weight) {
    // https://docs.joinmastodon.org/user/posting/#text: every link counts as a fixed number of
    // characters (the instance's characters_reserved_per_url), and a mention only its user name.
    std::size_t length = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const bool word_start = at == 0 || !is_word_character(static_cast<unsigned char>(text[at - 1]));
        if (word_start) {
            if (const std::size_t url = url_length_at(text, at); url > 0) {
                length += url_weight;
                at += url;
                continue;
            }
        }
        if (word_start && text[at] == '@') {
            std::size_t end = at + 1;
            while (end < text.size() && (is_ascii_alnum(text[end]) || text[end] == '_')) ++end;
            if (end > at + 1) {
                length += end - at;  // "@name"
                if (end < text.size() && text[end] == '@') {
                    std::size_t host = end + 1;
                    while (host < text.size() && (is_ascii_alnum(text[host]) || text[host] == '-' || text[host] == '.'))
                        ++host;
                    while (host > end + 1 && text[host - 1] == '.')
                        --host;  // a full stop ends the sentence, not the host
                    if (host > end + 1) end = host;
                }
                at = end;
                continue;
            }
        }
        // One code point: skip its continuation bytes.
        ++length;
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return length;
}

std::size_t hashtag_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != '#') continue;
        const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n' || text[at - 1] == '\t';
        if (starts && is_word_character(static_cast<unsigned char>(text[at + 1]))) ++count;
    }
    return count;
}

}  // namespace quintaro

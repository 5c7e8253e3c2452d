#include "publishing/validation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "engine/errors.h"
#include "engine/text.h"
#include "publishing/networks.h"

namespace quintaro {
namespace {

constexpr std::size_t NOTE_NAME_LIMIT = 5;
const char* const DELAY_MESSAGE = "Delay must be a number of seconds.";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits in which single underscores may separate digits ("1_000"), appending
// the digits to `digits`; stops before anything else (the run may be empty).
void read_digits(std::string_view text, std::size_t& pos, std::string& digits) {
    const std::size_t start = pos;
    while (pos < text.size()) {
        if (is_digit(text[pos])) {
            digits += text[pos++];
        } else if (text[pos] == '_' && pos > start && pos + 1 < text.size() && is_digit(text[pos - 1]) &&
                   is_digit(text[pos + 1])) {
            ++pos;
        } else {
            break;
        }
    }
}

struct DecimalText {
    bool negative = false;
    std::string integer_digits;
    std::string fraction_digits;
    bool exponent_negative = false;
    std::string exponent_digits;
};

// The decimal forms a general number parser takes: [+-] digits [. [digits]] | [+-] . digits,
// then an optional exponent [eE] [+-] digits.
std::optional<DecimalText> scan_decimal(std::string_view text) {
    DecimalText out;
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) out.negative = text[pos++] == '-';
    read_digits(text, pos, out.integer_digits);
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        read_digits(text, pos, out.fraction_digits);
    }
    if (out.integer_digits.empty() && out.fraction_digits.empty()) return std::nullopt;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) out.exponent_negative = text[pos++] == '-';
        read_digits(text, pos, out.exponent_digits);
        if (out.exponent_digits.empty()) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    return out;
}

// Whether a number too far from 1 to be a double is huge (true) or tiny (false).
bool is_beyond_largest(const DecimalText& number) {
    const std::string digits = number.integer_digits + number.fraction_digits;
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return false;
    std::int64_t exponent = 0;
    for (const char c : number.exponent_digits) {
        exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    }
    if (number.exponent_negative) exponent = -exponent;
    const auto leading = static_cast<std::int64_t>(number.integer_digits.size()) - 1 - static_cast<std::int64_t>(first);
    return leading + exponent > 0;
}

std::vector<MediaJob> build_jobs(const ValidationInput& input) {
    std::vector<MediaJob> jobs;
    jobs.reserve(input.media_files.size());
    const bool per_file = input.caption_mode == CaptionMode::PerFile;
    const std::string common = trim(input.common_caption);
    for (const std::string& path : input.media_files) {
        std::string caption = common;
        if (per_file) {
            const auto stored = input.per_media_captions.find(path);
            caption = stored == input.per_media_captions.end() ? std::string() : stored->second;
        }
        jobs.push_back({path, std::move(caption)});
    }
    return jobs;
}

// In "perfile" mode: fails when no file has a caption, else returns the note naming the files
// that have none (nullopt when every file has one).
std::optional<std::string> check_per_file_captions(const std::vector<MediaJob>& jobs) {
    std::vector<std::string> missing;
    for (const MediaJob& job : jobs) {
        if (trim(job.caption).empty()) missing.push_back(file_name_of(job.media_path));
    }
    if (missing.size() == jobs.size()) {
        throw AppError(
            "You chose a different caption per file, but none of them have a caption yet.\n\n"
            "Click a file in the media queue and type its caption, or switch to \u201cOne caption for all\u201d.",
            FailureKind::RequestRefused);
    }
    if (missing.empty()) return std::nullopt;
    const auto shown = static_cast<std::ptrdiff_t>(std::min(missing.size(), NOTE_NAME_LIMIT));
    const std::vector<std::string> named(missing.begin(), missing.begin() + shown);
    std::string note = "Note: " + std::to_string(missing.size()) +
                       " file(s) have no caption and will go out with an empty one: " + join(named, ", ");
    if (missing.size() > NOTE_NAME_LIMIT) note += " \u2026";
    return note;
}

void check_content_kinds(const std::vector<MediaJob>& jobs, const ValidationInput& input) {
    const auto any = [&jobs](auto&& predicate) { return std::any_of(jobs.begin(), jobs.end(), predicate); };
    if (input.content_mode == ContentMode::Reel && any([](const MediaJob& job) { return !job.is_video(); })) {
        throw AppError("Reel / Short mode only supports MP4/MOV/M4V video files.", FailureKind::RequestRefused);
    }
    if (input.platforms.ticked(Network::YouTube) && any([](const MediaJob& job) { return job.is_image(); })) {
        throw AppError("YouTube cannot publish images. Remove image files or disable YouTube.",
                       FailureKind::RequestRefused);
    }
}

// Facebook and Instagram publish through the chosen Page.
void check_meta_page(const ValidationInput& input) {
    const bool facebook = input.platforms.ticked(Network::Facebook);
    const bool instagram = input.platforms.ticked(Network::Instagram);
    if (!facebook && !instagram) return;
    if (trim(input.meta.page_choice).empty())
        throw AppError("Connect a Facebook Page first (Meta tab).", FailureKind::RequestRefused);
    const ManagedMetaAccount* page = input.meta.chosen_page();
    if (!page)
        throw AppError("Selected Page not found \u2014 click 'Find My Pages' again.", FailureKind::RequestRefused);
    if (instagram && page->ig_id.empty()) {
        throw AppError("The selected Page has no linked Instagram account. Link one in Facebook Page settings first.",
                       FailureKind::RequestRefused);
    }
}

void check_connections(const ValidationInput& input) {
    for (const NetworkEntry& entry : network_table()) {
        if (entry.connected && input.platforms.ticked(entry.network) && !entry.connected(input)) {
            throw AppError(std::string(entry.not_connected), FailureKind::RequestRefused);
        }
    }
}

void check_staging_host(const std::vector<MediaJob>& jobs, const ValidationInput& input) {
    const bool any_video = std::any_of(jobs.begin(), jobs.end(), [](const MediaJob& job) { return job.is_video(); });
    const auto reasons = staging_reasons(input.platforms, input.content_mode, any_video);
    if (reasons.empty() || input.cloud.connected()) return;
    throw AppError(
        join(reasons, ", ") +
            " need a Cloudinary account.\n\n"
            "Fill in the cloud name, API key and API secret on the Cloudinary tab, or untick those platforms.",
        FailureKind::RequestRefused);
}

}  // namespace

RunSettings build_run_settings(const ValidationInput& input, double delay) {
    RunSettings settings;
    settings.platforms = input.platforms;
    settings.mode = input.content_mode;
    // A run carries the accounts of the networks it serves, and no other secret.
    const auto ticked = [&input](Network network) { return input.platforms.ticked(network); };
    if (ticked(Network::Facebook) || ticked(Network::Instagram)) settings.meta = input.meta.trimmed();
    if (ticked(Network::YouTube)) settings.youtube = input.youtube;
    if (ticked(Network::LinkedIn)) settings.linkedin = input.linkedin.trimmed();
    if (ticked(Network::X)) settings.x = input.x.trimmed();
    if (ticked(Network::Pinterest)) settings.pinterest = input.pinterest.trimmed();
    if (ticked(Network::Reddit)) settings.reddit = input.reddit.trimmed();
    if (ticked(Network::Telegram)) settings.telegram = input.telegram.trimmed();
    if (ticked(Network::Mastodon)) settings.mastodon = input.mastodon.trimmed();
    settings.cloud = input.cloud.trimmed();
    settings.delay = delay;
    settings.networks_at_once = std::clamp(input.networks_at_once, 1, MAX_NETWORKS_AT_ONCE);
    settings.dry_run = input.dry_run;
    return settings;
}

std::vector<std::string> staging_reasons(const PlatformTicks& wanted, ContentMode mode, bool any_video) {
    std::vector<std::string> reasons;
    for (const Network network : STAGING_NEED_ORDER) {
        const NetworkEntry& entry = network_entry(network);
        if (wanted.ticked(network) && entry.needs_staging && entry.needs_staging(mode, any_video)) {
            reasons.emplace_back(entry.staging_need);
        }
    }
    return reasons;
}

double parse_delay(std::string_view text) {
    const std::string trimmed_text = trim(text);
    if (trimmed_text.empty()) return 0.0;
    const auto number = scan_decimal(trimmed_text);
    if (!number) throw AppError(DELAY_MESSAGE, FailureKind::RequestRefused);

    // from_chars takes no '+' and no digit separators: hand it the plain form.
    std::string plain = (number->negative ? "-" : "") + number->integer_digits + "." + number->fraction_digits;
    if (!number->exponent_digits.empty()) {
        plain += std::string("e") + (number->exponent_negative ? "-" : "") + number->exponent_digits;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error == std::errc::result_out_of_range) {
        // A number too small for a double is 0; one too large is no number of seconds.
        if (is_beyond_largest(*number)) throw AppError(DELAY_MESSAGE, FailureKind::RequestRefused);
        return 0.0;
    }
    if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value)) {
        throw AppError(DELAY_MESSAGE, FailureKind::RequestRefused);
    }
    return value;
}

ValidationResult validate_and_build(const ValidationInput& input, const LogCallback& log) {
    if (!input.platforms.any()) throw AppError("Select at least one platform.", FailureKind::RequestRefused);
    if (input.media_files.empty())
        throw AppError("Choose a media folder and reload first.", FailureKind::RequestRefused);

    ValidationResult result;
    result.jobs = build_jobs(input);
    if (input.caption_mode == CaptionMode::PerFile) {
        result.caption_note = check_per_file_captions(result.jobs);
        if (result.caption_note && log) log(*result.caption_note);
    }
    check_content_kinds(result.jobs, input);
    check_run_accounts(result.jobs, input);
    const double delay = parse_delay(input.delay_text);
    result.settings = build_run_settings(input, delay);
    return result;
}

void check_run_accounts(const std::vector<MediaJob>& jobs, const ValidationInput& input) {
    check_meta_page(input);
    check_connections(input);
    check_staging_host(jobs, input);
}

std::string confirmation_text(const std::vector<MediaJob>& jobs, const RunSettings& settings) {
    return join(
        {
            "Publish to: " + join(settings.platforms.ticked_keys(), ", "),
            "Mode: " + std::string(mode_word(settings.mode)),
            "Files: " + std::to_string(jobs.size()),
            "Delay: " + format_general(settings.delay) + "s per job",
            "",
            settings.dry_run ? "DRY RUN \u2014 nothing will be published." : "Proceed with real posting?",
        },
        "\n");
}

}  // namespace quintaro

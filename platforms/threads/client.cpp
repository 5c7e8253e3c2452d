#include "platforms/threads/client.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/http_util.h"
#include "engine/links.h"
#include "engine/scrub.h"
#include "engine/text.h"
#include "engine/unicode.h"

namespace quintaro {

ThreadsAccount ThreadsAccount::trimmed() const { return {trim(token), token_expires_at, profile}; }

namespace {

std::string without_token(std::string_view text, const std::string& token) {
    return scrub_secrets(without_secrets(text, {token}));
}

// "<Threads address>/<path>"; `versioned` puts THREADS_API_VERSION between them.
std::string threads_url(const CallContext& call, const std::string& path, bool versioned = true) {
    return without_trailing_slash(call.endpoints.threads) + (versioned ? std::string("/") + THREADS_API_VERSION : "") +
           "/" + path;
}

// Sends `request` with call.send (call.send_making_public when `making_public`), the token hidden
// in every failure that comes back.
http::Response send_with_token(const http::Request& request, const std::string& token, const CallContext& call,
                               bool making_public = false) {
    try {
        return making_public ? call.send_making_public(request) : call.send(request);
    } catch (const HttpError& error) {
        throw HttpError(without_token(error.what(), token));
    } catch (const AppError& error) {
        throw AppError(without_token(error.what(), token), error.kind());
    }
}

// The JSON answer of a call that must succeed; a refusal or an unreadable answer is an AppError
// naming `action`, the token hidden.
nlohmann::json accepted(const http::Response& response, const std::string& action, const std::string& token) {
    try {
        return accepted_json(response, action, {token});
    } catch (const AppError& refusal) {
        throw AppError(scrub_secrets(refusal.what()), refusal.kind());
    }
}

nlohmann::json get_json(const std::string& url, http::Pairs query, const std::string& token, const std::string& action,
                        const CallContext& call) {
    query.emplace_back("access_token", token);
    const http::Request request{.method = http::Method::Get, .url = url, .query = std::move(query)};
    return accepted(send_with_token(request, token, call), action, token);
}

nlohmann::json post_form(const std::string& url, http::Pairs fields, const std::string& token,
                         const std::string& action, const CallContext& call, bool making_public = false) {
    fields.emplace_back("access_token", token);
    http::Request request{.method = http::Method::Post, .url = url};
    request.body = http::Form{std::move(fields)};
    return accepted(send_with_token(request, token, call, making_public), action, token);
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "2027-02-16": the UTC day of a Unix time.
std::string calendar_day(std::int64_t unix_seconds) {
    using namespace std::chrono;
    const year_month_day day{floor<days>(sys_seconds{seconds{unix_seconds}})};
    const auto two_digits = [](unsigned value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    return std::to_string(static_cast<int>(day.year())) + "-" + two_digits(static_cast<unsigned>(day.month())) + "-" +
           two_digits(static_cast<unsigned>(day.day()));
}

// A JSON integer member, or `fallback` where there is none.
std::int64_t json_integer(const nlohmann::json& object, std::string_view name, std::int64_t fallback) {
    const nlohmann::json& value = json_member(object, name);
    return value.is_number_integer() ? value.get<std::int64_t>() : fallback;
}

// "Overview" — https://developers.facebook.com/docs/threads/overview : GET
// /{threads-user-id}/threads_publishing_limit?fields=quota_usage,config answers
// {"data":[{"quota_usage":4,"config":{"quota_total":250,"quota_duration":86400}}]}.
ThreadsQuota read_quota(const std::string& user_id, const std::string& token, const CallContext& call) {
    const nlohmann::json answer =
        get_json(threads_url(call, user_id + "/threads_publishing_limit"), {{"fields", "quota_usage,config"}}, token,
                 "Threads publishing limit lookup", call);
    const nlohmann::json& data = json_member(answer, "data");
    const nlohmann::json entry = data.is_array() && !data.empty() ? data.front() : nlohmann::json();
    if (!json_member(entry, "quota_usage").is_number_integer()) {
        throw AppError("Threads did not tell how much of its publishing limit is used.", FailureKind::UnreadableReply);
    }
    const ThreadsQuota defaults;
    const nlohmann::json& config = json_member(entry, "config");
    return {static_cast<int>(json_integer(entry, "quota_usage", 0)),
            static_cast<int>(json_integer(config, "quota_total", defaults.total)),
            json_integer(config, "quota_duration", defaults.window_seconds)};
}

struct RefreshedToken {
    std::string token;
    std::int64_t expires_at = 0;
};

// "Long-Lived Access Tokens" — https://developers.facebook.com/docs/threads/get-started/long-lived-tokens :
// GET /refresh_access_token?grant_type=th_refresh_token&access_token=... answers access_token,
// token_type and expires_in, the "number of seconds until token expires".
RefreshedToken refresh_token(const std::string& token, const CallContext& call) {
    const nlohmann::json answer = get_json(threads_url(call, "refresh_access_token", /*versioned=*/false),
                                           {{"grant_type", "th_refresh_token"}}, token, "Threads token refresh", call);
    RefreshedToken refreshed{json_text(answer, "access_token"), 0};
    if (refreshed.token.empty()) throw AppError("the answer has no token", FailureKind::UnreadableReply);
    const std::int64_t lifetime = json_integer(answer, "expires_in", 0);
    if (lifetime > 0) refreshed.expires_at = unix_now() + lifetime;
    return refreshed;
}

bool refresh_is_due(std::int64_t expires_at) {
    return expires_at <= 0 || expires_at - unix_now() < THREADS_REFRESH_MARGIN;
}

const ThreadsProfile& checked_profile(const ThreadsAccount& account) {
    if (!account.profile || account.profile->user_id.empty()) {
        throw AppError("The Threads account has not been checked yet: test the connection first.",
                       FailureKind::RequestRefused);
    }
    return *account.profile;
}

const char* media_type_name(ThreadsMedia media) {
    switch (media) {
        case ThreadsMedia::Image: return "IMAGE";
        case ThreadsMedia::Video: return "VIDEO";
        case ThreadsMedia::Text: break;
    }
    return "TEXT";
}

// "Threads Posts" — https://developers.facebook.com/docs/threads/posts , step 1: POST
// /{threads-user-id}/threads with media_type, image_url or video_url (a public address Threads
// fetches the file from) and text.
std::string create_container(const ThreadsProfile& profile, ThreadsMedia media, const std::string& media_url,
                             const std::string& caption, const std::string& token, const CallContext& call) {
    http::Pairs fields{{"media_type", media_type_name(media)}};
    if (media == ThreadsMedia::Image) fields.emplace_back("image_url", media_url);
    if (media == ThreadsMedia::Video) fields.emplace_back("video_url", media_url);
    if (!caption.empty()) fields.emplace_back("text", caption);
    const nlohmann::json answer = post_form(threads_url(call, profile.user_id + "/threads"), std::move(fields), token,
                                            "Threads media creation", call);
    std::string container = json_text(answer, "id");
    if (container.empty()) throw AppError("Threads did not return a media container id.", FailureKind::RequestRefused);
    return container;
}

// "Threads API Troubleshooting" — https://developers.facebook.com/docs/threads/troubleshooting :
// GET /{threads-container-id}?fields=status,error_message; IN_PROGRESS while processing, FINISHED
// when ready to publish, ERROR or EXPIRED (not published within 24 hours) with error_message.
void wait_for_container(const std::string& container, const std::string& token, const CallContext& call) {
    const double deadline = timing::now() + THREADS_PROCESSING_TIMEOUT;
    std::string last_status;
    for (;;) {
        const nlohmann::json answer = get_json(threads_url(call, container), {{"fields", "status,error_message"}},
                                               token, "Threads container status", call);
        const std::string status = json_text(answer, "status");
        if (status != last_status) {
            last_status = status;
            call.say("  Threads media status: " + status);
        }
        if (status == "FINISHED") return;
        if (status == "ERROR" || status == "EXPIRED") {
            const std::string detail = json_text(answer, "error_message");
            throw AppError(without_token("Threads could not process this media (" + status +
                                             "): " + (detail.empty() ? "no detail" : detail),
                                         token),
                           FailureKind::RequestRefused);
        }
        if (timing::now() + THREADS_POLL_INTERVAL > deadline) {
            throw AppError("Threads did not finish processing the media within 5 minutes.",
                           FailureKind::RequestRefused);
        }
        if (!call.wait(THREADS_POLL_INTERVAL))
            throw AppError("Stopped while waiting for Threads.", FailureKind::Stopped);
    }
}

// "Threads Posts", step 2: POST /{threads-user-id}/threads_publish with creation_id, answering the
// post's id. The one request that makes the post public.
std::string publish_container(const ThreadsProfile& profile, const std::string& container, const std::string& token,
                              const CallContext& call) {
    const nlohmann::json answer = post_form(threads_url(call, profile.user_id + "/threads_publish"),
                                            {{"creation_id", container}}, token, "Threads publish", call,
                                            /*making_public=*/true);
    std::string id = json_text(answer, "id");
    call.made_public(id);
    return id;
}

// "Media Retrieval" — https://developers.facebook.com/documentation/threads/reference/media-retrieval :
// GET /{threads-media-id}?fields=permalink. The post is out by then: nothing here fails it.
std::string permalink(const std::string& media_id, const std::string& token, const CallContext& call) {
    std::string reason = "Threads gave no post id";
    try {
        if (!media_id.empty()) {
            const nlohmann::json answer =
                get_json(threads_url(call, media_id), {{"fields", "permalink"}}, token, "Threads address lookup", call);
            std::string address = json_text(answer, "permalink");
            if (address.rfind("https://", 0) == 0) return address;
            reason = "the answer has no permalink";
        }
    } catch (const std::exception& error) {
        reason = error.what();  // already free of the token
    }
    call.say("  Threads address not read: " + reason);
    return {};
}

bool is_emoji(std::string_view grapheme) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(grapheme.data());
    const auto length = static_cast<int32_t>(grapheme.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c == 0x20E3 || u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) ||
            u_hasBinaryProperty(c, UCHAR_REGIONAL_INDICATOR)) {
            return true;
        }
    }
    return false;
}

}  // namespace

ThreadsCheck check_threads_account(const ThreadsAccount& account, const CallContext& call) {
    const std::string& token = account.token;
    // "Threads Profiles" — https://developers.facebook.com/documentation/threads/threads-profiles :
    // GET /me?fields=id,username.
    const nlohmann::json me =
        get_json(threads_url(call, "me"), {{"fields", "id,username"}}, token, "Threads profile lookup", call);
    ThreadsCheck check;
    check.profile.user_id = json_text(me, "id");
    if (check.profile.user_id.empty()) {
        throw AppError("Threads did not tell the profile's id.", FailureKind::UnreadableReply);
    }
    const std::string username = json_text(me, "username");
    check.profile.username = username.empty() ? "?" : username;
    check.profile.quota = read_quota(check.profile.user_id, token, call);
    check.token = token;
    check.token_expires_at = account.token_expires_at;
    // Last, so that a refreshed token is never lost to a failure after it.
    if (!refresh_is_due(account.token_expires_at)) return check;
    try {
        RefreshedToken refreshed = refresh_token(token, call);
        check.token = std::move(refreshed.token);
        check.token_expires_at = refreshed.expires_at;
        check.refreshed = true;
        call.say(refreshed.expires_at > 0
                     ? "  Threads token refreshed; it runs until " + calendar_day(refreshed.expires_at) + "."
                     : std::string("  Threads token refreshed."));
    } catch (const AppError& error) {
        if (error.kind() == FailureKind::Stopped) throw;
        call.say(std::string("  Threads token not refreshed: ") + error.what());
    } catch (const HttpError& error) {
        call.say(std::string("  Threads token not refreshed: ") + error.what());
    }
    return check;
}

PostRef post_threads_media(const ThreadsAccount& account, ThreadsMedia media, const std::string& media_url,
                           const std::string& caption, const CallContext& call) {
    const ThreadsProfile& profile = checked_profile(account);
    if (media == ThreadsMedia::Text && caption.empty()) {
        throw AppError("A Threads text post needs text.", FailureKind::RequestRefused);
    }
    const std::string container = create_container(profile, media, media_url, caption, account.token, call);
    call.say("  Threads media container created; waiting for processing ...");
    wait_for_container(container, account.token, call);
    std::string id = publish_container(profile, container, account.token, call);
    std::string address = permalink(id, account.token, call);
    return {std::move(id), std::move(address)};
}

std::size_t threads_text_length(std::string_view text) {
    std::size_t length = 0;
    for (const std::string_view grapheme : graphemes(text)) {
        length += is_emoji(grapheme) ? grapheme.size() : utf8_length(grapheme);
    }
    return length;
}

std::size_t threads_link_count(std::string_view text) {
    std::set<std::string_view> links;
    for (const TextLink& link : find_links(text)) links.insert(text.substr(link.begin, link.end - link.begin));
    return links.size();
}

std::optional<std::string> threads_text_problem(std::string_view text) {
    if (const std::size_t length = threads_text_length(text); length > THREADS_TEXT_LIMIT) {
        return "The text is " + std::to_string(length) +
               " characters long as Threads counts them (an emoji counts its UTF-8 bytes); Threads takes " +
               std::to_string(THREADS_TEXT_LIMIT) + ".";
    }
    if (const std::size_t links = threads_link_count(text); links > THREADS_LINK_LIMIT) {
        return "The text has " + std::to_string(links) + " different links; Threads takes " +
               std::to_string(THREADS_LINK_LIMIT) + ".";
    }
    return std::nullopt;
}

std::optional<std::string> threads_quota_problem(const ThreadsQuota& quota, std::size_t posts) {
    if (posts <= static_cast<std::size_t>(quota.left())) return std::nullopt;
    return "Threads allows " + std::to_string(quota.total) + " posts in " +
           std::to_string(quota.window_seconds / 3600) + " hours and " + std::to_string(quota.used) +
           " are used: " + std::to_string(posts) + " more would exceed it.";
}

}  // namespace quintaro

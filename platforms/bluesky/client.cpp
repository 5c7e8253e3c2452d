#include "platforms/bluesky/client.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <utility>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/media_probe.h"
#include "engine/text.h"
#include "engine/top_level_domains.h"
#include "engine/unicode.h"

namespace quintaro {

BlueskyAccount BlueskyAccount::trimmed() const {
    std::string bare_handle = trim(handle);
    if (!bare_handle.empty() && bare_handle.front() == '@') bare_handle.erase(0, 1);
    return {bare_handle, trim(app_password), without_trailing_slash(trim(service)), profile};
}

namespace {

constexpr double VIDEO_UPLOAD_TIMEOUT = 2 * HTTP_TIMEOUT;
// "Uploading Video" (https://docs.bsky.app/docs/tutorials/video): the service token for the
// upload gets "a slightly longer expiry - 30 minutes is recommended".
constexpr long long SERVICE_TOKEN_SECONDS = 30 * 60;

// ---- Reading the PDS's answers ------------------------------------------------------------

// The PDS refuses with {"error": <name>, "message": <text>}. These names mean the credentials or
// the session, not the request: the "errors" of com.atproto.server.createSession and
// refreshSession (https://github.com/bluesky-social/atproto/tree/main/lexicons/com/atproto/server).
bool credentials_error(const std::string& name) {
    return name == "ExpiredToken" || name == "InvalidToken" || name == "AuthenticationRequired" ||
           name == "AccountTakedown" || name == "AuthFactorTokenRequired";
}

std::string xrpc_error_name(const http::Response& response) {
    const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
    return json_text(body, "error");
}

// "<action> failed (HTTP <status>): <message>", the PDS's own message where it gives one.
AppError xrpc_error(const http::Response& response, const std::string& action, const Secrets& secrets) {
    const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
    std::string detail = json_text(body, "message");
    if (detail.empty()) detail = json_text(body, "error");
    if (detail.empty()) return refusal_error(response, action, secrets);
    const FailureKind kind =
        credentials_error(json_text(body, "error")) ? FailureKind::CredentialsRefused : refusal_kind(response);
    return AppError(action + " failed (HTTP " + std::to_string(response.status) +
                        "): " + utf8_prefix(without_secrets(detail, secrets), 200),
                    kind);
}

nlohmann::json xrpc_json(const http::Response& response, const std::string& action, const Secrets& secrets) {
    if (response.status >= 300) throw xrpc_error(response, action, secrets);
    return accepted_json(response, action, secrets);
}

bool token_expired(const http::Response& response) {
    return (response.status == 400 || response.status == 401) && xrpc_error_name(response) == "ExpiredToken";
}

// ---- Addresses ------------------------------------------------------------------------------

std::string host_of(const std::string& address) {
    const auto scheme = address.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    std::string host = address.substr(start, address.find_first_of("/?#", start) - start);
    if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    return host;
}

// "did:web:<host>", a port's ":" written "%3A" ("did:web Method" —
// https://w3c-ccg.github.io/did-method-web/#create-register : "The port MUST be percent encoded").
std::string did_web(const std::string& host) { return "did:web:" + replace_all(host, ":", "%3A"); }

// The PDS of the account's DID document, which createSession returns as "didDoc": its service
// "#atproto_pds" ("Resolving Identities" — https://docs.bsky.app/docs/advanced-guides/resolving-identities).
std::string pds_endpoint_of(const nlohmann::json& did_doc) {
    const nlohmann::json& services = json_member(did_doc, "service");
    if (!services.is_array()) return {};
    for (const nlohmann::json& service : services) {
        const std::string id = json_text(service, "id");
        if (id.size() >= 12 && id.compare(id.size() - 12, 12, "#atproto_pds") == 0) {
            return json_text(service, "serviceEndpoint");
        }
    }
    return {};
}

// ---- Time -------------------------------------------------------------------------------------

std::string padded(long long value, int width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    std::string text(digits, end);
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
    return text;
}

// "2024-05-01T09:30:12.345Z": "Posts" — https://docs.bsky.app/docs/advanced-guides/posts :
// createdAt is the current time, "a trailing "Z" is preferred over the "+00:00" format".
std::string created_at_now() {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    return padded(static_cast<int>(date.year()), 4) + "-" + padded(static_cast<unsigned>(date.month()), 2) + "-" +
           padded(static_cast<unsigned>(date.day()), 2) + "T" + padded(time.hours().count(), 2) + ":" +
           padded(time.minutes().count(), 2) + ":" + padded(time.seconds().count(), 2) + "." +
           padded(time.subseconds().count(), 3) + "Z";
}

long long unix_seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "1,234,567".
std::string with_thousands(std::uintmax_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

// ---- The app password -------------------------------------------------------------------------

// App passwords are four groups of four letters or digits ("abcd-efgh-ijkl-mnop", as the app's
// Settings > Privacy and security > App passwords shows them, https://bsky.app/settings/app-passwords).
bool looks_like_app_password(std::string_view password) {
    if (password.size() != 19) return false;
    for (std::size_t i = 0; i < password.size(); ++i) {
        const bool dash_here = i % 5 == 4;
        if (dash_here ? password[i] != '-' : !is_ascii_alnum(password[i])) return false;
    }
    return true;
}

}  // namespace

// ---- The session ----------------------------------------------------------------------------

BlueskySession::BlueskySession(BlueskyAccount account) : account_(std::move(account).trimmed()) {}

std::string BlueskySession::service(const CallContext& call) const {
    return account_.service.empty() ? call.endpoints.bluesky : account_.service;
}

std::vector<std::string> BlueskySession::secrets() const {
    const std::lock_guard lock(mutex_);
    return {account_.app_password, tokens_.access, tokens_.refresh};
}

void BlueskySession::take_session(const nlohmann::json& reply) {
    Tokens fresh{json_text(reply, "accessJwt"), json_text(reply, "refreshJwt")};
    if (fresh.access.empty() || fresh.refresh.empty()) {
        throw AppError("Bluesky did not return a session.", FailureKind::UnreadableReply);
    }
    tokens_ = std::move(fresh);
    if (const std::string handle = json_text(reply, "handle"); !handle.empty()) profile_.handle = handle;
    if (const std::string did = json_text(reply, "did"); !did.empty()) profile_.did = did;
    if (const std::string pds = pds_endpoint_of(json_member(reply, "didDoc")); !pds.empty()) pds_endpoint_ = pds;
    signed_in_ = true;
}

void BlueskySession::sign_in(const CallContext& call) {
    if (!looks_like_app_password(account_.app_password)) {
        throw AppError(
            "Bluesky needs an app password (four groups of four letters or digits, like abcd-efgh-ijkl-mnop), "
            "not the account's password: make one in Bluesky under Settings > Privacy and security > App passwords.",
            FailureKind::CredentialsRefused);
    }
    http::Request request{.method = http::Method::Post,
                          .url = service(call) + "/xrpc/com.atproto.server.createSession"};
    request.body =
        http::Json{nlohmann::json{{"identifier", account_.handle}, {"password", account_.app_password}}.dump()};
    const http::Response response = call.send(request);
    take_session(xrpc_json(response, "Bluesky sign-in", {account_.app_password}));
    call.say("  Bluesky: signed in as @" + profile_.handle + ".");
}

BlueskySession::Tokens BlueskySession::current_tokens(const CallContext& call) {
    const std::lock_guard lock(mutex_);
    if (!signed_in_) sign_in(call);
    return tokens_;
}

// "com.atproto.server.refreshSession" —
// https://github.com/bluesky-social/atproto/blob/main/lexicons/com/atproto/server/refreshSession.json : "Requires auth
// using the 'refreshJwt' (not the 'accessJwt')"; the answer holds new tokens, and the refresh token it replaced is
// spent. A refresh token that expired or was revoked
// ("ExpiredToken", "InvalidToken") leaves one way: a new sign-in.
void BlueskySession::renew(const Tokens& expired, const CallContext& call) {
    const std::lock_guard lock(mutex_);
    if (tokens_.access != expired.access) return;  // another request renewed them meanwhile
    http::Request request{.method = http::Method::Post,
                          .url = service(call) + "/xrpc/com.atproto.server.refreshSession"};
    request.headers.emplace_back("Authorization", "Bearer " + tokens_.refresh);
    const http::Response response = call.send(request);
    const std::string error = xrpc_error_name(response);
    if (response.status >= 400 && (error == "ExpiredToken" || error == "InvalidToken")) {
        sign_in(call);
        return;
    }
    take_session(
        xrpc_json(response, "Bluesky session renewal", {account_.app_password, tokens_.access, tokens_.refresh}));
}

BlueskyProfile BlueskySession::profile(const CallContext& call) {
    current_tokens(call);
    const std::lock_guard lock(mutex_);
    return profile_;
}

std::string BlueskySession::pds_host(const CallContext& call) {
    current_tokens(call);
    const std::lock_guard lock(mutex_);
    return host_of(pds_endpoint_.empty() ? service(call) : pds_endpoint_);
}

http::Response BlueskySession::send(http::Request request, const CallContext& call, bool making_public) {
    request.url = service(call) + request.url;
    Tokens used = current_tokens(call);
    for (bool renewed = false;; renewed = true) {
        http::Request sent = request;
        sent.headers.insert(sent.headers.begin(), {"Authorization", "Bearer " + used.access});
        http::Response response = making_public ? call.send_making_public(sent) : call.send(sent);
        if (renewed || !token_expired(response)) return response;
        if (making_public) call.not_made_public();
        call.say("  Bluesky: the session ran out; renewing it.");
        renew(used, call);
        used = current_tokens(call);
    }
}

// ---- Text -------------------------------------------------------------------------------------

namespace {

struct CodePoint {
    char32_t value;
    std::size_t begin;  // byte offsets in the text
    std::size_t end;
};

// The code points of UTF-8 `text`; a byte that starts no well-formed sequence is one of its own.
std::vector<CodePoint> code_points(std::string_view text) {
    std::vector<CodePoint> points;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::size_t bad = invalid_utf8_at(text.substr(at, length));
        if (length == 1 || at + length > text.size() || bad != std::string_view::npos) {
            points.push_back({lead, at, at + 1});
            ++at;
            continue;
        }
        char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (std::size_t i = 1; i < length; ++i)
            value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        points.push_back({value, at, at + length});
        at += length;
    }
    return points;
}

// JavaScript's \s, which the rich text guide's patterns use.
bool is_blank(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Unicode's punctuation (\p{P}) in the scripts' common blocks: ASCII's, Latin-1's, the general
// punctuation block, and the CJK, fullwidth and small forms.
bool is_punctuation(char32_t c) {
    if (c < 0x80)
        return c < 0x7F &&
               std::string_view("!\"#%&'()*,-./:;?@[\\]_{}").find(static_cast<char>(c)) != std::string_view::npos;
    constexpr std::pair<char32_t, char32_t> ranges[] = {
        {0xA1, 0xA1},     {0xA7, 0xA7},     {0xAB, 0xAB},     {0xB6, 0xB7},     {0xBB, 0xBB},     {0xBF, 0xBF},
        {0x37E, 0x37E},   {0x387, 0x387},   {0x55A, 0x55F},   {0x589, 0x58A},   {0x5BE, 0x5BE},   {0x5C0, 0x5C0},
        {0x5C3, 0x5C3},   {0x5C6, 0x5C6},   {0x5F3, 0x5F4},   {0x609, 0x60A},   {0x60C, 0x60D},   {0x61B, 0x61B},
        {0x61D, 0x61F},   {0x66A, 0x66D},   {0x6D4, 0x6D4},   {0x964, 0x965},   {0x970, 0x970},   {0xE4F, 0xE4F},
        {0xE5A, 0xE5B},   {0x2010, 0x2027}, {0x2030, 0x2043}, {0x2045, 0x2051}, {0x2053, 0x205E}, {0x207D, 0x207E},
        {0x208D, 0x208E}, {0x2308, 0x230B}, {0x2329, 0x232A}, {0x2E00, 0x2E4F}, {0x3001, 0x3003}, {0x3008, 0x3011},
        {0x3014, 0x301F}, {0x3030, 0x3030}, {0x303D, 0x303D}, {0x30A0, 0x30A0}, {0x30FB, 0x30FB}, {0xFE10, 0xFE19},
        {0xFE30, 0xFE52}, {0xFE54, 0xFE61}, {0xFE63, 0xFE63}, {0xFE68, 0xFE68}, {0xFE6A, 0xFE6B}, {0xFF01, 0xFF03},
        {0xFF05, 0xFF0A}, {0xFF0C, 0xFF0F}, {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF20}, {0xFF3B, 0xFF3D}, {0xFF3F, 0xFF3F},
        {0xFF5B, 0xFF5B}, {0xFF5D, 0xFF5D}, {0xFF5F, 0xFF65},
    };
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool is_ascii_letter(char32_t c) { return c < 0x80 && is_ascii_alpha(static_cast<char>(c)); }
bool is_ascii_letter_or_digit(char32_t c) { return c < 0x80 && is_ascii_alnum(static_cast<char>(c)); }

bool known_top_level_domain(std::string_view label) {
    const std::string lowered = lower(label);
    for (const auto& list : {country_top_level_domains(), generic_top_level_domains()}) {
        if (std::find(list.begin(), list.end(), lowered) != list.end()) return true;
    }
    return false;
}

// Index of the first blank at or after `from`, or points.size().
std::size_t run_end(const std::vector<CodePoint>& points, std::size_t from) {
    while (from < points.size() && !is_blank(points[from].value)) ++from;
    return from;
}

bool starts_with_scheme(std::string_view rest) {
    return starts_with_nocase(rest, "https://") || starts_with_nocase(rest, "http://");
}

// The end (in code points) of a domain "[a-z][a-z0-9]*(\.[a-z0-9]+)+" starting at `from`, with its
// last label; nullopt where none starts there.
std::optional<std::pair<std::size_t, std::string>> domain_at(std::string_view text,
                                                             const std::vector<CodePoint>& points, std::size_t from) {
    if (from >= points.size() || !is_ascii_letter(points[from].value)) return std::nullopt;
    std::size_t at = from + 1;
    while (at < points.size() && is_ascii_letter_or_digit(points[at].value)) ++at;
    std::size_t labels = 0;
    std::size_t last_label = at;
    while (at + 1 < points.size() && points[at].value == '.' && is_ascii_letter_or_digit(points[at + 1].value)) {
        last_label = at + 1;
        at += 2;
        while (at < points.size() && is_ascii_letter_or_digit(points[at].value)) ++at;
        ++labels;
    }
    if (labels == 0) return std::nullopt;
    return std::pair{at,
                     std::string(text.substr(points[last_label].begin, points[at - 1].end - points[last_label].begin))};
}

void find_links(std::string_view text, const std::vector<CodePoint>& points, std::vector<BlueskyFacet>& facets) {
    std::size_t at = 0;
    while (at < points.size()) {
        // A link starts the text, or follows a blank or "(".
        std::optional<std::size_t> start;
        for (const std::size_t candidate : {std::size_t{0}, at + 1}) {
            const bool allowed = candidate == 0 ? at == 0 : is_blank(points[at].value) || points[at].value == '(';
            if (!allowed || candidate >= points.size()) continue;
            const std::string_view rest = text.substr(points[candidate].begin);
            const bool scheme = starts_with_scheme(rest) &&
                                run_end(points, candidate) > candidate + (rest[4] == 's' || rest[4] == 'S' ? 8 : 7);
            if (scheme || domain_at(text, points, candidate)) {
                start = candidate;
                break;
            }
        }
        if (!start) {
            ++at;
            continue;
        }
        const std::size_t end = run_end(points, *start);
        at = end;
        const std::size_t byte_start = points[*start].begin;
        std::size_t byte_end = points[end - 1].end;
        std::string uri(text.substr(byte_start, byte_end - byte_start));
        if (!starts_with_scheme(uri)) {
            if (!known_top_level_domain(domain_at(text, points, *start)->second)) continue;
            uri = "https://" + uri;
        }
        if (std::string_view(".,;!?").find(uri.back()) != std::string_view::npos) {
            uri.pop_back();
            --byte_end;
        }
        if (uri.back() == ')' && uri.find('(') == std::string::npos) {
            uri.pop_back();
            --byte_end;
        }
        facets.push_back({BlueskyFacet::Kind::Link, byte_start, byte_end, uri});
    }
}

void find_tags(std::string_view text, const std::vector<CodePoint>& points, std::vector<BlueskyFacet>& facets) {
    for (std::size_t at = 0; at < points.size(); ++at) {
        const bool starts_here = points[at].value == '#' && (at == 0 || is_blank(points[at - 1].value));
        if (!starts_here || at + 1 >= points.size()) continue;
        const char32_t first = points[at + 1].value;
        if (is_blank(first) || (first >= '0' && first <= '9')) continue;
        std::size_t end = run_end(points, at + 1);
        const std::size_t next = end;
        while (end > at + 1 && is_punctuation(points[end - 1].value)) --end;
        if (end > at + 1) {
            const std::size_t byte_start = points[at].begin;
            const std::size_t byte_end = points[end - 1].end;
            const std::string tag(text.substr(byte_start + 1, byte_end - byte_start - 1));
            if (graphemes(tag).size() <= 64 && tag.size() <= 640) {
                facets.push_back({BlueskyFacet::Kind::Tag, byte_start, byte_end, tag});
            }
        }
        at = next - 1;
    }
}

}  // namespace

std::vector<BlueskyFacet> bluesky_facets(std::string_view text) {
    const std::vector<CodePoint> points = code_points(text);
    std::vector<BlueskyFacet> found;
    find_links(text, points, found);
    find_tags(text, points, found);
    std::stable_sort(found.begin(), found.end(),
                     [](const BlueskyFacet& a, const BlueskyFacet& b) { return a.byte_start < b.byte_start; });
    std::vector<BlueskyFacet> facets;
    for (BlueskyFacet& facet : found) {
        if (facets.empty() || facet.byte_start >= facets.back().byte_end) facets.push_back(std::move(facet));
    }
    return facets;
}

std::string bluesky_text(const std::string& text, const CallContext& call) {
    const std::string within_graphemes =
        cut_graphemes(text, BLUESKY_TEXT_GRAPHEMES, [](std::string_view) { return std::size_t{1}; });
    std::string cut = cut_graphemes(within_graphemes, BLUESKY_TEXT_BYTES, weight_bytes);
    if (cut.size() < text.size()) {
        call.say("  Bluesky text cut to " + std::to_string(graphemes(cut).size()) + " characters (" +
                 with_thousands(cut.size()) + " bytes); Bluesky takes 300 characters and 3,000 bytes.");
    }
    return cut;
}

std::string bluesky_post_address(const std::string& handle, const std::string& uri) {
    // createRecord answers "at://<did>/app.bsky.feed.post/<rkey>" ("Posts" —
    // https://docs.bsky.app/docs/advanced-guides/posts).
    constexpr std::string_view prefix = "at://";
    constexpr std::string_view collection = "/app.bsky.feed.post/";
    if (uri.rfind(prefix, 0) != 0) return {};
    const auto collection_at = uri.find(collection, prefix.size());
    if (collection_at == std::string::npos || collection_at == prefix.size()) return {};
    const std::string rkey = uri.substr(collection_at + collection.size());
    if (rkey.empty() || rkey.find('/') != std::string::npos) return {};
    return "https://bsky.app/profile/" + handle + "/post/" + rkey;
}

// ---- Media ------------------------------------------------------------------------------------

namespace {

Secrets secrets_of(const std::vector<std::string>& values) { return Secrets(values); }

nlohmann::json json_request(BlueskySession& session, http::Method method, const std::string& path, http::Pairs query,
                            const std::string& action, const CallContext& call) {
    http::Request request{.method = method, .url = path, .query = std::move(query)};
    const http::Response response = session.send(std::move(request), call);
    return xrpc_json(response, action, secrets_of(session.secrets()));
}

// "com.atproto.server.getServiceAuth" —
// https://github.com/bluesky-social/atproto/blob/main/lexicons/com/atproto/server/getServiceAuth.json : a token signed
// by the PDS for the service `audience`, good for the one method `method`.
std::string service_token(BlueskySession& session, const std::string& audience, const std::string& method,
                          const CallContext& call) {
    const nlohmann::json reply = json_request(
        session, http::Method::Get, "/xrpc/com.atproto.server.getServiceAuth",
        {{"aud", audience}, {"lxm", method}, {"exp", std::to_string(unix_seconds_now() + SERVICE_TOKEN_SECONDS)}},
        "Bluesky service token", call);
    std::string token = json_text(reply, "token");
    if (token.empty()) throw AppError("Bluesky did not return a service token.", FailureKind::UnreadableReply);
    return token;
}

// The upright size, as "aspectRatio" ("app.bsky.embed.defs" —
// https://github.com/bluesky-social/atproto/blob/main/lexicons/app/bsky/embed/defs.json : width and height, integers of
// at least 1); nothing when the header does not tell it.
std::optional<nlohmann::json> aspect_ratio_of(const std::string& path) {
    try {
        const MediaFacts facts = probe_media(path);
        if (facts.readable() && facts.width > 0 && facts.height > 0) {
            return nlohmann::json{{"width", facts.width}, {"height", facts.height}};
        }
    } catch (const AppError&) {
        // Without the probe module the post goes out without the hint.
    }
    return std::nullopt;
}

// "com.atproto.repo.uploadBlob" — https://docs.bsky.app/docs/advanced-guides/posts , "Images
// Embeds": the file's bytes as the body with its media type; the answer's "blob" goes in the embed.
nlohmann::json upload_blob(BlueskySession& session, const std::string& path, const CallContext& call) {
    http::Request request{.method = http::Method::Post, .url = "/xrpc/com.atproto.repo.uploadBlob"};
    request.body = http::FileRange{.path = path, .content_type = probed_media_type(path)};
    const http::Response response = session.send(std::move(request), call);
    nlohmann::json blob =
        json_member(xrpc_json(response, "Bluesky image upload", secrets_of(session.secrets())), "blob");
    if (!blob.is_object()) throw AppError("Bluesky did not return the uploaded image.", FailureKind::UnreadableReply);
    return blob;
}

std::string fitting_image(const std::string& path, const BlueskyImageFit& fit) {
    std::string sent = path;
    if (media_file_size(sent) > BLUESKY_MAX_IMAGE_BYTES && fit) sent = fit(path, BLUESKY_MAX_IMAGE_BYTES);
    if (const std::uint64_t bytes = media_file_size(sent); bytes > BLUESKY_MAX_IMAGE_BYTES) {
        throw AppError("The image " + std::filesystem::path(path).filename().string() + " is " + with_thousands(bytes) +
                           " bytes; Bluesky takes at most " + with_thousands(BLUESKY_MAX_IMAGE_BYTES) +
                           " bytes per image.",
                       FailureKind::RequestRefused);
    }
    return sent;
}

// "app.bsky.embed.images" (the lexicon named in client.h): "alt" is required, "aspectRatio" not.
nlohmann::json image_embed(BlueskySession& session, const std::string& path, const CallContext& call,
                           const BlueskyImageFit& fit) {
    const std::string sent = fitting_image(path, fit);
    nlohmann::json image{{"alt", ""}, {"image", upload_blob(session, sent, call)}};
    if (auto ratio = aspect_ratio_of(sent)) image["aspectRatio"] = std::move(*ratio);
    return {{"$type", "app.bsky.embed.images"}, {"images", nlohmann::json::array({std::move(image)})}};
}

// The job of "app.bsky.video.uploadVideo" or "app.bsky.video.getJobStatus": "jobStatus" in the
// answer ("app.bsky.video.defs#jobStatus" —
// https://github.com/bluesky-social/atproto/blob/main/lexicons/app/bsky/video/defs.json). The
// upload's answer is read as the tutorial reads it, the job itself, and as the lexicon has it, too.
nlohmann::json job_of(const nlohmann::json& reply) {
    const nlohmann::json& wrapped = json_member(reply, "jobStatus");
    return wrapped.is_object() ? wrapped : reply;
}

// The video's blob once the job has one; a failed job is an AppError with the service's reason.
std::optional<nlohmann::json> finished_blob(const nlohmann::json& job) {
    if (const nlohmann::json& blob = json_member(job, "blob"); blob.is_object()) return blob;
    if (json_text(job, "state") == "JOB_STATE_FAILED") {
        std::string reason = json_text(job, "message");
        if (reason.empty()) reason = json_text(job, "error");
        throw AppError("Bluesky could not process the video: " + (reason.empty() ? "no detail" : reason) + ".",
                       FailureKind::RequestRefused);
    }
    return std::nullopt;
}

// "Uploading Video" — https://docs.bsky.app/docs/tutorials/video , the recommended method: a
// service token with the PDS as audience, good for com.atproto.repo.uploadBlob (the video service
// stores the processed video on the PDS with it); the file to uploadVideo with the account's DID
// and the file's name; then getJobStatus until the job returns the blob.
nlohmann::json upload_video(BlueskySession& session, const std::string& path, const CallContext& call) {
    const std::string token =
        service_token(session, did_web(session.pds_host(call)), "com.atproto.repo.uploadBlob", call);
    std::vector<std::string> hidden = session.secrets();
    hidden.push_back(token);

    const std::string video_service = call.endpoints.bluesky_video;
    http::Request upload{.method = http::Method::Post, .url = video_service + "/xrpc/app.bsky.video.uploadVideo"};
    upload.query = {{"did", session.profile(call).did}, {"name", std::filesystem::path(path).filename().string()}};
    upload.headers.emplace_back("Authorization", "Bearer " + token);
    upload.body = http::FileRange{.path = path, .content_type = probed_media_type(path)};
    upload.timeout = VIDEO_UPLOAD_TIMEOUT;
    nlohmann::json job = job_of(xrpc_json(call.send(upload), "Bluesky video upload", Secrets(hidden)));

    const std::string job_id = json_text(job, "jobId");
    call.say("  Bluesky is processing the video ...");
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    while (true) {
        if (auto blob = finished_blob(job)) return std::move(*blob);
        if (job_id.empty()) throw AppError("Bluesky did not return a video job.", FailureKind::UnreadableReply);
        if (timing::now() >= deadline) {
            throw AppError("Bluesky did not finish processing the video in time.", FailureKind::RequestRefused);
        }
        if (!call.wait(BLUESKY_VIDEO_POLL_INTERVAL)) {
            throw AppError("Stopped while waiting for Bluesky.", FailureKind::Stopped);
        }
        const http::Request status{.method = http::Method::Get,
                                   .url = video_service + "/xrpc/app.bsky.video.getJobStatus",
                                   .query = {{"jobId", job_id}}};
        job = job_of(xrpc_json(call.send(status), "Bluesky video status", Secrets(hidden)));
    }
}

// "app.bsky.embed.video" — https://github.com/bluesky-social/atproto/blob/main/lexicons/app/bsky/embed/video.json .
nlohmann::json video_embed(BlueskySession& session, const std::string& path, const CallContext& call) {
    nlohmann::json embed{{"$type", "app.bsky.embed.video"}, {"video", upload_video(session, path, call)}};
    if (auto ratio = aspect_ratio_of(path)) embed["aspectRatio"] = std::move(*ratio);
    return embed;
}

nlohmann::json facets_json(const std::vector<BlueskyFacet>& facets, std::size_t text_bytes) {
    nlohmann::json list = nlohmann::json::array();
    for (const BlueskyFacet& facet : facets) {
        if (facet.byte_end > text_bytes) continue;  // cut off with the text's end
        const bool link = facet.kind == BlueskyFacet::Kind::Link;
        list.push_back(
            {{"index", {{"byteStart", facet.byte_start}, {"byteEnd", facet.byte_end}}},
             {"features",
              nlohmann::json::array(
                  {link ? nlohmann::json{{"$type", "app.bsky.richtext.facet#link"}, {"uri", facet.value}}
                        : nlohmann::json{{"$type", "app.bsky.richtext.facet#tag"}, {"tag", facet.value}}})}});
    }
    return list;
}

}  // namespace

BlueskyProfile check_bluesky_account(const BlueskyAccount& account, const CallContext& call) {
    BlueskySession session(account);
    BlueskyProfile profile = session.profile(call);
    try {
        profile.video_limits = read_bluesky_video_limits(session, call);
    } catch (const AppError& error) {
        if (error.kind() == FailureKind::Stopped) throw;
        call.say("  Bluesky video limits not read: " + std::string(error.what()));
    }
    return profile;
}

BlueskyVideoLimits read_bluesky_video_limits(BlueskySession& session, const CallContext& call) {
    const std::string video_service = call.endpoints.bluesky_video;
    const std::string token =
        service_token(session, did_web(host_of(video_service)), "app.bsky.video.getUploadLimits", call);
    http::Request request{.method = http::Method::Get, .url = video_service + "/xrpc/app.bsky.video.getUploadLimits"};
    request.headers.emplace_back("Authorization", "Bearer " + token);
    std::vector<std::string> hidden = session.secrets();
    hidden.push_back(token);
    const nlohmann::json reply = xrpc_json(call.send(request), "Bluesky video limits", Secrets(hidden));
    BlueskyVideoLimits limits;
    const nlohmann::json& can_upload = json_member(reply, "canUpload");
    limits.can_upload = can_upload.is_boolean() && can_upload.get<bool>();
    for (auto [name, into] : {std::pair{"remainingDailyVideos", &limits.remaining_daily_videos},
                              std::pair{"remainingDailyBytes", &limits.remaining_daily_bytes}}) {
        if (const nlohmann::json& value = json_member(reply, name); value.is_number_integer()) {
            *into = value.get<std::int64_t>();
        }
    }
    limits.message = json_text(reply, "message");
    if (limits.message.empty()) limits.message = json_text(reply, "error");
    return limits;
}

PostRef post_bluesky_media(BlueskySession& session, const std::string& media_path, const std::string& caption,
                           bool is_video, const CallContext& call, const BlueskyImageFit& fit) {
    const BlueskyProfile profile = session.profile(call);
    const std::string text = bluesky_text(caption, call);
    // "Posts" — https://docs.bsky.app/docs/advanced-guides/posts : the record needs text and
    // createdAt; facets and the embed go beside them.
    nlohmann::json record{{"$type", "app.bsky.feed.post"}, {"text", text}, {"createdAt", created_at_now()}};
    if (nlohmann::json facets = facets_json(bluesky_facets(caption), text.size()); !facets.empty()) {
        record["facets"] = std::move(facets);
    }
    record["embed"] = is_video ? video_embed(session, media_path, call) : image_embed(session, media_path, call, fit);

    http::Request request{.method = http::Method::Post, .url = "/xrpc/com.atproto.repo.createRecord"};
    request.body = http::Json{
        nlohmann::json{{"repo", profile.did}, {"collection", "app.bsky.feed.post"}, {"record", std::move(record)}}
            .dump()};
    const http::Response response = session.send(std::move(request), call, /*making_public=*/true);
    if (response.status >= 300) throw xrpc_error(response, "Bluesky post", secrets_of(session.secrets()));
    // The post is out from here on, whatever its answer holds.
    const std::string uri = json_text(nlohmann::json::parse(response.body, nullptr, false), "uri");
    call.made_public(uri);
    return {uri, bluesky_post_address(profile.handle, uri)};
}

}  // namespace quintaro

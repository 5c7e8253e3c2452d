#include "platforms/x/client.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/links.h"
#include "engine/media.h"
#include "engine/media_probe.h"
#include "engine/random.h"
#include "engine/text.h"
#include "engine/unicode.h"

namespace quintaro {

XAccount XAccount::trimmed() const { return {trim(api_key), trim(api_secret), trim(token), trim(token_secret), user}; }
namespace {

constexpr double APPEND_TIMEOUT = 2 * HTTP_TIMEOUT;
constexpr std::size_t NONCE_LENGTH = 32;
constexpr std::string_view NONCE_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Services echo what they were sent, and the scrubber's patterns do not know OAuth credentials.
Secrets secrets_of(const XAccount& account) {
    return {account.api_key, account.api_secret, account.token, account.token_secret};
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string decimal(std::uint64_t value) {
    std::array<char, 24> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), end);
}

std::string oauth1_nonce() {
    std::string nonce;
    while (nonce.size() < NONCE_LENGTH) {
        for (const char drawn : random_bytes(64, "a random OAuth nonce")) {
            const auto byte = static_cast<unsigned char>(drawn);
            // 248 = 4 x 62: the bytes above it are dropped so that every character is equally likely.
            if (byte >= 248) continue;
            nonce += NONCE_CHARS[byte % NONCE_CHARS.size()];
            if (nonce.size() == NONCE_LENGTH) break;
        }
    }
    return nonce;
}

std::string unix_time_now() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return decimal(static_cast<std::uint64_t>(seconds.count()));
}

std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(std::max(written, 0)));
    return out;
}

// "/2/media/upload/{id}/append" and "/2/media/upload/{id}/finalize".
std::string media_session_path(const std::string& media_id, std::string_view step) {
    return std::string(X_MEDIA_SESSION_URL) + http::url_encode(media_id) + '/' + std::string(step);
}

// "Initialize Media upload" — https://docs.x.com/x-api/media/media-upload-initialize : a JSON body
// (media_type, total_bytes, media_category); the answer names the upload in data.id.
std::string init_upload(const XAccount& account, const std::string& media_path, std::uint64_t size, bool is_video,
                        const CallContext& call) {
    const nlohmann::ordered_json body = {{"media_type", probed_media_type(media_path)},
                                         {"total_bytes", size},
                                         {"media_category", is_video ? "tweet_video" : "tweet_image"}};
    http::Request request{.method = http::Method::Post, .url = std::string(X_MEDIA_INITIALIZE_URL)};
    request.body = http::Json{body.dump()};
    const auto reply =
        accepted_json(_x_call(account, std::move(request), call), "X media upload (init)", secrets_of(account));
    const nlohmann::json& data = json_member(reply, "data");
    std::string media_id = json_text(data, "id");
    // The name the retired command form used; harmless to accept.
    if (media_id.empty()) media_id = json_text(data, "media_id_string");
    if (media_id.empty()) throw AppError("X did not return a media id.", FailureKind::RequestRefused);
    return media_id;
}

// One append body. "Append Media upload" — https://docs.x.com/x-api/media/media-upload-append :
// multipart, segment_index a form field from 0 to 999, the chunk as the file part "media". The
// chunk is read from disk as it is sent.
http::Multipart chunk_form(const std::string& media_path, std::uint64_t offset, std::uint64_t size,
                           std::uint64_t index) {
    const std::uint64_t length = std::min(X_CHUNK_SIZE, size - offset);
    return http::Multipart{
        {http::Part::field("segment_index", decimal(index)),
         http::Part::file_range_part("media", media_path, offset, length, "chunk", "application/octet-stream")}};
}

void append_chunks(const XAccount& account, const std::string& media_path, const std::string& media_id,
                   std::uint64_t size, const CallContext& call) {
    const std::string path = media_session_path(media_id, "append");
    std::uint64_t index = 0;
    for (std::uint64_t offset = 0; offset < size; offset += X_CHUNK_SIZE, ++index) {
        call.stop_point("Stopped during the X upload.");
        http::Request request{.method = http::Method::Post, .url = path};
        request.body = chunk_form(media_path, offset, size, index);
        request.timeout = APPEND_TIMEOUT;
        const http::Response response = _x_call(account, std::move(request), call);
        if (response.status >= 300) throw refusal_error(response, "X media upload (append)", secrets_of(account));
        if (size > X_CHUNK_SIZE) {
            const std::uint64_t done = std::min<std::uint64_t>(100, (index + 1) * X_CHUNK_SIZE * 100 / size);
            call.say("  X upload: " + decimal(done) + "%");
        }
    }
    // Asked once more after the last chunk, so a stop pressed while it was on its way still ends
    // the upload before the finalize step.
    call.stop_point("Stopped during the X upload.");
}

nlohmann::json processing_info_of(const nlohmann::json& reply) {
    const nlohmann::json& info = json_member(json_member(reply, "data"), "processing_info");
    return info.is_object() ? info : nlohmann::json::object();
}

double check_after_of(const nlohmann::json& info) {
    const nlohmann::json& value = json_member(info, "check_after_secs");
    // A zero or negative interval would poll X without pause until the deadline.
    if (value.is_number() && value.get<double>() > 0) return value.get<double>();
    return X_DEFAULT_CHECK_AFTER;
}

bool still_processing(const std::string& state) { return state == "pending" || state == "in_progress"; }

void wait_for_processing(const XAccount& account, const std::string& media_id, nlohmann::json info,
                         const CallContext& call) {
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    std::string state = json_text(info, "state");
    std::string last_state;
    while (still_processing(state)) {
        const double left = deadline - timing::now();
        if (left <= 0) throw AppError("X did not finish processing this video in time.", FailureKind::RequestRefused);
        // A check_after_secs beyond the deadline is cut to it: the wait is bounded whatever X asks.
        if (!call.wait(std::min(check_after_of(info), left))) {
            throw AppError("Stopped while waiting for X.", FailureKind::Stopped);
        }
        // "Get Media upload status" — https://docs.x.com/x-api/media/get-media-upload-status
        http::Request request{.method = http::Method::Get, .url = std::string(X_MEDIA_UPLOAD_URL)};
        request.query = {{"command", "STATUS"}, {"media_id", media_id}};
        info = processing_info_of(
            accepted_json(_x_call(account, std::move(request), call), "X media status check", secrets_of(account)));
        state = json_text(info, "state");
        if (!state.empty() && state != last_state) {
            call.say(without_secrets("  X media processing: " + state, secrets_of(account)));
            last_state = state;
        }
    }
    const std::string final_state = lower(state);
    if (final_state == "failed" || final_state == "canceled")
        throw AppError("X could not process this media.", FailureKind::RequestRefused);
}

// The NFC form of `text`, as X measures it; bytes that are not UTF-8 become U+FFFD, as they would
// when the post is sent. Text that is already NFC comes back byte for byte.
std::string nfc_form(std::string_view text) {
    constexpr std::size_t MOST = 1U << 28;  // far beyond any caption; ICU counts in int32_t
    if (text.size() > MOST) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    int32_t units = 0;
    int32_t substitutions = 0;
    u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, &substitutions,
                         &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    if (U_FAILURE(status)) return std::string(text);
    std::u16string utf16(static_cast<std::size_t>(units), u'\0');
    u_strFromUTF8WithSub(utf16.data(), units, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                         &substitutions, &status);
    if (U_FAILURE(status)) return std::string(text);
    if (substitutions == 0 && unorm2_isNormalized(nfc, utf16.data(), units, &status) && U_SUCCESS(status)) {
        return std::string(text);
    }
    status = U_ZERO_ERROR;
    const int32_t capacity = unorm2_normalize(nfc, utf16.data(), units, nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(text);
    status = U_ZERO_ERROR;
    std::u16string normal(static_cast<std::size_t>(capacity), u'\0');
    unorm2_normalize(nfc, utf16.data(), units, normal.data(), capacity, &status);
    int32_t bytes = 0;
    u_strToUTF8(nullptr, 0, &bytes, normal.data(), capacity, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    if (U_FAILURE(status)) return std::string(text);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    u_strToUTF8(out.data(), bytes, nullptr, normal.data(), capacity, &status);
    return U_SUCCESS(status) ? out : std::string(text);
}

std::vector<UChar32> code_points(std::string_view text) {
    std::vector<UChar32> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? 0xFFFD : c);
    }
    return out;
}

std::size_t code_point_weight(UChar32 c) {
    for (const auto& range : X_LIGHT_RANGES) {
        if (c >= static_cast<UChar32>(range.first) && c <= static_cast<UChar32>(range.last)) return X_RANGE_WEIGHT;
    }
    return X_DEFAULT_WEIGHT;
}

bool has(UChar32 c, UProperty property) { return u_hasBinaryProperty(c, property) != 0; }

// An emoji in the sense of X's emoji parsing: a flag (two regional indicators), a keycap, or a
// pictograph shown as emoji — by default, or through U+FE0F, a skin tone or a zero-width joiner.
// A lone text-style pictograph ("©") is weighed as the code point it is.
bool is_emoji_sequence(const std::vector<UChar32>& cps) {
    if (cps.empty()) return false;
    const UChar32 first = cps.front();
    const UChar32 second = cps.size() > 1 ? cps[1] : 0;
    if (has(first, UCHAR_REGIONAL_INDICATOR)) return has(second, UCHAR_REGIONAL_INDICATOR);
    if ((first >= '0' && first <= '9') || first == '#' || first == '*') {
        return std::find(cps.begin(), cps.end(), 0x20E3) != cps.end();
    }
    if (!has(first, UCHAR_EXTENDED_PICTOGRAPHIC)) return false;
    return has(first, UCHAR_EMOJI_PRESENTATION) || second == 0xFE0F || has(second, UCHAR_EMOJI_MODIFIER) ||
           std::find(cps.begin(), cps.end(), 0x200D) != cps.end();
}

std::size_t grapheme_weight(std::string_view grapheme) {
    const std::vector<UChar32> cps = code_points(grapheme);
    if (is_emoji_sequence(cps)) return X_EMOJI_WEIGHT;
    std::size_t weight = 0;
    for (const UChar32 c : cps) weight += code_point_weight(c);
    return weight;
}

// What X weighs one by one: each link whole, otherwise each grapheme, in order and covering the text.
struct WeighedPiece {
    std::string_view text;
    std::size_t weight;
};

std::vector<WeighedPiece> weighed_pieces(std::string_view text) {
    std::vector<WeighedPiece> pieces;
    auto add_graphemes = [&](std::string_view stretch) {
        for (const std::string_view g : graphemes(stretch)) pieces.push_back({g, grapheme_weight(g)});
    };
    std::size_t plain_from = 0;
    for (const TextLink& link : find_links(text)) {
        add_graphemes(text.substr(plain_from, link.begin - plain_from));
        pieces.push_back({text.substr(link.begin, link.end - link.begin), X_URL_WEIGHT});
        plain_from = link.end;
    }
    add_graphemes(text.substr(plain_from));
    return pieces;
}

// The weight of text already in NFC form, in hundredths of a character.
std::size_t scaled_weight(std::string_view normal) {
    std::size_t total = 0;
    for (const auto& piece : weighed_pieces(normal)) total += piece.weight;
    return total;
}

}  // namespace

std::string oauth1_encode(std::string_view text) {
    // libcurl's escaping is exactly this one: RFC 3986 unreserved characters kept, every other
    // byte as upper-case %XX, whatever the locale.
    return http::url_encode(text);
}

std::string _oauth1_signature(const std::string& method, const std::string& url, const XParams& params,
                              const std::string& consumer_secret, const std::string& token_secret) {
    std::string parameter_string;
    for (const auto& [key, value] : params) {
        if (!parameter_string.empty()) parameter_string += '&';
        parameter_string += oauth1_encode(key) + '=' + oauth1_encode(value);
    }
    const std::string base = ascii_upper(method) + '&' + oauth1_encode(url) + '&' + oauth1_encode(parameter_string);
    const std::string key = oauth1_encode(consumer_secret) + '&' + oauth1_encode(token_secret);

    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_length = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(base.data()),
              base.size(), mac.data(), &mac_length)) {
        throw AppError("Could not sign the X request.", FailureKind::RequestRefused);
    }
    return base64(mac.data(), mac_length);
}

std::string _oauth1_header_with(const std::string& consumer_key, const std::string& consumer_secret,
                                const std::string& token, const std::string& token_secret, const std::string& method,
                                const std::string& url, const XParams& query, const std::string& nonce,
                                const std::string& timestamp) {
    XParams protocol = {
        {"oauth_consumer_key", consumer_key}, {"oauth_nonce", nonce}, {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", timestamp},       {"oauth_token", token}, {"oauth_version", "1.0"}};
    XParams signed_params = query;
    for (const auto& [key, value] : protocol) signed_params[key] = value;  // the protocol's own win
    protocol["oauth_signature"] = _oauth1_signature(method, url, signed_params, consumer_secret, token_secret);

    std::string header = "OAuth ";
    for (const auto& [key, value] : protocol) {
        if (header.size() > 6) header += ", ";
        header += key + "=\"" + oauth1_encode(value) + '"';
    }
    return header;
}

std::string oauth1_authorization_header(const std::string& consumer_key, const std::string& consumer_secret,
                                        const std::string& token, const std::string& token_secret,
                                        const std::string& method, const std::string& url, const XParams& query) {
    return _oauth1_header_with(consumer_key, consumer_secret, token, token_secret, method, url, query, oauth1_nonce(),
                               unix_time_now());
}

XUser discover_x_user(const XAccount& account, const CallContext& call) {
    const http::Response response =
        _x_call(account, http::Request{.method = http::Method::Get, .url = std::string(X_USERS_ME_URL)}, call);
    const auto reply = accepted_json(response, "Fetch X account", secrets_of(account));
    const nlohmann::json& data = json_member(reply, "data");
    const std::string handle = json_text(data, "username");
    if (handle.empty())
        throw AppError("X did not return an account for these credentials.", FailureKind::RequestRefused);
    return XUser{handle, json_text(data, "id"), json_text(data, "name")};
}

http::Response _x_call(const XAccount& account, http::Request request, const CallContext& call, bool making_public) {
    // "Creating a signature" — https://docs.x.com/fundamentals/authentication/oauth-1-0a/creating-a-signature :
    // the query and a form-encoded body are signed; a JSON or multipart body has no parameters to
    // sign (OAuth 1.0a, RFC 5849 section 3.4.1.3.1), so only the query goes into the signature.
    // The query goes out in the order it is signed in, each name once.
    const XParams query(request.query.begin(), request.query.end());
    request.query.assign(query.begin(), query.end());
    request.url = call.endpoints.x + request.url;
    request.headers.insert(
        request.headers.begin(),
        {"Authorization",
         oauth1_authorization_header(account.api_key, account.api_secret, account.token, account.token_secret,
                                     http::method_name(request.method), request.url, query)});
    return making_public ? call.send_making_public(request) : call.send(request);
}

std::string x_upload_media(const XAccount& account, const std::string& media_path, bool is_video,
                           const CallContext& call) {
    const std::uint64_t size = media_file_size(media_path);
    if (size == 0)
        throw AppError(file_name_of(media_path) + " is empty — nothing to upload.", FailureKind::RequestRefused);

    const std::string media_id = init_upload(account, media_path, size, is_video, call);
    append_chunks(account, media_path, media_id, size, call);
    // "Finalize Media upload" — https://docs.x.com/x-api/media/media-upload-finalize : no body; the
    // answer's data.processing_info, when present, asks for status checks until "succeeded".
    const http::Request finalize{.method = http::Method::Post, .url = media_session_path(media_id, "finalize")};
    const auto reply =
        accepted_json(_x_call(account, finalize, call), "X media upload (finalize)", secrets_of(account));
    wait_for_processing(account, media_id, processing_info_of(reply), call);
    return media_id;
}

std::string post_x_tweet(const XAccount& account, const std::string& text, const std::vector<std::string>& media_ids,
                         const CallContext& call) {
    const std::size_t weight = x_weighted_length(text);
    if (weight > X_POST_MAX_WEIGHT) {
        call.say("  X caption cut to fit " + decimal(X_POST_MAX_WEIGHT) + " characters (it weighed " + decimal(weight) +
                 ").");
    }
    nlohmann::ordered_json post = {{"text", x_cut_post_text(text)}};
    if (!media_ids.empty()) post["media"] = {{"media_ids", media_ids}};

    http::Request request{.method = http::Method::Post, .url = std::string(X_TWEET_URL)};
    request.headers = {{"Content-Type", "application/json"}};
    // A caption read from a file name need not be valid UTF-8; such bytes are sent as U+FFFD
    // instead of failing the file.
    request.body = http::Json{post.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
    const http::Response response = _x_call(account, std::move(request), call, /*making_public=*/true);
    const std::string post_id =
        json_text(json_member(accepted_json(response, "X post creation", secrets_of(account)), "data"), "id");
    call.made_public(post_id);
    return post_id;
}

std::string x_post_address(const XAccount& account, const std::string& post_id) {
    if (post_id.empty() || !account.user || account.user->handle.empty()) return {};
    return "https://x.com/" + account.user->handle + "/status/" + post_id;
}

std::size_t x_weighted_length(std::string_view text) { return scaled_weight(nfc_form(text)) / X_WEIGHT_SCALE; }

std::string x_cut_post_text(std::string_view text) {
    std::string normal = nfc_form(text);
    constexpr std::size_t LIMIT = X_POST_MAX_WEIGHT * X_WEIGHT_SCALE;
    if (scaled_weight(normal) <= LIMIT) return normal;
    // The longest start whose pieces fit; then, while the start read on its own weighs more (a cut
    // can make a link where the whole had letters: "example.comics" cut after "example.com"), one
    // piece less.
    const std::vector<WeighedPiece> pieces = weighed_pieces(normal);
    std::size_t kept = 0;
    for (std::size_t used = 0; kept < pieces.size() && used + pieces[kept].weight <= LIMIT; ++kept) {
        used += pieces[kept].weight;
    }
    auto end_of = [&](std::size_t count) {
        return count == 0 ? 0
                          : static_cast<std::size_t>(pieces[count - 1].text.data() - normal.data()) +
                                pieces[count - 1].text.size();
    };
    while (kept > 0 && scaled_weight(std::string_view(normal).substr(0, end_of(kept))) > LIMIT) --kept;
    normal.resize(end_of(kept));
    return normal;
}

}  // namespace quintaro

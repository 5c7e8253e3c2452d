#include "platforms/telegram/client.h"

#include <filesystem>
#include <string_view>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/media_probe.h"
#include "engine/scrub.h"
#include "engine/text.h"
#include "engine/unicode.h"

namespace quintaro {

TelegramAccount TelegramAccount::trimmed() const { return {trim(token), trim(chat_id), validated, chat_display}; }
namespace {

// The scrubber only knows tokens of the usual "bot<digits>:<chars>" form; whatever the user
// typed, the token's own value is hidden too.
std::string without_token(const std::string& text, const std::string& token) {
    return scrub_secrets(without_secrets(text, {token}));
}

bool reply_ok(const nlohmann::json& reply) {
    if (!reply.is_object()) return false;
    const auto it = reply.find("ok");
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

bool mentions(const std::string& text, std::string_view words) { return lower(text).find(words) != std::string::npos; }

// Telegram refuses an upload over its size limit with HTTP 413 ("Request Entity Too Large"), as
// JSON with error_code 413 or as a bare page; a description that says the file is too big means
// the same.
bool refused_for_size(const http::Response& response, const nlohmann::json& reply) {
    if (response.status == 413) return true;
    if (!reply.is_object()) return false;
    if (const auto code = reply.find("error_code"); code != reply.end() && *code == 413) return true;
    const std::string description = json_text(reply, "description");
    return mentions(description, "too large") || mentions(description, "too big");
}

std::string size_limit_text(int megabytes) {
    return "file too large for a Telegram bot upload (" + std::to_string(megabytes) + " MB)";
}

// _telegram_call; a refusal for the size of the request fails with `too_large` as its detail.
// `making_public`: the method posts the message (CallContext::send_making_public).
nlohmann::json telegram_call(const TelegramAccount& account, const std::string& method, http::Body arguments,
                             const std::string& too_large, const CallContext& call, bool making_public = false) {
    const std::string& token = account.token;
    http::Request request{.method = http::Method::Post, .url = call.endpoints.telegram + "/bot" + token + "/" + method};
    request.body = std::move(arguments);

    http::Response response;
    try {
        response = making_public ? call.send_making_public(request) : call.send(request);
    } catch (const HttpError& error) {
        throw AppError("Telegram " + method + " failed: " + without_token(error.what(), token), HttpError::kind());
    } catch (const AppError& error) {                     // e.g. the media file cannot be read
        if (error.kind() == FailureKind::Stopped) throw;  // nothing was sent: a stop, no failure of the method
        throw AppError("Telegram " + method + " failed: " + without_token(error.what(), token), error.kind());
    }

    const auto reply = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    if (!too_large.empty() && (response.status >= 300 || !reply_ok(reply)) && refused_for_size(response, reply)) {
        throw AppError("Telegram " + method + " failed (HTTP " + std::to_string(response.status) + "): " + too_large,
                       FailureKind::RequestRefused);
    }
    if (reply.is_discarded()) {
        throw AppError(
            "Telegram " + method + " returned an unreadable reply (HTTP " + std::to_string(response.status) + ").",
            response.status >= 300 ? refusal_kind(response) : FailureKind::UnreadableReply);
    }
    if (response.status >= 300 || !reply_ok(reply)) {
        const auto it = reply.is_object() ? reply.find("description") : reply.end();
        const std::string detail = (it != reply.end() && it->is_string()) ? it->get<std::string>() : "no detail";
        throw AppError("Telegram " + method + " failed (HTTP " + std::to_string(response.status) +
                           "): " + without_token(detail, token),
                       response.status >= 300 ? refusal_kind(response) : FailureKind::RequestRefused);
    }
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_object()) return nlohmann::json::object();
    return *result;
}

}  // namespace

nlohmann::json _telegram_call(const TelegramAccount& account, const std::string& method, http::Body arguments,
                              const CallContext& call) {
    return telegram_call(account, method, std::move(arguments), {}, call);
}

std::string telegram_message_address(const nlohmann::json& chat, const std::string& message_id) {
    const std::string type = json_text(chat, "type");
    const std::string username = json_text(chat, "username");
    if (message_id.empty() || username.empty() || (type != "channel" && type != "supergroup")) return {};
    return "https://t.me/" + username + "/" + message_id;
}

PostRef post_telegram_media(const TelegramAccount& account, const std::string& media_path, const std::string& caption,
                            bool is_video, const CallContext& call) {
    const char* method = is_video ? "sendVideo" : "sendPhoto";
    const char* part = is_video ? "video" : "photo";
    // A caption too long for Telegram must not cost the file: it goes out with the caption's start.
    std::string fitted = cut_graphemes(caption, TELEGRAM_CAPTION_LIMIT, weight_utf16);
    if (fitted.size() != caption.size()) call.say("  Telegram caption cut to 1,024 characters.");
    http::Multipart form{{
        http::Part::field("chat_id", account.chat_id),
        http::Part::field("caption", std::move(fitted)),
        http::Part::file_part(part, media_path, std::filesystem::path(media_path).filename().string(),
                              probed_media_type(media_path)),
    }};
    const std::string too_large = size_limit_text(is_video ? TELEGRAM_FILE_UPLOAD_MB : TELEGRAM_PHOTO_UPLOAD_MB);
    const nlohmann::json message =
        telegram_call(account, method, std::move(form), too_large, call, /*making_public=*/true);
    call.made_public(json_text(message, "message_id"));
    std::string message_id = json_text(message, "message_id");
    std::string address = telegram_message_address(json_member(message, "chat"), message_id);
    return {std::move(message_id), std::move(address)};
}

std::string validate_telegram_bot(const TelegramAccount& account, const CallContext& call) {
    const nlohmann::json bot = _telegram_call(account, "getMe", {}, call);
    const std::string name = bot.contains("username") ? json_text(bot, "username") : "?";
    const nlohmann::json chat = _telegram_call(account, "getChat", http::Form{{{"chat_id", account.chat_id}}}, call);
    std::string title = json_text(chat, "title");
    if (title.empty()) title = json_text(chat, "first_name");
    return "@" + name + " → " + title;
}

}  // namespace quintaro

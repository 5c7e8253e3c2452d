#include "platforms/telegram/client.h"

#include <filesystem>

#include "engine/endpoints.h"
#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/scrub.h"
#include "engine/text.h"

namespace quintaro {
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

}  // namespace

nlohmann::json _telegram_call(const std::string& token, const std::string& method, http::Body arguments) {
    http::Request request{.method = "POST", .url = endpoints::telegram_api() + "/bot" + token + "/" + method};
    request.timeout = HTTP_TIMEOUT;
    request.body = std::move(arguments);

    http::Response response;
    try {
        response = http::send(request);
    } catch (const HttpError& error) {
        throw AppError("Telegram " + method + " failed: " + without_token(error.what(), token));
    } catch (const AppError& error) {  // e.g. the media file cannot be read
        throw AppError("Telegram " + method + " failed: " + without_token(error.what(), token));
    }

    const auto reply = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    if (reply.is_discarded()) {
        throw AppError("Telegram " + method + " returned an unreadable reply (HTTP " +
                       std::to_string(response.status) + ").");
    }
    if (response.status >= 300 || !reply_ok(reply)) {
        const auto it = reply.is_object() ? reply.find("description") : reply.end();
        const std::string detail = (it != reply.end() && it->is_string()) ? it->get<std::string>() : "no detail";
        throw AppError("Telegram " + method + " failed (HTTP " + std::to_string(response.status) +
                       "): " + without_token(detail, token));
    }
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_object()) return nlohmann::json::object();
    return *result;
}

std::string post_telegram_media(const std::string& bot_token, const std::string& chat_id,
                                const std::string& media_path, const std::string& caption, bool is_video) {
    const char* method = is_video ? "sendVideo" : "sendPhoto";
    const char* part = is_video ? "video" : "photo";
    http::Multipart form{{
        http::Part::field("chat_id", chat_id),
        http::Part::field("caption", caption),
        http::Part::file_part(part, media_path, std::filesystem::path(media_path).filename().string(),
                              _guess_mime(media_path)),
    }};
    return json_text(_telegram_call(bot_token, method, std::move(form)), "message_id");
}

std::string validate_telegram_bot(const std::string& token, const std::string& chat_id) {
    const nlohmann::json bot = _telegram_call(token, "getMe");
    const std::string name = bot.contains("username") ? json_text(bot, "username") : "?";
    const nlohmann::json chat = _telegram_call(token, "getChat", http::Form{{{"chat_id", chat_id}}});
    std::string title = json_text(chat, "title");
    if (title.empty()) title = json_text(chat, "first_name");
    return "@" + name + " → " + title;
}

}  // namespace quintaro

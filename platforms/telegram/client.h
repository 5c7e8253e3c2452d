#pragma once
// Telegram: one bot sends each file, with its caption, as one message to one chat.
//
// The bot token travels in the request path, so every failure text of this client is scrubbed
// (and the literal token masked) before it leaves here.
#include <nlohmann/json.hpp>
#include <string>

#include "engine/http.h"

namespace quintaro {

// POSTs one Bot API method ("<base>/bot<token>/<method>") with `arguments` as the body and
// returns the reply's "result" mapping (empty where it is missing, empty or not a mapping).
// Every failure is an AppError:
//   "Telegram {method} failed: <client failure>"                 (no connection, time-out, ...)
//   "Telegram {method} returned an unreadable reply (HTTP {status})."
//   "Telegram {method} failed (HTTP {status}): <description | no detail>"
nlohmann::json _telegram_call(const std::string& token, const std::string& method, http::Body arguments = {});

// Sends a photo ("sendPhoto"/"photo") or a video ("sendVideo"/"video") with the caption whole,
// an empty caption included. Returns the message id as text, empty where the reply has none.
std::string post_telegram_media(const std::string& bot_token, const std::string& chat_id,
                                const std::string& media_path, const std::string& caption, bool is_video);

// getMe then getChat: "@<bot username | ?> → <chat title | first name | nothing>".
std::string validate_telegram_bot(const std::string& token, const std::string& chat_id);

}  // namespace quintaro

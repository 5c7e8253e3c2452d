#pragma once
// Telegram: one bot sends each file, with its caption, as one message to one chat.
//
// The bot token travels in the request path, so every failure text of this client is scrubbed
// (and the literal token masked) before it leaves here. Requests go to call.endpoints.telegram and
// through call.send, so none leaves once STOP is pressed.
//
// Usage (one publishing step, then a check of the tab):
//   const PostRef message = post_telegram_media(settings.telegram, path, caption, /*is_video=*/false, call);
//   const std::string display = validate_telegram_bot(account, call);
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/call_context.h"
#include "engine/http.h"
#include "engine/posting_run.h"

namespace quintaro {

// "sendPhoto", "sendVideo" — https://core.telegram.org/bots/api#sendphoto : a caption holds
// "0-1024 characters after entities parsing". No parse_mode is sent, so nothing is parsed away and
// the caption counts as sent, in UTF-16 code units: the unit of Telegram's text lengths ("Styled text
// with message entities" — https://core.telegram.org/api/entities#entity-length), and the stricter
// reading for emoji.
inline constexpr std::size_t TELEGRAM_CAPTION_LIMIT = 1024;
// "Sending files" — https://core.telegram.org/bots/api#sending-files : a file posted with
// multipart/form-data is at most 10 MB for a photo, 50 MB for any other file, on the public Bot API.
inline constexpr int TELEGRAM_PHOTO_UPLOAD_MB = 10;
inline constexpr int TELEGRAM_FILE_UPLOAD_MB = 50;

// The Telegram tab's account: the bot token and chat id as typed, and what the last test found.
struct TelegramAccount {
    std::string token;
    std::string chat_id;
    bool validated = false;    // the last test of the connection succeeded
    std::string chat_display;  // "@<bot> → <chat>", from that test

    bool connected() const { return validated; }
    // Token and chat id with surrounding blanks removed, as requests carry them.
    TelegramAccount trimmed() const;
};

// POSTs one Bot API method ("<base>/bot<token>/<method>") with `arguments` as the body and
// returns the reply's "result" mapping (empty where it is missing, empty or not a mapping).
// Every failure is an AppError:
//   "Telegram {method} failed: <client failure>"                 (no connection, time-out, ...)
//   "Telegram {method} returned an unreadable reply (HTTP {status})."
//   "Telegram {method} failed (HTTP {status}): <description | no detail>"
// and, once STOP is pressed, call.send's own "Stopped." (kind Stopped) with nothing sent.
nlohmann::json _telegram_call(const TelegramAccount& account, const std::string& method, http::Body arguments,
                              const CallContext& call);

// Sends a photo ("sendPhoto"/"photo") or a video ("sendVideo"/"video") to the account's chat with
// the caption, an empty caption included. A caption over TELEGRAM_CAPTION_LIMIT is cut to it
// between two graphemes and "  Telegram caption cut to 1,024 characters." is logged: the file
// still goes out. A refusal for the file's size (HTTP 413, "Request Entity Too Large", "file is
// too big") fails with
// "Telegram {method} failed (HTTP {status}): file too large for a Telegram bot upload (50 MB)"
// (10 MB for a photo). Returns the message id as text, empty where the reply has none, and its
// address telegram_message_address for the chat the answer names.
PostRef post_telegram_media(const TelegramAccount& account, const std::string& media_path, const std::string& caption,
                            bool is_video, const CallContext& call);

// Where a sent message can be opened: "https://t.me/<chat username>/<message id>" for a channel or
// supergroup with a public username; empty for any other chat (a private chat or group has no
// public message address) and for an empty id. `chat` is the sent Message's "chat" ("Message",
// "Chat" — https://core.telegram.org/bots/api#chat : `type` "private", "group", "supergroup" or
// "channel", `username` where the chat has one). "Deep links" — https://core.telegram.org/api/links , message links:
// a message of a public channel or supergroup is "t.me/<username>/<id>".
std::string telegram_message_address(const nlohmann::json& chat, const std::string& message_id);

// getMe then getChat of the account's chat: "@<bot username | ?> → <chat title | first name | nothing>".
std::string validate_telegram_bot(const TelegramAccount& account, const CallContext& call);

}  // namespace quintaro

#include "platforms/youtube/client.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/http_util.h"
#include "engine/media_probe.h"
#include "engine/random.h"
#include "engine/text.h"
#include "engine/unicode.h"
#include "engine/upload_progress.h"

namespace quintaro {
namespace {

constexpr double VIDEO_UPLOAD_TIMEOUT = 2 * HTTP_TIMEOUT;
constexpr std::size_t VERIFIER_BYTES = 32;  // 43 characters, the shortest verifier allowed
constexpr std::size_t STATE_BYTES = 24;

const char* const NOT_CONNECTED = "Connect YouTube first (OAuth client JSON + Connect YouTube).";
const char* const NOT_A_CLIENT_FILE =
    "Not a Google OAuth client file (need a desktop \"installed\" or \"web\" client with client_id, auth_uri and "
    "token_uri).";

// ---------------------------------------------------------------------------------------------
// Random values and PKCE

std::string base64url(const unsigned char* data, std::size_t size) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        for (const int shift : {18, 12, 6, 0}) out += ALPHABET[(v >> shift) & 63];
    }
    if (i + 1 == size) {
        const std::uint32_t v = std::uint32_t{data[i]} << 16;
        for (const int shift : {18, 12}) out += ALPHABET[(v >> shift) & 63];
    } else if (i + 2 == size) {
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
        for (const int shift : {18, 12, 6}) out += ALPHABET[(v >> shift) & 63];
    }
    return out;
}

std::string random_text(std::size_t bytes) {
    const std::string raw = random_bytes(bytes, "random values for the Google sign-in");
    return base64url(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string pkce_challenge(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw AppError("Could not compute the Google sign-in challenge.", FailureKind::RequestRefused);
    }
    return base64url(digest, length);
}

// Compared in constant time: the state is the listener's only proof that an answer is ours.
bool same_secret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// ---------------------------------------------------------------------------------------------
// Client file

bool is_web_address(const std::string& text) {
    return starts_with_nocase(text, "https://") || starts_with_nocase(text, "http://");
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    if (!in || !std::filesystem::is_regular_file(path, ec)) {
        throw AppError("Cannot read the OAuth client file " + path + ".", FailureKind::RequestRefused);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------------
// Tokens

GoogleTokens tokens_from_reply(const nlohmann::json& reply, GoogleTokens previous) {
    GoogleTokens tokens = std::move(previous);
    tokens.access_token = json_text(reply, "access_token");
    if (tokens.access_token.empty())
        throw AppError("Google did not return an access token.", FailureKind::RequestRefused);
    // A refresh answer usually omits the refresh token: the one we hold stays valid.
    if (std::string refresh = json_text(reply, "refresh_token"); !refresh.empty()) tokens.refresh_token = refresh;
    tokens.expires_at.reset();
    if (const auto it = reply.find("expires_in"); it != reply.end() && it->is_number()) {
        tokens.expires_at = timing::now() + it->get<double>();
    }
    return tokens;
}

http::Request token_request(const GoogleOAuthClient& client, http::Pairs fields) {
    fields.emplace_back("client_id", client.client_id);
    if (!client.client_secret.empty()) fields.emplace_back("client_secret", client.client_secret);
    http::Request request{.method = http::Method::Post, .url = client.token_uri};
    request.headers = {{"Accept", "application/json"}};
    request.body = http::Form{std::move(fields)};
    return request;
}

// ---------------------------------------------------------------------------------------------
// Loopback listener

struct SignInAnswer {
    std::mutex mutex;
    bool done = false;
    std::string code;
    std::string refusal;  // the error Google sent instead of a code
    std::shared_ptr<StopEvent> arrived = std::make_shared<StopEvent>();
};

std::string page(const std::string& message) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Google sign-in</title></head>"
           "<body style=\"font-family:sans-serif;margin:3em\"><p>" +
           message + "</p></body></html>";
}

// Google's error codes are short words; anything else in the parameter is not shown.
std::string error_word(const std::string& text) {
    std::string word;
    for (const char c : text) {
        if (!is_ascii_alnum(c) && c != '_' && c != '-' && c != '.') break;
        word += c;
        if (word.size() == 64) break;
    }
    return word.empty() ? "no reason given" : word;
}

// Serves the redirect of one sign-in on 127.0.0.1 until it is destroyed.
class LoopbackListener {
public:
    // `port` 0 takes a free port.
    LoopbackListener(std::string state, SignInAnswer& answer, int port) : state_(std::move(state)), answer_(answer) {
        server_.set_keep_alive_max_count(1);
        server_.set_read_timeout(5, 0);
        // Not the library's SO_REUSEPORT: no other socket may share the port and take the answer.
        // SO_REUSEADDR lets a chosen port be used again right after the last sign-in.
        server_.set_socket_options([](socket_t socket) {
            const int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        server_.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
            answer_browser(request, response);
        });
        if (port == 0) {
            port_ = server_.bind_to_any_port("127.0.0.1");
            if (port_ <= 0)
                throw AppError("Could not open a local port for the Google sign-in.", FailureKind::RequestRefused);
        } else if (server_.bind_to_port("127.0.0.1", port)) {
            port_ = port;
        } else {
            throw AppError("Could not open port " + std::to_string(port) +
                               " on 127.0.0.1 for the Google sign-in: another program may be using it.",
                           FailureKind::RequestRefused);
        }
        thread_ = std::thread([this] {
            server_.listen_after_bind();
            stopped_ = true;
        });
    }

    ~LoopbackListener() {
        // stop() is a no-op until the accept loop runs, so wait for it to start (a few µs).
        while (!server_.is_running() && !stopped_) std::this_thread::yield();
        server_.stop();
        thread_.join();
    }

    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::string redirect_uri() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    void answer_browser(const httplib::Request& request, httplib::Response& response) {
        auto reply = [&](int status, const std::string& message) {
            response.status = status;
            response.set_header("Cache-Control", "no-store");
            response.set_content(page(message), "text/html; charset=utf-8");
        };
        if (!request.has_param("state") || !same_secret(request.get_param_value("state"), state_)) {
            reply(400, "This address only takes the answer to the Google sign-in under way.");
            return;
        }
        const std::string code = request.get_param_value("code");
        const bool refusal = request.has_param("error");
        if (!refusal && code.empty()) {
            reply(400, "This answer carries no sign-in code.");
            return;
        }
        {
            std::lock_guard lock(answer_.mutex);
            if (answer_.done) {
                reply(400, "This sign-in has already been answered. You may close this window.");
                return;
            }
            answer_.done = true;
            if (refusal) answer_.refusal = error_word(request.get_param_value("error"));
            else answer_.code = code;
        }
        reply(200, refusal ? "The Google sign-in was not completed. You may close this window."
                           : "Google sign-in complete. You may close this window.");
        answer_.arrived->set();
    }

    std::string state_;
    SignInAnswer& answer_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopped_{false};
};

// The authorization request of an installed app with PKCE (code_challenge_method S256) and a
// loopback redirect: https://developers.google.com/identity/protocols/oauth2/native-app
std::string consent_url(const GoogleOAuthClient& client, const std::vector<std::string>& scopes,
                        const std::string& redirect_uri, const std::string& state, const std::string& challenge) {
    const http::Pairs query = {
        {"client_id", client.client_id},
        {"redirect_uri", redirect_uri},
        {"response_type", "code"},
        {"scope", join(scopes, " ")},
        {"state", state},
        {"code_challenge", challenge},
        {"code_challenge_method", "S256"},
        {"access_type", "offline"},
        {"prompt", "consent"},
    };
    std::string url = client.auth_uri;
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : query) {
        url += separator + http::url_encode(name) + '=' + http::url_encode(value);
        separator = '&';
    }
    return url;
}

void wait_for_answer(const SignInAnswer& answer, const CallContext& call, const std::string& try_again) {
    const StopPredicate arrived(std::shared_ptr<const StopEvent>(answer.arrived));
    const double deadline = timing::now() + GOOGLE_SIGN_IN_TIMEOUT;
    while (!arrived()) {
        if (call.stopped()) throw AppError("Google sign-in was cancelled.", FailureKind::RequestRefused);
        const double left = deadline - timing::now();
        if (left <= 0) {
            throw AppError("No answer from the Google sign-in within 5 minutes. " + try_again,
                           FailureKind::RequestRefused);
        }
        _wait_a_bit(std::min(WAIT_SLICE, left), arrived);  // wakes at once when the answer arrives
    }
}

// ---------------------------------------------------------------------------------------------
// Upload

// One field of the snippet made valid: angle brackets replaced, then cut to `limit`. Logs what
// changed as "  YouTube {field} adjusted: ...".
std::string valid_field(const std::string& text, const char* field, std::size_t limit, const GraphemeWeight& weight,
                        const std::string& limit_words, const LogCallback& log) {
    const std::string replaced = youtube_safe_text(text);
    std::string fitted = cut_graphemes(replaced, limit, weight);
    std::vector<std::string> changes;
    if (replaced != text) changes.emplace_back("< and > replaced by \u2039 \u203A");
    if (fitted.size() != replaced.size()) changes.push_back("cut to " + limit_words);
    if (!changes.empty() && log) log("  YouTube " + std::string(field) + " adjusted: " + join(changes, "; ") + ".");
    return fitted;
}

}  // namespace

std::string youtube_safe_text(std::string_view text) {
    return replace_all(replace_all(text, "<", "\u2039"), ">", "\u203A");
}

YouTubeSnippet youtube_snippet(const std::string& title, const std::string& description, const LogCallback& log) {
    return {valid_field(title, "title", YOUTUBE_TITLE_LIMIT, weight_utf16, "100 characters", log),
            valid_field(description, "description", YOUTUBE_DESCRIPTION_LIMIT, weight_bytes, "5,000 bytes", log)};
}

// ---------------------------------------------------------------------------------------------
// The API client

struct YouTubeService {
    YouTubeService(GoogleOAuthClient c, GoogleTokens t) : client(std::move(c)), tokens(std::move(t)) {
        issued = {client.client_secret, tokens.access_token, tokens.refresh_token};
    }

    // "Bearer <token>" with a token valid for at least TOKEN_REFRESH_MARGIN more seconds; the
    // refresh, when one is due, is a request of `call`.
    std::string authorization(const CallContext& call) {
        std::lock_guard lock(mutex);
        if (tokens.expires_at && timing::now() >= *tokens.expires_at - TOKEN_REFRESH_MARGIN) refresh(call);
        return "Bearer " + tokens.access_token;
    }

    // The refresh token held now (a refresh may have replaced the one it started with).
    std::string refresh_token() const {
        std::lock_guard lock(mutex);
        return tokens.refresh_token;
    }

    // Every credential this client has held, for hiding in messages.
    std::vector<std::string> secrets() const {
        std::lock_guard lock(mutex);
        return issued;
    }

private:
    void refresh(const CallContext& call) {  // under the lock: concurrent callers wait for one refresh
        if (tokens.refresh_token.empty()) {
            throw AppError("The YouTube sign-in has expired. Connect YouTube again.", FailureKind::RequestRefused);
        }
        const http::Response response = call.send(
            token_request(client, {{"grant_type", "refresh_token"}, {"refresh_token", tokens.refresh_token}}));
        tokens = tokens_from_reply(accepted_json(response, "YouTube token refresh", issued), tokens);
        issued.push_back(tokens.access_token);
        issued.push_back(tokens.refresh_token);
    }

    const GoogleOAuthClient client;
    mutable std::mutex mutex;
    GoogleTokens tokens;
    std::vector<std::string> issued;
};

namespace {

// The connection of the account; none is an AppError.
YouTubeService& connection_of(const YouTubeAccount& account) {
    if (!account.service) throw AppError(NOT_CONNECTED, FailureKind::RequestRefused);
    return *account.service;
}

// Every API request of a connection starts here, with its bearer token (renewed first, through
// `call`, when it is about to run out), and leaves with call.send.
http::Request api_request(YouTubeService& service, http::Method method, std::string url, const CallContext& call) {
    http::Request request{.method = method, .url = std::move(url)};
    request.headers = {{"Authorization", service.authorization(call)}};
    return request;
}

}  // namespace

GoogleOAuthClient read_google_oauth_client(const std::string& path) {
    const auto file = nlohmann::json::parse(read_whole_file(path), nullptr, /*allow_exceptions=*/false);
    if (!file.is_object()) throw AppError(NOT_A_CLIENT_FILE, FailureKind::RequestRefused);
    const nlohmann::json* entry = nullptr;
    for (const char* kind : {"installed", "web"}) {
        if (const auto it = file.find(kind); it != file.end() && it->is_object()) {
            entry = &*it;
            break;
        }
    }
    if (!entry) throw AppError(NOT_A_CLIENT_FILE, FailureKind::RequestRefused);
    GoogleOAuthClient client{json_text(*entry, "client_id"), json_text(*entry, "client_secret"),
                             json_text(*entry, "auth_uri"), json_text(*entry, "token_uri")};
    // The consent address is handed to the browser: nothing but a web address goes there.
    if (client.client_id.empty() || !is_web_address(client.auth_uri) || !is_web_address(client.token_uri)) {
        throw AppError(NOT_A_CLIENT_FILE, FailureKind::RequestRefused);
    }
    return client;
}

GoogleTokens run_google_installed_app_flow(const GoogleOAuthClient& client, const std::vector<std::string>& scopes,
                                           const OpenBrowser& open_browser, const CallContext& call,
                                           const GoogleSignInOptions& options) {
    const std::string state = random_text(STATE_BYTES);
    const std::string verifier = random_text(VERIFIER_BYTES);
    SignInAnswer answer;
    std::string redirect_uri;
    {
        LoopbackListener listener(state, answer, options.port);
        redirect_uri = listener.redirect_uri();
        if (open_browser) open_browser(consent_url(client, scopes, redirect_uri, state, pkce_challenge(verifier)));
        wait_for_answer(answer, call, options.try_again);
    }  // the listener closes here, before the code is used

    std::string code;
    {
        std::lock_guard lock(answer.mutex);
        if (!answer.refusal.empty())
            throw AppError("Google sign-in was refused (" + answer.refusal + ").", FailureKind::RequestRefused);
        code = answer.code;
    }
    const http::Response response = call.send(token_request(client, {{"code", code},
                                                                     {"redirect_uri", redirect_uri},
                                                                     {"grant_type", "authorization_code"},
                                                                     {"code_verifier", verifier}}));
    const std::vector<std::string> secrets = {client.client_secret, code, verifier};
    return tokens_from_reply(accepted_json(response, "Google token exchange", secrets), {});
}

YouTubeServiceHandle build_youtube_service(GoogleOAuthClient client, GoogleTokens tokens) {
    return std::make_shared<YouTubeService>(std::move(client), std::move(tokens));
}

YouTubeChannel youtube_channel(const YouTubeAccount& account, const CallContext& call) {
    YouTubeService& service = connection_of(account);
    http::Request request =
        api_request(service, http::Method::Get, call.endpoints.google + "/youtube/v3/channels", call);
    request.query = {{"part", "snippet,status"}, {"mine", "true"}};
    const nlohmann::json reply = accepted_json(call.send(request), "YouTube channel lookup", service.secrets());
    const auto items = reply.is_object() ? reply.find("items") : reply.end();
    if (items == reply.end() || !items->is_array() || items->empty()) {
        throw AppError("This Google account has no YouTube channel. Create one on YouTube, then connect again.",
                       FailureKind::RequestRefused);
    }
    const nlohmann::json& channel = items->front();
    return {json_text(json_member(channel, "snippet"), "title"),
            json_text(json_member(channel, "status"), "longUploadsStatus")};
}

std::string youtube_channel_title(const YouTubeAccount& account, const CallContext& call) {
    return youtube_channel(account, call).title;
}

YouTubeConnection connect_youtube(const YouTubeAccount& account, const OpenBrowser& open_browser,
                                  const CallContext& call, const GoogleSignInOptions& options) {
    const GoogleOAuthClient client = read_google_oauth_client(account.client_file);
    const std::vector<std::string> scopes(YOUTUBE_UPLOAD_SCOPE.begin(), YOUTUBE_UPLOAD_SCOPE.end());
    YouTubeAccount connected = account;
    GoogleTokens tokens = run_google_installed_app_flow(client, scopes, open_browser, call, options);
    std::string refresh_token = tokens.refresh_token;
    connected.service = build_youtube_service(client, std::move(tokens));
    YouTubeChannel channel = youtube_channel(connected, call);
    return {std::move(connected.service), std::move(channel.title), std::move(refresh_token),
            std::move(channel.long_uploads_status)};
}

YouTubeConnection reconnect_youtube(const YouTubeAccount& account, const CallContext& call) {
    if (account.refresh_token.empty())
        throw AppError("No remembered YouTube sign-in. Press Connect YouTube.", FailureKind::RequestRefused);
    const GoogleOAuthClient client = read_google_oauth_client(account.client_file);
    YouTubeAccount connected = account;
    // An access token that has already run out: the first request renews it with the refresh token.
    connected.service = build_youtube_service(client, {"", account.refresh_token, timing::now()});
    YouTubeChannel channel = youtube_channel(connected, call);
    std::string refresh_token = connected.service->refresh_token();
    return {std::move(connected.service), std::move(channel.title), std::move(refresh_token),
            std::move(channel.long_uploads_status)};
}

std::string upload_youtube_video(const YouTubeAccount& account, const std::string& media_path, const std::string& title,
                                 const std::string& description, const CallContext& call) {
    YouTubeService& service = connection_of(account);
    const std::uint64_t size = media_file_size(media_path);
    const std::string media_type = probed_media_type(media_path);

    http::Request start =
        api_request(service, http::Method::Post, call.endpoints.google + "/upload/youtube/v3/videos", call);
    start.query = {{"uploadType", "resumable"}, {"part", "snippet,status"}};
    start.headers.emplace_back("X-Upload-Content-Type", media_type);
    start.headers.emplace_back("X-Upload-Content-Length", std::to_string(size));
    const YouTubeSnippet snippet = youtube_snippet(title, description, call.log);
    const nlohmann::json video = {{"snippet", {{"title", snippet.title}, {"description", snippet.description}}},
                                  {"status", {{"privacyStatus", std::string(privacy_word(account.privacy))}}}};
    start.body = http::Json{video.dump()};
    const http::Response session = call.send(start);
    if (session.status >= 300) throw refusal_error(session, "YouTube upload start", service.secrets());
    const std::string session_url = session.header("Location").value_or("");
    if (session_url.empty()) throw AppError("YouTube did not return an upload address.", FailureKind::RequestRefused);

    http::Request bytes = api_request(service, http::Method::Put, session_url, call);
    bytes.timeout = VIDEO_UPLOAD_TIMEOUT;
    bytes.body = http::FileRange{media_path, 0, size, media_type};
    UploadProgressLog progress(call, size, "YouTube upload");
    bytes.upload_progress = [&progress](std::uint64_t sent, std::uint64_t) { progress(sent); };
    // The finished upload is the video: whatever comes after it must not upload it again.
    const nlohmann::json reply = accepted_json(call.send_making_public(bytes), "YouTube upload", service.secrets());
    std::string id = json_text(reply, "id");
    call.made_public(id);
    if (id.empty()) throw AppError("YouTube did not return a video id.", FailureKind::RequestRefused);
    return id;
}

std::string youtube_video_address(const std::string& video_id, bool is_short) {
    if (video_id.empty()) return {};
    return (is_short ? "https://www.youtube.com/shorts/" : "https://www.youtube.com/watch?v=") + video_id;
}

YouTubePublished publish_youtube_video(const YouTubeAccount& account, const std::string& media_path,
                                       const std::string& caption, ContentMode mode, const CallContext& call) {
    const std::string title = std::filesystem::path(media_path).stem().string();
    std::string id = upload_youtube_video(account, media_path, title, caption, call);
    const bool is_short = mode == ContentMode::Reel;
    std::string line = "  YouTube " + std::string(is_short ? "Short" : "video") + " uploaded: " + id;
    std::string address = youtube_video_address(id, is_short);
    return {std::move(line), {std::move(id), std::move(address)}};
}

}  // namespace quintaro

#include "platforms/reddit/client.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/media.h"
#include "engine/media_probe.h"
#include "engine/scrub.h"
#include "engine/text.h"

namespace quintaro {

std::string RedditAccount::chosen_subreddit() const {
    return trim(replace_all(sub_choice.substr(0, sub_choice.find(" - ")), "r/", ""));
}

RedditAccount RedditAccount::trimmed() const {
    return {trim(client_id), trim(client_secret), trim(username), trim(password), sign_in, subreddits, sub_choice};
}

RedditSignIn::Credentials RedditSignIn::credentials_of(const RedditAccount& account) {
    return {account.client_id, account.client_secret, account.username, account.password};
}

std::string RedditSignIn::valid_token(const RedditAccount& account, const CallContext& call) {
    const std::lock_guard lock(mutex_);
    if (token_.empty() || credentials_ != credentials_of(account) ||
        timing::now() + REDDIT_TOKEN_MARGIN >= expires_at_) {
        fetch(account, call);
    }
    return token_;
}

std::string RedditSignIn::renewed_token(const std::string& refused, const RedditAccount& account,
                                        const CallContext& call) {
    const std::lock_guard lock(mutex_);
    if (token_ == refused || credentials_ != credentials_of(account)) fetch(account, call);
    return token_;
}

void RedditSignIn::keep(const RedditAccount& account, const RedditToken& token) {
    const std::lock_guard lock(mutex_);
    hold(account, token, timing::now());
}

std::string RedditSignIn::token() const {
    const std::lock_guard lock(mutex_);
    return token_;
}

void RedditSignIn::fetch(const RedditAccount& account, const CallContext& call) {
    // The life counts from the request, so that the time on the way is not taken for validity.
    const double asked_at = timing::now();
    hold(account, reddit_get_token(account, call), asked_at);
}

void RedditSignIn::hold(const RedditAccount& account, const RedditToken& token, double asked_at) {
    token_ = token.access_token;
    credentials_ = credentials_of(account);
    expires_at_ = asked_at + token.expires_in;
    remember_secret("reddit.token", token_);
}

namespace {

namespace fs = std::filesystem;

constexpr double STORAGE_UPLOAD_TIMEOUT = 2 * HTTP_TIMEOUT;

// A value in its text form: text as it is, nothing as empty text, anything else as JSON.
std::string text_form(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The client's one way to Reddit: requests made from the account value and the call's Reddit
// addresses, sent through the call context (none leaves once STOP is pressed).
struct Api {
    const RedditAccount& account;
    const CallContext& call;

    // A call of the API; send() signs it.
    http::Request request(http::Method method, const std::string& path) const {
        return http::Request{.method = method, .url = call.endpoints.reddit + path};
    }
    // The token request, signed in with the app's credentials.
    http::Request sign_in() const {
        http::Request request{.method = http::Method::Post, .url = call.endpoints.reddit_auth + "/api/v1/access_token"};
        request.basic_auth = http::BasicAuth{account.client_id, account.client_secret};
        request.headers = {{"User-Agent", reddit_user_agent(account.client_id, account.username)}};
        return request;
    }
    http::Response send(const http::Request& request) const { return signed_send(request, false); }
    http::Response send_making_public(const http::Request& request) const { return signed_send(request, true); }
    // Requests to others than Reddit's API (the storage host, the sign-in).
    http::Response send_plain(const http::Request& request) const { return call.send(request); }
    std::vector<std::string> secrets() const { return {account.sign_in->token()}; }
    Secrets sign_in_secrets() const { return {account.client_secret, account.password}; }

private:
    // With a token good for a while yet; a token that Reddit refuses all the same (revoked, or
    // run out early) is replaced once and the call sent once more. A second 401 is the
    // caller's refusal, of kind CredentialsRefused.
    // "OAuth2" -- https://github.com/reddit-archive/reddit/wiki/OAuth2 : API calls carry
    // "Authorization: bearer TOKEN" until the token expires; then a new one is needed.
    http::Response signed_send(const http::Request& request, bool making_public) const {
        const std::string token = account.sign_in->valid_token(account, call);
        http::Response response = send_with(request, token, making_public);
        if (response.status != 401) return response;
        // Refused before anything was made public: the same request may go again.
        if (making_public) call.not_made_public();
        return send_with(request, account.sign_in->renewed_token(token, account, call), making_public);
    }
    http::Response send_with(http::Request request, const std::string& token, bool making_public) const {
        request.headers = reddit_headers(token, account.client_id, account.username);
        return making_public ? call.send_making_public(request) : call.send(request);
    }
};

void add_public_subreddits(const nlohmann::json& listing, std::vector<RedditSub>& subs) {
    const nlohmann::json& children = json_member(listing, "children");
    if (!children.is_array()) return;
    for (const auto& child : children) {
        const nlohmann::json& sub = json_member(child, "data");
        if (json_text(sub, "subreddit_type") != "public") continue;
        subs.push_back(RedditSub{json_text(sub, "display_name"), json_text(sub, "title")});
    }
}

struct Lease {
    std::string action;  // the storage address, as it is sent to
    http::Pairs fields;  // in the lease's order
};

Lease lease_upload(const Api& api, const std::string& media_path) {
    http::Request request = api.request(http::Method::Post, "/api/media/asset.json");
    request.body = http::Form{{{"filepath", file_name_of(media_path)}, {"mimetype", probed_media_type(media_path)}}};
    const nlohmann::json reply = accepted_json(api.send(request), "Reddit asset registration", api.secrets());
    const nlohmann::json& args = json_member(reply, "args");
    const std::string action = json_text(args, "action");
    const nlohmann::json& fields = json_member(args, "fields");
    if (action.empty() || !fields.is_array() || fields.empty()) {
        throw AppError("Reddit did not return upload details for this file.", FailureKind::RequestRefused);
    }
    Lease lease{reddit_upload_address(action), {}};
    for (const auto& field : fields) {
        std::string name = json_text(field, "name");
        if (!name.empty()) lease.fields.emplace_back(std::move(name), text_form(json_member(field, "value")));
    }
    return lease;
}

// The storage host's reply is written to a scratch file rather than held in memory, so that a
// reply of any length costs one transfer buffer; only its head is read back.
class ReplyFile {
public:
    ReplyFile() {
        std::string pattern = (fs::temp_directory_path() / "quintaro_reddit_reply_XXXXXX").string();
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0)
            throw AppError("Cannot create a temporary file for the Reddit upload reply.", FailureKind::RequestRefused);
        ::close(descriptor);
        path_ = pattern;
    }
    ~ReplyFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    ReplyFile(const ReplyFile&) = delete;
    ReplyFile& operator=(const ReplyFile&) = delete;

    const std::string& path() const { return path_; }
    // At most `limit` + 1 bytes, enough to tell an over-long reply.
    std::string head(std::size_t limit) const {
        std::string text(limit + 1, '\0');
        std::ifstream in(path_, std::ios::binary);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        return text;
    }

private:
    std::string path_;
};

// Returns the head of the storage host's reply.
std::string send_to_storage(const Api& api, const Lease& lease, const std::string& media_path) {
    http::Multipart form;
    for (const auto& [name, value] : lease.fields) form.parts.push_back(http::Part::field(name, value));
    form.parts.push_back(
        http::Part::file_part("file", media_path, file_name_of(media_path), probed_media_type(media_path)));

    const ReplyFile reply;
    http::Request request{.method = http::Method::Post, .url = lease.action};
    request.timeout = STORAGE_UPLOAD_TIMEOUT;
    request.body = std::move(form);
    request.download_path = reply.path();
    const http::Response response = api.send_plain(request);
    if (response.status >= 300) throw refusal_error(response, "Reddit media upload", api.secrets());
    return reply.head(REDDIT_UPLOAD_REPLY_LIMIT);
}

std::string key_address(const Lease& lease) {
    const auto key = std::find_if(lease.fields.begin(), lease.fields.end(),
                                  [](const auto& field) { return field.first == "key" && !field.second.empty(); });
    if (key == lease.fields.end()) return {};
    std::string base = lease.action;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + key->second;
}

std::string local_name(std::string_view qualified) {
    const auto colon = qualified.rfind(':');
    return std::string(colon == std::string_view::npos ? qualified : qualified.substr(colon + 1));
}

// Reddit lists each refusal as [code, message, field]; shown as "CODE: message (field)".
std::string error_text(const nlohmann::json& error) {
    if (!error.is_array()) return text_form(error);
    std::vector<std::string> parts;
    for (const auto& item : error) {
        if (std::string text = text_form(item); !text.empty()) parts.push_back(std::move(text));
    }
    if (parts.size() <= 2) return join(parts, ": ");
    const std::vector<std::string> rest(parts.begin() + 2, parts.end());
    return parts[0] + ": " + parts[1] + " (" + join(rest, ", ") + ")";
}

// The answer of a password grant. Reddit answers a grant it refuses with HTTP 200 and an "error".
RedditToken token_of(const nlohmann::json& reply) {
    RedditToken token{.access_token = json_text(reply, "access_token")};
    if (const nlohmann::json& life = json_member(reply, "expires_in"); life.is_number() && life.get<double>() > 0) {
        token.expires_in = life.get<double>();
    }
    if (!token.access_token.empty()) return token;
    const std::string error = json_text(reply, "error");
    if (error == "invalid_grant") throw AppError(REDDIT_SIGN_IN_REFUSED, FailureKind::CredentialsRefused);
    std::string message = "Reddit refused the sign-in";
    if (!error.empty()) message += ": " + error;
    if (const std::string detail = json_text(reply, "error_description"); !detail.empty())
        message += " (" + detail + ")";
    throw AppError(message + ".", FailureKind::CredentialsRefused);
}

// Where the post is shown; a listing names it by a path on the site.
constexpr const char* REDDIT_SITE = "https://www.reddit.com";
// How many of the user's newest submissions are searched for the post.
constexpr const char* LOOKUP_PAGE_SIZE = "25";
// Reddit makes an image or video post once the media is processed, after the submission has
// been answered: the look-up waits these many seconds before each try.
constexpr std::array<double, 3> LOOKUP_WAITS = {2.0, 5.0, 10.0};
// The "Date" of Reddit's answer counts whole seconds.
constexpr double DATE_RESOLUTION = 1.0;

// Seconds since 1970 of an HTTP date in its one current form, "Sun, 06 Nov 1994 08:49:37 GMT"
// (RFC 9110, section 5.6.7); nullopt for any other text.
std::optional<double> http_date_seconds(std::string_view text) {
    const auto comma = text.find(", ");
    if (comma == std::string_view::npos) return std::nullopt;
    text.remove_prefix(comma + 2);
    if (text.size() != 24 || text.substr(20) != " GMT") return std::nullopt;
    const auto number = [&text](std::size_t at, std::size_t length) -> std::optional<unsigned> {
        unsigned value = 0;
        const char* first = text.data() + at;
        const auto [end, error] = std::from_chars(first, first + length, value);
        if (error != std::errc{} || end != first + length) return std::nullopt;
        return value;
    };
    constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto month = std::find(months.begin(), months.end(), text.substr(3, 3));
    const auto day = number(0, 2);
    const auto year = number(7, 4);
    const auto hour = number(12, 2);
    const auto minute = number(15, 2);
    const auto second = number(18, 2);
    if (month == months.end() || !day || !year || !hour || !minute || !second) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*year)},
                                           std::chrono::month{static_cast<unsigned>(month - months.begin() + 1)},
                                           std::chrono::day{*day}};
    if (!date.ok()) return std::nullopt;
    const auto days = std::chrono::sys_days{date}.time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(days).count()) + *hour * 3600.0 +
           *minute * 60.0 + static_cast<double>(*second);
}

// What a submission sent, to know the post again among the user's submissions.
struct Submitted {
    std::string subreddit;
    std::string title;
    double not_before = 0;  // Reddit's clock, seconds since 1970
};

// Reddit's time when the submission was on its way: the answer's "Date" less the time the
// answer took, so that the local clock, which may be set wrong, plays no part.
std::optional<double> submitted_at(const http::Response& answer, double took) {
    const std::optional<std::string> date = answer.header("Date");
    const std::optional<double> answered = date ? http_date_seconds(*date) : std::nullopt;
    if (!answered) return std::nullopt;
    return *answered - took - DATE_RESOLUTION;
}

// Titles compared with every run of blanks as one, as a title shows on one line.
std::string title_words(std::string_view title) {
    std::string words;
    bool blank = false;
    for (const char c : trim(title)) {
        const bool is_blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (is_blank && !blank) words += ' ';
        if (!is_blank) words += c;
        blank = is_blank;
    }
    return words;
}

bool is_submitted_post(const nlohmann::json& post, const Submitted& sent) {
    const nlohmann::json& created = json_member(post, "created_utc");
    return created.is_number() && created.get<double>() >= sent.not_before &&
           iequals(json_text(post, "subreddit"), sent.subreddit) &&
           title_words(json_text(post, "title")) == title_words(sent.title);
}

// The submission's post on one page of the user's newest submissions: of the posts that match it,
// the oldest, as the first one made after the submission left is the one it made (a later post
// may carry the same title).
// "listing: GET /user/username/submitted" -- https://www.reddit.com/dev/api#GET_user_{username}_submitted :
// sort "new", at most 100 a page. "response body encoding" -- https://www.reddit.com/dev/api :
// raw_json=1 leaves "<", ">" and "&" in titles as they are.
std::optional<PostRef> find_submitted_post(const Api& api, const Submitted& sent) {
    http::Request request =
        api.request(http::Method::Get, "/user/" + http::url_encode(api.account.username) + "/submitted");
    request.query = {{"sort", "new"}, {"limit", LOOKUP_PAGE_SIZE}, {"raw_json", "1"}};
    const nlohmann::json reply = accepted_json(api.send(request), "Reddit post look-up", api.secrets());
    const nlohmann::json& children = json_member(json_member(reply, "data"), "children");
    if (!children.is_array()) return std::nullopt;
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        const nlohmann::json& post = json_member(*child, "data");
        const std::string permalink = json_text(post, "permalink");
        if (!is_submitted_post(post, sent) || permalink.rfind('/', 0) != 0) continue;
        return PostRef{json_text(post, "id"), REDDIT_SITE + permalink};
    }
    return std::nullopt;
}

// The post among the user's submissions, tried a few times while Reddit makes it; nullopt when
// it is not found, when STOP ends the waits or when a try fails. Never fails: the post is out.
std::optional<PostRef> look_up_submitted_post(const Api& api, const Submitted& sent) {
    try {
        for (const double wait : LOOKUP_WAITS) {
            if (!api.call.wait(wait)) return std::nullopt;
            if (std::optional<PostRef> found = find_submitted_post(api, sent)) return found;
        }
    } catch (const std::exception& error) {
        if (!failure_kind(error)) throw;  // a fault of the program, not of the look-up
        api.call.say("  Reddit post address not known: " + without_secrets(error.what(), api.secrets()));
    }
    return std::nullopt;
}

}  // namespace

std::string reddit_user_agent(const std::string& client_id, const std::string& username) {
    return "desktop:" + client_id + ":v2.0 (by /u/" + username + ")";
}

http::Pairs reddit_headers(const std::string& token, const std::string& client_id, const std::string& username) {
    return {{"Authorization", "Bearer " + token}, {"User-Agent", reddit_user_agent(client_id, username)}};
}

RedditToken reddit_get_token(const RedditAccount& account, const CallContext& call) {
    const Api api{account, call};
    http::Request request = api.sign_in();
    request.body =
        http::Form{{{"grant_type", "password"}, {"username", account.username}, {"password", account.password}}};
    return token_of(accepted_json(api.send_plain(request), "Reddit token request", api.sign_in_secrets()));
}

std::vector<RedditSub> discover_reddit_subreddits(const RedditAccount& account, const CallContext& call) {
    const Api api{account, call};
    std::vector<RedditSub> subs;
    std::string after;
    // A listing that always names a next page must not keep the discovery going forever.
    for (int page = 0; page < REDDIT_SUBSCRIPTION_PAGES; ++page) {
        http::Request request = api.request(http::Method::Get, "/subreddits/mine/subscriber");
        request.query = {{"limit", "100"}};
        if (page > 0) request.query.emplace_back("after", after);
        const nlohmann::json reply = accepted_json(api.send(request), "Fetch Reddit subreddits", api.secrets());
        const nlohmann::json& listing = json_member(reply, "data");
        add_public_subreddits(listing, subs);
        after = json_text(listing, "after");
        if (after.empty()) break;
    }
    return subs;
}

std::string reddit_upload_address(const std::string& action) {
    return action.rfind("//", 0) == 0 ? "https:" + action : action;
}

std::optional<std::string> reddit_location_of(const std::string& xml_reply) {
    if (xml_reply.size() > REDDIT_UPLOAD_REPLY_LIMIT || trim(xml_reply).empty()) return std::nullopt;
    pugi::xml_document document;
    if (!document.load_buffer(xml_reply.data(), xml_reply.size())) return std::nullopt;
    for (const pugi::xml_node child : document.document_element().children()) {
        if (child.type() != pugi::node_element || local_name(child.name()) != "Location") continue;
        const std::string location = trim(child.text().get());
        if (location.empty()) return std::nullopt;
        return decoded_address(location, "Reddit's storage host");
    }
    return std::nullopt;
}

std::string reddit_upload_asset(const RedditAccount& account, const std::string& media_path, const CallContext& call) {
    const Api api{account, call};
    const Lease lease = lease_upload(api, media_path);
    const std::string reply = send_to_storage(api, lease, media_path);
    if (auto location = reddit_location_of(reply)) return *location;
    if (std::string address = key_address(lease); !address.empty()) return address;
    throw AppError("Reddit accepted the upload but gave no media URL. Try this file again.",
                   FailureKind::RequestRefused);
}

std::string reddit_poster_path(const std::string& temp_folder, const std::string& media_path) {
    return (fs::path(temp_folder) / ("poster_" + fs::path(media_path).stem().string() + ".jpg")).string();
}

PostRef post_reddit_media(const RedditAccount& account, const RedditPost& post, const CallContext& call) {
    const Api api{account, call};
    const bool is_video = MediaJob{post.media_path, {}}.is_video();
    const std::string media_url = reddit_upload_asset(account, post.media_path, call);
    call.say("  Reddit media uploaded; submitting post ...");

    http::Form form{{{"api_type", "json"},
                     {"sr", account.chosen_subreddit()},
                     {"title", utf8_prefix(post.title, REDDIT_TITLE_LIMIT)},
                     {"url", media_url},
                     {"sendreplies", "true"},
                     {"resubmit", "true"}}};
    if (is_video) {
        if (!post.poster_path || post.poster_path->empty()) {
            throw AppError("Reddit video posts need a thumbnail image, which could not be generated for this file.",
                           FailureKind::RequestRefused);
        }
        form.fields.emplace_back("kind", "video");
        form.fields.emplace_back("video_poster_url", reddit_upload_asset(account, *post.poster_path, call));
    } else {
        form.fields.emplace_back("kind", "image");
    }

    http::Request request = api.request(http::Method::Post, "/api/submit");
    request.body = std::move(form);
    const double sent_at = timing::now();
    const http::Response answer = api.send_making_public(request);
    const nlohmann::json reply = accepted_json(answer, "Reddit post submission", api.secrets());
    const nlohmann::json& errors = json_member(json_member(reply, "json"), "errors");
    if (errors.is_array() && !errors.empty()) {
        std::vector<std::string> texts;
        for (const auto& error : errors) texts.push_back(error_text(error));
        throw AppError(without_secrets("Reddit refused this post: " + join(texts, "; "), api.secrets()),
                       FailureKind::RequestRefused);
    }
    const nlohmann::json& data = json_member(json_member(reply, "json"), "data");
    PostRef submitted{json_text(data, "id"), json_text(data, "url")};
    call.made_public(submitted.id);
    if (!submitted.address.empty()) return submitted;

    // An image or video post is answered with the user's list of submissions and a websocket
    // address that tells when the post is made, but with no id or address of its own.
    // "POST /api/submit" -- https://www.reddit.com/dev/api#POST_api_submit
    const std::optional<double> not_before = submitted_at(answer, timing::now() - sent_at);
    if (!not_before) return submitted;  // without Reddit's clock, an older post could pass for it
    const Submitted sent{account.chosen_subreddit(), utf8_prefix(post.title, REDDIT_TITLE_LIMIT), *not_before};
    return look_up_submitted_post(api, sent).value_or(submitted);
}

}  // namespace quintaro

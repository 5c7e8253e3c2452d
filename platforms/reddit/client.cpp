#include "platforms/reddit/client.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/media.h"
#include "engine/media_probe.h"
#include "engine/text.h"

namespace quintaro {

std::string RedditAccount::chosen_subreddit() const {
    return trim(replace_all(sub_choice.substr(0, sub_choice.find(" - ")), "r/", ""));
}

RedditAccount RedditAccount::trimmed() const {
    return {trim(client_id), trim(client_secret), trim(username), trim(password), token, subreddits, sub_choice};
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

    // A call of the API, with the account's token.
    http::Request request(http::Method method, const std::string& path) const {
        http::Request request{.method = method, .url = call.endpoints.reddit + path};
        request.headers = reddit_headers(account.token, account.client_id, account.username);
        return request;
    }
    // The token request, signed in with the app's credentials.
    http::Request sign_in() const {
        http::Request request{.method = http::Method::Post, .url = call.endpoints.reddit_auth + "/api/v1/access_token"};
        request.basic_auth = http::BasicAuth{account.client_id, account.client_secret};
        request.headers = {{"User-Agent", reddit_user_agent(account.client_id, account.username)}};
        return request;
    }
    http::Response send(const http::Request& request) const { return call.send(request); }
    http::Response send_making_public(const http::Request& request) const { return call.send_making_public(request); }
    Secrets secrets() const { return {account.token}; }
    Secrets sign_in_secrets() const { return {account.client_secret, account.password}; }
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
    std::string action;      // the storage address, as it is sent to
    http::Pairs fields;      // in the lease's order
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
        if (descriptor < 0) throw AppError("Cannot create a temporary file for the Reddit upload reply.", FailureKind::RequestRefused);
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
    form.parts.push_back(http::Part::file_part("file", media_path, file_name_of(media_path), probed_media_type(media_path)));

    const ReplyFile reply;
    http::Request request{.method = http::Method::Post, .url = lease.action};
    request.timeout = STORAGE_UPLOAD_TIMEOUT;
    request.body = std::move(form);
    request.download_path = reply.path();
    const http::Response response = api.send(request);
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

std::string submission_id(const nlohmann::json& reply) {
    const nlohmann::json& data = json_member(json_member(reply, "json"), "data");
    for (const char* name : {"id", "url", "user_submitted_page"}) {
        if (std::string value = json_text(data, name); !value.empty()) return value;
    }
    return "submitted";
}

}  // namespace

std::string reddit_user_agent(const std::string& client_id, const std::string& username) {
    return "desktop:" + client_id + ":v2.0 (by /u/" + username + ")";
}

http::Pairs reddit_headers(const std::string& token, const std::string& client_id, const std::string& username) {
    return {{"Authorization", "Bearer " + token}, {"User-Agent", reddit_user_agent(client_id, username)}};
}

std::string reddit_get_token(const RedditAccount& account, const CallContext& call) {
    const Api api{account, call};
    http::Request request = api.sign_in();
    request.body =
        http::Form{{{"grant_type", "password"}, {"username", account.username}, {"password", account.password}}};
    return json_text(accepted_json(api.send(request), "Reddit token request", api.sign_in_secrets()), "access_token");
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
    throw AppError("Reddit accepted the upload but gave no media URL. Try this file again.", FailureKind::RequestRefused);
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
            throw AppError("Reddit video posts need a thumbnail image, which could not be generated for this file.", FailureKind::RequestRefused);
        }
        form.fields.emplace_back("kind", "video");
        form.fields.emplace_back("video_poster_url", reddit_upload_asset(account, *post.poster_path, call));
    } else {
        form.fields.emplace_back("kind", "image");
    }

    http::Request request = api.request(http::Method::Post, "/api/submit");
    request.body = std::move(form);
    const nlohmann::json reply = accepted_json(api.send_making_public(request), "Reddit post submission", api.secrets());
    const nlohmann::json& errors = json_member(json_member(reply, "json"), "errors");
    if (errors.is_array() && !errors.empty()) {
        std::vector<std::string> texts;
        for (const auto& error : errors) texts.push_back(error_text(error));
        throw AppError(without_secrets("Reddit refused this post: " + join(texts, "; "), api.secrets()), FailureKind::RequestRefused);
    }
    PostRef submitted{submission_id(reply), json_text(json_member(json_member(reply, "json"), "data"), "url")};
    call.made_public(submitted.id);
    return submitted;
}

}  // namespace quintaro

#include "platforms/meta/client.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "engine/endpoints.h"
#include "engine/http_util.h"
#include "engine/media_probe.h"
#include "engine/scrub.h"
#include "engine/text.h"

namespace quintaro {

const ManagedMetaAccount* MetaAccount::chosen_page() const {
    for (const ManagedMetaAccount& page : pages) {
        if (page.display_name() == page_choice) return &page;
    }
    return nullptr;
}

MetaAccount MetaAccount::trimmed() const {
    std::string plain_version = trim(graph_version);
    if (plain_version.empty()) plain_version = DEFAULT_GRAPH_VERSION;
    return {trim(user_token), std::move(plain_version), pages, page_choice};
}
namespace {

constexpr double REEL_TRANSFER_TIMEOUT = 2 * HTTP_TIMEOUT;

// Every Graph request starts here: the call's Graph address in the account's Graph version.
http::Request graph_request(const MetaAccount& account, http::Method method, const std::string& object_path,
                            const CallContext& call) {
    return {.method = method, .url = graph_url(call.endpoints.graph, account.graph_version, object_path)};
}

// The body of a reply that answered exactly 200 with JSON; anything else, a failure to connect
// included, is nullopt. The Instagram lookups of discovery never fail the discovery, but a stop
// still ends it.
std::optional<nlohmann::json> quiet_lookup(const MetaAccount& account, const std::string& object_path,
                                           http::Pairs query, const CallContext& call) {
    try {
        http::Request request = graph_request(account, http::Method::Get, object_path, call);
        request.query = std::move(query);
        const http::Response response = call.send(request);
        if (response.status != 200) return std::nullopt;
        auto body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
        if (body.is_discarded()) return std::nullopt;
        return body;
    } catch (const AppError& error) {
        if (error.kind() == FailureKind::Stopped) throw;
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

http::Part file_part_of(const std::string& path) {
    return http::Part::file_part("source", path, std::filesystem::path(path).filename().string(), probed_media_type(path));
}

// The first non-empty member of `names`, as text.
std::string first_text(const nlohmann::json& body, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (std::string value = json_text(body, name); !value.empty()) return value;
    }
    return {};
}

struct ReelSession {
    std::string video_id;
    std::string upload_url;
};

ReelSession start_reel(const MetaAccount& account, const ManagedMetaAccount& page, const CallContext& call) {
    const http::Response response =
        graph_post(account, page.page_id + "/video_reels",
                   http::Form{{{"upload_phase", "start"}, {"access_token", page.page_token}}}, page.page_token, call);
    const nlohmann::json body = graph_reply(response, "Facebook Reel start", page.page_token);
    ReelSession session{json_text(body, "video_id"), json_text(body, "upload_url")};
    if (session.video_id.empty() || session.upload_url.empty()) {
        throw AppError("Facebook did not return a Reel upload session.", FailureKind::RequestRefused);
    }
    return session;
}

// Graph fetches the video itself from the public address: the request carries no bytes.
void transfer_reel(const ReelSession& session, const std::string& media_url, const ManagedMetaAccount& page,
                   const CallContext& call) {
    http::Request request{.method = http::Method::Post, .url = session.upload_url};
    request.headers = {{"Authorization", "OAuth " + page.page_token}, {"file_url", media_url}};
    request.timeout = REEL_TRANSFER_TIMEOUT;
    const http::Response response = graph_send(request, page.page_token, call);
    if (response.status >= 300) throw graph_refusal(response, "Facebook Reel upload", page.page_token);
}

void finish_reel(const MetaAccount& account, const ReelSession& session, const std::string& description,
                 const ManagedMetaAccount& page, const CallContext& call) {
    const http::Response response = graph_publish(account, page.page_id + "/video_reels",
                                               http::Form{{{"access_token", page.page_token},
                                                           {"video_id", session.video_id},
                                                           {"upload_phase", "finish"},
                                                           {"video_state", "PUBLISHED"},
                                                           {"description", description}}},
                                               page.page_token, call);
    if (response.status >= 300) throw graph_refusal(response, "Facebook Reel publish", page.page_token);
    call.made_public(session.video_id);
}

// The Reel's processing state in lower case; empty while Graph reports none.
std::string reel_state(const MetaAccount& account, const std::string& video_id, const ManagedMetaAccount& page,
                       const CallContext& call) {
    const http::Response response = graph_get(
        account, video_id, {{"fields", "status"}, {"access_token", page.page_token}}, page.page_token, call);
    const nlohmann::json body = graph_reply(response, "Facebook Reel status check", page.page_token);
    const auto status = body.is_object() ? body.find("status") : body.end();
    if (status == body.end() || !status->is_object()) return {};
    return lower(json_text(*status, "video_status"));
}

std::string wait_for_reel(const MetaAccount& account, const std::string& video_id, const ManagedMetaAccount& page,
                          const CallContext& call) {
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    std::string last_state;
    while (timing::now() < deadline) {
        if (!call.wait(FACEBOOK_REEL_POLL_INTERVAL)) {
            throw AppError("Stopped while waiting for the Facebook Reel.", FailureKind::Stopped);
        }
        const std::string state = reel_state(account, video_id, page, call);
        if (!state.empty() && state != last_state) {
            last_state = state;
            call.say("  Facebook Reel status: " + state);
        }
        if (state == "ready" || state == "published") return video_id;
        if (state == "error" || state == "expired") throw AppError("Facebook Reel ended in state '" + state + "'.", FailureKind::RequestRefused);
    }
    throw AppError(
        "Facebook Reel did not finish publishing in time. Check the Page's video library; it may still be "
        "processing.", FailureKind::RequestRefused);
}

}  // namespace

std::string graph_url(const std::string& graph_address, const std::string& version, const std::string& object_path) {
    std::string chosen = trim(version);
    if (chosen.empty()) chosen = DEFAULT_GRAPH_VERSION;
    return without_trailing_slash(graph_address) + "/" + chosen + "/" + object_path;
}

const ManagedMetaAccount& meta_chosen_page(const MetaAccount& account) {
    const ManagedMetaAccount* page = account.chosen_page();
    if (!page) throw AppError("Selected Page not found \u2014 click 'Find My Pages' again.", FailureKind::RequestRefused);
    return *page;
}

http::Response graph_get(const MetaAccount& account, const std::string& object_path, http::Pairs query,
                         const std::string& token, const CallContext& call) {
    http::Request request = graph_request(account, http::Method::Get, object_path, call);
    request.query = std::move(query);
    return graph_send(request, token, call);
}

http::Response graph_post(const MetaAccount& account, const std::string& object_path, http::Body body,
                          const std::string& token, const CallContext& call) {
    http::Request request = graph_request(account, http::Method::Post, object_path, call);
    request.body = std::move(body);
    return graph_send(request, token, call);
}

// The scrubber knows "access_token=..." but not a token that Graph quotes in free text, so the
// token's own value is hidden first.
std::string without_graph_token(const std::string& text, const std::string& token) {
    return scrub_secrets(without_secrets(text, {token}));
}

http::Response graph_publish(const MetaAccount& account, const std::string& object_path, http::Body body,
                             const std::string& token, const CallContext& call) {
    http::Request request = graph_request(account, http::Method::Post, object_path, call);
    request.body = std::move(body);
    return graph_send(request, token, call, /*making_public=*/true);
}

http::Response graph_send(const http::Request& request, const std::string& token, const CallContext& call,
                          bool making_public) {
    try {
        return making_public ? call.send_making_public(request) : call.send(request);
    } catch (const HttpError& error) {
        throw HttpError(without_graph_token(error.what(), token));
    } catch (const AppError& error) {
        throw AppError(without_graph_token(error.what(), token), error.kind());
    }
}

AppError graph_refusal(const http::Response& response, const std::string& action, const std::string& token) {
    const AppError refusal = refusal_error(response, action, {token});
    return AppError(scrub_secrets(refusal.what()), refusal.kind());
}

nlohmann::json graph_reply(const http::Response& response, const std::string& action, const std::string& token) {
    try {
        return accepted_json(response, action, {token});
    } catch (const AppError& refusal) {
        throw AppError(scrub_secrets(refusal.what()), refusal.kind());
    }
}

std::vector<ManagedMetaAccount> discover_meta_accounts(const MetaAccount& account, const CallContext& call) {
    const std::string& user_token = account.user_token;
    const http::Response response = graph_get(
        account, "me/accounts", {{"fields", "id,name,access_token"}, {"limit", "200"}, {"access_token", user_token}},
        user_token, call);
    const nlohmann::json body = graph_reply(response, "Fetch Facebook Pages", user_token);

    std::vector<ManagedMetaAccount> pages;
    const auto data = body.is_object() ? body.find("data") : body.end();
    if (data == body.end() || !data->is_array()) return pages;
    for (const nlohmann::json& entry : *data) {
        ManagedMetaAccount page{json_text(entry, "id"), json_text(entry, "name"), json_text(entry, "access_token")};
        if (page.page_id.empty() || page.page_token.empty()) continue;
        LinkedInstagram instagram = _meta_linked_instagram(account, page, call);
        page.ig_id = std::move(instagram.id);
        page.ig_username = std::move(instagram.username);
        pages.push_back(std::move(page));
    }
    return pages;
}

LinkedInstagram _meta_linked_instagram(const MetaAccount& account, const ManagedMetaAccount& page,
                                       const CallContext& call) {
    const auto body = quiet_lookup(
        account, page.page_id,
        {{"fields", "instagram_business_account,connected_instagram_account"}, {"access_token", page.page_token}},
        call);
    if (!body || !body->is_object()) return {};
    for (const char* key : {"instagram_business_account", "connected_instagram_account"}) {
        const auto linked_account = body->find(key);
        if (linked_account == body->end() || !linked_account->is_object()) continue;
        LinkedInstagram linked{json_text(*linked_account, "id"), json_text(*linked_account, "username")};
        if (linked.id.empty()) continue;
        if (linked.username.empty()) linked.username = _meta_instagram_username(account, page, linked.id, call);
        return linked;
    }
    return {};
}

std::string _meta_instagram_username(const MetaAccount& account, const ManagedMetaAccount& page,
                                     const std::string& ig_id, const CallContext& call) {
    const auto body =
        quiet_lookup(account, ig_id, {{"fields", "username"}, {"access_token", page.page_token}}, call);
    if (!body || !body->is_object()) return {};
    const auto name = body->find("username");
    return (name != body->end() && name->is_string()) ? name->get<std::string>() : std::string();
}

std::string facebook_photo_address(const std::string& photo_id) {
    return photo_id.empty() ? std::string() : "https://www.facebook.com/photo.php?fbid=" + photo_id;
}

std::string facebook_video_address(const std::string& video_id) {
    return video_id.empty() ? std::string() : "https://www.facebook.com/video.php?v=" + video_id;
}

PostRef post_facebook_photo(const MetaAccount& account, const std::string& path, const std::string& caption,
                            const CallContext& call) {
    const ManagedMetaAccount& page = meta_chosen_page(account);
    http::Multipart form{{http::Part::field("published", "true"), http::Part::field("caption", caption),
                          http::Part::field("access_token", page.page_token), file_part_of(path)}};
    const http::Response response =
        graph_publish(account, page.page_id + "/photos", std::move(form), page.page_token, call);
    if (response.status >= 300) throw graph_refusal(response, "Facebook photo post", page.page_token);
    // Graph has taken the photo once it answers below 300: an unreadable answer must not fail the
    // file, or its retry would post it a second time.
    const auto body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    call.made_public(first_text(body, {"post_id", "id"}));
    return {first_text(body, {"post_id", "id"}), facebook_photo_address(json_text(body, "id"))};
}

std::string post_facebook_video(const MetaAccount& account, const std::string& path, const std::string& caption,
                                const CallContext& call) {
    const ManagedMetaAccount& page = meta_chosen_page(account);
    http::Multipart form{{http::Part::field("description", caption), http::Part::field("published", "true"),
                          http::Part::field("access_token", page.page_token), file_part_of(path)}};
    const http::Response response =
        graph_publish(account, page.page_id + "/videos", std::move(form), page.page_token, call);
    if (response.status >= 300) throw graph_refusal(response, "Facebook video post", page.page_token);
    const auto body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);  // as for photos
    call.made_public(first_text(body, {"id", "video_id"}));
    return first_text(body, {"id", "video_id"});
}

std::string post_facebook_reel(const MetaAccount& account, const std::string& media_url, const std::string& title,
                               const std::string& caption, const CallContext& call) {
    const ManagedMetaAccount& page = meta_chosen_page(account);
    const ReelSession session = start_reel(account, page, call);
    transfer_reel(session, media_url, page, call);
    finish_reel(account, session, caption.empty() ? title : caption, page, call);
    return wait_for_reel(account, session.video_id, page, call);
}

}  // namespace quintaro

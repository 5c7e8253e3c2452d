#include "platforms/meta/client.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <utility>

#include "engine/endpoints.h"
#include "engine/http_util.h"
#include "engine/media_probe.h"
#include "engine/scrub.h"
#include "engine/text.h"
#include "engine/upload_progress.h"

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
    return http::Part::file_part("source", path, std::filesystem::path(path).filename().string(),
                                 probed_media_type(path));
}

// The first non-empty member of `names`, as text.
std::string first_text(const nlohmann::json& body, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (std::string value = json_text(body, name); !value.empty()) return value;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Page videos: "Publish with the Video API", https://developers.facebook.com/docs/video-api/guides/publishing ,
// whose upload is the Resumable Upload API of "Upload a file",
// https://developers.facebook.com/docs/graph-api/guides/upload

constexpr const char* UPLOAD_STOPPED = "Stopped during the Facebook upload.";

// What Graph would refuse anyway, said before a byte leaves.
void check_video_file(const std::string& path, std::uint64_t size) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (_guess_mime(path) != FACEBOOK_VIDEO_TYPE) {
        throw AppError(name + " is not an MP4 file; Facebook's video upload takes MP4 only.",
                       FailureKind::RequestRefused);
    }
    if (size > FACEBOOK_VIDEO_MAX_BYTES) {
        throw AppError(name + " is " + std::to_string(size) + " bytes; Facebook takes a video of at most 2 GB.",
                       FailureKind::RequestRefused);
    }
    if (size < FACEBOOK_VIDEO_MIN_BYTES) {
        throw AppError(name + " is " + std::to_string(size) + " bytes; Facebook takes a video of at least 1 KB.",
                       FailureKind::RequestRefused);
    }
}

// An upload belongs to an app ("POST /<APP_ID>/uploads"): the one the user token was issued for.
// "Debug-Token", https://developers.facebook.com/docs/graph-api/reference/debug_token : the token's
// metadata, `app_id` among it, under "data"; a developer of the app may ask about their own token.
std::string token_app_id(const MetaAccount& account, const CallContext& call) {
    const std::string& token = account.user_token;
    const http::Response response =
        graph_get(account, "debug_token", {{"input_token", token}, {"access_token", token}}, token, call);
    std::string app_id = json_text(json_member(graph_reply(response, "Facebook app look-up", token), "data"), "app_id");
    if (app_id.empty()) throw AppError("Facebook did not name the app of the user token.", FailureKind::RequestRefused);
    return app_id;
}

// Step 1, "Start an upload session": POST /<APP_ID>/uploads with file_name, file_length, file_type
// and the user token in the query; the answer's "id" ("upload:<UPLOAD_SESSION_ID>") names the
// session.
std::string start_upload_session(const MetaAccount& account, const std::string& app_id, const std::string& path,
                                 std::uint64_t size, const CallContext& call) {
    const std::string& token = account.user_token;
    http::Request request = graph_request(account, http::Method::Post, app_id + "/uploads", call);
    request.query = {{"file_name", std::filesystem::path(path).filename().string()},
                     {"file_length", std::to_string(size)},
                     {"file_type", FACEBOOK_VIDEO_TYPE},
                     {"access_token", token}};
    std::string session =
        json_text(graph_reply(graph_send(request, token, call), "Facebook upload start", token), "id");
    if (session.empty()) throw AppError("Facebook did not return an upload session.", FailureKind::RequestRefused);
    return session;
}

// A request to the session itself, "/upload:<UPLOAD_SESSION_ID>", with the user token in the
// header ("You must include the access token in the header or the call will fail").
http::Request session_request(const MetaAccount& account, const std::string& session, http::Method method,
                              const CallContext& call) {
    http::Request request = graph_request(account, method, session, call);
    request.headers = {{"Authorization", "OAuth " + account.user_token}};
    return request;
}

// Step 2, "Start the upload": the bytes from `file_offset` as the body. Returns the answer's
// handle ("h"), which the part that completes the file brings.
std::string send_part(const MetaAccount& account, const std::string& session, const std::string& path,
                      std::uint64_t offset, std::uint64_t length, UploadProgressLog& progress,
                      const CallContext& call) {
    http::Request request = session_request(account, session, http::Method::Post, call);
    request.headers.emplace_back("file_offset", std::to_string(offset));
    request.body = http::FileRange{path, offset, length, "application/octet-stream"};
    request.upload_progress = [&progress, offset](std::uint64_t sent, std::uint64_t) { progress(offset + sent); };
    const http::Response response = graph_send(request, account.user_token, call);
    return json_text(graph_reply(response, "Facebook video upload", account.user_token), "h");
}

// "Resume an interrupted upload": GET the session; its "file_offset" is where the bytes go on.
std::uint64_t session_offset(const MetaAccount& account, const std::string& session, std::uint64_t size,
                             const CallContext& call) {
    const http::Response response =
        graph_send(session_request(account, session, http::Method::Get, call), account.user_token, call);
    const std::string text =
        json_text(graph_reply(response, "Facebook upload resume", account.user_token), "file_offset");
    std::uint64_t offset = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offset);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || offset > size) {
        throw AppError("Facebook reported no usable offset to resume the upload from.", FailureKind::RequestRefused);
    }
    return offset;
}

// The whole file, part after part; returns the file handle.
std::string upload_video_parts(const MetaAccount& account, const std::string& session, const std::string& path,
                               std::uint64_t size, const CallContext& call) {
    UploadProgressLog progress(call, size, "Facebook upload");
    std::string handle;
    std::uint64_t offset = 0;
    int resumes = 0;
    while (offset < size) {
        call.stop_point(UPLOAD_STOPPED);
        const std::uint64_t length = std::min(FACEBOOK_UPLOAD_CHUNK, size - offset);
        try {
            handle = send_part(account, session, path, offset, length, progress, call);
            offset += length;
            resumes = 0;
        } catch (const HttpError&) {
            if (++resumes > FACEBOOK_UPLOAD_RESUMES) throw;
            if (!call.wait(FACEBOOK_RESUME_PAUSE)) throw AppError(UPLOAD_STOPPED, FailureKind::Stopped);
            offset = session_offset(account, session, size, call);
        }
    }
    if (handle.empty()) {
        throw AppError("Facebook did not return a handle for the uploaded video.", FailureKind::RequestRefused);
    }
    return handle;
}

// "Publish a video": POST /<PAGE_ID>/videos on graph-video.facebook.com, a multipart form with the
// Page token, title, description and the handle as fbuploader_video_file_chunk. This request
// makes the video public. Returns the video's "id" (else "video_id").
std::string publish_video_handle(const MetaAccount& account, const ManagedMetaAccount& page, const std::string& handle,
                                 const std::string& title, const std::string& caption, const CallContext& call) {
    http::Request request{
        .method = http::Method::Post,
        .url = graph_url(call.endpoints.graph_video, account.graph_version, page.page_id + "/videos")};
    request.body =
        http::Multipart{{http::Part::field("access_token", page.page_token), http::Part::field("title", title),
                         http::Part::field("description", caption), http::Part::field("published", "true"),
                         http::Part::field("fbuploader_video_file_chunk", handle)}};
    const http::Response response = graph_send(request, page.page_token, call, /*making_public=*/true);
    if (response.status >= 300) throw graph_refusal(response, "Facebook video post", page.page_token);
    // Graph has published the video once it answers below 300: an unreadable answer must not fail
    // the file, or its retry would post it a second time.
    const auto body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    std::string id = first_text(body, {"id", "video_id"});
    call.made_public(id);
    return id;
}

// Where the video is shown: its permalink_url, "The permanent URL to this video" ("Video",
// https://developers.facebook.com/docs/graph-api/reference/video). The video is out already: any
// failure, a stop included, only leaves the address unknown.
std::string video_address(const MetaAccount& account, const std::string& video_id, const ManagedMetaAccount& page,
                          const CallContext& call) {
    if (video_id.empty()) return {};
    try {
        const auto body =
            quiet_lookup(account, video_id, {{"fields", "permalink_url"}, {"access_token", page.page_token}}, call);
        return body ? facebook_permalink_address(json_text(*body, "permalink_url")) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
// Reels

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
    const http::Response response =
        graph_get(account, video_id, {{"fields", "status"}, {"access_token", page.page_token}}, page.page_token, call);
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
        if (state == "error" || state == "expired")
            throw AppError("Facebook Reel ended in state '" + state + "'.", FailureKind::RequestRefused);
    }
    throw AppError(
        "Facebook Reel did not finish publishing in time. Check the Page's video library; it may still be "
        "processing.",
        FailureKind::RequestRefused);
}

}  // namespace

std::string graph_url(const std::string& graph_address, const std::string& version, const std::string& object_path) {
    std::string chosen = trim(version);
    if (chosen.empty()) chosen = DEFAULT_GRAPH_VERSION;
    return without_trailing_slash(graph_address) + "/" + chosen + "/" + object_path;
}

const ManagedMetaAccount& meta_chosen_page(const MetaAccount& account) {
    const ManagedMetaAccount* page = account.chosen_page();
    if (!page)
        throw AppError("Selected Page not found \u2014 click 'Find My Pages' again.", FailureKind::RequestRefused);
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
    const auto body = quiet_lookup(account, ig_id, {{"fields", "username"}, {"access_token", page.page_token}}, call);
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

std::string facebook_permalink_address(const std::string& permalink) {
    const bool plain = std::none_of(permalink.begin(), permalink.end(),
                                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
    if (!plain) return {};
    if (permalink.starts_with("/") && !permalink.starts_with("//")) return "https://www.facebook.com" + permalink;
    if (starts_with_nocase(permalink, "https://")) return permalink;
    return {};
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

PostRef post_facebook_video(const MetaAccount& account, const std::string& path, const std::string& caption,
                            const CallContext& call) {
    const ManagedMetaAccount& page = meta_chosen_page(account);
    const std::uint64_t size = media_file_size(path);
    check_video_file(path, size);
    const std::string session = start_upload_session(account, token_app_id(account, call), path, size, call);
    const std::string handle = upload_video_parts(account, session, path, size, call);
    call.stop_point(UPLOAD_STOPPED);
    const std::string title = std::filesystem::path(path).stem().string();
    std::string id = publish_video_handle(account, page, handle, title, caption, call);
    std::string address = video_address(account, id, page, call);
    return {std::move(id), std::move(address)};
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

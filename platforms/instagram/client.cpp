#include "platforms/instagram/client.h"

#include <string>
#include <utility>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/module.h"
#include "platforms/instagram/jpeg_copy.h"

namespace quintaro {
namespace {

std::string container_status(const MetaAccount& account, const std::string& container_id,
                             const ManagedMetaAccount& page, const CallContext& call) {
    const http::Response response = graph_get(
        account, container_id, {{"fields", "status_code"}, {"access_token", page.page_token}}, page.page_token, call);
    return json_text(graph_reply(response, "Instagram container status", page.page_token), "status_code");
}

// Instagram's explanation of a rejected container; its reply is read whatever its status.
std::string rejection_detail(const MetaAccount& account, const std::string& container_id,
                             const ManagedMetaAccount& page, const CallContext& call) {
    const http::Response response = graph_get(
        account, container_id, {{"fields", "status"}, {"access_token", page.page_token}}, page.page_token, call);
    const auto body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    const std::string detail = json_text(body, "status");
    return detail.empty() ? "no detail" : detail;
}

std::string create_container(const MetaAccount& account, const std::string& media_url, const std::string& caption,
                             bool is_video, const ManagedMetaAccount& page, const CallContext& call) {
    http::Pairs fields{{"access_token", page.page_token}};
    if (is_video) {
        fields.emplace_back("video_url", media_url);
        fields.emplace_back("media_type", "REELS");
    } else {
        fields.emplace_back("image_url", media_url);
    }
    if (!caption.empty()) fields.emplace_back("caption", caption);
    const http::Response response =
        graph_post(account, page.ig_id + "/media", http::Form{std::move(fields)}, page.page_token, call);
    const std::string container_id =
        json_text(graph_reply(response, "Instagram media creation", page.page_token), "id");
    if (container_id.empty())
        throw AppError("Instagram did not return a media container id.", FailureKind::RequestRefused);
    return container_id;
}

std::string publish_container(const MetaAccount& account, const std::string& container_id,
                              const ManagedMetaAccount& page, const CallContext& call) {
    const http::Response response = graph_publish(
        account, page.ig_id + "/media_publish",
        http::Form{{{"creation_id", container_id}, {"access_token", page.page_token}}}, page.page_token, call);
    const nlohmann::json body = graph_reply(response, "Instagram publish", page.page_token);
    std::string id = body.is_object() && body.contains("id") ? json_text(body, "id") : container_id;
    call.made_public(id);
    return id;
}

}  // namespace

std::string prepare_instagram_jpeg(const std::string& source_path, const std::string& output_folder,
                                   const LogCallback& log, std::uintmax_t max_bytes) {
    static const auto make = reinterpret_cast<MakeInstagramJpeg>(
        module_symbol(IMAGING_MODULE_FILE, IMAGING_MODULE_ENTRY, "make the Instagram JPEG copy"));
    std::string result;
    if (!make(&source_path, &output_folder, &log, max_bytes, &result))
        throw AppError(result, FailureKind::RequestRefused);
    return result;
}

std::string wait_for_instagram_container(const MetaAccount& account, const std::string& container_id,
                                         const CallContext& call) {
    const ManagedMetaAccount& page = meta_chosen_page(account);
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    std::string last_status;
    while (timing::now() < deadline) {
        if (!call.wait(INSTAGRAM_POLL_INTERVAL)) {
            throw AppError("Stopped while waiting for Instagram.", FailureKind::Stopped);
        }
        const std::string status = container_status(account, container_id, page, call);
        if (status != last_status) {
            last_status = status;
            call.say("  Instagram media status: " + status);
        }
        if (status == "FINISHED" || status == "PUBLISHED") return container_id;
        if (status == "ERROR" || status == "EXPIRED") {
            const std::string detail = rejection_detail(account, container_id, page, call);
            throw AppError(
                without_graph_token("Instagram rejected this media (" + status + "): " + detail, page.page_token),
                FailureKind::RequestRefused);
        }
    }
    throw AppError("Instagram media did not finish processing in time. It may publish later; check the Instagram app.",
                   FailureKind::RequestRefused);
}

std::string instagram_permalink(const MetaAccount& account, const std::string& media_id, const CallContext& call) {
    std::string reason;
    try {
        const ManagedMetaAccount& page = meta_chosen_page(account);
        const http::Response response = graph_get(
            account, media_id, {{"fields", "permalink"}, {"access_token", page.page_token}}, page.page_token, call);
        std::string permalink =
            json_text(graph_reply(response, "Instagram address lookup", page.page_token), "permalink");
        if (!permalink.empty()) return permalink;
        reason = "the answer has no permalink";
    } catch (const std::exception& error) {
        reason = error.what();  // every error raised on the way is already free of the token
    }
    call.say("  Instagram address not read: " + reason);
    return {};
}

PostRef post_instagram_media(const MetaAccount& account, const std::string& media_url, const std::string& caption,
                             bool is_video, const CallContext& call) {
    const ManagedMetaAccount& page = meta_chosen_page(account);
    if (page.ig_id.empty()) {
        throw AppError("This Page has no linked Instagram account. Link one in the Facebook Page settings first.",
                       FailureKind::RequestRefused);
    }
    const std::string container_id = create_container(account, media_url, caption, is_video, page, call);
    call.say("  Instagram media container created; waiting for processing ...");
    wait_for_instagram_container(account, container_id, call);
    std::string media_id = publish_container(account, container_id, page, call);
    std::string address = instagram_permalink(account, media_id, call);
    return {std::move(media_id), std::move(address)};
}

}  // namespace quintaro

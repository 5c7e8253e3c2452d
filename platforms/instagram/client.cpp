#include "platforms/instagram/client.h"

#include <string>
#include <utility>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/module.h"
#include "platforms/instagram/jpeg_copy.h"

namespace quintaro {
namespace {

std::string container_status(const std::string& container_id, const std::string& page_token,
                             const std::string& version) {
    http::Request request{.method = http::Method::Get, .url = graph_url(version, container_id)};
    request.query = {{"fields", "status_code"}, {"access_token", page_token}};
    request.timeout = HTTP_TIMEOUT;
    const http::Response response = graph_send(request, page_token);
    return json_text(graph_reply(response, "Instagram container status", page_token), "status_code");
}

// Instagram's explanation of a rejected container; its reply is read whatever its status.
std::string rejection_detail(const std::string& container_id, const std::string& page_token,
                             const std::string& version) {
    http::Request request{.method = http::Method::Get, .url = graph_url(version, container_id)};
    request.query = {{"fields", "status"}, {"access_token", page_token}};
    request.timeout = HTTP_TIMEOUT;
    const http::Response response = graph_send(request, page_token);
    const auto body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    const std::string detail = json_text(body, "status");
    return detail.empty() ? "no detail" : detail;
}

http::Request graph_form_post(const std::string& version, const std::string& object_path, http::Pairs fields) {
    http::Request request{.method = http::Method::Post, .url = graph_url(version, object_path)};
    request.body = http::Form{std::move(fields)};
    request.timeout = HTTP_TIMEOUT;
    return request;
}

std::string create_container(const std::string& media_url, const std::string& caption, bool is_video,
                             const ManagedMetaAccount& page, const std::string& version) {
    http::Pairs fields{{"access_token", page.page_token}};
    if (is_video) {
        fields.emplace_back("video_url", media_url);
        fields.emplace_back("media_type", "REELS");
    } else {
        fields.emplace_back("image_url", media_url);
    }
    if (!caption.empty()) fields.emplace_back("caption", caption);
    const http::Response response =
        graph_send(graph_form_post(version, page.ig_id + "/media", std::move(fields)), page.page_token);
    const std::string container_id =
        json_text(graph_reply(response, "Instagram media creation", page.page_token), "id");
    if (container_id.empty()) throw AppError("Instagram did not return a media container id.");
    return container_id;
}

std::string publish_container(const std::string& container_id, const ManagedMetaAccount& page,
                              const std::string& version) {
    const http::Response response = graph_send(
        graph_form_post(version, page.ig_id + "/media_publish",
                        {{"creation_id", container_id}, {"access_token", page.page_token}}),
        page.page_token);
    const nlohmann::json body = graph_reply(response, "Instagram publish", page.page_token);
    if (body.is_object() && body.contains("id")) return json_text(body, "id");
    return container_id;
}

}  // namespace

std::string prepare_instagram_jpeg(const std::string& source_path, const std::string& output_folder,
                                   const LogCallback& log, std::uintmax_t max_bytes) {
    static const auto make = reinterpret_cast<MakeInstagramJpeg>(
        module_symbol(IMAGING_MODULE_FILE, IMAGING_MODULE_ENTRY, "the Instagram JPEG copy"));
    std::string result;
    if (!make(&source_path, &output_folder, &log, max_bytes, &result)) throw AppError(result);
    return result;
}

std::string wait_for_instagram_container(const std::string& /*ig_id*/, const std::string& container_id,
                                         const std::string& page_token, const std::string& version,
                                         const LogCallback& log, const StopPredicate& stop) {
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    std::string last_status;
    while (timing::now() < deadline) {
        if (!_wait_a_bit(INSTAGRAM_POLL_INTERVAL, stop)) throw AppError("Stopped while waiting for Instagram.", FailureKind::Stopped);
        const std::string status = container_status(container_id, page_token, version);
        if (status != last_status) {
            last_status = status;
            if (log) log("  Instagram media status: " + status);
        }
        if (status == "FINISHED" || status == "PUBLISHED") return container_id;
        if (status == "ERROR" || status == "EXPIRED") {
            const std::string detail = rejection_detail(container_id, page_token, version);
            throw AppError(
                without_graph_token("Instagram rejected this media (" + status + "): " + detail, page_token));
        }
    }
    throw AppError("Instagram media did not finish processing in time. It may publish later; check the Instagram app.");
}

std::string post_instagram_media(const std::string& media_url, const std::string& caption, bool is_video,
                                 const ManagedMetaAccount& page, const std::string& version,
                                 const LogCallback& log, const StopPredicate& stop) {
    if (page.ig_id.empty()) {
        throw AppError("This Page has no linked Instagram account. Link one in the Facebook Page settings first.");
    }
    const std::string container_id = create_container(media_url, caption, is_video, page, version);
    if (log) log("  Instagram media container created; waiting for processing ...");
    wait_for_instagram_container(page.ig_id, container_id, page.page_token, version, log, stop);
    return publish_container(container_id, page, version);
}

}  // namespace quintaro

#include "platforms/instagram/client.h"

#include <vips/vips8>

#include <filesystem>
#include <utility>

#include "engine/errors.h"
#include "engine/http_util.h"

namespace quintaro {
namespace {

using vips::VImage;

// libvips starts once per process, whichever thread asks first. Its operation cache is off: each
// file is converted once, and a cached decode of a large image would hold its memory for the
// rest of the run.
void start_image_library() {
    static const bool started = [] {
        if (VIPS_INIT("quintaro") != 0) return false;
        vips_cache_set_max(0);
        return true;
    }();
    if (!started) throw AppError("The image library could not start, so no Instagram copy can be made.");
}

// The first line of libvips' own explanation; its error buffer is cleared for the next file.
std::string image_library_detail(const vips::VError& error) {
    std::string detail = error.what();
    vips_error_clear();
    if (const auto end = detail.find('\n'); end != std::string::npos) detail.erase(end);
    return detail.empty() ? "unknown image error" : detail;
}

// Opened for one pass from top to bottom, so that the pixels stream from the file to the encoder
// and memory stays near one strip of the image. A truncated file fails instead of being filled up
// with grey.
VImage open_image(const std::string& path) {
    return VImage::new_from_file(
        path.c_str(),
        VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
}

bool needs_turning(const VImage& image) {
    if (!image.get_typeof(VIPS_META_ORIENTATION)) return false;
    const int orientation = image.get_int(VIPS_META_ORIENTATION);
    return orientation >= 2 && orientation <= 8;
}

// Righting an image (a turn or a flip) needs pixels from all over the source for its first output
// rows, so the source is decoded once, in order, into a temporary disc-backed image that the turn
// reads at random (the file goes when the image is closed). Memory stays near one strip here too,
// for the price of writing the decoded pixels once.
VImage turned_upright(const VImage& image) {
    VImage whole = VImage::new_temp_file("%s.v");
    image.write(whole);
    return whole.autorot();
}

VImage as_rgb8(VImage image) {
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB) image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.bands() > 3) image = image.extract_band(0, VImage::option()->set("n", 3));
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    return image;
}

std::string container_status(const std::string& container_id, const std::string& page_token,
                             const std::string& version) {
    http::Request request{.method = "GET", .url = graph_url(version, container_id)};
    request.query = {{"fields", "status_code"}, {"access_token", page_token}};
    request.timeout = HTTP_TIMEOUT;
    const http::Response response = graph_send(request, page_token);
    return json_text(graph_reply(response, "Instagram container status", page_token), "status_code");
}

// Instagram's explanation of a rejected container; its reply is read whatever its status.
std::string rejection_detail(const std::string& container_id, const std::string& page_token,
                             const std::string& version) {
    http::Request request{.method = "GET", .url = graph_url(version, container_id)};
    request.query = {{"fields", "status"}, {"access_token", page_token}};
    request.timeout = HTTP_TIMEOUT;
    const http::Response response = graph_send(request, page_token);
    const auto body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    const std::string detail = json_text(body, "status");
    return detail.empty() ? "no detail" : detail;
}

http::Request graph_form_post(const std::string& version, const std::string& object_path, http::Pairs fields) {
    http::Request request{.method = "POST", .url = graph_url(version, object_path)};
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

std::string prepare_instagram_jpeg(const std::string& source_path, const std::string& output_folder) {
    start_image_library();
    const std::filesystem::path source(source_path);
    const std::string target =
        (std::filesystem::path(output_folder) / ("ig_" + source.stem().string() + ".jpg")).string();

    VImage image;
    try {
        image = open_image(source_path);
    } catch (const vips::VError& error) {
        throw AppError("Cannot open the image " + source_path + ": " + image_library_detail(error));
    }
    try {
        if (needs_turning(image)) image = turned_upright(image);
        as_rgb8(image).jpegsave(target.c_str(), VImage::option()->set("Q", 95)->set("strip", true));
    } catch (const vips::VError& error) {
        throw AppError("Could not make the Instagram JPEG copy of " + source_path + ": " +
                       image_library_detail(error));
    }
    return target;
}

std::string wait_for_instagram_container(const std::string& /*ig_id*/, const std::string& container_id,
                                         const std::string& page_token, const std::string& version,
                                         const LogCallback& log, const StopPredicate& stop) {
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    std::string last_status;
    while (timing::now() < deadline) {
        if (!_wait_a_bit(INSTAGRAM_POLL_INTERVAL, stop)) throw AppError("Stopped while waiting for Instagram.");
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

#include "platforms/pinterest/client.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/endpoints.h"
#include "engine/errors.h"
#include "engine/http.h"
#include "engine/http_util.h"
#include "engine/text.h"

namespace quintaro {

std::string PinterestAccount::chosen_board_id() const {
    for (const PinterestBoard& board : boards) {
        if (board.display_name() == board_choice) return board.board_id;
    }
    return {};
}

PinterestAccount PinterestAccount::trimmed() const { return {trim(token), boards, board_choice}; }
namespace {

constexpr double VIDEO_UPLOAD_TIMEOUT = 2 * HTTP_TIMEOUT;

// A form value as given: text as it is, anything else in its JSON form.
std::string field_value(const nlohmann::ordered_json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

http::Request authorised(http::Method method, const std::string& path, const std::string& token) {
    http::Request request{.method = method, .url = endpoints::pinterest_api() + path};
    request.headers = {{"Authorization", "Bearer " + token}};
    request.timeout = HTTP_TIMEOUT;
    return request;
}

void add_boards(const nlohmann::json& page, std::vector<PinterestBoard>& boards) {
    const auto items = page.is_object() ? page.find("items") : page.end();
    if (items == page.end() || !items->is_array()) return;
    for (const auto& item : *items) {
        std::string id = json_text(item, "id");
        if (id.empty()) continue;
        boards.push_back(PinterestBoard{std::move(id), json_text(item, "name")});
    }
}

struct UploadSession {
    std::string media_id;
    std::string upload_url;
    nlohmann::ordered_json parameters;  // kept in the order Pinterest gave them
};

UploadSession register_video(const std::string& token) {
    http::Request request = authorised(http::Method::Post, "/media", token);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = http::Json{R"({"media_type":"video"})"};
    const auto reply =
        accepted_json<nlohmann::ordered_json>(http::send(request), "Pinterest media registration", {token});
    UploadSession session{json_text(reply, "media_id"), json_text(reply, "upload_url"),
                          nlohmann::ordered_json::object()};
    if (const auto it = reply.find("upload_parameters"); it != reply.end() && it->is_object()) {
        session.parameters = *it;
    }
    if (session.media_id.empty() || session.upload_url.empty()) {
        throw AppError("Pinterest did not return a video upload session.");
    }
    return session;
}

// The upload address is a storage host's, not the API's: it gets no authorisation header.
void send_video(const UploadSession& session, const std::string& media_path, const std::string& token) {
    http::Multipart form;
    for (const auto& [name, value] : session.parameters.items()) {
        form.parts.push_back(http::Part::field(name, field_value(value)));
    }
    form.parts.push_back(http::Part::file_part(
        "file", media_path, std::filesystem::path(media_path).filename().string(), _guess_mime(media_path)));
    http::Request request{.method = http::Method::Post, .url = session.upload_url};
    request.timeout = VIDEO_UPLOAD_TIMEOUT;
    request.body = std::move(form);
    const http::Response response = http::send(request);
    if (response.status >= 300) throw refusal_error(response, "Pinterest video upload", {token});
}

void wait_until_processed(const std::string& token, const std::string& media_id, const StopPredicate& stop) {
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    while (timing::now() < deadline) {
        if (!_wait_a_bit(PINTEREST_POLL_INTERVAL, stop)) throw AppError("Stopped while waiting for Pinterest.", FailureKind::Stopped);
        const auto reply = accepted_json(http::send(authorised(http::Method::Get, "/media/" + http::url_encode(media_id), token)),
                                         "Pinterest media status", {token});
        const std::string status = json_text(reply, "status");
        if (status == "succeeded") return;
        if (status == "failed") throw AppError("Pinterest could not process this video.");
    }
    throw AppError("Pinterest did not finish processing the video in time.");
}

bool given(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::vector<PinterestBoard> discover_pinterest_boards(const std::string& token) {
    std::vector<PinterestBoard> boards;
    std::string bookmark;
    // A service that always hands out another bookmark must not keep the listing going forever.
    for (int page = 0; page < PINTEREST_BOARD_PAGES; ++page) {
        http::Request request = authorised(http::Method::Get, "/boards", token);
        request.query = {{"page_size", "100"}};
        if (page > 0) request.query.emplace_back("bookmark", bookmark);
        const auto reply = accepted_json(http::send(request), "Fetch Pinterest boards", {token});
        add_boards(reply, boards);
        bookmark = json_text(reply, "bookmark");
        if (bookmark.empty()) break;
    }
    return boards;
}

std::string pinterest_upload_video(const std::string& token, const std::string& media_path, const LogCallback& log,
                                   const StopPredicate& stop) {
    const UploadSession session = register_video(token);
    send_video(session, media_path, token);
    if (log) log("  Pinterest video uploaded; waiting for processing ...");
    wait_until_processed(token, session.media_id, stop);
    return session.media_id;
}

std::string post_pinterest_pin(const std::string& token, const std::string& board_id, const std::string& title,
                               const std::string& description, const std::optional<std::string>& link,
                               const std::string& public_media_url, bool is_video,
                               const std::optional<std::string>& media_path,
                               const std::optional<std::string>& cover_image_url, const LogCallback& log,
                               const StopPredicate& stop) {
    nlohmann::ordered_json media_source;
    if (is_video) {
        // Both are known before anything is sent, so a Pin that cannot be made uploads nothing.
        if (!given(media_path)) throw AppError("Pinterest video Pins need the original file.");
        if (!given(cover_image_url)) {
            throw AppError("Pinterest video Pins need a cover image. Check your Cloudinary credentials.");
        }
        const std::string media_id = pinterest_upload_video(token, *media_path, log, stop);
        media_source = {{"source_type", "video_id"}, {"media_id", media_id}, {"cover_image_url", *cover_image_url}};
    } else {
        media_source = {{"source_type", "image_url"}, {"url", public_media_url}};
    }

    nlohmann::ordered_json body = {
        {"board_id", board_id},
        {"title", utf8_prefix(title, PINTEREST_TITLE_LIMIT)},
        {"description", utf8_prefix(description, PINTEREST_DESCRIPTION_LIMIT)},
        {"media_source", std::move(media_source)},
    };
    if (link) body["link"] = *link;

    http::Request request = authorised(http::Method::Post, "/pins", token);
    request.headers.emplace_back("Content-Type", "application/json");
    // A caption or file name that is not valid UTF-8 goes out with replacement characters
    // instead of failing the file.
    request.body = http::Json{body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
    return json_text(accepted_json(http::send(request), "Pinterest Pin creation", {token}), "id");
}

}  // namespace quintaro

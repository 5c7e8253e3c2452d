#include "platforms/pinterest/client.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/http_util.h"
#include "engine/media_probe.h"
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

// The client's one way to the API: requests made from the account value and the call's
// Pinterest address, sent through the call context (none leaves once STOP is pressed).
struct Api {
    const PinterestAccount& account;
    const CallContext& call;

    http::Request request(http::Method method, const std::string& path) const {
        http::Request request{.method = method, .url = call.endpoints.pinterest + path};
        request.headers = {{"Authorization", "Bearer " + account.token}};
        return request;
    }
    http::Response send(const http::Request& request) const { return call.send(request); }
    http::Response send_making_public(const http::Request& request) const { return call.send_making_public(request); }
    Secrets secrets() const { return {account.token}; }
};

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

UploadSession register_video(const Api& api) {
    http::Request request = api.request(http::Method::Post, "/media");
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = http::Json{R"({"media_type":"video"})"};
    const auto reply =
        accepted_json<nlohmann::ordered_json>(api.send(request), "Pinterest media registration", api.secrets());
    UploadSession session{json_text(reply, "media_id"), json_text(reply, "upload_url"),
                          nlohmann::ordered_json::object()};
    if (const auto it = reply.find("upload_parameters"); it != reply.end() && it->is_object()) {
        session.parameters = *it;
    }
    if (session.media_id.empty() || session.upload_url.empty()) {
        throw AppError("Pinterest did not return a video upload session.", FailureKind::RequestRefused);
    }
    return session;
}

// The upload address is a storage host's, not the API's: it gets no authorisation header.
void send_video(const Api& api, const UploadSession& session, const std::string& media_path) {
    http::Multipart form;
    for (const auto& [name, value] : session.parameters.items()) {
        form.parts.push_back(http::Part::field(name, field_value(value)));
    }
    form.parts.push_back(http::Part::file_part(
        "file", media_path, std::filesystem::path(media_path).filename().string(), probed_media_type(media_path)));
    http::Request request{.method = http::Method::Post, .url = session.upload_url};
    request.timeout = VIDEO_UPLOAD_TIMEOUT;
    request.body = std::move(form);
    const http::Response response = api.send(request);
    if (response.status >= 300) throw refusal_error(response, "Pinterest video upload", api.secrets());
}

void wait_until_processed(const Api& api, const std::string& media_id) {
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    while (timing::now() < deadline) {
        if (!api.call.wait(PINTEREST_POLL_INTERVAL)) {
            throw AppError("Stopped while waiting for Pinterest.", FailureKind::Stopped);
        }
        const http::Request check = api.request(http::Method::Get, "/media/" + http::url_encode(media_id));
        const auto reply = accepted_json(api.send(check), "Pinterest media status", api.secrets());
        const std::string status = json_text(reply, "status");
        if (status == "succeeded") return;
        if (status == "failed") throw AppError("Pinterest could not process this video.", FailureKind::RequestRefused);
    }
    throw AppError("Pinterest did not finish processing the video in time.", FailureKind::RequestRefused);
}

bool given(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::vector<PinterestBoard> discover_pinterest_boards(const PinterestAccount& account, const CallContext& call) {
    const Api api{account, call};
    std::vector<PinterestBoard> boards;
    std::string bookmark;
    // A service that always hands out another bookmark must not keep the listing going forever.
    for (int page = 0; page < PINTEREST_BOARD_PAGES; ++page) {
        http::Request request = api.request(http::Method::Get, "/boards");
        request.query = {{"page_size", "100"}};
        if (page > 0) request.query.emplace_back("bookmark", bookmark);
        const auto reply = accepted_json(api.send(request), "Fetch Pinterest boards", api.secrets());
        add_boards(reply, boards);
        bookmark = json_text(reply, "bookmark");
        if (bookmark.empty()) break;
    }
    return boards;
}

std::string pinterest_upload_video(const PinterestAccount& account, const std::string& media_path,
                                   const CallContext& call) {
    const Api api{account, call};
    const UploadSession session = register_video(api);
    send_video(api, session, media_path);
    call.say("  Pinterest video uploaded; waiting for processing ...");
    wait_until_processed(api, session.media_id);
    return session.media_id;
}

std::string pinterest_pin_address(const std::string& pin_id) {
    return pin_id.empty() ? std::string() : "https://www.pinterest.com/pin/" + pin_id + "/";
}

std::string post_pinterest_pin(const PinterestAccount& account, const PinterestPin& pin, const CallContext& call) {
    nlohmann::ordered_json media_source;
    if (pin.is_video) {
        // Both are known before anything is sent, so a Pin that cannot be made uploads nothing.
        if (!given(pin.video_path))
            throw AppError("Pinterest video Pins need the original file.", FailureKind::RequestRefused);
        if (!given(pin.cover_url)) {
            throw AppError("Pinterest video Pins need a cover image. Check your Cloudinary credentials.",
                           FailureKind::RequestRefused);
        }
        const std::string media_id = pinterest_upload_video(account, *pin.video_path, call);
        media_source = {{"source_type", "video_id"}, {"media_id", media_id}, {"cover_image_url", *pin.cover_url}};
    } else {
        media_source = {{"source_type", "image_url"}, {"url", pin.media_url}};
    }

    nlohmann::ordered_json body = {
        {"board_id", account.chosen_board_id()},
        {"title", utf8_prefix(pin.title, PINTEREST_TITLE_LIMIT)},
        {"description", utf8_prefix(pin.description, PINTEREST_DESCRIPTION_LIMIT)},
        {"media_source", std::move(media_source)},
    };
    if (pin.link) body["link"] = *pin.link;

    const Api api{account, call};
    http::Request request = api.request(http::Method::Post, "/pins");
    request.headers.emplace_back("Content-Type", "application/json");
    // A caption or file name that is not valid UTF-8 goes out with replacement characters
    // instead of failing the file.
    request.body = http::Json{body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
    const std::string pin_id =
        json_text(accepted_json(api.send_making_public(request), "Pinterest Pin creation", api.secrets()), "id");
    call.made_public(pin_id);
    return pin_id;
}

}  // namespace quintaro

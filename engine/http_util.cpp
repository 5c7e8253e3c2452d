#include "engine/http_util.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "engine/scrub.h"
#include "engine/text.h"

namespace quintaro {
namespace {

std::string first_text_member(const nlohmann::json& object, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const auto it = object.find(name);
        if (it != object.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
}

// The readable part of a refused response's body, not yet cut: the error text of a JSON object
// whole, else the body itself with the number of code points it may keep.
struct Detail {
    std::string text;
    std::size_t limit = std::string::npos;
};

constexpr std::size_t TEXT_BODY_LIMIT = 200;   // code points of a body that is not JSON
constexpr std::size_t OTHER_BODY_LIMIT = 150;  // of a JSON body without an error text

Detail error_detail(const std::string& body) {
    const auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return {body, TEXT_BODY_LIMIT};
    if (!parsed.is_object()) return {body, OTHER_BODY_LIMIT};
    std::string member = first_text_member(parsed, {"error", "message", "detail", "title"});
    // A nested error message is the most precise one the service gives.
    if (const auto it = parsed.find("error"); it != parsed.end() && it->is_object()) {
        for (const char* name : {"message", "detail"}) {
            const auto found = it->find(name);
            if (found != it->end() && found->is_string()) {
                member = found->get<std::string>();
                break;
            }
        }
    }
    if (member.empty()) return {body, OTHER_BODY_LIMIT};
    return {std::move(member)};
}

}  // namespace

// What a refusal says about the credentials: HTTP 401, Graph error 190 (an expired, revoked or
// wrong access token: "Handle Errors" -- https://developers.facebook.com/docs/graph-api/guides/error-handling)
// and OAuth 2.0's invalid_grant / invalid_token (RFC 6749 section 5.2, RFC 6750 section 3.1) mean
// the service will not take these credentials again; anything else refused this request only.
FailureKind refusal_kind(const http::Response& response) {
    if (response.status == 401) return FailureKind::CredentialsRefused;
    const auto parsed = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        const auto error = parsed.find("error");
        if (error != parsed.end() && error->is_object()) {
            const auto code = error->find("code");
            if (code != error->end() && code->is_number_integer() && code->get<long long>() == 190) {
                return FailureKind::CredentialsRefused;
            }
        }
        if (error != parsed.end() && error->is_string() && (*error == "invalid_grant" || *error == "invalid_token")) {
            return FailureKind::CredentialsRefused;
        }
    }
    return response.status >= 300 ? FailureKind::RequestRefused : FailureKind::UnreadableReply;
}

AppError clean_api_error(const http::Response& response, const std::string& action) {
    return refusal_error(response, action);
}

nlohmann::json response_json(const http::Response& response, const std::string& action) {
    auto parsed = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) throw clean_api_error(response, action);
    return parsed;
}

std::string without_secrets(std::string_view text, const Secrets& secrets) {
    return hide_values(text, secrets.values());
}

AppError refusal_error(const http::Response& response, const std::string& action, const Secrets& secrets) {
    const Detail detail = error_detail(response.body);
    // Hidden before the cut: a credential cut in two is no longer found by any later scrub.
    const std::string shown = utf8_prefix(scrub_secrets(without_secrets(detail.text, secrets)), detail.limit);
    return AppError(action + " failed (HTTP " + std::to_string(response.status) + "): " + shown,
                    refusal_kind(response));
}

std::string decoded_address(std::string_view text, const std::string& source) {
    std::string address = http::url_decode(text);
    const bool controls = std::any_of(address.begin(), address.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (controls)
        throw AppError(source + " named an address with control characters; it was not used.",
                       FailureKind::RequestRefused);
    return address;
}

template <class Json>
Json accepted_json(const http::Response& response, const std::string& action, const Secrets& secrets) {
    if (response.status >= 300) throw refusal_error(response, action, secrets);
    auto parsed = Json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) throw refusal_error(response, action, secrets);
    return parsed;
}

template nlohmann::json accepted_json<nlohmann::json>(const http::Response&, const std::string&, const Secrets&);
template nlohmann::ordered_json accepted_json<nlohmann::ordered_json>(const http::Response&, const std::string&,
                                                                      const Secrets&);

std::uint64_t media_file_size(const std::string& path) {
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(path, ec);
    const std::uint64_t size = regular ? std::filesystem::file_size(path, ec) : 0;
    if (!regular || ec) {
        throw AppError("Cannot read the media file " + path + " (it is missing or not a file).",
                       FailureKind::LocalFile);
    }
    return size;
}

std::string _guess_mime(const std::string& path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> TYPES = {{
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".gif", "image/gif"},
        {".mp4", "video/mp4"},
        {".mov", "video/quicktime"},
        {".m4v", "video/mp4"},
        {".txt", "text/plain"},
        {".json", "application/json"},
        {".pdf", "application/pdf"},
        {".webm", "video/webm"},
    }};
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    for (const auto& [known, type] : TYPES) {
        if (ext == known) return std::string(type);
    }
    return "application/octet-stream";
}

bool _wait_a_bit(double seconds, const StopPredicate& stop) {
    const double deadline = timing::now() + seconds;
    while (true) {
        const double left = deadline - timing::now();
        if (left <= 0) break;
        if (stop && stop()) return false;
        // On the stop event the sleep wakes the moment STOP is pressed; any other predicate can
        // only be asked between slices.
        timing::sleep_for(stop.event_only() ? left : std::min(WAIT_SLICE, left), stop.event());
    }
    return !(stop && stop());
}

std::string download_to(const std::string& url, const std::string& target) {
    http::Request request{.method = http::Method::Get, .url = url};
    request.timeout = HTTP_TIMEOUT;
    request.download_path = target;
    const http::Response response = http::send(request);
    if (response.status >= 300) throw clean_api_error(response, "Download cover image");
    return target;
}

}  // namespace quintaro

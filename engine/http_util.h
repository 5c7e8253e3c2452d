#pragma once
// Helpers every network client shares: turning a refused response into a readable AppError,
// reading a JSON body, media types, the stop-aware wait and the streamed download.
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/timing.h"

namespace quintaro {

inline constexpr double HTTP_TIMEOUT = 120.0;              // seconds, every request
inline constexpr double MEDIA_PROCESSING_TIMEOUT = 600.0;  // seconds, any processing wait
inline constexpr double WAIT_SLICE = 0.25;                 // seconds between checks of a plain predicate

// The kind of failure an answer that could not be used means: CredentialsRefused for HTTP 401,
// Graph error 190 and OAuth 2.0's invalid_grant / invalid_token; RequestRefused for any other
// status of 300 or more; UnreadableReply for a success status whose body could not be used.
FailureKind refusal_kind(const http::Response& response);
// "<action> failed (HTTP <status>): <detail>", of the response's refusal_kind; returned, not thrown. The detail is the
// error text of a JSON object reply, else the body's first 200 code points (150 for JSON of another shape), cut only
// after the credentials in it are hidden (scrub_secrets).
AppError clean_api_error(const http::Response& response, const std::string& action);
// The parsed JSON body; a body that is not JSON throws clean_api_error(response, action).
nlohmann::json response_json(const http::Response& response, const std::string& action);
// The credentials a call was made with, for hiding them in what it reports. Holds views: pass it
// straight to one of the functions below, e.g. accepted_json(response, action, {token}).
class Secrets {
public:
    Secrets() = default;
    Secrets(std::initializer_list<std::string_view> values) : values_(values) {}
    Secrets(const std::vector<std::string>& values) : values_(values.begin(), values.end()) {}  // NOLINT
    const std::vector<std::string_view>& values() const { return values_; }

private:
    std::vector<std::string_view> values_;
};

// `text` with each credential value hidden as "<hidden>" in every form a request carries it (a
// service echoes the address or form it was sent): see hide_values. Values shorter than
// MIN_REMEMBERED_SECRET are left alone, as they would blank out ordinary words; a value held
// inside another, or overlapping it, is hidden with it as one stretch.
std::string without_secrets(std::string_view text, const Secrets& secrets);
// clean_api_error(response, action) with the credentials hidden too, also before the cut.
AppError refusal_error(const http::Response& response, const std::string& action, const Secrets& secrets = {});
// An address a service names in its reply, its percent-escapes decoded. One that holds a control
// character (a "%00" cuts an address short wherever it is read as C text) is an AppError naming
// `source`: "<source> named an address with control characters; it was not used."
std::string decoded_address(std::string_view text, const std::string& source);
// The JSON answer of a call that must succeed: a status of 300 or more, or a body that is not
// JSON, throws refusal_error(response, action, secrets).
template <class Json = nlohmann::json>
Json accepted_json(const http::Response& response, const std::string& action, const Secrets& secrets = {});

// `object[name]`, or a null value when `object` is not an object or lacks it.
template <class Json>
const Json& json_member(const Json& object, std::string_view name) {
    static const Json absent;
    if (!object.is_object()) return absent;
    const auto it = object.find(name);
    return it == object.end() ? absent : *it;
}

// A member as text: a string as it is, a number written out (ids arrive as either); anything
// else, or no such member, is empty.
template <class Json>
std::string json_text(const Json& object, std::string_view name) {
    const Json& value = json_member(object, name);
    if (value.is_string()) return value.template get<std::string>();
    if (value.is_number()) return value.dump();
    return {};
}

// The size of a file about to be sent; a missing file, or one that is no regular file, fails
// with the same message as a file part that http::send cannot read.
std::uint64_t media_file_size(const std::string& path);
// Registered media type by extension; "application/octet-stream" when unknown. An .m4v is an
// MP4 ("video/mp4"): "video/x-m4v" is no registered type, and X refuses it.
std::string _guess_mime(const std::string& path);
// Sleeps about `seconds`; false once `stop` asks to stop. A predicate made from the run's
// StopEvent ends the wait the moment the event is set; any other is asked every 0.25 s.
bool _wait_a_bit(double seconds, const StopPredicate& stop = {});
// GET `url` and stream the body into `target` (replaced); returns `target`.
std::string download_to(const std::string& url, const std::string& target);

}  // namespace quintaro

#pragma once
// Helpers every network client shares: turning a refused response into a readable AppError,
// reading a JSON body, media types, the stop-aware wait and the streamed download.
#include <nlohmann/json.hpp>
#include <string>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/timing.h"

namespace quintaro {

inline constexpr double HTTP_TIMEOUT = 120.0;               // seconds, every request
inline constexpr double MEDIA_PROCESSING_TIMEOUT = 600.0;   // seconds, any processing wait
inline constexpr double WAIT_SLICE = 0.25;                  // seconds between checks of a plain predicate

// "<action> failed (HTTP <status>): <detail>"; returned, not thrown.
AppError clean_api_error(const http::Response& response, const std::string& action);
// The parsed JSON body; a body that is not JSON throws clean_api_error(response, action).
nlohmann::json response_json(const http::Response& response, const std::string& action);
// Registered media type by extension; "application/octet-stream" when unknown.
std::string _guess_mime(const std::string& path);
// Sleeps about `seconds`; false once `stop` asks to stop. A predicate made from the run's
// StopEvent ends the wait the moment the event is set; any other is asked every 0.25 s.
bool _wait_a_bit(double seconds, const StopPredicate& stop = {});
// GET `url` and stream the body into `target` (replaced); returns `target`.
std::string download_to(const std::string& url, const std::string& target);

}  // namespace quintaro

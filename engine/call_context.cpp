#include "engine/call_context.h"

#include "engine/errors.h"
#include "engine/http_util.h"

namespace quintaro {

void CallContext::stop_point(const std::string& message) const {
    if (stopped()) throw AppError(message, FailureKind::Stopped);
}

http::Response CallContext::send(const http::Request& request) const {
    stop_point("Stopped.");
    return http::send(request);
}

http::Response CallContext::send_making_public(const http::Request& request) const {
    stop_point("Stopped.");
    if (before_making_public) before_making_public();
    if (publication) publication->sending();
    return http::send(request);
}

bool CallContext::wait(double seconds) const { return _wait_a_bit(seconds, stop); }

}  // namespace quintaro

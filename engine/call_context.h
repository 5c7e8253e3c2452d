#pragma once
// What every client call receives besides its account value: where its lines go, when to stop,
// and the services' addresses. The credentials to hide in what a call reports come with the
// account value, which holds them.
//
// Usage (a client function):
//   std::string post_foo(const FooAccount& account, const std::string& text, const CallContext& call) {
//       http::Request request{.method = http::Method::Post, .url = call.endpoints.foo + "/posts"};
//       ...
//       const http::Response response = call.send(std::move(request));   // refused once STOP is set
//       call.say("  Foo posted.");
//   }
#include <string>

#include "engine/endpoints.h"
#include "engine/http.h"
#include "engine/timing.h"

namespace quintaro {

struct CallContext {
    LogCallback log;        // empty: no log
    StopPredicate stop;     // empty: never stops
    Endpoints endpoints;    // the public addresses unless a caller sets others

    void say(const std::string& line) const {
        if (log) log(line);
    }
    bool stopped() const { return stop && stop(); }
    // Throws AppError(message) of kind Stopped when a stop was asked for.
    void stop_point(const std::string& message) const;
    // Sends `request` (http::send), unless a stop was asked for before it left: then nothing is
    // sent and an AppError "Stopped." of kind Stopped is thrown. A request already under way
    // runs to its end.
    http::Response send(const http::Request& request) const;
    // Sleeps about `seconds`; false, at once, when a stop is asked for (see _wait_a_bit).
    bool wait(double seconds) const;
};

}  // namespace quintaro

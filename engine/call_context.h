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
#include <cstdint>
#include <functional>
#include <string>

#include "engine/endpoints.h"
#include "engine/http.h"
#include "engine/network.h"
#include "engine/timing.h"

namespace quintaro {

// How far one network's post of one file got, told by its client: a post that went out is done
// whatever happens after it (a processing wait, a look-up, STOP), and one whose making-public
// request got no answer may be out, so it is never sent again without the user's word. Each
// network's turn at a file has its own mark; a client marks only the one request that makes its
// post public.
class PublicationMark {
public:
    enum class Stage : std::uint8_t {
        NotSent,  // nothing public yet: a failure may be retried
        Sending,  // the making-public request left; no answer read yet
        Public,   // the service answered it with success
    };
    void sending() {
        if (stage_ == Stage::NotSent) stage_ = Stage::Sending;
    }
    // The making-public request was refused for a reason its client mends before sending it
    // again (a token that ran out): nothing went out.
    void refused() {
        if (stage_ == Stage::Sending) stage_ = Stage::NotSent;
    }
    void made_public(std::string id) {
        stage_ = Stage::Public;
        id_ = std::move(id);
    }
    Stage stage() const { return stage_; }
    const std::string& id() const { return id_; }  // the service's id for the post, when it gave one

private:
    Stage stage_ = Stage::NotSent;
    std::string id_;
};

struct CallContext {
    LogCallback log;                         // empty: no log
    StopPredicate stop;                      // empty: never stops
    Endpoints endpoints;                     // the public addresses unless a caller sets others
    PublicationMark* publication = nullptr;  // the turn's mark; nullptr outside a run (account checks, tests)
    // The turn's write-ahead record (the publishing history): told just before the making-public
    // request leaves, after the stop check (throwing keeps the request from leaving; a client that
    // mends a refusal and sends it again tells it again), and right after its successful answer
    // with the post's id. Empty: nothing is recorded.
    std::function<void()> before_making_public;
    std::function<void(const std::string& id)> after_made_public;
    // On the run's context: gives a network's turn at a file (`turn`, a copy of this context) the
    // two hooks above. Empty: nothing is recorded.
    std::function<void(CallContext& turn, const std::string& media_path, Network network)> record_turn;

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
    // send() for the one request that makes a post public: the mark says "sending" once the stop
    // check has let it leave, so that a reply that never comes leaves the post uncertain.
    http::Response send_making_public(const http::Request& request) const;
    // When the making-public request was refused and is to go again once mended: nothing is out.
    void not_made_public() const {
        if (publication) publication->refused();
    }
    // Right after the making-public request was answered with success: the post is out.
    void made_public(const std::string& id) const {
        if (publication) publication->made_public(id);
        if (after_made_public) after_made_public(id);
    }
    // Sleeps about `seconds`; false, at once, when a stop is asked for (see _wait_a_bit).
    bool wait(double seconds) const;
};

}  // namespace quintaro

#pragma once
// How the engine fails, and what kind of failure it was.
//
// AppError: every failure the engine or a client foresees; its message is written for the user
// and shown unchanged. HttpError: a failure of the HTTP client itself (no connection, name
// resolution, time-out, TLS, a refused address); it travels up unconverted. Both carry a
// FailureKind, decided where the failure is first understood (the HTTP layer, the reply's
// reading, a client), so the run decides by kind and never by message or type.
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quintaro {

enum class FailureKind : std::uint8_t {
    NoConnection,        // the service could not be reached, or the transfer broke off
    CredentialsRefused,  // the service refused the token or keys (HTTP 401, Graph error 190, ...)
    RequestRefused,      // the service refused this request (any other refusal)
    UnreadableReply,     // the service answered something that could not be read
    LocalFile,           // a file on this computer could not be read or written
    Stopped,             // the user pressed STOP
};

// "no connection", "credentials refused", "request refused", "unreadable reply", "local file",
// "stopped".
constexpr std::string_view failure_kind_name(FailureKind kind) {
    switch (kind) {
        case FailureKind::NoConnection: return "no connection";
        case FailureKind::CredentialsRefused: return "credentials refused";
        case FailureKind::RequestRefused: return "request refused";
        case FailureKind::UnreadableReply: return "unreadable reply";
        case FailureKind::LocalFile: return "local file";
        case FailureKind::Stopped: break;
    }
    return "stopped";
}

class AppError : public std::runtime_error {
public:
    // No default kind: a failure that is wrapped again must carry its kind on by hand.
    AppError(const std::string& message, FailureKind kind) : std::runtime_error(message), kind_(kind) {}
    FailureKind kind() const { return kind_; }

private:
    FailureKind kind_;
};

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static constexpr FailureKind kind() { return FailureKind::NoConnection; }
};

// The kind of a foreseen failure: an AppError's own kind, NoConnection for an HttpError,
// LocalFile for a file system error. nullopt for anything else: a fault of the program.
std::optional<FailureKind> failure_kind(const std::exception& error);

}  // namespace quintaro

#pragma once
// The two error kinds of the engine.
//
// AppError: every failure the engine or a client foresees; its message is written for the user
// and shown unchanged. HttpError: a failure of the HTTP client itself (no connection, name
// resolution, time-out, TLS, a refused address); it travels up unconverted.
#include <stdexcept>
#include <string>

namespace quintaro {

class AppError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quintaro

#pragma once
// Pieces shared by the accounts page and the service tabs: the masked-entry look and the
// capture of a connection worker's outcome.
//
// A connection flow runs in three steps (see ui/app.h): the start method reads and checks
// the tab's fields on the UI thread and starts a detached worker with plain values; the
// worker calls the service and hands its outcome to the done method on the UI thread:
//     auto outcome = capture_outcome([&] { return validate_telegram_bot(token, chat_id); });
//     ... hand `outcome` to the done method, which shows failure_status(*outcome.error) ...

#include <QChar>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

class QStyle;

namespace quintaro {

// The application's style, drawing every character of a password entry as `mask`. One style
// per mask character is made, owned by the application, and shared by all such entries.
QStyle* mask_style(QChar mask);

// What a worker's call gave: its result, or the text of whatever it raised.
template <class Result>
struct Outcome {
    std::optional<Result> result;
    std::optional<std::string> error;
};

// Runs `call` and catches every failure, whatever its type, as text. The text is raw: the
// done method scrubs it before showing it.
template <class Call>
auto capture_outcome(Call&& call) -> Outcome<std::invoke_result_t<Call>> {
    try {
        return {std::forward<Call>(call)(), std::nullopt};
    } catch (const std::exception& error) {
        return {std::nullopt, std::string(error.what())};
    } catch (...) {
        return {std::nullopt, std::string("unknown error")};
    }
}

}  // namespace quintaro

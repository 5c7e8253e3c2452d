// Error cleaning and the JSON helpers of engine/http_util on any reply body.
//
// The oracle for hiding: a reply that holds a credential (typed and remembered, or the call's
// own) in one of the forms a request carries it must read exactly like the same reply with
// "<hidden>" in its place, wherever the credential stands, in particular across the cut of a
// long detail. Each credential starts with a letter found nowhere else in either and holds no
// quote, backslash or "<", so no other copy can overlap the one put in and no escape can reach
// across its ends; bodies that hold a copy already are left to the other checks.
//
// Input: a byte choosing the credential and its form, a byte for where it goes, two bytes of
// status, then the body.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/scrub.h"
#include "fuzz/fuzz_support.h"

namespace {

using quintaro::fuzz::fail;

const std::string REMEMBERED = "Qunter2 Super+Secret/Pass=word~XYZ";
const std::string CALL_TOKEN = "Wok-0123456789+abc/def==";

// The same credential as raw text, form-encoded, percent-encoded in either case, JSON-escaped.
std::string form_of(const std::string& value, int form) {
    std::string out;
    for (const char c : value) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        const auto byte = static_cast<unsigned char>(c);
        if (form == 0 || plain) {
            out += c;
        } else if (form == 1 && c == ' ') {
            out += '+';
        } else if (form == 4) {
            out += c == '/' ? std::string("\\/") : std::string(1, c);
        } else {
            const char* digits = form == 3 ? "0123456789abcdef" : "0123456789ABCDEF";
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

std::string message(const quintaro::http::Response& response) {
    return quintaro::refusal_error(response, "Fuzz call", {CALL_TOKEN}).what();
}

void exercise_json_helpers(const quintaro::http::Response& response) {
    try {
        const auto parsed = quintaro::accepted_json(response, "Fuzz call", {CALL_TOKEN});
        for (const char* name : {"id", "error", "message", "detail", "title", "value"}) {
            (void)quintaro::json_text(parsed, name);
            (void)quintaro::json_text(quintaro::json_member(parsed, "error"), name);
        }
    } catch (const quintaro::AppError&) {
    }
    try {
        (void)quintaro::response_json(response, "Fuzz call");
    } catch (const quintaro::AppError&) {
    }
}

void exercise_address(std::string_view body) {
    try {
        const std::string address = quintaro::decoded_address(body, "Fuzz host");
        for (const char c : address) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) fail("a control character passed decoded_address");
        }
    } catch (const quintaro::AppError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool remembered = (quintaro::remember_secret("fuzz.password", REMEMBERED), true);
    (void)remembered;
    quintaro::fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::uint8_t place = input.byte();
    const long status = 100 + (input.byte() | input.byte() << 8) % 500;
    const std::string_view body = input.rest();

    const quintaro::http::Response plain{.status = status, .body = std::string(body)};
    exercise_json_helpers(plain);
    exercise_address(body);
    (void)quintaro::clean_api_error(plain, "Fuzz call");

    // A body that already holds a copy could join it with the one put in into one hidden stretch.
    if (quintaro::hide_values(body, {REMEMBERED, CALL_TOKEN}) != body) return 0;
    const std::string& credential = choice & 1 ? CALL_TOKEN : REMEMBERED;
    const std::string copy = form_of(credential, (choice >> 1) % 5);
    const std::size_t at = body.empty() ? 0 : place * body.size() / 255;
    const std::string before(body.substr(0, at));
    const std::string after(body.substr(at));
    const std::string with_copy = message({.status = status, .body = before + copy + after});
    const std::string with_marker = message({.status = status, .body = before + "<hidden>" + after});
    if (with_copy != with_marker) {
        fail(("a credential changed the cleaned error:\n  " + with_copy + "\n  " + with_marker).c_str());
    }
    return 0;
}

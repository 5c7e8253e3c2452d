#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/http_util.h"
#include "engine/scrub.h"
#include "engine/upload_progress.h"
#include "platforms/reddit/client.h"

namespace quintaro {
namespace {

struct HidingCase {
    const char* label;
    std::string text;
    std::vector<std::string> secrets;
    std::string expected;
};

TEST(WithoutSecrets, HidesEveryFormOfEachLongEnoughValue) {
    const std::vector<HidingCase> cases = {
        {"plain value", "token abcdef123 refused", {"abcdef123"}, "token <hidden> refused"},
        {"every occurrence", "x1y2z3w4-x1y2z3w4", {"x1y2z3w4"}, "<hidden>-<hidden>"},
        {"percent-encoded form", "GET /me?key=a%2Fb%2Bc%3D9 failed", {"a/b+c=9"}, "GET /me?key=<hidden> failed"},
        {"lower-case escapes", "GET /me?key=a%2fb%2bc%3d9 failed", {"a/b+c=9"}, "GET /me?key=<hidden> failed"},
        {"form blank as plus", "user=me&password=two+words", {"two words"}, "user=me&password=<hidden>"},
        {"both forms", "a/b+c=9 and a%2Fb%2Bc%3D9", {"a/b+c=9"}, "<hidden> and <hidden>"},
        {"value inside a longer one", "secret-long-value", {"secret", "secret-long-value"}, "<hidden>"},
        {"several values", "id=client-42x pw=hunter22", {"client-42x", "hunter22"}, "id=<hidden> pw=<hidden>"},
        {"too short to hide", "the word short stays", {"short"}, "the word short stays"},
        {"empty value", "nothing to hide", {""}, "nothing to hide"},
        {"no values", "nothing to hide", {}, "nothing to hide"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(without_secrets(c.text, c.secrets), c.expected) << c.label;
    }
}

TEST(AcceptedJson, ReturnsTheBodyOfAnAcceptedReply) {
    const http::Response response{.status = 201, .body = R"({"id":"7","n":3})"};
    EXPECT_EQ(accepted_json(response, "Thing creation", {"never-seen-token"}), nlohmann::json({{"id", "7"}, {"n", 3}}));
    // The order a service gives is kept where the caller asks for it.
    const auto ordered = accepted_json<nlohmann::ordered_json>({.status = 200, .body = R"({"z":1,"a":2})"}, "Lookup");
    EXPECT_EQ(ordered.begin().key(), "z");
}

TEST(AcceptedJson, RefusalsAreCleanedWithTheCredentialsHidden) {
    const std::string token = "tok-0123456789";
    struct Case {
        const char* label;
        http::Response response;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"refused with JSON detail",
         {.status = 401, .body = R"({"error":{"message":"bad token )" + token + R"("}})"},
         "Thing creation failed (HTTP 401): bad token <hidden>"},
        {"refused with text",
         {.status = 500, .body = "oops " + token},
         "Thing creation failed (HTTP 500): oops <hidden>"},
        {"accepted but not JSON",
         {.status = 200, .body = "<html>" + token + "</html>"},
         "Thing creation failed (HTTP 200): <html><hidden></html>"},
    };
    for (const auto& c : cases) {
        try {
            accepted_json(c.response, "Thing creation", {token});
            ADD_FAILURE() << c.label << ": no error";
        } catch (const AppError& error) {
            EXPECT_EQ(std::string(error.what()), c.expected) << c.label;
        }
    }
}

// A credential across the place where a long detail is cut must be hidden whole before the cut;
// afterwards its first characters would no longer be recognised as part of it.
TEST(AcceptedJson, CredentialsAcrossTheCutAreHiddenBeforeCutting) {
    const std::string remembered = "hunter2-SuperSecretPassword-XYZ";
    const std::string token = "tok-0123456789abcdef";
    remember_secret("test.password", remembered);
    struct Case {
        const char* label;
        std::string body;
        std::string expected_detail;
    };
    const std::vector<Case> cases = {
        {"remembered value in JSON that is no object (150)", "[\"" + std::string(140, 'x') + remembered + "\"]",
         "[\"" + std::string(140, 'x') + "<hidden>"},
        {"the call's token in a text body (200)", std::string(192, 'x') + token + " rest",
         std::string(192, 'x') + "<hidden>"},
        {"bearer credential in a text body (200)", std::string(185, 'x') + "Bearer abcdefghijklmnopqrstuvwxyz",
         std::string(185, 'x') + "Bearer <hidden>"},
        {"percent-encoded remembered value", std::string(190, 'x') + "hunter2-SuperSecret%50assword-XYZ",
         std::string(190, 'x') + "<hidden>"},
    };
    for (const auto& c : cases) {
        const http::Response response{.status = 401, .body = c.body};
        EXPECT_EQ(std::string(refusal_error(response, "Upload", {token}).what()),
                  "Upload failed (HTTP 401): " + c.expected_detail)
            << c.label;
    }
    // Without the call's credentials the remembered ones and the patterns are still hidden.
    EXPECT_EQ(std::string(clean_api_error({.status = 401, .body = cases[0].body}, "Upload").what()),
              "Upload failed (HTTP 401): " + cases[0].expected_detail);
    forget_all_secrets();
}

TEST(DecodedAddress, DecodesEscapesAndRefusesControlCharacters) {
    EXPECT_EQ(decoded_address("https://host/rte%2Fa%20b.png?x=%7e", "Storage"), "https://host/rte/a b.png?x=~");
    for (const char* address : {"https://host/a%00.png", "https://host/a.png%00https://other/", "https://host/a%0D%0Ab",
                                "https://host/a%7f", "https://host/a\tb", "https://host/a%1Fb"}) {
        try {
            decoded_address(address, "The storage host");
            ADD_FAILURE() << address << ": no error";
        } catch (const AppError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The storage host named an address with control characters; it was not used.");
        }
    }
}

TEST(DecodedAddress, TheStorageReplyReaderRefusesAControlCharacter) {
    EXPECT_THROW(reddit_location_of("<PostResponse><Location>https://host/a.png%00.evil</Location></PostResponse>"),
                 AppError);
}

TEST(JsonText, ReadsStringsAndNumbersOnly) {
    const auto object = nlohmann::json::parse(
        R"({"s":"abc","i":-12,"u":18446744073709551615,"f":1.5,"b":true,"n":null,"o":{},"a":[1]})");
    struct Case {
        const char* name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"s", "abc"}, {"i", "-12"},    {"u", "18446744073709551615"}, {"f", "1.5"}, {"b", ""}, {"n", ""}, {"o", ""},
        {"a", ""},    {"missing", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_text(object, c.name), c.expected) << c.name;
    EXPECT_EQ(json_text(nlohmann::json::array({1}), "s"), "") << "not an object";
    EXPECT_TRUE(json_member(nlohmann::json("text"), "s").is_null()) << "not an object";
}

TEST(MediaFileSize, SizeOfARegularFileElseTheUnreadableFileMessage) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("quintaro_size_" + std::to_string(::getpid()) + ".mp4");
    std::ofstream(file, std::ios::binary) << "12345";
    EXPECT_EQ(media_file_size(file.string()), 5u);
    fs::remove(file);
    for (const fs::path& unreadable : {file, fs::temp_directory_path()}) {
        try {
            media_file_size(unreadable.string());
            ADD_FAILURE() << unreadable << ": no error";
        } catch (const AppError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot read the media file " + unreadable.string() + " (it is missing or not a file).");
        }
    }
}

}  // namespace
}  // namespace quintaro

namespace quintaro {
namespace {

// What a refusal means for the credentials is decided from the answer alone.
TEST(RefusalKind, CredentialsAreRefusedOnlyByTheAnswersThatSaySo) {
    struct Case {
        long status;
        const char* body;
        FailureKind kind;
    };
    const Case cases[] = {
        {401, "Unauthorized", FailureKind::CredentialsRefused},
        {400, R"({"error":{"message":"Error validating access token","type":"OAuthException","code":190}})",
         FailureKind::CredentialsRefused},
        {400, R"({"error":"invalid_grant"})", FailureKind::CredentialsRefused},
        {400, R"({"error":{"message":"Invalid parameter","code":100}})", FailureKind::RequestRefused},
        {403, R"({"detail":"You are not permitted to perform this action."})", FailureKind::RequestRefused},
        {500, "<html>busy</html>", FailureKind::RequestRefused},
        {200, "<html>not json</html>", FailureKind::UnreadableReply},
    };
    for (const Case& c : cases) {
        const http::Response response{.status = c.status, .body = c.body};
        EXPECT_EQ(refusal_kind(response), c.kind) << c.status << " " << c.body;
        EXPECT_EQ(clean_api_error(response, "Call").kind(), c.kind) << c.body;
    }
    EXPECT_EQ(failure_kind(HttpError("Connection refused")), FailureKind::NoConnection);
    EXPECT_EQ(failure_kind(AppError("Stopped.", FailureKind::Stopped)), FailureKind::Stopped);
    EXPECT_EQ(failure_kind(std::runtime_error("bug")), std::nullopt);
    try {
        media_file_size("/no/such/file.mp4");
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(error.kind(), FailureKind::LocalFile);
    }
}

TEST(UploadProgress, OneLinePerTenPercentReached) {
    struct Case {
        std::uint64_t sent, size;
        int last;
        int expected;
    };
    const std::vector<Case> cases = {
        {9, 100, 0, 0},    {10, 100, 0, 10},
        {19, 100, 10, 0},  {20, 100, 10, 20},
        {57, 100, 20, 50},                     // a jump logs only where the transfer now stands
        {99, 100, 90, 0},  {100, 100, 90, 0},  // the end is the answer's to tell
        {0, 0, 0, 0},      {(16ull << 30) / 100 * 31, 16ull << 30, 20, 30},  // no overflow past 4 GiB
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upload_progress_step(c.sent, c.size, c.last), c.expected)
            << c.sent << " of " << c.size << " after " << c.last;
    }
}

}  // namespace
}  // namespace quintaro

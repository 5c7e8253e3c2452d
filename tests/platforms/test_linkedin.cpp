#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "engine/timing.h"
#include "platforms/linkedin/client.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::expect_stopped_before_sending;
using testing::failure_of;
using testing::NamedCalls;
using testing::RecordedRequest;
using testing::Reply;

const std::string TOKEN = "AQV-linkedin-token-123456";
const std::string ORG = "urn:li:organization:9";
const std::string VIDEO = "urn:li:video:V1";
const std::string CONTENT = "0123456789abcdefghijKLMNO";  // 25 bytes

// The account with `organization` found and chosen; none found when it is nullopt.
LinkedInAccount account_for(const std::optional<std::string>& organization = ORG,
                            const std::string& version = "202608") {
    LinkedInAccount account{.token = TOKEN, .version = version, .organizations = {}, .org_choice = {}};
    if (organization) {
        account.organizations = {{*organization, "Page"}};
        account.org_choice = account.organizations[0].display_name();
    }
    return account;
}

// What LinkedIn shows of a little-text commentary, read as the little text page defines it
// (https://learn.microsoft.com/en-us/linkedin/marketing/community-management/shares/little-text-format):
// Text, where a backslash before a reserved character makes it plain text, and HashtagTemplate
// "{hashtag|\#|word}", shown as "#word". At the first reserved character that is neither escaped nor
// part of a hashtag template LinkedIn still takes the post but shows it cut there; `cut` says so.
// Links are found in the shown plain text of each Text run, as a reader's screen links addresses:
// from "http://" or "https://" to the next blank; a hashtag ends the run and so any link in it.
struct Shown {
    std::string text;
    bool cut = false;
    std::vector<std::string> links;
    std::vector<std::string> hashtags;
};
Shown as_linkedin_shows(const std::string& little) {
    static const std::string reserved = "\\|{}@[]()<>#*_~";
    static const std::string hashtag = "{hashtag|\\#|";
    Shown shown;
    std::string run;  // the plain text since the last hashtag
    auto end_run = [&] {
        for (std::size_t at = run.find("http"); at != std::string::npos; at = run.find("http", at + 1)) {
            if (run.compare(at, 7, "http://") != 0 && run.compare(at, 8, "https://") != 0) continue;
            const std::size_t end = std::min(run.find_first_of(" \n\t", at), run.size());
            shown.links.push_back(run.substr(at, end - at));
            at = end - 1;
        }
        run.clear();
    };
    bool in_hashtag = false;
    for (std::size_t i = 0; i < little.size(); ++i) {
        const char c = little[i];
        if (c == '\\' && i + 1 < little.size() && reserved.find(little[i + 1]) != std::string::npos) {
            shown.text += little[++i];
            (in_hashtag ? shown.hashtags.back() : run) += little[i];
        } else if (!in_hashtag && little.compare(i, hashtag.size(), hashtag) == 0) {
            end_run();
            shown.text += '#';
            shown.hashtags.emplace_back("#");
            i += hashtag.size() - 1;
            in_hashtag = true;
        } else if (in_hashtag && c == '}') {
            in_hashtag = false;
        } else if (reserved.find(c) != std::string::npos) {
            shown.cut = true;
            end_run();
            return shown;
        } else {
            shown.text += c;
            (in_hashtag ? shown.hashtags.back() : run) += c;
        }
    }
    end_run();
    shown.cut = in_hashtag;
    return shown;
}

std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(LinkedInHeaders, CarryTokenVersionProtocolAndContentType) {
    struct Case {
        const char* name;
        std::string version;
        std::optional<std::string> content_type;
        bool default_type;
        http::Pairs expected;
    };
    const std::vector<Case> cases = {
        {"default type",
         "202501",
         std::nullopt,
         true,
         {{"Authorization", "Bearer t"},
          {"LinkedIn-Version", "202501"},
          {"X-Restli-Protocol-Version", "2.0.0"},
          {"Content-Type", "application/json"}}},
        {"no type, empty version",
         "",
         std::nullopt,
         false,
         {{"Authorization", "Bearer t"}, {"LinkedIn-Version", "202608"}, {"X-Restli-Protocol-Version", "2.0.0"}}},
        {"other type",
         "202608",
         "text/plain",
         false,
         {{"Authorization", "Bearer t"},
          {"LinkedIn-Version", "202608"},
          {"X-Restli-Protocol-Version", "2.0.0"},
          {"Content-Type", "text/plain"}}},
    };
    for (const auto& c : cases) {
        const http::Pairs headers =
            c.default_type ? linkedin_headers("t", c.version) : linkedin_headers("t", c.version, c.content_type);
        EXPECT_EQ(headers, c.expected) << c.name;
    }
}

class LinkedInClient : public ClientTest {
protected:
    LinkedInClient() : ClientTest({{&Endpoints::linkedin, "/rest"}}) {}

    LinkedInAccount account = account_for();

    timing::VirtualClock clock;
    std::string video = folder.file("clip.mp4", CONTENT);
    // Replies of POST /rest/videos by action.
    Reply registration;
    Reply finalized{200, ""};

    void SetUp() override {
        instructions(R"([{"firstByte":0,"lastByte":24,"uploadUrl":")" + fake.url() + R"(/up/1?sig=a"}])");
        fake.handle("POST", "/rest/videos", [this](const RecordedRequest& request) {
            return request.query_value("action") == "initializeUpload" ? registration : finalized;
        });
        fake.reply("PUT", "/up/1", {200, "", "text/plain", {{"ETag", "\"e1\""}}});
        fake.reply("GET", "/rest/videos/" + VIDEO, {200, R"({"status":"AVAILABLE"})"});
    }

    void instructions(const std::string& list) {
        registration = {
            200, R"({"value":{"video":")" + VIDEO + R"(","uploadToken":"ut","uploadInstructions":)" + list + "}}"};
    }
    std::string part(int n, std::uint64_t first, std::uint64_t last) const {
        return R"({"firstByte":)" + std::to_string(first) + R"(,"lastByte":)" + std::to_string(last) +
               R"(,"uploadUrl":")" + fake.url() + "/up/" + std::to_string(n) + R"(?sig=s"})";
    }
    std::vector<RecordedRequest> by_action(const std::string& action) const {
        std::vector<RecordedRequest> out;
        for (const auto& request : fake.requests("POST", "/rest/videos")) {
            if (request.query_value("action") == action) out.push_back(request);
        }
        return out;
    }
    std::vector<RecordedRequest> puts() const {
        std::vector<RecordedRequest> out;
        for (const auto& request : fake.requests()) {
            if (request.method == "PUT") out.push_back(request);
        }
        return out;
    }
    std::string upload_video(const StopPredicate& stop = {}) {
        return linkedin_upload_video(account, video, {.log = log, .stop = stop, .endpoints = fake.endpoints()});
    }
    // A REST API request carries the token, the version, the protocol and the JSON type.
    static void expect_rest_headers(const RecordedRequest& request, bool content_type = true) {
        EXPECT_EQ(request.header("Authorization"), "Bearer " + TOKEN) << request.path;
        EXPECT_EQ(request.header("LinkedIn-Version"), "202608") << request.path;
        EXPECT_EQ(request.header("X-Restli-Protocol-Version"), "2.0.0") << request.path;
        const std::optional<std::string> type =
            content_type ? std::optional<std::string>("application/json") : std::nullopt;
        EXPECT_EQ(request.header("Content-Type"), type) << request.path;
    }
    // A byte upload to LinkedIn's storage carries its type and nothing of the REST API.
    static void expect_storage_headers(const RecordedRequest& request, const std::string& type) {
        EXPECT_EQ(request.header("Content-Type"), type) << request.path;
        EXPECT_EQ(request.header("Authorization"), std::nullopt) << request.path;
        EXPECT_EQ(request.header("LinkedIn-Version"), std::nullopt) << request.path;
        EXPECT_EQ(request.header("X-Restli-Protocol-Version"), std::nullopt) << request.path;
    }
};

TEST_F(LinkedInClient, DiscoveryListsOrganizationsWithTheirNames) {
    fake.reply("GET", "/rest/organizationAcls",
               {200, R"({"elements":[{"organization":"urn:li:organization:1"},{"organization":"urn:li:organization:2"},
                                     {"role":"ADMINISTRATOR"},{"organization":""},
                                     {"organization":"urn:li:organization:3"},{"organization":"urn:li:organization:4"}]})"});
    fake.reply("GET", "/rest/organizations/1", {200, R"({"localizedName":"Acme","vanityName":"acme"})"});
    fake.reply("GET", "/rest/organizations/2", {200, R"({"localizedName":"","vanityName":"beta"})"});
    fake.reply("GET", "/rest/organizations/3", {404, R"({"message":"Not found"})"});
    fake.reply("GET", "/rest/organizations/4", {200, "not json", "text/plain"});

    std::vector<std::string> shown;
    for (const auto& org : discover_linkedin_organizations(account, call)) shown.push_back(org.display_name());
    EXPECT_EQ(shown, (std::vector<std::string>{"Acme (urn:li:organization:1)", "beta (urn:li:organization:2)",
                                               "urn:li:organization:3 (urn:li:organization:3)",
                                               "urn:li:organization:4 (urn:li:organization:4)"}));
    EXPECT_EQ(fake.requests("GET", "/rest/organizationAcls").at(0).query,
              (testing::Pairs{{"q", "roleAssignee"}, {"role", "ADMINISTRATOR"}, {"state", "APPROVED"}}));
    for (const auto& request : fake.requests()) expect_rest_headers(request);

    fake.reply("GET", "/rest/organizationAcls", {200, R"({"paging":{}})"});
    EXPECT_TRUE(discover_linkedin_organizations(account, call).empty());
}

TEST_F(LinkedInClient, DiscoveryFailuresNeverShowTheToken) {
    struct Case {
        Reply reply;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{401, R"({"message":"Invalid access token","status":401})"},
         "Fetch LinkedIn organizations failed (HTTP 401): Invalid access token"},
        {{200, "<html/>", "text/html"}, "Fetch LinkedIn organizations failed (HTTP 200): <html/>"},
        {{401, R"({"message":"Token )" + TOKEN + R"( expired"})"},
         "Fetch LinkedIn organizations failed (HTTP 401): Token <hidden> expired"},
    };
    for (const auto& c : cases) {
        fake.reply("GET", "/rest/organizationAcls", c.reply);
        EXPECT_EQ(failure_of([&] { discover_linkedin_organizations(account, call); }), c.expected);
    }
}

TEST_F(LinkedInClient, OrganizationNameLookupNeverFails) {
    fake.reply("GET", "/rest/organizations/42", {200, R"({"vanityName":"plain"})"});
    EXPECT_EQ(_linkedin_org_name(account, "42", call), "plain");                // no colon: the whole text is the id
    EXPECT_EQ(_linkedin_org_name(account, "urn:li:organization:7", call), "");  // the fake's 404
    CallContext gone = call;
    gone.endpoints.linkedin = testing::closed_address();
    EXPECT_EQ(_linkedin_org_name(account, "urn:li:organization:42", gone), "");
}

TEST_F(LinkedInClient, ImageIsRegisteredThenSentWithoutTheToken) {
    const std::string image = folder.file("pic.png", "PNG bytes");
    fake.reply("POST", "/rest/images",
               {200, R"({"value":{"uploadUrl":")" + fake.url() + R"(/img?sig=1","image":"urn:li:image:I1"}})"});
    fake.reply("PUT", "/img", {201, ""});

    EXPECT_EQ(linkedin_upload_image(account, image, call), "urn:li:image:I1");
    const auto registered = fake.requests("POST", "/rest/images").at(0);
    EXPECT_EQ(registered.query_value("action"), "initializeUpload");
    EXPECT_EQ(nlohmann::json::parse(registered.body),
              nlohmann::json::parse(R"({"initializeUploadRequest":{"owner":")" + ORG + R"("}})"));
    expect_rest_headers(registered);
    const auto bytes = fake.requests("PUT", "/img").at(0);
    EXPECT_EQ(bytes.body, "PNG bytes");
    EXPECT_EQ(bytes.query_value("sig"), "1");
    expect_storage_headers(bytes, "image/png");
    EXPECT_EQ(lines, std::vector<std::string>{"  LinkedIn image uploaded."});
}

TEST_F(LinkedInClient, ImageFailures) {
    const std::string image = folder.file("pic.jpg");
    const std::string ok_value = R"({"value":{"uploadUrl":")" + fake.url() + R"(/img","image":"urn:li:image:I1"}})";
    struct Case {
        const char* name;
        Reply registration;
        Reply bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"registration refused",
         {403, R"({"message":"Not enough permissions"})"},
         {201, ""},
         "LinkedIn image upload registration failed (HTTP 403): Not enough permissions"},
        {"registration unreadable",
         {200, "<html/>", "text/html"},
         {201, ""},
         "LinkedIn image upload registration failed (HTTP 200): <html/>"},
        {"no address",
         {200, R"({"value":{"image":"urn:li:image:I1"}})"},
         {201, ""},
         "LinkedIn did not return an image upload URL."},
        {"no image",
         {200, R"({"value":{"uploadUrl":"https://up","image":""}})"},
         {201, ""},
         "LinkedIn did not return an image upload URL."},
        {"bytes refused",
         {200, ok_value},
         {500, R"({"message":"Storage down"})"},
         "LinkedIn image binary upload failed (HTTP 500): Storage down"},
    };
    for (const auto& c : cases) {
        fake.reply("POST", "/rest/images", c.registration);
        fake.reply("PUT", "/img", c.bytes);
        EXPECT_EQ(failure_of([&] { linkedin_upload_image(account, image, call); }), c.expected) << c.name;
    }
}

TEST_F(LinkedInClient, VideoPartsAreSentByPositionAndFinalizedWithTheirEtags) {
    instructions("[" + part(1, 0, 9) + "," + part(2, 10, 19) + "," + part(3, 20, 24) + "]");
    fake.reply("PUT", "/up/1", {200, "", "text/plain", {{"ETag", "\"e1\""}}});
    fake.reply("PUT", "/up/2", {200, "", "text/plain", {{"etag", "e2"}}});
    fake.reply("PUT", "/up/3", {200, "", "text/plain", {{"ETag", "\"\"e3\"\""}}});
    std::vector<double> poll_times;
    const double start = clock.now();
    std::vector<Reply> statuses = {
        {200, R"({"status":"PROCESSING"})"}, {200, R"({"status":"PROCESSING"})"}, {200, R"({"status":"AVAILABLE"})"}};
    fake.handle("GET", "/rest/videos/" + VIDEO, [&](const RecordedRequest&) {
        poll_times.push_back(clock.now() - start);
        return statuses.at(poll_times.size() - 1);
    });

    EXPECT_EQ(upload_video(), VIDEO);

    const auto registered = by_action("initializeUpload").at(0);
    expect_rest_headers(registered);
    EXPECT_EQ(nlohmann::json::parse(registered.body), nlohmann::json::parse(R"({"initializeUploadRequest":
        {"owner":"urn:li:organization:9","fileSizeBytes":25,"uploadCaptions":false,"uploadThumbnail":false}})"));
    const auto sent = puts();
    ASSERT_EQ(sent.size(), 3u);
    const std::vector<std::string> expected_bodies = {CONTENT.substr(0, 10), CONTENT.substr(10, 10),
                                                      CONTENT.substr(20)};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].path, "/up/" + std::to_string(i + 1));
        EXPECT_EQ(sent[i].query_value("sig"), "s");
        EXPECT_EQ(sent[i].body, expected_bodies[i]);
        expect_storage_headers(sent[i], "application/octet-stream");
    }
    const auto finalize = by_action("finalizeUpload").at(0);
    expect_rest_headers(finalize);
    EXPECT_EQ(nlohmann::json::parse(finalize.body), nlohmann::json::parse(R"({"finalizeUploadRequest":
        {"video":"urn:li:video:V1","uploadToken":"ut","uploadedPartIds":["e1","e2","e3"]}})"));
    EXPECT_EQ(poll_times, (std::vector<double>{6, 12, 18}));
    for (const auto& status : fake.requests("GET", "/rest/videos/" + VIDEO)) expect_rest_headers(status, false);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"  LinkedIn video: part 1 of 3 sent", "  LinkedIn video: part 2 of 3 sent",
                                        "  LinkedIn video: part 3 of 3 sent", "  LinkedIn video status: PROCESSING"}));
}

TEST_F(LinkedInClient, InstructionsThatCoverTheFileInAnyOrderAreSentAsGiven) {
    struct Case {
        const char* name;
        std::string list;
        std::vector<std::string> bodies;
    };
    const std::vector<Case> cases = {
        {"no positions: the whole file", R"([{"uploadUrl":")" + fake.url() + R"(/up/1"}])", {CONTENT}},
        {"only a first byte", R"([{"firstByte":0,"uploadUrl":")" + fake.url() + R"(/up/1"}])", {CONTENT}},
        {"given out of order",
         "[" + part(2, 10, 24) + "," + part(1, 0, 9) + "]",
         {CONTENT.substr(10), CONTENT.substr(0, 10)}},
    };
    fake.reply("PUT", "/up/2", {200, "", "text/plain", {{"ETag", "e2"}}});
    for (const auto& c : cases) {
        fake.clear();
        instructions(c.list);
        EXPECT_EQ(upload_video(), VIDEO) << c.name;
        std::vector<std::string> bodies;
        for (const auto& request : puts()) bodies.push_back(request.body);
        EXPECT_EQ(bodies, c.bodies) << c.name;
    }
}

TEST_F(LinkedInClient, BadInstructionListsFailBeforeAnyByteIsSent) {
    const std::string prefix = "LinkedIn returned unusable upload instructions: ";
    struct Case {
        const char* name;
        std::string list;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"past the end", "[" + part(1, 0, 9) + "," + part(2, 10, 25) + "]",
         prefix + "part 2 (bytes 10 to 25) runs past the end of the 25-byte file."},
        {"overlap", "[" + part(1, 0, 12) + "," + part(2, 10, 24) + "]", prefix + "parts 1 and 2 overlap."},
        {"same part twice", "[" + part(1, 0, 24) + "," + part(2, 0, 24) + "]", prefix + "parts 1 and 2 overlap."},
        {"gap inside", "[" + part(1, 0, 9) + "," + part(2, 12, 24) + "]",
         prefix + "bytes 10 to 11 of the file are in no part."},
        {"gap at the start", "[" + part(1, 5, 24) + "]", prefix + "bytes 0 to 4 of the file are in no part."},
        {"gap at the end", "[" + part(1, 0, 9) + "," + part(2, 10, 19) + "]",
         prefix + "bytes 20 to 24 of the file are in no part."},
        {"backwards", "[" + part(1, 9, 0) + "]", prefix + "part 1 ends before it begins."},
        {"negative", R"([{"firstByte":-1,"lastByte":24,"uploadUrl":"http://127.0.0.1:1/u"}])",
         prefix + "part 1 has no valid firstByte."},
        {"not a number", R"([{"firstByte":0,"lastByte":"24","uploadUrl":"http://127.0.0.1:1/u"}])",
         prefix + "part 1 has no valid lastByte."},
        {"no address", "[" + part(1, 0, 9) + R"(,{"firstByte":10,"lastByte":24}])",
         prefix + "part 2 has no upload address."},
    };
    for (const auto& c : cases) {
        fake.clear();
        instructions(c.list);
        EXPECT_EQ(failure_of([&] { upload_video(); }), c.expected) << c.name;
        EXPECT_TRUE(puts().empty()) << c.name;
        EXPECT_TRUE(by_action("finalizeUpload").empty()) << c.name;
    }
}

TEST_F(LinkedInClient, VideoFailures) {
    struct Case {
        const char* name;
        Reply registration;
        Reply part;
        Reply finalize;
        std::string expected;
    };
    const Reply ok_part{200, "", "text/plain", {{"ETag", "e1"}}};
    const Reply ok_registration = registration;
    const std::vector<Case> cases = {
        {"registration refused",
         {422, R"({"message":"Invalid owner"})"},
         ok_part,
         finalized,
         "LinkedIn video upload registration failed (HTTP 422): Invalid owner"},
        {"registration unreadable",
         {200, "nope", "text/plain"},
         ok_part,
         finalized,
         "LinkedIn video upload registration failed (HTTP 200): nope"},
        {"no instructions",
         {200, R"({"value":{"video":"urn:li:video:V1","uploadInstructions":[]}})"},
         ok_part,
         finalized,
         "LinkedIn did not return video upload instructions."},
        {"no video",
         {200, R"({"value":{"uploadInstructions":[{"uploadUrl":"http://127.0.0.1:1/u"}]}})"},
         ok_part,
         finalized,
         "LinkedIn did not return video upload instructions."},
        {"part refused",
         ok_registration,
         {400, R"({"message":"bad range"})"},
         finalized,
         "LinkedIn video part upload failed (HTTP 400): bad range"},
        {"part without etag", ok_registration, {200, ""}, finalized, "LinkedIn did not acknowledge a video part."},
        {"etag of quotes only",
         ok_registration,
         {200, "", "text/plain", {{"ETag", "\"\""}}},
         finalized,
         "LinkedIn did not acknowledge a video part."},
        {"finalize refused",
         ok_registration,
         ok_part,
         {500, R"({"message":"Bearer )" + TOKEN + R"( rejected"})"},
         "LinkedIn video finalize failed (HTTP 500): Bearer <hidden> rejected"},
    };
    for (const auto& c : cases) {
        registration = c.registration;
        finalized = c.finalize;
        fake.reply("PUT", "/up/1", c.part);
        EXPECT_EQ(failure_of([&] { upload_video(); }), c.expected) << c.name;
    }
}

TEST_F(LinkedInClient, EmptyVideoAndStopBeforeAPartSendNoBytes) {
    video = folder.file("empty.mov", "");
    EXPECT_EQ(failure_of([&] { upload_video(); }), "empty.mov is empty — nothing to upload.");
    EXPECT_TRUE(fake.requests().empty());

    video = folder.file("clip.mp4", CONTENT);
    // STOP pressed once the registration went out, before the first part.
    EXPECT_EQ(failure_of([&] { upload_video([&] { return fake.count("POST", "/rest/videos") > 0; }); }),
              "Stopped during the LinkedIn upload.");
    EXPECT_TRUE(puts().empty());
    EXPECT_EQ(by_action("initializeUpload").size(), 1u);
}

TEST_F(LinkedInClient, TheWaitEnds) {
    struct Case {
        const char* name;
        Reply status;
        std::string failure;  // empty: the wait returns
        std::size_t polls;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"available", {200, R"({"status":"AVAILABLE"})"}, "", 1, {}},
        {"error status: post anyway", {404, R"({"message":"Not found"})"}, "", 1, {}},
        {"processing failed",
         {200, R"({"status":"PROCESSING_FAILED"})"},
         "LinkedIn could not process this video.",
         1,
         {}},
        {"unreadable", {200, "<html/>", "text/html"}, "LinkedIn video status failed (HTTP 200): <html/>", 1, {}},
        {"never ends",
         {200, R"({"status":"WAITING_UPLOAD"})"},
         "",
         100,
         {"  LinkedIn video status: WAITING_UPLOAD", "  LinkedIn video is still processing — posting anyway."}},
    };
    for (const auto& c : cases) {
        fake.clear();
        lines.clear();
        fake.reply("GET", "/rest/videos/" + VIDEO, c.status);
        const std::string outcome = failure_of([&] { linkedin_wait_video(account_for(ORG, ""), VIDEO, call); });
        EXPECT_EQ(outcome, c.failure.empty() ? "(no AppError)" : c.failure) << c.name;
        EXPECT_EQ(fake.count("GET", "/rest/videos/" + VIDEO), c.polls) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST_F(LinkedInClient, StopDuringTheWait) {
    fake.reply("GET", "/rest/videos/" + VIDEO, {200, R"({"status":"PROCESSING"})"});
    const double stop_at = clock.now() + 8.0;  // during the second wait
    double stopped_at = 0;
    const StopPredicate stop = [&] {
        if (clock.now() < stop_at) return false;
        if (stopped_at == 0) stopped_at = clock.now();
        return true;
    };
    const CallContext stopping{.log = log, .stop = stop, .endpoints = fake.endpoints()};
    EXPECT_EQ(failure_of([&] { linkedin_wait_video(account, VIDEO, stopping); }),
              "Stopped while waiting for LinkedIn.");
    EXPECT_EQ(fake.count("GET", "/rest/videos/" + VIDEO), 1u);
    EXPECT_LE(stopped_at - stop_at, 0.25);
}

TEST_F(LinkedInClient, PostObjectKeepsItsKeyOrderAndMediaTitle) {
    fake.reply("POST", "/rest/posts", {201, "", "text/plain", {{"x-restli-id", "urn:li:share:1"}}});
    std::string long_caption;
    for (int i = 0; i < 250; ++i) long_caption += "ü";
    struct Case {
        const char* name;
        std::string organization;
        std::string text;
        std::optional<std::string> image, video, description;
        std::string author;
        std::optional<nlohmann::ordered_json> media;  // nullopt: no content
    };
    const std::vector<Case> cases = {
        {"video titled by the caption", ORG, "  Line one\nline two \n", std::nullopt, VIDEO, std::nullopt, ORG,
         nlohmann::ordered_json{{"id", VIDEO}, {"title", "Line one line two"}}},
        {"video wins over image", ORG, "t", "urn:li:image:I1", VIDEO, "About it", ORG,
         nlohmann::ordered_json{{"id", VIDEO}, {"title", "About it"}}},
        {"video with empty caption", ORG, "", std::nullopt, VIDEO, std::nullopt, ORG,
         nlohmann::ordered_json{{"id", VIDEO}, {"title", "Video"}}},
        {"image with alt text cut to 200", "9", long_caption, "urn:li:image:I1", std::nullopt, std::nullopt,
         "urn:li:organization:9",
         nlohmann::ordered_json{{"id", "urn:li:image:I1"}, {"altText", long_caption.substr(0, 400)}}},
        {"image without alt text", ORG, " \n ", "urn:li:image:I1", std::nullopt, std::nullopt, ORG,
         nlohmann::ordered_json{{"id", "urn:li:image:I1"}}},
        {"text only", "urn:li:company:5", "Hi", std::nullopt, std::nullopt, std::nullopt, "urn:li:company:5",
         std::nullopt},
    };
    for (const auto& c : cases) {
        fake.clear();
        const LinkedInPost content{
            .text = c.text, .image_urn = c.image, .video_urn = c.video, .description = c.description};
        EXPECT_EQ(linkedin_create_post(account_for(c.organization), content, call), "urn:li:share:1") << c.name;
        const auto sent = fake.requests("POST", "/rest/posts").at(0);
        expect_rest_headers(sent);
        const auto post = nlohmann::ordered_json::parse(sent.body);
        std::vector<std::string> keys = {"author",       "commentary",     "visibility",
                                         "distribution", "lifecycleState", "isReshareDisabledByAuthor"};
        if (c.media) keys.emplace_back("content");
        EXPECT_EQ(keys_of(post), keys) << c.name;
        EXPECT_EQ(post["author"], c.author) << c.name;
        EXPECT_EQ(post["commentary"], c.text) << c.name;
        EXPECT_EQ(post["visibility"], "PUBLIC") << c.name;
        EXPECT_EQ(post["distribution"].dump(),
                  R"({"feedDistribution":"MAIN_FEED","targetEntities":[],"thirdPartyDistributionChannels":[]})")
            << c.name;
        EXPECT_EQ(post["lifecycleState"], "PUBLISHED") << c.name;
        EXPECT_EQ(post["isReshareDisabledByAuthor"], false) << c.name;
        if (c.media) {
            EXPECT_EQ(keys_of(post["content"]), std::vector<std::string>{"media"}) << c.name;
            EXPECT_EQ(post["content"]["media"].dump(), c.media->dump()) << c.name;
        }
    }
}

TEST_F(LinkedInClient, CommentaryShowsExactlyWhatTheUserWrote) {
    std::vector<Shown> published;
    fake.handle("POST", "/rest/posts", [&](const RecordedRequest& request) {
        published.push_back(as_linkedin_shows(nlohmann::json::parse(request.body)["commentary"]));
        return Reply{201, "", "text/plain", {{"x-restli-id", "urn:li:share:1"}}};
    });
    const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 code units
    const std::string cut_line = "  LinkedIn text cut to 3,000 characters.";
    struct Case {
        const char* name;
        std::string caption;
        std::string shown;                   // what the post shows
        std::optional<std::string> on_wire;  // the commentary sent, where it matters
        bool logged = false;
    };
    const std::vector<Case> cases = {
        {"plain words", "Plain words, nothing more.", "Plain words, nothing more.", "Plain words, nothing more."},
        {"every reserved character", R"(\ | { } @ [ ] ( ) < > * _ ~)", R"(\ | { } @ [ ] ( ) < > * _ ~)",
         R"(\\ \| \{ \} \@ \[ \] \( \) \< \> \* \_ \~)"},
        {"a sentence that used to end at its bracket", "Launch (beta) today, mail me@example.com :-)",
         "Launch (beta) today, mail me@example.com :-)", std::nullopt},
        {"hashtags stay hashtags", "#launch day", "#launch day", "{hashtag|\\#|launch} day"},
        {"a hashtag's word is escaped inside", "#my_tag", "#my_tag", "{hashtag|\\#|my\\_tag}"},
        {"hashtags in any script", "#café #日本 #2026", "#café #日本 #2026",
         "{hashtag|\\#|café} {hashtag|\\#|日本} {hashtag|\\#|2026}"},
        {"a # that starts no hashtag is plain", "C# issue#5 # ## (#)", "C# issue#5 # ## (#)",
         R"(C\# issue\#5 \# \#\# \(\#\))"},
        {"a backslash the user typed", R"(a\#b \)", R"(a\#b \)", R"(a\\{hashtag|\#|b} \\)"},
        {"3,000 reserved characters fit: escapes are not counted", std::string(3000, '('), std::string(3000, '('),
         std::nullopt},
        {"3,001 characters are cut and logged", std::string(2999, 'x') + "()", std::string(2999, 'x') + "(",
         std::string(2999, 'x') + "\\(", true},
        {"an emoji across the limit is left out whole", std::string(2999, 'x') + smile, std::string(2999, 'x'),
         std::nullopt, true},
    };
    for (const auto& c : cases) {
        published.clear();
        lines.clear();
        EXPECT_EQ(linkedin_create_post(account, {.text = c.caption}, call), "urn:li:share:1") << c.name;
        ASSERT_EQ(published.size(), 1u) << c.name;
        EXPECT_FALSE(published[0].cut) << c.name << ": LinkedIn would show only \"" << published[0].text << "\"";
        EXPECT_EQ(published[0].text, c.shown) << c.name;
        if (c.on_wire) {
            const auto sent = nlohmann::json::parse(fake.requests("POST", "/rest/posts").back().body);
            EXPECT_EQ(sent["commentary"], *c.on_wire) << c.name;
        }
        EXPECT_EQ(lines, c.logged ? std::vector<std::string>{cut_line} : std::vector<std::string>{}) << c.name;
    }
}

// A link in the commentary keeps its address: its reserved characters are escaped like any others,
// which LinkedIn reads back as the characters themselves, and a '#' in it starts no hashtag.
TEST(LinkedInLittleText, LinksKeepTheirAddressAndHashtagsStayHashtags) {
    struct Case {
        std::string caption;
        std::vector<std::string> links;
        std::vector<std::string> hashtags;
    };
    const std::vector<Case> cases = {
        {"Read https://en.wikipedia.org/wiki/Primer_(film) tonight",
         {"https://en.wikipedia.org/wiki/Primer_(film)"},
         {}},
        {"Setup: https://example.com/docs/#install then #launch", {"https://example.com/docs/#install"}, {"#launch"}},
        {"#deals at https://shop.example.com/a_b?q=[1]&who=~me@home|x*y {new}",
         {"https://shop.example.com/a_b?q=[1]&who=~me@home|x*y"},
         {"#deals"}},
        {"Two: http://a.com/#top https://b.org/#!/x_y", {"http://a.com/#top", "https://b.org/#!/x_y"}, {}},
        {"A bare link keeps its fragment too: shop.com/#sale #sale", {}, {"#sale"}},
    };
    for (const auto& c : cases) {
        const Shown shown = as_linkedin_shows(linkedin_little_text(c.caption));
        EXPECT_FALSE(shown.cut) << c.caption << ": LinkedIn would show only \"" << shown.text << "\"";
        EXPECT_EQ(shown.text, c.caption);
        EXPECT_EQ(shown.links, c.links) << c.caption;
        EXPECT_EQ(shown.hashtags, c.hashtags) << c.caption;
    }
}

TEST_F(LinkedInClient, TheMediaTitleIsPlainTextAsWritten) {
    fake.reply("POST", "/rest/posts", {201, "", "text/plain", {{"x-restli-id", "urn:li:share:1"}}});
    linkedin_create_post(account, {.text = "Launch (beta) #now", .video_urn = VIDEO}, call);
    const auto post = nlohmann::json::parse(fake.requests("POST", "/rest/posts").at(0).body);
    EXPECT_EQ(post["content"]["media"]["title"], "Launch (beta) #now");
    EXPECT_EQ(post["commentary"], "Launch \\(beta\\) {hashtag|\\#|now}");
}

TEST_F(LinkedInClient, PostIdComesFromTheHeaderInAnyCaseElseTheBody) {
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"lower case", {201, "", "text/plain", {{"x-restli-id", "urn:li:share:1"}}}, "urn:li:share:1"},
        {"mixed case", {201, "", "text/plain", {{"X-RestLi-Id", "urn:li:share:2"}}}, "urn:li:share:2"},
        {"capitals",
         {201, R"({"id":"other"})", "application/json", {{"X-RESTLI-ID", "urn:li:share:3"}}},
         "urn:li:share:3"},
        {"empty header, id in body",
         {201, R"({"id":"urn:li:ugcPost:4"})", "application/json", {{"x-restli-id", ""}}},
         "urn:li:ugcPost:4"},
        {"nothing", {201, "", "text/plain"}, ""},
        {"refused",
         {422, R"({"message":"Invalid author"})"},
         "LinkedIn post creation failed (HTTP 422): Invalid author"},
    };
    for (const auto& c : cases) {
        fake.reply("POST", "/rest/posts", c.reply);
        std::string id;
        const std::string failure = failure_of([&] { id = linkedin_create_post(account, {.text = "t"}, call); });
        EXPECT_EQ(failure == "(no AppError)" ? id : failure, c.expected) << c.name;
    }
}

TEST(LinkedInPostAddress, IsTheFeedUpdateOfThePostUrn) {
    EXPECT_EQ(linkedin_post_address("urn:li:share:1"), "https://www.linkedin.com/feed/update/urn:li:share:1/");
    EXPECT_EQ(linkedin_post_address("urn:li:ugcPost:4"), "https://www.linkedin.com/feed/update/urn:li:ugcPost:4/");
    EXPECT_EQ(linkedin_post_address(""), "");
}

TEST_F(LinkedInClient, PostWithoutOrganizationSendsNothing) {
    for (const std::optional<std::string>& organization :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        EXPECT_EQ(failure_of([&] {
                      linkedin_create_post(account_for(organization), {.text = "t", .video_urn = VIDEO}, call);
                  }),
                  "No LinkedIn Page selected. Press 'Find My Pages' and choose one first.");
    }
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(LinkedInClient, NoCallSendsAnythingOnceStopIsPressed) {
    const std::string image = folder.file("pic.png");
    const CallContext stopped{.log = log, .stop = [] { return true; }, .endpoints = fake.endpoints()};
    const NamedCalls calls = {
        {"discovery", [&] { discover_linkedin_organizations(account, stopped); }},
        {"organization name", [&] { _linkedin_org_name(account, ORG, stopped); }},
        {"image upload", [&] { linkedin_upload_image(account, image, stopped); }},
        {"video upload", [&] { linkedin_upload_video(account, video, stopped); }},
        {"post", [&] { linkedin_create_post(account, {.text = "t"}, stopped); }},
    };
    expect_stopped_before_sending(calls, fake);
}

}  // namespace
}  // namespace quintaro

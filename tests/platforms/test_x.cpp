#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/timing.h"
#include "platforms/x/client.h"
#include "publishing/publisher.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::expect_stopped_before_sending;
using testing::failure_of;
using testing::NamedCalls;
using testing::RecordedRequest;
using testing::Reply;

// The credentials of the OAuth 1.0a example in X's developer documentation.
const std::string KEY = "xvz1evFS4wEEPTGEFPHBog";
const std::string SECRET = "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw";
const std::string TOKEN = "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb";
const std::string TOKEN_SECRET = "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE";
const std::string EXAMPLE_URL = "https://api.twitter.com/1.1/statuses/update.json";
const std::string EXAMPLE_NONCE = "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg";
const std::string EXAMPLE_STATUS = "Hello Ladies + Gentlemen, a signed OAuth request!";

// The oauth_* parameters of an Authorization header, in the order written, values decoded.
std::vector<std::pair<std::string, std::string>> header_params(const std::string& header) {
    std::vector<std::pair<std::string, std::string>> params;
    if (header.rfind("OAuth ", 0) != 0) return params;
    std::size_t pos = 6;
    while (pos < header.size()) {
        const auto eq = header.find("=\"", pos);
        const auto close = header.find('"', eq + 2);
        if (eq == std::string::npos || close == std::string::npos) break;
        params.emplace_back(header.substr(pos, eq - pos), http::url_decode(header.substr(eq + 2, close - eq - 2)));
        pos = close + 1;
        if (header.compare(pos, 2, ", ") == 0) pos += 2;
    }
    return params;
}

std::string header_param(const std::string& header, const std::string& name) {
    for (const auto& [key, value] : header_params(header)) {
        if (key == name) return value;
    }
    return {};
}

std::string hmac_sha1_base64(const std::string& key, const std::string& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &length);
    unsigned char out[64] = {0};
    const int written = EVP_EncodeBlock(out, mac, static_cast<int>(length));
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(written));
}

TEST(OAuth1Signature, MatchesThePublishedExample) {
    const XParams params = {{"include_entities", "true"},
                            {"status", EXAMPLE_STATUS},
                            {"oauth_consumer_key", KEY},
                            {"oauth_nonce", EXAMPLE_NONCE},
                            {"oauth_signature_method", "HMAC-SHA1"},
                            {"oauth_timestamp", "1318622958"},
                            {"oauth_token", TOKEN},
                            {"oauth_version", "1.0"}};
    EXPECT_EQ(_oauth1_signature("POST", EXAMPLE_URL, params, SECRET, TOKEN_SECRET), "hCtSmYh+iHYCEqBWrE7C7hYmtUk=");
    EXPECT_EQ(_oauth1_signature("post", EXAMPLE_URL, params, SECRET, TOKEN_SECRET), "hCtSmYh+iHYCEqBWrE7C7hYmtUk=");
}

TEST(OAuth1Signature, EncodesParametersTwiceAndSortsKeysBeforeEncoding) {
    // Written out by hand: a blank is %20 in the parameter string and %2520 in the base string,
    // "=" and "&" of the parameter string are %3D and %26, and command < media_id < oauth_*.
    const XParams params = {{"oauth_consumer_key", "ck"}, {"media_id", "7"}, {"command", "A B"}, {"note", "x/y=z&"}};
    const std::string base =
        "POST&https%3A%2F%2Fapi.x.com%2F2%2Fmedia%2Fupload&"
        "command%3DA%2520B%26media_id%3D7%26note%3Dx%252Fy%253Dz%2526%26oauth_consumer_key%3Dck";
    EXPECT_EQ(_oauth1_signature("POST", "https://api.x.com/2/media/upload", params, "c s", "t&s"),
              hmac_sha1_base64("c%20s&t%26s", base));
}

TEST(OAuth1Encode, KeepsOnlyTheUnreservedCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AZaz09-._~", "AZaz09-._~"},
        {" ", "%20"},
        {"/", "%2F"},
        {"+", "%2B"},
        {"*", "%2A"},
        {"!", "%21"},
        {"=&", "%3D%26"},
        {"é", "%C3%A9"},
        {"%", "%25"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(oauth1_encode(text), encoded) << "'" << text << "'";
}

TEST(OAuth1Header, MatchesThePublishedHeaderWithoutRepeatingTheQuery) {
    const std::string header =
        _oauth1_header_with(KEY, SECRET, TOKEN, TOKEN_SECRET, "POST", EXAMPLE_URL,
                            {{"include_entities", "true"}, {"status", EXAMPLE_STATUS}}, EXAMPLE_NONCE, "1318622958");
    EXPECT_EQ(header,
              "OAuth oauth_consumer_key=\"xvz1evFS4wEEPTGEFPHBog\", "
              "oauth_nonce=\"kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg\", "
              "oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\", oauth_signature_method=\"HMAC-SHA1\", "
              "oauth_timestamp=\"1318622958\", oauth_token=\"370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb\", "
              "oauth_version=\"1.0\"");
}

TEST(OAuth1Header, ProtocolParametersWinOverQueryParametersOfTheSameName) {
    const std::string header = _oauth1_header_with(KEY, SECRET, TOKEN, TOKEN_SECRET, "GET", EXAMPLE_URL,
                                                   {{"oauth_token", "forged"}, {"a", "1"}}, "n", "5");
    EXPECT_EQ(header_param(header, "oauth_token"), TOKEN);
    const XParams signed_params = {{"a", "1"},
                                   {"oauth_consumer_key", KEY},
                                   {"oauth_nonce", "n"},
                                   {"oauth_signature_method", "HMAC-SHA1"},
                                   {"oauth_timestamp", "5"},
                                   {"oauth_token", TOKEN},
                                   {"oauth_version", "1.0"}};
    EXPECT_EQ(header_param(header, "oauth_signature"),
              _oauth1_signature("GET", EXAMPLE_URL, signed_params, SECRET, TOKEN_SECRET));
}

TEST(OAuth1Header, EveryHeaderDrawsAFreshNonceAndTheCurrentTime) {
    const XParams query = {{"command", "STATUS"}, {"media_id", "1"}};
    std::set<std::string> nonces;
    for (int i = 0; i < 20; ++i) {
        const std::string header =
            oauth1_authorization_header(KEY, SECRET, TOKEN, TOKEN_SECRET, "GET", EXAMPLE_URL, query);
        std::vector<std::string> keys;
        for (const auto& [key, value] : header_params(header)) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"oauth_consumer_key", "oauth_nonce", "oauth_signature",
                                                  "oauth_signature_method", "oauth_timestamp", "oauth_token",
                                                  "oauth_version"}));
        EXPECT_EQ(header.find("command"), std::string::npos);
        const std::string nonce = header_param(header, "oauth_nonce");
        EXPECT_EQ(nonce.size(), 32u);
        EXPECT_EQ(nonce.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                  std::string::npos);
        nonces.insert(nonce);
        const long long now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        EXPECT_LE(std::llabs(std::stoll(header_param(header, "oauth_timestamp")) - now), 2);
    }
    EXPECT_EQ(nonces.size(), 20u);
}

// X's weighted length and the cut that keeps a post within 280 of it.
TEST(XWeightedLength, CountsAsXDoesAndCutsBetweenWholeUnits) {
    const auto times = [](const std::string& unit, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += unit;
        return out;
    };
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up, medium skin tone
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // DE
    const std::string keycap = "1\xEF\xB8\x8F\xE2\x83\xA3";       // 1, VS16, combining keycap
    const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";         // red heart, VS16
    const std::string url = "https://example.com/a/rather/long/path/to/something?with=query&and=more#frag";
    // "randomurlrandomurl….com", a host of one label of `letters` letters.
    const auto hostname_of = [&](std::size_t letters) { return times("randomurl", 8).substr(0, letters) + ".com"; };
    const auto cjk_host = [&](std::size_t letters) {  // kana, 3 bytes each
        return times("あいうえおかきくけこ", 6).substr(0, 3 * letters);
    };
    struct Case {
        const char* name;
        std::string text;
        std::size_t weight;
        std::string cut;  // what is posted
    };
    const std::vector<Case> cases = {
        {"empty", "", 0, ""},
        {"280 ASCII", times("a", 280), 280, times("a", 280)},
        {"281 ASCII", times("a", 281), 281, times("a", 280)},
        {"140 CJK", times("日", 140), 280, times("日", 140)},
        {"141 CJK", times("日", 141), 282, times("日", 140)},
        {"Hangul and kana", "한글かな", 8, "한글かな"},
        {"skin tone", thumbs, 2, thumbs},
        {"ZWJ family", family, 2, family},
        {"flag, keycap, heart", flag + keycap + heart, 6, flag + keycap + heart},
        {"text-style copyright sign", "\xC2\xA9", 1, "\xC2\xA9"},
        {"emoji never split", times("a", 279) + thumbs, 281, times("a", 279)},
        {"family never split", times("a", 278) + family + family, 282, times("a", 278) + family},
        {"accent stays with its letter", times("a", 279) + "q\xCC\x88", 281, times("a", 279)},
        {"weighted punctuation", "\xE2\x80\x94\xE2\x80\x9C\xE2\x80\xA6\xE2\x82\xAC", 6,
         "\xE2\x80\x94\xE2\x80\x9C\xE2\x80\xA6\xE2\x82\xAC"},  // em dash 1, quote 1, ellipsis 2, euro 2
        {"long URL", url, 23, url},
        {"URL in a sentence", "See " + url + ". Then (http://example.org/x).", 4 + 23 + 8 + 23 + 2,
         "See " + url + ". Then (http://example.org/x)."},
        {"URL never cut", times("a", 270) + " " + url, 294, times("a", 270) + " "},
        {"URL at the limit", times("a", 256) + " " + url, 280, times("a", 256) + " " + url},
        {"not URLs", "http://localhost/x xhttps://example.com", 39, "http://localhost/x xhttps://example.com"},
        {"mixed", "Hi 日本 " + thumbs + " https://t.co/abc", 34, "Hi 日本 " + thumbs + " https://t.co/abc"},
        {"decomposed accent is one", "e\xCC\x81", 1, "\xC3\xA9"},
        // Links as X finds them (engine/links.h): known top-level domains, with or without a scheme.
        {"bare domain with a path", "shop.com/sale", 23, "shop.com/sale"},
        {"unknown domain, with a scheme", "https://build.local/notes", 25, "https://build.local/notes"},
        {"sentence's full stop after a bare link", "See shop.com/sale.", 28, "See shop.com/sale."},
        {"link in parentheses", "(see example.com/a_(b))", 29, "(see example.com/a_(b))"},
        {"file name is no link", "report.pdf", 10, "report.pdf"},
        {"internationalised domain", "http://foobar.みんな/", 23, "http://foobar.みんな/"},
        {"unknown internationalised domain", "http://例え.テスト", 18, "http://例え.テスト"},
        {"bare link never cut", times("a", 257) + " shop.com/sale", 281, times("a", 257) + " "},
        {"a cut that would make a link", times("a", 268) + " example.comics", 283, times("a", 268) + " example.c"},
        // twitter-text's conformance cases (conformance/validate.yml, WeightedTweetsCounterTest).
        {"Regular Tweet with url", "Hi http://test.co", 26, "Hi http://test.co"},
        {"10 url string", times("https://www.twitter.com/aloha ", 10), 240,
         times("https://www.twitter.com/aloha ", 10)},
        {"Long tweet with url in the middle", "285 chars- http://www.twitter.com/jack " + times("xxxxxxxxxx-", 24), 299,
         "285 chars- http://www.twitter.com/jack " + times("xxxxxxxxxx-", 22) + "xxx"},
        {"64 character domain without protocol", hostname_of(64), 68, hostname_of(64)},
        {"63 character domain without protocol", hostname_of(63), 23, hostname_of(63)},
        {"CJK host beyond 63 as punycode", times("あいうえおかきくけこ", 12) + " http://" + cjk_host(53) + ".com", 358,
         times("あいうえおかきくけこ", 12) + " http://" + cjk_host(16)},
        {"CJK host within 63 as punycode", times("あいうえおかきくけこ", 12) + " http://" + cjk_host(52) + ".com", 264,
         times("あいうえおかきくけこ", 12) + " http://" + cjk_host(52) + ".com"},
        {"a mix of single and double weights", "H\xF0\x9F\x90\xB1\xE2\x98\xBA" + family, 7,
         "H\xF0\x9F\x90\xB1\xE2\x98\xBA" + family},
        {"skin tone and ZWJ sequences", "\xF0\x9F\x99\x8B\xF0\x9F\x8F\xBD\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x8E\xA4",
         4, "\xF0\x9F\x99\x8B\xF0\x9F\x8F\xBD\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x8E\xA4"},
        {"160 emoji", times("\xF0\x9F\x98\xB7", 160), 320, times("\xF0\x9F\x98\xB7", 140)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(x_weighted_length(c.text), c.weight) << c.name;
        EXPECT_EQ(x_cut_post_text(c.text), c.cut) << c.name;
    }
}

// The four credentials of one signer.
const XAccount EXAMPLE{KEY, SECRET, TOKEN, TOKEN_SECRET, std::nullopt};

// Answers like X's media upload: one endpoint per step, the retired `command` form refused. The
// initialize step wants its JSON body, an append wants segment_index as a form field counting up
// from 0 beside the chunk as "media"; anything else is refused with a 400 that says why.
class XClient : public ClientTest {
protected:
    XClient() : ClientTest({{&Endpoints::x}}) {}

    timing::VirtualClock clock;
    // The answers of the upload steps, as documented.
    Reply init{200, R"({"data":{"id":"m1","media_key":"7_m1","expires_after_secs":86399}})"};
    Reply append{200, R"({"data":{"expires_at":1750000000}})"};
    Reply finalize{200, R"({"data":{"id":"m1","media_key":"7_m1","size":11,"expires_after_secs":86399}})"};
    std::function<void(const RecordedRequest&)> on_append;
    std::atomic<int> next_segment{0};

    static Reply refused(const std::string& why) {
        return Reply{400, nlohmann::json{{"title", "Invalid Request"}, {"detail", why}}.dump()};
    }

    void SetUp() override {
        fake.handle("POST", "/2/media/upload", [](const RecordedRequest&) {
            return refused("The command parameter is retired; use the upload step endpoints.");
        });
        fake.handle("POST", "/2/media/upload/initialize", [this](const RecordedRequest& request) {
            next_segment = 0;
            const auto body = nlohmann::json::parse(request.body, nullptr, false);
            if (!request.query.empty() || request.header("Content-Type") != "application/json" || !body.is_object() ||
                !body.contains("media_type") || !body.contains("total_bytes") || !body.contains("media_category")) {
                return refused("initialize wants a JSON body with media_type, total_bytes and media_category");
            }
            return init;
        });
        answer_upload("m1");
    }

    void answer_upload(const std::string& id) {
        fake.handle("POST", "/2/media/upload/" + id + "/append", [this](const RecordedRequest& request) {
            const auto* index = request.part("segment_index");
            if (!request.query.empty() || !index || index->content != std::to_string(next_segment) ||
                !request.part("media")) {
                return refused("append wants the form fields segment_index (from 0, in order) and media");
            }
            ++next_segment;
            if (on_append) on_append(request);
            return append;
        });
        fake.handle("POST", "/2/media/upload/" + id + "/finalize", [this](const RecordedRequest& request) {
            if (!request.query.empty() || request.body_size != 0) return refused("finalize takes no parameters");
            return finalize;
        });
    }

    std::vector<RecordedRequest> step(const std::string& name, const std::string& id = "m1") const {
        return fake.requests(
            "POST", name == "initialize" ? "/2/media/upload/initialize" : "/2/media/upload/" + id + "/" + name);
    }

    std::string upload(const std::string& path, bool is_video = true, const StopPredicate& stop = {}) {
        CallContext stoppable = call;
        stoppable.stop = stop;
        return x_upload_media(EXAMPLE, path, is_video, stoppable);
    }

    // The signature of the header checks out against the method, address and query the fake got,
    // and nothing else: a JSON or multipart body is never signed.
    void expect_signed(const RecordedRequest& request, const XAccount& by = EXAMPLE) const {
        const std::string header = request.header("Authorization").value_or("");
        XParams params(request.query.begin(), request.query.end());
        std::string signature;
        for (const auto& [key, value] : header_params(header)) {
            if (key == "oauth_signature") signature = value;
            else params[key] = value;
        }
        EXPECT_EQ(_oauth1_signature(request.method, fake.url() + request.path, params, by.api_secret, by.token_secret),
                  signature)
            << request.method << " " << request.path << " " << request.raw_query;
        EXPECT_EQ(header_param(header, "oauth_consumer_key"), by.api_key);
        EXPECT_EQ(header_param(header, "oauth_token"), by.token);
    }
};

TEST_F(XClient, DiscoveryReadsTheAccount) {
    fake.reply("GET", "/2/users/me", {200, R"({"data":{"id":"2244994945","name":"Dev","username":"XDevelopers"}})"});
    const XUser user = discover_x_user(EXAMPLE, call);
    EXPECT_EQ(user.display_name(), "@XDevelopers (Dev)");
    EXPECT_EQ(user.user_id, "2244994945");
    expect_signed(fake.requests("GET", "/2/users/me").at(0));

    fake.reply("GET", "/2/users/me", {200, R"({"data":{"username":"solo"}})"});
    const XUser bare = discover_x_user(EXAMPLE, call);
    EXPECT_EQ(bare.user_id, "");
    EXPECT_EQ(bare.display, "");
}

TEST_F(XClient, DiscoveryFailuresNeverShowACredential) {
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"refused",
         {401, R"({"title":"Unauthorized","detail":"Unauthorized"})"},
         "Fetch X account failed (HTTP 401): Unauthorized"},
        {"not json", {200, "<html>down</html>", "text/html"}, "Fetch X account failed (HTTP 200): <html>down</html>"},
        {"no user name",
         {200, R"({"data":{"id":"1","username":""}})"},
         "X did not return an account for these credentials."},
        {"no data", {200, R"({"errors":[]})"}, "X did not return an account for these credentials."},
        {"echoed credentials",
         {401, R"({"detail":")" + KEY + " / " + TOKEN + " / " + SECRET + " / " + TOKEN_SECRET + "\"}"},
         "Fetch X account failed (HTTP 401): <hidden> / <hidden> / <hidden> / <hidden>"},
        {"echoed in a page",
         {403, "key=" + KEY + " tok " + TOKEN, "text/plain"},
         "Fetch X account failed (HTTP 403): key=<hidden> tok <hidden>"},
    };
    for (const auto& c : cases) {
        fake.reply("GET", "/2/users/me", c.reply);
        EXPECT_EQ(failure_of([&] { discover_x_user(EXAMPLE, call); }), c.expected) << c.name;
    }
}

TEST_F(XClient, ChunkedUploadSendsSegmentsFromTheFileAndReportsProgress) {
    struct Case {
        const char* name;
        std::size_t size;
        const char* file;
        bool is_video;
        std::vector<std::size_t> segments;
        std::vector<std::string> lines;
        const char* media_type;
        const char* category;
    };
    const std::vector<Case> cases = {
        {"10 MiB video",
         10'485'760,
         "clip.mp4",
         true,
         {4'194'304, 4'194'304, 2'097'152},
         {"  X upload: 40%", "  X upload: 80%", "  X upload: 100%"},
         "video/mp4",
         "tweet_video"},
        {"exactly one chunk", 4'194'304, "clip.mov", true, {4'194'304}, {}, "video/quicktime", "tweet_video"},
        {"one byte over",
         4'194'305,
         "clip.m4v",
         true,
         {4'194'304, 1},
         {"  X upload: 99%", "  X upload: 100%"},
         "video/mp4",
         "tweet_video"},
        {"small image", 11, "pic.jpg", false, {11}, {}, "image/jpeg", "tweet_image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear();
        lines.clear();
        std::string content(c.size, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
        const std::string path = folder.file(c.file, content);

        EXPECT_EQ(upload(path, c.is_video), "m1");

        const auto inits = step("initialize");
        ASSERT_EQ(inits.size(), 1u);
        EXPECT_TRUE(inits[0].query.empty());
        EXPECT_EQ(inits[0].header("Content-Type"), "application/json");
        EXPECT_EQ(inits[0].body,
                  nlohmann::ordered_json(
                      {{"media_type", c.media_type}, {"total_bytes", c.size}, {"media_category", c.category}})
                      .dump());
        const auto appends = step("append");
        ASSERT_EQ(appends.size(), c.segments.size());
        std::string received;
        for (std::size_t i = 0; i < appends.size(); ++i) {
            EXPECT_TRUE(appends[i].query.empty()) << appends[i].raw_query;
            ASSERT_EQ(testing::part_names(appends[i]), (std::vector<std::string>{"segment_index", "media"}));
            EXPECT_EQ(appends[i].part("segment_index")->content, std::to_string(i));  // from 0
            const auto* part = appends[i].part("media");
            EXPECT_EQ(part->file_name, "chunk");
            EXPECT_EQ(part->content_type, "application/octet-stream");
            EXPECT_EQ(part->size, c.segments[i]);
            received += part->content;
        }
        EXPECT_TRUE(received == content) << "the chunks are not the file";
        const auto finals = step("finalize");
        ASSERT_EQ(finals.size(), 1u);
        EXPECT_TRUE(finals[0].query.empty());
        EXPECT_EQ(finals[0].body_size, 0u);
        EXPECT_EQ(fake.count("POST", "/2/media/upload"), 0u);  // the retired command form
        EXPECT_EQ(fake.count("GET", "/2/media/upload"), 0u);   // no processing information: no wait
        EXPECT_EQ(lines, c.lines);

        // Every request signed on its own: a fresh nonce each, the query alone in the signature.
        std::set<std::string> nonces;
        for (const auto& request : fake.requests()) {
            expect_signed(request);
            nonces.insert(header_param(request.header("Authorization").value_or(""), "oauth_nonce"));
        }
        EXPECT_EQ(nonces.size(), fake.requests().size());
    }
}

TEST_F(XClient, MediaIdMayComeAsMediaIdString) {
    init = {200, R"({"data":{"id":"","media_id_string":"77"}})"};
    answer_upload("77");
    EXPECT_EQ(upload(folder.file("a.png"), false), "77");
    EXPECT_EQ(step("append", "77").size(), 1u);
    EXPECT_EQ(step("finalize", "77").size(), 1u);
}

TEST_F(XClient, ProcessingIsAwaitedAsXAsks) {
    struct Case {
        const char* name;
        const char* finalize_info;
        std::vector<const char*> status_infos;
        std::vector<double> poll_times;
        std::vector<std::string> lines;
        std::string failure;  // empty: the upload succeeds
    };
    const std::vector<Case> cases = {
        {"pending then succeeded",
         R"({"state":"pending","check_after_secs":3})",
         {R"({"state":"in_progress","check_after_secs":0,"progress_percent":40})", R"({"state":"succeeded"})"},
         {3, 8},
         {"  X media processing: in_progress", "  X media processing: succeeded"},
         ""},
        {"same state logged once",
         R"({"state":"in_progress"})",
         {R"({"state":"in_progress"})", R"({"state":"in_progress"})", R"({})"},
         {5, 10, 15},
         {"  X media processing: in_progress"},
         ""},
        {"failed in capitals ends the wait",
         R"({"state":"pending","check_after_secs":1})",
         {R"({"state":"FAILED"})"},
         {1},
         {"  X media processing: FAILED"},
         "X could not process this media."},
        {"canceled",
         R"({"state":"pending"})",
         {R"({"state":"canceled"})"},
         {5},
         {"  X media processing: canceled"},
         "X could not process this media."},
        {"failed at once", R"({"state":"failed"})", {}, {}, {}, "X could not process this media."},
        {"unknown state is success", R"({"state":"queued"})", {}, {}, {}, ""},
        {"negative interval waits 5 s",
         R"({"state":"pending","check_after_secs":-2})",
         {R"({"state":"succeeded"})"},
         {5},
         {"  X media processing: succeeded"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear();
        lines.clear();
        finalize = {200, std::string(R"({"data":{"processing_info":)") + c.finalize_info + "}}"};
        std::vector<double> poll_times;
        const double start = clock.now();
        fake.handle("GET", "/2/media/upload", [&](const RecordedRequest&) {
            poll_times.push_back(clock.now() - start);
            const char* info = c.status_infos.at(std::min(poll_times.size(), c.status_infos.size()) - 1);
            return Reply{200, std::string(R"({"data":{"media_id":1,"processing_info":)") + info + "}}"};
        });

        const std::string outcome = failure_of([&] { upload(folder.file("v.mp4")); });
        EXPECT_EQ(outcome, c.failure.empty() ? "(no AppError)" : c.failure);
        EXPECT_EQ(poll_times, c.poll_times);
        EXPECT_EQ(lines, c.lines);
        for (const auto& status : fake.requests("GET", "/2/media/upload")) {
            EXPECT_EQ(status.query, (testing::Pairs{{"command", "STATUS"}, {"media_id", "m1"}}));
            expect_signed(status);
        }
    }
}

TEST_F(XClient, ProcessingThatNeverEndsStopsAtTheDeadline) {
    finalize = {200, R"({"data":{"processing_info":{"state":"pending","check_after_secs":5}}})"};
    fake.reply("GET", "/2/media/upload", {200, R"({"data":{"processing_info":{"state":"in_progress"}}})"});
    EXPECT_EQ(failure_of([&] { upload(folder.file("v.mp4")); }), "X did not finish processing this video in time.");
    EXPECT_EQ(fake.count("GET", "/2/media/upload"), 120u);  // 600 s / 5 s

    // However long X asks to wait, the wait ends at the deadline.
    fake.clear();
    const double start = clock.now();
    finalize = {200, R"({"data":{"processing_info":{"state":"pending","check_after_secs":100000}}})"};
    fake.reply("GET", "/2/media/upload",
               {200, R"({"data":{"processing_info":{"state":"pending","check_after_secs":100000}}})"});
    EXPECT_EQ(failure_of([&] { upload(folder.file("v.mp4")); }), "X did not finish processing this video in time.");
    EXPECT_EQ(fake.count("GET", "/2/media/upload"), 1u);
    EXPECT_LE(clock.now() - start, 600.0);
}

TEST_F(XClient, FailuresOfEachStep) {
    struct Case {
        const char* name;
        Reply init, append, finalize, status;
        std::string expected;
        std::size_t appends;
    };
    const Reply ok_init{200, R"({"data":{"id":"m1"}})"};
    const Reply ok_append{200, R"({"data":{"expires_at":1}})"};
    const Reply pending{200, R"({"data":{"processing_info":{"state":"pending"}}})"};
    const Reply ok{200, "{}"};
    const std::vector<Case> cases = {
        {"init refused",
         {403, R"({"errors":[],"title":"Forbidden"})"},
         ok_append,
         ok,
         ok,
         "X media upload (init) failed (HTTP 403): Forbidden",
         0},
        {"init not json",
         {200, "oops", "text/plain"},
         ok_append,
         ok,
         ok,
         "X media upload (init) failed (HTTP 200): oops",
         0},
        {"no media id", {200, R"({"data":{}})"}, ok_append, ok, ok, "X did not return a media id.", 0},
        {"append refused",
         ok_init,
         {500, R"({"detail":"segment lost"})"},
         ok,
         ok,
         "X media upload (append) failed (HTTP 500): segment lost",
         1},
        {"finalize refused",
         ok_init,
         ok_append,
         {400, R"({"error":{"message":"bad media"}})"},
         ok,
         "X media upload (finalize) failed (HTTP 400): bad media",
         1},
        {"finalize not json", ok_init, ok_append, {200, ""}, ok, "X media upload (finalize) failed (HTTP 200): ", 1},
        {"status refused",
         ok_init,
         ok_append,
         pending,
         {503, R"({"title":"Service Unavailable"})"},
         "X media status check failed (HTTP 503): Service Unavailable",
         1},
        {"status not json",
         ok_init,
         ok_append,
         pending,
         {200, "<p/>", "text/html"},
         "X media status check failed (HTTP 200): <p/>",
         1},
        {"credential echoed",
         {400, R"({"detail":"oauth_token )" + TOKEN + "\"}"},
         ok_append,
         ok,
         ok,
         "X media upload (init) failed (HTTP 400): oauth_token <hidden>",
         0},
    };
    for (const auto& c : cases) {
        fake.clear();
        init = c.init;
        append = c.append;
        finalize = c.finalize;
        fake.reply("GET", "/2/media/upload", c.status);
        EXPECT_EQ(failure_of([&] { upload(folder.file("v.mp4")); }), c.expected) << c.name;
        EXPECT_EQ(step("append").size(), c.appends) << c.name;
    }
}

TEST_F(XClient, EmptyOrMissingFileSendsNothing) {
    EXPECT_EQ(failure_of([&] { upload(folder.file("blank.mp4", "")); }), "blank.mp4 is empty — nothing to upload.");
    const std::string missing = (folder.path() / "gone.mp4").string();
    EXPECT_EQ(failure_of([&] { upload(missing); }),
              "Cannot read the media file " + missing + " (it is missing or not a file).");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(XClient, StopBetweenChunksAndRightAfterTheLast) {
    const std::string path = folder.file("clip.mp4", std::string(10'485'760, 'v'));
    for (const std::string last : {"0", "2"}) {
        fake.clear();
        std::atomic<bool> stop_asked{false};
        on_append = [&](const RecordedRequest& request) {
            if (request.part("segment_index")->content == last) stop_asked = true;
        };
        EXPECT_EQ(failure_of([&] { upload(path, true, [&] { return stop_asked.load(); }); }),
                  "Stopped during the X upload.")
            << "stop after segment " << last;
        EXPECT_EQ(step("append").size(), std::stoul(last) + 1);
        EXPECT_TRUE(step("finalize").empty());
    }
}

TEST_F(XClient, StopDuringTheProcessingWait) {
    finalize = {200, R"({"data":{"processing_info":{"state":"pending","check_after_secs":10}}})"};
    fake.reply("GET", "/2/media/upload",
               {200, R"({"data":{"processing_info":{"state":"pending","check_after_secs":10}}})"});
    const double stop_at = clock.now() + 13.0;  // during the second wait
    double stopped_at = 0;
    const StopPredicate stop = [&] {
        if (clock.now() < stop_at) return false;
        if (stopped_at == 0) stopped_at = clock.now();
        return true;
    };
    EXPECT_EQ(failure_of([&] { upload(folder.file("v.mp4"), true, stop); }), "Stopped while waiting for X.");
    EXPECT_EQ(fake.count("GET", "/2/media/upload"), 1u);
    EXPECT_LE(stopped_at - stop_at, 0.25);
}

TEST_F(XClient, PostCarriesTheTextCutByWeightAndTheMedia) {
    fake.reply("POST", "/2/tweets", {201, R"({"data":{"id":"1445880548472328192","text":"hi"}})"});
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "é";
    std::string kanji;
    for (int i = 0; i < 150; ++i) kanji += "日";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> media;
        nlohmann::json body;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"with media", "Hello + world", {"m1"}, {{"text", "Hello + world"}, {"media", {{"media_ids", {"m1"}}}}}, {}},
        {"300 accented letters",
         accents,
         {"m1", "m2"},
         {{"text", accents.substr(0, 560)}, {"media", {{"media_ids", {"m1", "m2"}}}}},
         {"  X caption cut to fit 280 characters (it weighed 300)."}},
        {"150 CJK characters",
         kanji,
         {"m1"},
         {{"text", kanji.substr(0, 420)}, {"media", {{"media_ids", {"m1"}}}}},
         {"  X caption cut to fit 280 characters (it weighed 300)."}},
        {"no media", "", {}, {{"text", ""}}, {}},
    };
    for (const auto& c : cases) {
        fake.clear();
        lines.clear();
        EXPECT_EQ(post_x_tweet(EXAMPLE, c.text, c.media, call), "1445880548472328192") << c.name;
        const auto sent = fake.requests("POST", "/2/tweets").at(0);
        EXPECT_EQ(nlohmann::json::parse(sent.body), c.body) << c.name;
        EXPECT_EQ(sent.header("Content-Type"), "application/json") << c.name;
        EXPECT_TRUE(sent.query.empty()) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        expect_signed(sent);
    }
}

// The X row of the publisher: the file goes up and is posted with the account's own four
// credentials, and a file without a caption is posted under its name without the extension.
TEST_F(XClient, PublishingRowSignsWithTheGivenCredentialsAndNamesAnUncaptionedFile) {
    fake.reply("POST", "/2/tweets", {201, R"({"data":{"id":"t9"}})"});
    const XAccount account{"ck-ann-0001", "cs-ann secret/+", "99-tok-ann", "ts-ann&secret", std::nullopt};
    RunSettings settings;
    settings.platforms.tick(Network::X);
    settings.dry_run = false;
    settings.x = account;
    struct Case {
        const char* file;
        const char* caption;
        const char* text;
        const char* category;
    };
    const std::vector<Case> cases = {
        {"Summer trip.2024.jpg", "", "Summer trip.2024", "tweet_image"},
        {"harbour.mp4", "Boats at dawn", "Boats at dawn", "tweet_video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fake.clear();
        lines.clear();
        DoneSet done;
        _publish_one(MediaJob{folder.file(c.file), c.caption}, settings, folder.path().string(), done, call);

        EXPECT_EQ(done, (DoneSet{Network::X}));
        EXPECT_EQ(lines.back(), "  X published: t9");
        EXPECT_EQ(nlohmann::json::parse(step("initialize").at(0).body)["media_category"], c.category);
        EXPECT_EQ(nlohmann::json::parse(fake.requests("POST", "/2/tweets").at(0).body)["text"], c.text);
        ASSERT_EQ(fake.requests().size(), 4u);  // initialize, append, finalize, post
        for (const auto& request : fake.requests()) expect_signed(request, account);
    }
}

TEST_F(XClient, PostAnswers) {
    struct Case {
        Reply reply;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{201, R"({"data":{}})"}, "(no AppError)"},
        {{403, R"({"detail":"You are not permitted to perform this action."})"},
         "X post creation failed (HTTP 403): You are not permitted to perform this action."},
        {{201, "created", "text/plain"}, "X post creation failed (HTTP 201): created"},
    };
    for (const auto& c : cases) {
        fake.reply("POST", "/2/tweets", c.reply);
        std::string id = "unset";
        EXPECT_EQ(failure_of([&] { id = post_x_tweet(EXAMPLE, "t", {"m"}, call); }), c.expected);
        if (c.expected == "(no AppError)") {
            EXPECT_EQ(id, "");
        }
    }
}

// The address needs the connected account's handle; without one there is none.
TEST(XPostAddress, IsTheStatusPageUnderTheConnectedHandle) {
    XAccount account{"k", "s", "t", "ts", XUser{"bakery", "12", "Bakery"}};
    EXPECT_EQ(x_post_address(account, "t1"), "https://x.com/bakery/status/t1");
    EXPECT_EQ(x_post_address(account, ""), "");
    account.user->handle.clear();
    EXPECT_EQ(x_post_address(account, "t1"), "");
    account.user.reset();
    EXPECT_EQ(x_post_address(account, "t1"), "");
}

// STOP before a call: nothing goes out, also from the calls that never asked for it themselves.
TEST_F(XClient, NothingIsSentOnceStopIsPressed) {
    fake.reply("GET", "/2/users/me", {200, R"({"data":{"username":"solo"}})"});
    fake.reply("POST", "/2/tweets", {201, R"({"data":{"id":"t1"}})"});
    CallContext stopped = call;
    stopped.stop = [] { return true; };
    const std::string image = folder.file("a.png");
    const NamedCalls calls = {
        {"discovery", [&] { discover_x_user(EXAMPLE, stopped); }},
        {"upload", [&] { x_upload_media(EXAMPLE, image, false, stopped); }},
        {"post", [&] { post_x_tweet(EXAMPLE, "t", {"m"}, stopped); }},
    };
    expect_stopped_before_sending(calls, fake);
}

}  // namespace
}  // namespace quintaro

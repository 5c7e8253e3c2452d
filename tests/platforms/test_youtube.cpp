#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/timing.h"
#include "platforms/youtube/client.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::failure_of;
using testing::FakeService;
using testing::Pairs;
using testing::RecordedRequest;
using testing::Reply;

const std::string CLIENT_ID = "1234-test.apps.googleusercontent.com";
const std::string CLIENT_SECRET = "GOCSPX-test-client-secret";
const std::string CODE = "4/0AbCdEf-consent-code";
const std::string ACCESS = "ya29.first-access-token";
const std::string REFRESH = "1//refresh-token-value";
const std::string SCOPES =
    "https://www.googleapis.com/auth/youtube.upload https://www.googleapis.com/auth/youtube.readonly";
const std::string NOT_A_CLIENT =
    "Not a Google OAuth client file (need a desktop \"installed\" or \"web\" client with client_id, auth_uri and "
    "token_uri).";

// S256 of RFC 7636, computed here independently of the client.
std::string s256(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char encoded[128];
    const int size = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    std::string text(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text.substr(0, text.find('='));
}

std::string value_of(const Pairs& pairs, const std::string& name) {
    for (const auto& [k, v] : pairs) {
        if (k == name) return v;
    }
    return "(absent)";
}

// The decoded query of an address.
Pairs query_of(const std::string& url) {
    Pairs out;
    const auto q = url.find('?');
    if (q == std::string::npos) return out;
    std::size_t start = q + 1;
    while (start <= url.size()) {
        const auto amp = std::min(url.find('&', start), url.size());
        const std::string item = url.substr(start, amp - start);
        const auto eq = item.find('=');
        out.emplace_back(http::url_decode(item.substr(0, eq)),
                         eq == std::string::npos ? "" : http::url_decode(item.substr(eq + 1)));
        start = amp + 1;
    }
    return out;
}

http::Response browse(const std::string& url) { return http::send({.method = http::Method::Get, .url = url}); }

std::string client_json(const std::string& kind, const std::string& base) {
    return nlohmann::json{{kind,
                           {{"client_id", CLIENT_ID},
                            {"project_id", "demo"},
                            {"auth_uri", base + "/o/oauth2/auth"},
                            {"token_uri", base + "/token"},
                            {"client_secret", CLIENT_SECRET},
                            {"redirect_uris", {"http://localhost"}}}}}
        .dump();
}

// Google's side of the sign-in on one fake: the consent page sends the browser back to the
// listener as Google does, the token address checks the code, the PKCE verifier and the client,
// and the API answers the channels list and the upload.
class YouTubeSignIn : public ClientTest {
protected:
    YouTubeSignIn() : ClientTest({{&Endpoints::google}}) {}

    FakeService& google = fake;  // Google's side, by its name
    std::string client_file = folder.file("client_secret.json", client_json("installed", google.url()));

    // The tab's account before its connect: the client file as typed, no connection yet.
    static YouTubeAccount account_with_file(const std::string& path) {
        YouTubeAccount account;
        account.client_file = path;
        return account;
    }
    // The account with a connection, for calls that need one.
    static YouTubeAccount connected(YouTubeServiceHandle service, Privacy privacy = Privacy::Public) {
        YouTubeAccount account;
        account.service = std::move(service);
        account.privacy = privacy;
        return account;
    }
    YouTubeConnection connect(const std::string& path, const OpenBrowser& open_browser) {
        return connect_youtube(account_with_file(path), open_browser, call);
    }

    std::mutex mutex;
    Pairs consent;  // query of the consent page the browser opened
    std::string consent_answer = "code=" + http::url_encode(CODE);
    std::vector<Pairs> token_forms;
    int refreshes = 0;
    http::Response last_page;  // what the browser showed at the end

    OpenBrowser browser = [this](const std::string& url) { last_page = browse(url); };

    void SetUp() override {
        google.handle("GET", "/o/oauth2/auth", [this](const RecordedRequest& r) {
            std::lock_guard lock(mutex);
            consent = r.query;
            const std::string back = value_of(r.query, "redirect_uri") + "?" + consent_answer +
                                     "&state=" + http::url_encode(value_of(r.query, "state"));
            return Reply{302, "", "text/html", {{"Location", back}}};
        });
        google.handle("POST", "/token", [this](const RecordedRequest& r) { return token_reply(r.form()); });
        google.reply(
            "GET", "/youtube/v3/channels",
            {200, R"({"items":[{"snippet":{"title":"Ann's Kitchen"},"status":{"longUploadsStatus":"eligible"}}]})"});
    }

    Reply token_reply(const Pairs& form) {
        std::lock_guard lock(mutex);
        token_forms.push_back(form);
        const Reply invalid{400, R"({"error":"invalid_grant","error_description":"Bad Request"})"};
        if (value_of(form, "client_id") != CLIENT_ID || value_of(form, "client_secret") != CLIENT_SECRET) {
            return {401, R"({"error":"invalid_client"})"};
        }
        if (value_of(form, "grant_type") == "refresh_token") {
            if (value_of(form, "refresh_token") != REFRESH) return invalid;
            return {200, R"({"access_token":"ya29.refreshed-)" + std::to_string(++refreshes) +
                             R"(","expires_in":3599,"token_type":"Bearer"})"};
        }
        const bool good = value_of(form, "grant_type") == "authorization_code" && value_of(form, "code") == CODE &&
                          value_of(form, "redirect_uri") == value_of(consent, "redirect_uri") &&
                          s256(value_of(form, "code_verifier")) == value_of(consent, "code_challenge");
        if (!good) return invalid;
        return {200, R"({"access_token":")" + ACCESS + R"(","expires_in":3599,"refresh_token":")" + REFRESH +
                         R"(","scope":")" + SCOPES + R"(","token_type":"Bearer"})"};
    }

    // The listener's address as the consent URL names it.
    static std::string listener_of(const std::string& consent_url) {
        return value_of(query_of(consent_url), "redirect_uri");
    }
};

TEST_F(YouTubeSignIn, TheWholeFlowConnectsAndReadsTheChannel) {
    const YouTubeConnection connection = connect(client_file, browser);

    ASSERT_TRUE(connection.service);
    EXPECT_EQ(connection.channel_title, "Ann's Kitchen");
    EXPECT_EQ(connection.long_uploads_status, "eligible");
    const std::string redirect = value_of(consent, "redirect_uri");
    EXPECT_TRUE(std::regex_match(redirect, std::regex(R"(http://127\.0\.0\.1:\d+/)"))) << redirect;
    EXPECT_EQ(value_of(consent, "client_id"), CLIENT_ID);
    EXPECT_EQ(value_of(consent, "response_type"), "code");
    EXPECT_EQ(value_of(consent, "scope"), SCOPES);
    EXPECT_EQ(value_of(consent, "access_type"), "offline");
    EXPECT_EQ(value_of(consent, "prompt"), "consent");
    EXPECT_EQ(value_of(consent, "code_challenge_method"), "S256");
    EXPECT_GE(value_of(consent, "state").size(), 32u);

    EXPECT_EQ(last_page.status, 200);
    EXPECT_NE(last_page.body.find("You may close this window."), std::string::npos) << last_page.body;

    ASSERT_EQ(token_forms.size(), 1u);
    const Pairs& exchange = token_forms[0];
    EXPECT_EQ(value_of(exchange, "grant_type"), "authorization_code");
    EXPECT_EQ(value_of(exchange, "code"), CODE);
    EXPECT_EQ(value_of(exchange, "redirect_uri"), redirect);
    EXPECT_EQ(value_of(exchange, "code_verifier").size(), 43u);
    EXPECT_EQ(s256(value_of(exchange, "code_verifier")), value_of(consent, "code_challenge"));

    const auto channels = google.requests("GET", "/youtube/v3/channels").at(0);
    EXPECT_EQ(channels.query, (Pairs{{"part", "snippet,status"}, {"mine", "true"}}));
    EXPECT_EQ(channels.header("Authorization"), "Bearer " + ACCESS);

    EXPECT_THROW(browse(redirect), HttpError) << "the listener must be closed once answered";
}

TEST_F(YouTubeSignIn, EverySignInHasItsOwnStateAndVerifier) {
    connect(client_file, browser);
    const Pairs first = consent;
    connect(client_file, browser);
    EXPECT_NE(value_of(first, "state"), value_of(consent, "state"));
    EXPECT_NE(value_of(first, "code_challenge"), value_of(consent, "code_challenge"));
    EXPECT_NE(value_of(first, "redirect_uri"), value_of(consent, "redirect_uri"));
}

TEST_F(YouTubeSignIn, StrayAndForgedRequestsAreRefusedAndChangeNothing) {
    struct Stray {
        const char* name;
        std::string path_and_query;  // after the listener's "http://127.0.0.1:<port>/"
        long status;
    };
    std::vector<std::pair<std::string, long>> seen;
    const OpenBrowser forger_then_user = [&](const std::string& url) {
        const std::string listener = listener_of(url);
        const std::string state = http::url_encode(value_of(query_of(url), "state"));
        const std::vector<Stray> strays = {
            {"no state", "?code=forged-code-1", 400},
            {"wrong state", "?state=guessed-state-value&code=forged-code-2", 400},
            {"state with a suffix", "?state=" + state + "x&code=forged-code-3", 400},
            {"empty state", "?state=&code=forged-code-4", 400},
            {"our state but no code", "?state=" + state, 400},
            {"our state and an empty code", "?state=" + state + "&code=", 400},
            {"another path", "favicon.ico?state=" + state + "&code=forged-code-5", 404},
        };
        for (const auto& stray : strays) {
            const http::Response page = browse(listener + stray.path_and_query);
            seen.emplace_back(stray.name, page.status);
            EXPECT_EQ(page.status, stray.status) << stray.name;
            EXPECT_EQ(page.body.find("close this window"), std::string::npos) << stray.name;
        }
        browser(url);  // the user's real answer
    };

    EXPECT_EQ(connect(client_file, forger_then_user).channel_title, "Ann's Kitchen");
    EXPECT_EQ(seen.size(), 7u);
    ASSERT_EQ(token_forms.size(), 1u);
    EXPECT_EQ(value_of(token_forms[0], "code"), CODE);
}

TEST_F(YouTubeSignIn, RefusedConsentEndsTheConnectWithoutATokenRequest) {
    consent_answer = "error=access_denied";
    EXPECT_EQ(failure_of([&] { connect(client_file, browser); }), "Google sign-in was refused (access_denied).");
    EXPECT_EQ(last_page.status, 200);
    EXPECT_NE(last_page.body.find("You may close this window."), std::string::npos);
    EXPECT_TRUE(token_forms.empty());
    EXPECT_EQ(google.count("GET", "/youtube/v3/channels"), 0u);
}

TEST_F(YouTubeSignIn, AWrongVerifierIsRefusedByTheTokenAddress) {
    // The fake compares the verifier with the challenge of the consent page: a consent page
    // answered for another sign-in's challenge makes the exchange fail.
    const OpenBrowser tampered = [&](const std::string& url) {
        std::string other = url;
        const auto at = other.find("code_challenge=") + std::string("code_challenge=").size();
        other.replace(at, 43, std::string(43, 'A'));
        browser(other);
    };
    EXPECT_EQ(failure_of([&] { connect(client_file, tampered); }),
              "Google token exchange failed (HTTP 400): invalid_grant");
}

TEST_F(YouTubeSignIn, TokenFailuresNeverShowTheCodeOrTheSecret) {
    struct Case {
        const char* name;
        Reply reply;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"echoed code and secret",
         {400, R"({"error":"bad code 4/0AbCdEf-consent-code for GOCSPX-test-client-secret"})"},
         "Google token exchange failed (HTTP 400): bad code <hidden> for <hidden>"},
        {"echoed percent-encoded code",
         {400, "code=4%2F0AbCdEf-consent-code rejected", "text/plain"},
         "Google token exchange failed (HTTP 400): code=<hidden> rejected"},
        {"no access token", {200, R"({"refresh_token":"r-123456"})"}, "Google did not return an access token."},
        {"not JSON",
         {200, "<html>sign in</html>", "text/html"},
         "Google token exchange failed (HTTP 200): <html>sign in</html>"},
    };
    for (const auto& c : cases) {
        google.reply("POST", "/token", c.reply);
        EXPECT_EQ(failure_of([&] { connect(client_file, browser); }), c.expected) << c.name;
    }
}

TEST_F(YouTubeSignIn, NoAnswerRunsOutAndCancelEndsTheWait) {
    struct Case {
        const char* name;
        double cancel_after;  // virtual seconds; negative: never
        const char* expected;
        double waited;
    };
    const std::vector<Case> cases = {
        {"no answer", -1, "No answer from the Google sign-in within 5 minutes. Press Connect YouTube to try again.",
         GOOGLE_SIGN_IN_TIMEOUT},
        {"cancelled", 10, "Google sign-in was cancelled.", 10},
    };
    for (const auto& c : cases) {
        timing::VirtualClock clock;
        const double start = clock.now();
        std::string listener;
        CallContext cancellable = call;
        cancellable.stop = [&] { return c.cancel_after >= 0 && clock.now() - start >= c.cancel_after; };
        const OpenBrowser user_walks_away = [&](const std::string& url) { listener = listener_of(url); };
        EXPECT_EQ(failure_of([&] { connect_youtube(account_with_file(client_file), user_walks_away, cancellable); }),
                  c.expected)
            << c.name;
        EXPECT_NEAR(clock.now() - start, c.waited, 0.25) << c.name;
        EXPECT_THROW(browse(listener), HttpError) << c.name << ": the listener must be closed";
    }
    EXPECT_TRUE(token_forms.empty());
}

TEST_F(YouTubeSignIn, TheBrowserMayAnswerFromAnotherThread) {
    std::thread user;
    const OpenBrowser desktop = [&](const std::string& url) { user = std::thread([this, url] { browser(url); }); };
    const YouTubeConnection connection = connect(client_file, desktop);
    user.join();
    EXPECT_EQ(connection.channel_title, "Ann's Kitchen");
}

TEST_F(YouTubeSignIn, AChosenPortIsTheRedirectAndATakenOneIsRefused) {
    const std::string free_address = testing::closed_address();  // "http://127.0.0.1:<port>"
    const int free_port = std::stoi(free_address.substr(free_address.rfind(':') + 1));
    const YouTubeConnection connection =
        connect_youtube(account_with_file(client_file), browser, call, {.port = free_port});
    EXPECT_EQ(connection.channel_title, "Ann's Kitchen");
    EXPECT_EQ(value_of(consent, "redirect_uri"), free_address + "/");
    // The same port again at once: the last sign-in's connections do not keep it.
    EXPECT_EQ(connect_youtube(account_with_file(client_file), browser, call, {.port = free_port}).channel_title,
              "Ann's Kitchen");

    // A port another socket listens on is never shared, even with one that allows sharing (the fake).
    const std::string taken = google.url();
    const int taken_port = std::stoi(taken.substr(taken.rfind(':') + 1));
    EXPECT_EQ(failure_of([&] { connect_youtube(account_with_file(client_file), browser, call, {.port = taken_port}); }),
              "Could not open port " + std::to_string(taken_port) +
                  " on 127.0.0.1 for the Google sign-in: another program may be using it.");
}

TEST_F(YouTubeSignIn, ClientFilesThatAreNotAnOAuthClient) {
    struct Case {
        const char* name;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"not JSON", "client_id=abc"},
        {"a JSON list", "[]"},
        {"a service account", R"({"type":"service_account","client_id":"1","token_uri":"https://t"})"},
        {"installed is not an object", R"({"installed":"yes"})"},
        {"no token_uri", R"({"installed":{"client_id":"1","auth_uri":"https://a"}})"},
        {"no client_id", R"({"installed":{"auth_uri":"https://a","token_uri":"https://t"}})"},
        {"consent page not a web address",
         R"({"installed":{"client_id":"1","auth_uri":"file:///etc/passwd","token_uri":"https://t"}})"},
        {"token address not a web address",
         R"({"web":{"client_id":"1","auth_uri":"https://a","token_uri":"mailto:someone@example.com"}})"},
    };
    bool browser_opened = false;
    const OpenBrowser watch = [&](const std::string&) { browser_opened = true; };
    for (const auto& c : cases) {
        const std::string path = folder.file("bad.json", c.content);
        EXPECT_EQ(failure_of([&] { connect(path, watch); }), NOT_A_CLIENT) << c.name;
    }
    const std::string missing = (folder.path() / "missing.json").string();
    EXPECT_EQ(failure_of([&] { connect(missing, watch); }), "Cannot read the OAuth client file " + missing + ".");
    EXPECT_EQ(failure_of([&] { read_google_oauth_client(folder.path().string()); }),
              "Cannot read the OAuth client file " + folder.path().string() + ".");
    EXPECT_FALSE(browser_opened);
}

TEST_F(YouTubeSignIn, AWebClientFileWorksToo) {
    const GoogleOAuthClient client = read_google_oauth_client(folder.file("web.json", client_json("web", "https://g")));
    EXPECT_EQ(client.client_id, CLIENT_ID);
    EXPECT_EQ(client.client_secret, CLIENT_SECRET);
    EXPECT_EQ(client.auth_uri, "https://g/o/oauth2/auth");
    EXPECT_EQ(client.token_uri, "https://g/token");
}

TEST_F(YouTubeSignIn, ChannelAnswers) {
    struct Case {
        const char* name;
        Reply reply;
        const char* expected;  // the title, or the failure
    };
    const char* no_channel = "This Google account has no YouTube channel. Create one on YouTube, then connect again.";
    const std::vector<Case> cases = {
        {"a title", {200, R"({"items":[{"snippet":{"title":"First"}},{"snippet":{"title":"Second"}}]})"}, "First"},
        {"no title", {200, R"({"items":[{"id":"UC1","snippet":{}}]})"}, ""},
        {"no snippet", {200, R"({"items":[{"id":"UC1"}]})"}, ""},
        {"empty items", {200, R"({"items":[]})"}, no_channel},
        {"no items", {200, R"({"kind":"youtube#channelListResponse"})"}, no_channel},
        {"refused, token echoed",
         {401, R"({"error":{"message":"Invalid Credentials ya29.first-access-token"}})"},
         "YouTube channel lookup failed (HTTP 401): Invalid Credentials <hidden>"},
    };
    const YouTubeServiceHandle service =
        build_youtube_service(read_google_oauth_client(client_file), {ACCESS, REFRESH, std::nullopt});
    for (const auto& c : cases) {
        google.reply("GET", "/youtube/v3/channels", c.reply);
        std::string got;
        try {
            got = youtube_channel_title(connected(service), call);
        } catch (const AppError& error) {
            got = error.what();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------

// Accepts one connection, reads a little of it, then resets it: a connection lost mid-file.
class ResettingServer {
public:
    ResettingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve_once(); });
    }
    ~ResettingServer() {
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve_once() {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) != 1) return;
        const int connection = ::accept(listener_, nullptr, nullptr);
        char buffer[16384];
        std::size_t received = 0;
        while (received < 256 * 1024) {
            const auto n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
        }
        const linger reset{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(connection);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class YouTubeUpload : public YouTubeSignIn {
protected:
    timing::VirtualClock clock;
    std::string video = folder.file("clip.mp4", std::string(100 * 1024, 'v') + "end");
    int sessions = 0;
    std::function<void()> on_session_start = [] {};
    std::function<std::string(int session)> session_base = [this](int) { return google.url(); };

    void SetUp() override {
        YouTubeSignIn::SetUp();
        google.handle("POST", "/upload/youtube/v3/videos", [this](const RecordedRequest&) {
            on_session_start();
            const int n = ++sessions;
            const std::string location =
                session_base(n) + "/upload/youtube/v3/videos?uploadType=resumable&upload_id=s" + std::to_string(n);
            return Reply{200, "", "text/plain", {{"Location", location}}};
        });
        google.reply("PUT", "/upload/youtube/v3/videos", {200, R"({"kind":"youtube#video","id":"vid123"})"});
    }

    YouTubeServiceHandle service_expiring_in(double seconds) {
        return build_youtube_service(read_google_oauth_client(client_file), {ACCESS, REFRESH, clock.now() + seconds});
    }
    std::string upload(const YouTubeServiceHandle& service, Privacy privacy = Privacy::Public) {
        return upload_youtube_video(connected(service, privacy), video, "My clip", "Line one\nLine two #tag", call);
    }
};

TEST_F(YouTubeUpload, OneSessionCarriesTheWholeFileWithTitleDescriptionAndPrivacy) {
    const YouTubeServiceHandle service = service_expiring_in(3599);
    for (const std::string privacy : {"private", "unlisted", "public"}) {
        google.clear();
        EXPECT_EQ(upload(service, *privacy_from(privacy)), "vid123") << privacy;

        const auto start = google.requests("POST", "/upload/youtube/v3/videos").at(0);
        EXPECT_EQ(start.query, (Pairs{{"uploadType", "resumable"}, {"part", "snippet,status"}}));
        EXPECT_EQ(start.header("Authorization"), "Bearer " + ACCESS);
        EXPECT_EQ(start.header("X-Upload-Content-Type"), "video/mp4");
        EXPECT_EQ(start.header("X-Upload-Content-Length"), std::to_string(100 * 1024 + 3));
        EXPECT_EQ(start.header("Content-Type"), "application/json");
        EXPECT_EQ(nlohmann::json::parse(start.body),
                  (nlohmann::json{{"snippet", {{"title", "My clip"}, {"description", "Line one\nLine two #tag"}}},
                                  {"status", {{"privacyStatus", privacy}}}}))
            << privacy;

        const auto puts = google.requests("PUT", "/upload/youtube/v3/videos");
        ASSERT_EQ(puts.size(), 1u) << "one request for the whole file";
        EXPECT_EQ(puts[0].query_value("upload_id"), "s" + std::to_string(sessions));
        EXPECT_EQ(puts[0].body, std::string(100 * 1024, 'v') + "end");
        EXPECT_EQ(puts[0].header("Content-Type"), "video/mp4");
        EXPECT_EQ(puts[0].header("Authorization"), "Bearer " + ACCESS);
    }
    EXPECT_TRUE(token_forms.empty());
}

TEST_F(YouTubeUpload, ProgressIsLoggedEveryTenPercentWithoutZeroOrHundred) {
    const std::string big = folder.file("big.mov", std::string(16u << 20, 'b'));
    google.sink("PUT", "/upload/youtube/v3/videos", {200, R"({"id":"vid-big"})"});
    EXPECT_EQ(upload_youtube_video(connected(service_expiring_in(3599)), big, "t", "", call), "vid-big");

    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 9u);
    int previous = 0;
    const std::regex line_form(R"(  YouTube upload: (\d+)%)");
    for (const auto& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
        const int pct = std::stoi(match[1]);
        EXPECT_EQ(pct % 10, 0) << line;
        EXPECT_GT(pct, previous) << line;
        EXPECT_LT(pct, 100) << line;
        previous = pct;
    }
    EXPECT_EQ(google.requests("PUT", "/upload/youtube/v3/videos").at(0).body_size, 16u << 20);

    lines.clear();
    video = folder.file("short.mp4", std::string(4096, 's'));  // goes out in one write: no line
    upload(service_expiring_in(3599));
    EXPECT_TRUE(lines.empty()) << lines.front();

    // A failing log ends the transfer with its own error; it never unwinds through libcurl.
    CallContext broken = call;
    broken.log = [](const std::string&) { throw std::runtime_error("log is gone"); };
    EXPECT_THROW(upload_youtube_video(connected(service_expiring_in(3599)), big, "t", "", broken), std::runtime_error);
}

TEST(YouTubeSnippet, TitleAndDescriptionAreMadeValidAndTheChangeIsLogged) {
    auto repeat = [](const std::string& text, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += text;
        return out;
    };
    const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 code units, four bytes
    const std::string open = "\u2039", close = "\u203A";
    const std::string title_log = "  YouTube title adjusted: ";
    const std::string description_log = "  YouTube description adjusted: ";
    const std::string replaced = "< and > replaced by \u2039 \u203A";
    struct Case {
        const char* name;
        std::string title, description;
        std::string sent_title, sent_description;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"valid as it is", "My clip", "Line one\nLine two #tag", "My clip", "Line one\nLine two #tag", {}},
        {"angle brackets",
         "<b>clip</b>",
         "if a > b then <done>",
         open + "b" + close + "clip" + open + "/b" + close,
         "if a " + close + " b then " + open + "done" + close,
         {title_log + replaced + ".", description_log + replaced + "."}},
        {"long title", std::string(150, 'a'), "", std::string(100, 'a'), "", {title_log + "cut to 100 characters."}},
        {"emoji count twice in a title",
         repeat(smile, 60),
         "",
         repeat(smile, 50),
         "",
         {title_log + "cut to 100 characters."}},
        {"a look-alike is one character of a title",
         std::string(99, 'a') + "<",
         "",
         std::string(99, 'a') + open,
         "",
         {title_log + replaced + "."}},
        {"both changes",
         std::string(100, 'a') + "<x",
         "",
         std::string(100, 'a'),
         "",
         {title_log + replaced + "; cut to 100 characters."}},
        {"5,000 bytes fit", "t", std::string(5000, 'd'), "t", std::string(5000, 'd'), {}},
        {"5,001 bytes do not",
         "t",
         std::string(5001, 'd'),
         "t",
         std::string(5000, 'd'),
         {description_log + "cut to 5,000 bytes."}},
        {"a look-alike costs three bytes",
         "t",
         std::string(4998, 'd') + "<e",
         "t",
         std::string(4998, 'd'),
         {description_log + replaced + "; cut to 5,000 bytes."}},
        {"never half a letter",
         "t",
         repeat("\xC3\xA9", 2501),
         "t",
         repeat("\xC3\xA9", 2500),
         {description_log + "cut to 5,000 bytes."}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        const YouTubeSnippet snippet =
            youtube_snippet(c.title, c.description, [&](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(snippet.title, c.sent_title) << c.name;
        EXPECT_EQ(snippet.description, c.sent_description) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST_F(YouTubeUpload, TheUploadSendsTheValidSnippet) {
    EXPECT_EQ(upload_youtube_video(connected(service_expiring_in(3599)), video, "<clip>", "a > b", call), "vid123");
    const auto body = nlohmann::json::parse(google.requests("POST", "/upload/youtube/v3/videos").at(0).body);
    EXPECT_EQ(body["snippet"]["title"], "\u2039clip\u203A");
    EXPECT_EQ(body["snippet"]["description"], "a \u203A b");
    EXPECT_EQ(lines.at(0), "  YouTube title adjusted: < and > replaced by \u2039 \u203A.");
}

TEST_F(YouTubeUpload, AnExpiringTokenIsRefreshedDuringTheUpload) {
    const YouTubeServiceHandle service = service_expiring_in(3599);
    on_session_start = [this] { clock.advance(3599 - TOKEN_REFRESH_MARGIN - 1); };  // a long run goes on
    upload(service);
    EXPECT_TRUE(token_forms.empty()) << "still more than the margin left";

    on_session_start = [this] { clock.advance(2); };  // now inside the margin
    EXPECT_EQ(upload(service), "vid123");
    const auto puts = google.requests("PUT", "/upload/youtube/v3/videos");
    EXPECT_EQ(google.requests("POST", "/upload/youtube/v3/videos").at(1).header("Authorization"), "Bearer " + ACCESS);
    EXPECT_EQ(puts.at(1).header("Authorization"), "Bearer ya29.refreshed-1");
    ASSERT_EQ(token_forms.size(), 1u);
    EXPECT_EQ(token_forms[0], (Pairs{{"grant_type", "refresh_token"},
                                     {"refresh_token", REFRESH},
                                     {"client_id", CLIENT_ID},
                                     {"client_secret", CLIENT_SECRET}}));

    on_session_start = [] {};
    upload(service);
    EXPECT_EQ(token_forms.size(), 1u) << "the refreshed token lasts";
    EXPECT_EQ(google.requests("PUT", "/upload/youtube/v3/videos").at(2).header("Authorization"),
              "Bearer ya29.refreshed-1");
}

TEST_F(YouTubeUpload, TokensFromTheSignInAreRefreshedAfterAnHour) {
    const YouTubeConnection connection = connect(client_file, browser);
    clock.advance(3600);
    EXPECT_EQ(upload(connection.service), "vid123");
    EXPECT_EQ(value_of(token_forms.at(1), "grant_type"), "refresh_token");
    EXPECT_EQ(google.requests("POST", "/upload/youtube/v3/videos").at(0).header("Authorization"),
              "Bearer ya29.refreshed-1");
}

TEST_F(YouTubeUpload, ConcurrentCallersShareOneRefresh) {
    const YouTubeServiceHandle service = service_expiring_in(-1);
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) callers.emplace_back([&] { youtube_channel_title(connected(service), call); });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(refreshes, 1);
    for (const auto& request : google.requests("GET", "/youtube/v3/channels")) {
        EXPECT_EQ(request.header("Authorization"), "Bearer ya29.refreshed-1");
    }
}

TEST_F(YouTubeUpload, RefreshFailures) {
    google.reply("POST", "/token",
                 {400, R"({"error":"invalid_grant 1//refresh-token-value GOCSPX-test-client-secret"})"});
    EXPECT_EQ(failure_of([&] { upload(service_expiring_in(10)); }),
              "YouTube token refresh failed (HTTP 400): invalid_grant <hidden> <hidden>");
    const auto without_refresh =
        build_youtube_service(read_google_oauth_client(client_file), {ACCESS, "", clock.now() + 10});
    EXPECT_EQ(failure_of([&] { upload(without_refresh); }), "The YouTube sign-in has expired. Connect YouTube again.");
    EXPECT_EQ(google.count("POST", "/upload/youtube/v3/videos"), 0u);
}

TEST_F(YouTubeUpload, RefusedOrIncompleteAnswers) {
    struct Case {
        const char* name;
        Reply start;
        Reply bytes;
        const char* expected;
    };
    const Reply session{200, "", "text/plain", {{"Location", google.url() + "/upload/youtube/v3/videos?upload_id=x"}}};
    const Reply done{200, R"({"id":"vid123"})"};
    const std::vector<Case> cases = {
        {"quota",
         {403,
          R"({"error":{"code":403,"message":"The request cannot be completed because you have exceeded your quota."}})"},
         done,
         "YouTube upload start failed (HTTP 403): The request cannot be completed because you have exceeded your "
         "quota."},
        {"no session address", {200, ""}, done, "YouTube did not return an upload address."},
        {"bytes refused, token echoed",
         session,
         {400, R"({"error":{"message":"Bad token ya29.first-access-token"}})"},
         "YouTube upload failed (HTTP 400): Bad token <hidden>"},
        {"no id", session, {200, R"({"kind":"youtube#video"})"}, "YouTube did not return a video id."},
        {"not JSON",
         session,
         {200, "<html>ok</html>", "text/html"},
         "YouTube upload failed (HTTP 200): <html>ok</html>"},
    };
    const YouTubeServiceHandle service = service_expiring_in(3599);
    for (const auto& c : cases) {
        google.reply("POST", "/upload/youtube/v3/videos", c.start);
        google.reply("PUT", "/upload/youtube/v3/videos", c.bytes);
        EXPECT_EQ(failure_of([&] { upload(service); }), c.expected) << c.name;
    }

    google.clear();
    const std::string missing = (folder.path() / "gone.mp4").string();
    EXPECT_EQ(failure_of([&] { upload_youtube_video(connected(service), missing, "t", "", call); }),
              "Cannot read the media file " + missing + " (it is missing or not a file).");
    EXPECT_EQ(failure_of([&] { upload({}); }), "Connect YouTube first (OAuth client JSON + Connect YouTube).");
    EXPECT_TRUE(google.requests().empty());
}

TEST_F(YouTubeUpload, AConnectionLostMidFileFailsAndTheRetryStartsANewSession) {
    video = folder.file("long.mp4", std::string(8u << 20, 'x'));
    ResettingServer resetting;
    session_base = [&](int n) { return n == 1 ? resetting.url() : google.url(); };
    const YouTubeServiceHandle service = service_expiring_in(3599);

    EXPECT_THROW(upload(service), HttpError);
    EXPECT_EQ(upload(service), "vid123");
    EXPECT_EQ(sessions, 2);
    const auto puts = google.requests("PUT", "/upload/youtube/v3/videos");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].query_value("upload_id"), "s2");
    EXPECT_EQ(puts[0].body_size, 8u << 20);
}

TEST_F(YouTubeUpload, PublishingStepNamesAShortInReelModeAndUploadsTheSame) {
    struct Case {
        ContentMode mode;
        const char* file;
        const char* title;
        const char* line;
        const char* address;
    };
    const std::vector<Case> cases = {
        {ContentMode::Post, "clip.mp4", "clip", "  YouTube video uploaded: vid123",
         "https://www.youtube.com/watch?v=vid123"},
        {ContentMode::Reel, "clip.mp4", "clip", "  YouTube Short uploaded: vid123",
         "https://www.youtube.com/shorts/vid123"},
        {ContentMode::Post, "my.holiday.clip.m4v", "my.holiday.clip", "  YouTube video uploaded: vid123",
         "https://www.youtube.com/watch?v=vid123"},
    };
    const YouTubeServiceHandle service = service_expiring_in(3599);
    std::vector<std::string> bodies;
    for (const auto& c : cases) {
        google.clear();
        const std::string path = folder.file(c.file, "video bytes");
        const YouTubePublished done =
            publish_youtube_video(connected(service, Privacy::Unlisted), path, "Caption ✓", c.mode, call);
        EXPECT_EQ(done.line, c.line) << c.file;
        EXPECT_EQ(done.video.id, "vid123") << c.file;
        EXPECT_EQ(done.video.address, c.address) << c.file;
        const auto start = google.requests("POST", "/upload/youtube/v3/videos").at(0);
        const auto body = nlohmann::json::parse(start.body);
        EXPECT_EQ(body["snippet"]["title"], c.title) << c.file;
        EXPECT_EQ(body["snippet"]["description"], "Caption ✓") << c.file;
        EXPECT_EQ(body["status"]["privacyStatus"], "unlisted") << c.file;
        bodies.push_back(start.body);
    }
    EXPECT_EQ(bodies[0], bodies[1]) << "reel and post send the same request";
}

// Once STOP is set neither an upload nor a channel lookup starts: Google gets nothing, not even a
// token refresh, and the failure is of kind Stopped.
TEST_F(YouTubeUpload, CallsAfterStopSendNothing) {
    CallContext stopped = call;
    stopped.stop = [] { return true; };
    for (const double expires_in : {3599.0, -1.0}) {
        const YouTubeAccount account = connected(service_expiring_in(expires_in));
        const std::vector<std::pair<const char*, std::function<void()>>> calls = {
            {"upload", [&] { upload_youtube_video(account, video, "My clip", "", stopped); }},
            {"channel lookup", [&] { youtube_channel_title(account, stopped); }},
        };
        for (const auto& [name, send] : calls) {
            try {
                send();
                ADD_FAILURE() << name << ": no error";
            } catch (const AppError& error) {
                EXPECT_EQ(std::string(error.what()), "Stopped.") << name << ", expiring in " << expires_in;
                EXPECT_EQ(error.kind(), FailureKind::Stopped) << name << ", expiring in " << expires_in;
            }
        }
    }
    EXPECT_TRUE(google.requests().empty());
}

}  // namespace
}  // namespace quintaro

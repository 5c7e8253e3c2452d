// `quintaro accounts --sign-in youtube`: the test plays the browser on another computer. It reads
// the printed consent address, answers on the loopback listener as Google's redirect would, and
// Google's token address and API are faked.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>

#include "cli/accounts_file.h"
#include "cli/command_line.h"
#include "cli/sign_in_command.h"
#include "engine/http.h"
#include "engine/scrub.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::Pairs;
using testing::RecordedRequest;
using testing::Reply;

const std::string CLIENT_ID = "1234-test.apps.googleusercontent.com";
const std::string CLIENT_SECRET = "GOCSPX-test-client-secret";
const std::string CODE = "4/0AbCdEf-consent-code";
const std::string REFRESH = "1//refresh-token-value";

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

Pairs query_of(const std::string& url) {
    Pairs out;
    std::istringstream items(url.substr(url.find('?') + 1));
    for (std::string item; std::getline(items, item, '&');) {
        const auto eq = item.find('=');
        out.emplace_back(http::url_decode(item.substr(0, eq)),
                         eq == std::string::npos ? "" : http::url_decode(item.substr(eq + 1)));
    }
    return out;
}

int port_of(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

// What the command writes, handed over line by line as it is written (on the command's thread).
class LineStream : public std::streambuf {
public:
    std::function<void(const std::string&)> on_line;
    std::string text;

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        text += static_cast<char>(c);
        if (c != '\n') {
            line_ += static_cast<char>(c);
        } else {
            if (on_line) on_line(line_);
            line_.clear();
        }
        return c;
    }

private:
    std::string line_;
};

class SignInCommand : public ClientTest {
protected:
    SignInCommand() : ClientTest({{&Endpoints::google}}) {}

    std::string client_file =
        folder.file("client_secret.json", nlohmann::json{{"installed",
                                                          {{"client_id", CLIENT_ID},
                                                           {"auth_uri", fake.url() + "/o/oauth2/auth"},
                                                           {"token_uri", fake.url() + "/token"},
                                                           {"client_secret", CLIENT_SECRET}}}}
                                              .dump());
    std::string accounts_file = (folder.path() / "accounts.json").string();
    std::string free_port = std::to_string(port_of(testing::closed_address()));

    LineStream out_lines;
    std::ostream out{&out_lines};
    std::ostringstream err;

    Pairs consent;                                             // the printed address's query
    std::string answer = "code=" + http::url_encode(CODE);     // what "Google" sends the browser back with
    std::vector<std::pair<std::string, long>> listener_pages;  // what the listener answered
    std::vector<Pairs> token_forms;

    void SetUp() override {
        // The browser: the printed address is the consent page; once allowed, Google sends the
        // browser to the listener. A forged answer with a wrong state comes first.
        out_lines.on_line = [this](const std::string& line) {
            if (!line.starts_with("  " + fake.url() + "/o/oauth2/auth?")) return;
            consent = query_of(line);
            const std::string redirect = value_of(consent, "redirect_uri");
            for (const std::string& query : {std::string("state=forged-state-value&code=forged-code"),
                                             answer + "&state=" + http::url_encode(value_of(consent, "state"))}) {
                const http::Response page = http::send({.method = http::Method::Get, .url = redirect + "?" + query});
                listener_pages.emplace_back(query, page.status);
            }
        };
        fake.handle("POST", "/token", [this](const RecordedRequest& r) {
            const Pairs form = r.form();
            token_forms.push_back(form);
            const bool good = value_of(form, "code") == CODE && value_of(form, "client_secret") == CLIENT_SECRET &&
                              value_of(form, "redirect_uri") == value_of(consent, "redirect_uri") &&
                              s256(value_of(form, "code_verifier")) == value_of(consent, "code_challenge");
            if (!good) return Reply{400, R"({"error":"invalid_grant"})"};
            return Reply{200, R"({"access_token":"ya29.access-token","expires_in":3599,"refresh_token":")" + REFRESH +
                                  R"(","token_type":"Bearer"})"};
        });
        fake.reply("GET", "/youtube/v3/channels", {200, R"({"items":[{"snippet":{"title":"Ann's Kitchen"}}]})"});
    }
    void TearDown() override { forget_all_secrets(); }

    int sign_in(std::vector<std::string> options, const StopPredicate& stop = {}) {
        std::vector<std::string> arguments = {"accounts", "--sign-in", "youtube"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        RunSettings accounts;
        accounts.youtube.client_file = client_file;
        const CommandIo io{.out = out, .err = err, .stop = stop, .endpoints = fake.endpoints()};
        return run_sign_in_command(parse_command_line(arguments), accounts, io);
    }

    void write_file(const std::string& path, const std::string& content) const {
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), 0600);
    }
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(SignInCommand, TheTokenGoesIntoTheAccountsFileBesideTheOtherServices) {
    write_file(accounts_file, R"({"telegram": {"bot_token": "123456:AAE-secret", "chat_id": "42"},)"
                              R"( "youtube": {"privacy": "unlisted"}})");
    ::chmod(accounts_file.c_str(), 0640);  // replaced by a file readable by its owner only

    ASSERT_EQ(sign_in({"--write", accounts_file, "--port", free_port}), EXIT_ALL_POSTED) << err.str();

    // The printed address, on the chosen port, with the way to it from another computer.
    EXPECT_EQ(value_of(consent, "redirect_uri"), "http://127.0.0.1:" + free_port + "/");
    EXPECT_EQ(value_of(consent, "code_challenge_method"), "S256");
    EXPECT_NE(out_lines.text.find("  ssh -L " + free_port + ":127.0.0.1:" + free_port + " USER@THIS-COMPUTER\n\n"),
              std::string::npos)
        << out_lines.text;
    // The forged answer was refused; the browser's own was taken, and its code went out with the
    // verifier of the printed challenge.
    ASSERT_EQ(listener_pages.size(), 2u);
    EXPECT_EQ(listener_pages[0].second, 400);
    EXPECT_EQ(listener_pages[1].second, 200);
    ASSERT_EQ(token_forms.size(), 1u);
    EXPECT_EQ(value_of(token_forms[0], "grant_type"), "authorization_code");
    EXPECT_EQ(value_of(token_forms[0], "code_verifier").size(), 43u);

    struct stat status {};
    ASSERT_EQ(::stat(accounts_file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const nlohmann::json written = nlohmann::json::parse(read_file(accounts_file));
    EXPECT_EQ(written["telegram"], (nlohmann::json{{"bot_token", "123456:AAE-secret"}, {"chat_id", "42"}}));
    EXPECT_EQ(written["youtube"],
              (nlohmann::json{{"privacy", "unlisted"}, {"client_file", client_file}, {"refresh_token", REFRESH}}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2)
        << "no temporary file is left beside it";

    // The later run reads it back; the token itself was never printed and is hidden from now on.
    RunSettings later;
    accounts_from_file(later, accounts_file);
    EXPECT_EQ(later.youtube.refresh_token, REFRESH);
    EXPECT_EQ(later.youtube.client_file, client_file);
    EXPECT_NE(out_lines.text.find("Signed in to YouTube as channel: Ann's Kitchen.\n"), std::string::npos);
    EXPECT_EQ(out_lines.text.find(REFRESH), std::string::npos) << out_lines.text;
    EXPECT_EQ(scrub_secrets("token " + REFRESH), "token <hidden>");
}

TEST_F(SignInCommand, ANewFileIsCreatedAndWithoutWriteTheTokenIsPrintedOnce) {
    const std::string nested = (folder.path() / "new.json").string();
    ASSERT_EQ(sign_in({"--write", nested}), EXIT_ALL_POSTED) << err.str();
    struct stat status {};
    ASSERT_EQ(::stat(nested.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(nlohmann::json::parse(read_file(nested)),
              (nlohmann::json{{"youtube", {{"client_file", client_file}, {"refresh_token", REFRESH}}}}));

    out_lines.text.clear();
    ASSERT_EQ(sign_in({}), EXIT_ALL_POSTED) << err.str();
    const std::string& text = out_lines.text;
    const std::string variable_line = "\nQUINTARO_YOUTUBE_REFRESH_TOKEN=" + REFRESH + "\n";
    EXPECT_NE(text.find(variable_line), std::string::npos) << text;
    EXPECT_EQ(text.find(REFRESH), text.find(variable_line) + variable_line.find(REFRESH)) << "printed once";
    EXPECT_EQ(text.find(REFRESH, text.find(REFRESH) + 1), std::string::npos) << text;
}

TEST_F(SignInCommand, FailuresEndTheCommandAndLeaveTheFileAsItWas) {
    const std::string kept = R"({"telegram": {"chat_id": "42"}})";
    const std::string not_accounts = (folder.path() / "list.json").string();
    write_file(not_accounts, "[1, 2]");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> options;
        int exit;
        std::string message;
        std::size_t consents;  // times the browser was sent to Google
    };
    const std::vector<Case> cases = {
        {"refused consent",
         [this] { answer = "error=access_denied"; },
         {"--write", accounts_file},
         EXIT_USAGE,
         "Google sign-in was refused (access_denied).\n",
         1},
        {"port taken",
         [] {},
         {"--port", std::to_string(port_of(fake.url()))},
         EXIT_USAGE,
         "Could not open port " + std::to_string(port_of(fake.url())) +
             " on 127.0.0.1 for the Google sign-in: another program may be using it.\n",
         0},
        {"not a file of accounts",
         [] {},
         {"--write", not_accounts},
         EXIT_USAGE,
         "The accounts file " + not_accounts + " is not a JSON object of services: it is left as it is.\n",
         0},
        {"no client file",
         [this] { client_file.clear(); },
         {"--write", accounts_file},
         EXIT_USAGE,
         "YouTube's sign-in needs the OAuth client file of your Google Cloud project: set "
         "QUINTARO_YOUTUBE_CLIENT_FILE, or \"client_file\" under \"youtube\" in --accounts FILE.\n",
         0},
    };
    const std::string client = client_file;
    for (const Case& c : cases) {
        write_file(accounts_file, kept);
        client_file = client;
        answer = "code=" + http::url_encode(CODE);
        consent.clear();
        err.str("");
        std::size_t consents = 0;
        const auto browser = out_lines.on_line;
        out_lines.on_line = [&](const std::string& line) {
            if (line.starts_with("  http")) ++consents;
            browser(line);
        };
        c.arrange();
        EXPECT_EQ(sign_in(c.options), c.exit) << c.name;
        out_lines.on_line = browser;
        EXPECT_EQ(err.str(), c.message) << c.name;
        EXPECT_EQ(consents, c.consents) << c.name;
        EXPECT_EQ(read_file(accounts_file), kept) << c.name;
        EXPECT_EQ(read_file(not_accounts), "[1, 2]") << c.name;
    }
    EXPECT_TRUE(token_forms.empty());
}

TEST_F(SignInCommand, NoAnswerRunsOutAndAStopEndsTheWait) {
    out_lines.on_line = {};  // nobody opens the address
    timing::VirtualClock clock;
    EXPECT_EQ(sign_in({}), EXIT_USAGE);
    EXPECT_EQ(err.str(), "No answer from the Google sign-in within 5 minutes. Run the command again.\n");

    err.str("");
    EXPECT_EQ(sign_in({}, [] { return true; }), EXIT_STOPPED);
    EXPECT_EQ(err.str(), "");
}

TEST(SignInCommandLine, OptionsAndTheirMistakes) {
    const CommandLine plain = parse_command_line({"accounts", "--sign-in", "YouTube"});
    EXPECT_EQ(plain.sign_in, Network::YouTube);
    EXPECT_FALSE(plain.write_file);
    EXPECT_EQ(plain.sign_in_port, 0);
    const CommandLine full = parse_command_line(
        {"accounts", "--sign-in", "youtube", "--write", "a.json", "--port", "8765", "--accounts", "b.json"});
    EXPECT_EQ(full.write_file, "a.json");
    EXPECT_EQ(full.sign_in_port, 8765);
    EXPECT_EQ(full.accounts_file, "b.json");

    const std::vector<std::pair<std::vector<std::string>, std::string>> mistakes = {
        {{"accounts", "--sign-in", "telegram"},
         "--sign-in takes youtube, the one service signed in through a browser."},
        {{"accounts", "--write", "a.json"}, "--write and --port go with --sign-in youtube."},
        {{"accounts", "--port", "8765"}, "--write and --port go with --sign-in youtube."},
        {{"publish", "f", "--to", "youtube", "--sign-in", "youtube"},
         "--sign-in, --write and --port go with quintaro accounts."},
        {{"accounts", "--sign-in", "youtube", "--port", "0"}, "--port takes a port number from 1 to 65535."},
        {{"accounts", "--sign-in", "youtube", "--port", "65536"}, "--port takes a port number from 1 to 65535."},
        {{"accounts", "--sign-in", "youtube", "--json"}, "--sign-in writes plain text: leave out --json."},
    };
    for (const auto& [arguments, message] : mistakes) {
        EXPECT_EQ(testing::failure_of([&] { parse_command_line(arguments); }), message) << arguments.back();
    }
}

TEST(AccountsFile, KeysFollowTheVariablesAndOtherEntriesMayNotBeClobbered) {
    EXPECT_EQ(accounts_file_key("QUINTARO_YOUTUBE_REFRESH_TOKEN").service, "youtube");
    EXPECT_EQ(accounts_file_key("QUINTARO_YOUTUBE_REFRESH_TOKEN").field, "refresh_token");
    testing::ScratchFolder folder;
    const std::string path = folder.file("accounts.json", R"({"youtube": "not an object"})");
    EXPECT_EQ(testing::failure_of([&] {
                  write_accounts_file(path, {{"QUINTARO_YOUTUBE_REFRESH_TOKEN", "1//abcdef"}});
              }),
              "The accounts file " + path + " has a \"youtube\" entry that is not an object: it is left as it is.");
    // A link is refused, as the reader refuses it, and what it names is left as it is.
    const std::string real = folder.file("real.json", R"({"mastodon": {"token": "m-123456"}})");
    const std::string link = (folder.path() / "link.json").string();
    std::filesystem::create_symlink(real, link);
    EXPECT_EQ(testing::failure_of([&] {
                  write_accounts_file(link, {{"QUINTARO_YOUTUBE_REFRESH_TOKEN", "1//abcdef"}});
              }),
              "The accounts file " + link + " is a symbolic link: it is left as it is.");
    std::ifstream in(real);
    EXPECT_EQ(nlohmann::json::parse(in), (nlohmann::json{{"mastodon", {{"token", "m-123456"}}}}));
}

}  // namespace
}  // namespace quintaro

#pragma once
// Shared pieces of the network-client tests: a scratch folder with small media files, an
// environment override that is undone after the test, a fake service reached through the call
// context's addresses, the fixture every client test starts from, and an address where nobody
// listens.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/call_context.h"
#include "engine/endpoints.h"
#include "engine/errors.h"
#include "engine/posting_run.h"
#include "engine/timing.h"
#include "tests/support/fake_service.h"

namespace quintaro::testing {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quintaro_test_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a small file named `name` and returns its full path.
    std::string file(const std::string& name, const std::string& content = "media bytes") const {
        const auto full = path_ / name;
        std::ofstream(full, std::ios::binary) << content;
        return full.string();
    }

private:
    std::filesystem::path path_;
};

// One service address of the Endpoints value and the path on the fake that stands for it.
struct Endpoint {
    Endpoint(std::string Endpoints::*field, std::string path = {}) : field(field), path(std::move(path)) {}  // NOLINT
    std::string Endpoints::*field = nullptr;
    std::string path;
};

// A FakeService that the client under test reaches through `endpoints()`: each named address is
// the fake's followed by its path; every other address is one where nobody listens, so a call
// to a service the test did not mean to reach fails instead of leaving the machine.
//   ServiceFake fake{{&Endpoints::linkedin, "/rest"}};
class ServiceFake : public FakeService {
public:
    ServiceFake(std::initializer_list<Endpoint> endpoints) {
        const std::string nowhere = "http://127.0.0.1:1";
        for (std::string Endpoints::*field :
             {&Endpoints::cloudinary, &Endpoints::graph, &Endpoints::graph_video, &Endpoints::google,
              &Endpoints::linkedin, &Endpoints::x, &Endpoints::pinterest, &Endpoints::reddit_auth, &Endpoints::reddit,
              &Endpoints::telegram, &Endpoints::threads, &Endpoints::bluesky, &Endpoints::bluesky_video}) {
            endpoints_.*field = nowhere;
        }
        for (const Endpoint& endpoint : endpoints) endpoints_.*endpoint.field = url() + endpoint.path;
    }
    const Endpoints& endpoints() const { return endpoints_; }

private:
    Endpoints endpoints_;
};

// What every client test starts from: the fake of the service, reached through its endpoint
// variables (none for a service whose address the user types in), a scratch folder for media
// files, and the lines the client logged.
//   class LinkedInClient : public ClientTest {
//   protected:
//       LinkedInClient() : ClientTest({{&Endpoints::linkedin, "/rest"}}) {}
//   };
class ClientTest : public ::testing::Test {
protected:
    explicit ClientTest(std::initializer_list<Endpoint> endpoints = {}) : fake(endpoints) {}

    ServiceFake fake;
    ScratchFolder folder;
    std::vector<std::string> lines;
    LogCallback log = [this](const std::string& line) { lines.push_back(line); };
    // What each client call of the test receives: the log above, no stop, the fake's addresses.
    CallContext call{.log = log, .stop = {}, .endpoints = fake.endpoints()};
};

// An address on 127.0.0.1 whose port was just closed: connections to it are refused.
inline std::string closed_address() {
    FakeService gone;
    return gone.url();
}

inline std::string sha1_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    std::string out;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        out += pair;
    }
    return out;
}

inline std::vector<std::string> part_names(const RecordedRequest& request) {
    std::vector<std::string> names;
    for (const auto& part : request.parts) names.push_back(part.name);
    return names;
}

inline std::vector<std::string> form_names(const RecordedRequest& request) {
    std::vector<std::string> names;
    for (const auto& [name, value] : request.form()) names.push_back(name);
    return names;
}

// The message of the AppError that `call` throws, or "(no AppError)".
inline std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const AppError& error) {
        return error.what();
    }
    return "(no AppError)";
}

// Client calls named for the failure messages: {"upload", [&] { upload(...); }}.
using NamedCalls = std::vector<std::pair<const char*, std::function<void()>>>;

// Once STOP is pressed, each call ends as stopped ("Stopped.") and sends nothing to `fake`.
inline void expect_stopped_before_sending(const NamedCalls& calls, const FakeService& fake) {
    for (const auto& [name, call] : calls) {
        try {
            call();
            ADD_FAILURE() << name << " went through";
        } catch (const AppError& error) {
            EXPECT_EQ(error.kind(), FailureKind::Stopped) << name;
            EXPECT_STREQ(error.what(), "Stopped.") << name;
        }
        EXPECT_TRUE(fake.requests().empty()) << name;
    }
}

// The message of the network that failed in the attempt `call` makes, or of the AppError it
// throws; "(no AppError)" when nothing failed.
inline std::string attempt_failure_of(const std::function<AttemptReport()>& call) {
    try {
        for (const NetworkResult& result : call().results) {
            if (result.state == ResultState::Failed) return result.reason;
        }
    } catch (const AppError& error) {
        return error.what();
    }
    return "(no AppError)";
}

}  // namespace quintaro::testing

#pragma once
// One row per service: its names, the networks its account posts to and every text field of its
// account, with the field's environment variable, whether a run needs it, whether it is secret
// and where it is remembered. The accounts checks, the command line's variables and accounts file,
// the remembered accounts and the window's notebook all read these rows; a new service is one
// row here, one client and one tab.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/network.h"
#include "publishing/run_settings.h"

namespace quintaro {

// The accounts tabs' services, in the order of their rows, which is the notebook's order.
enum class Service : std::uint8_t { Meta, YouTube, LinkedIn, X, Pinterest, Reddit, Cloudinary, Telegram, Mastodon };
inline constexpr std::size_t SERVICE_COUNT = 9;

// Where a remembered field is kept between starts (ui/account_memory.h): typed text in the
// desktop's secret store, a chooser's text in the settings file.
enum class Kept : std::uint8_t { SecretStore, SettingsFile };

// One text field of an account.
struct CredentialField {
    const char* variable;  // its environment variable: "QUINTARO_TELEGRAM_BOT_TOKEN"
    std::string& (*field)(Accounts&);
    const std::string& (*value)(const Accounts&);
    bool needed;         // a run cannot do without it (an API version, for one, falls back to the default)
    bool secret;         // hidden in every line the program writes
    bool may_be_number;  // an id (or LinkedIn's YYYYMM version) that JSON tools and people write as a number
    Kept kept;
    // The remembered entry's name ("telegram/bot_token", "choices/meta_page"). Entries written by
    // earlier versions are found by these names, so they stay as they are whatever a tab is called.
    const char* memory_key;
};

struct ServiceRow {
    Service service;
    std::string_view key;    // "telegram": the accounts file's and the JSON lines' name
    std::string_view label;  // "Telegram": how messages name it
    std::span<const CredentialField> fields;
    std::span<const Network> networks;  // those its account posts to; none for the staging host
};

// The rows, in the notebook's order.
std::span<const ServiceRow> service_rows();
const ServiceRow& service_row(Service service);

// "Meta", "YouTube", ... as messages name the services.
std::string_view service_label(Service service);
// The service whose account posts to `network` (Meta for Facebook and Instagram).
Service service_of(Network network);

// Every field, service by service in the rows' order.
std::span<const CredentialField> credential_fields();

}  // namespace quintaro

#pragma once
// The accounts without the window: where each credential field lives, what a service needs
// before a run, and each accounts tab's check run on a plain RunSettings value, for the command
// line. A check keeps what it finds (the Pages, boards, the signed-in user) and turns a choice
// given as an id or a name into the chooser's text a run reads.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/call_context.h"
#include "engine/network.h"
#include "publishing/run_settings.h"

namespace quintaro {

// The accounts tabs' services.
enum class Service : std::uint8_t { Meta, YouTube, LinkedIn, X, Pinterest, Reddit, Telegram, Mastodon, Cloudinary };
inline constexpr std::array<Service, 9> ALL_SERVICES = {Service::Meta,     Service::YouTube,   Service::LinkedIn,
                                                        Service::X,        Service::Pinterest, Service::Reddit,
                                                        Service::Telegram, Service::Mastodon,  Service::Cloudinary};

// "Meta", "YouTube", ... as the accounts tabs are titled.
std::string_view service_label(Service service);
// The service whose account posts to `network` (Meta for Facebook and Instagram).
Service service_of(Network network);

// One text field of an account, named by its environment variable.
struct CredentialField {
    const char* variable;  // "QUINTARO_TELEGRAM_BOT_TOKEN"
    Service service;
    std::string& (*field)(RunSettings&);
    const std::string& (*value)(const RunSettings&);
    bool needed;  // a run cannot do without it (an API version, for one, falls back to the default)
    bool secret;  // hidden in every line the program writes
};
// Every field, by service in the order of ALL_SERVICES.
std::span<const CredentialField> credential_fields();

// "bot token" for QUINTARO_TELEGRAM_BOT_TOKEN: how a message names the field.
std::string field_words(const CredentialField& field);

// Whether any secret field of the service is filled in (a chosen board alone is no account).
bool has_account(Service service, const RunSettings& settings);
// The needed fields of the service that are blank.
std::vector<const CredentialField*> missing_fields(Service service, const RunSettings& settings);

// "Telegram: no bot token (QUINTARO_TELEGRAM_BOT_TOKEN)", one line per needed field left blank
// among `services`.
std::vector<std::string> missing_account_lines(const std::vector<Service>& services, const RunSettings& settings);

// Runs the service's check as its tab does and keeps what it found in `settings`; returns the
// line the tab shows once connected (the Page, the channel, "@bot → chat", ...). Throws AppError
// when the service refuses or cannot be reached, and when a choice names nothing the account
// has (the message lists what it has).
std::string check_account(Service service, RunSettings& settings, const CallContext& call);

}  // namespace quintaro

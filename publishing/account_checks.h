#pragma once
// The accounts without the window: what a service needs before a run (its fields are in its row,
// publishing/services.h), and each accounts tab's check run on a plain RunSettings value, for the
// command line. A check keeps what it finds (the Pages, boards, the signed-in user) and turns a choice
// given as an id or a name into the chooser's text a run reads.
#include <string>
#include <string_view>
#include <vector>

#include "engine/call_context.h"
#include "engine/network.h"
#include "publishing/run_settings.h"
#include "publishing/services.h"

namespace quintaro {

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

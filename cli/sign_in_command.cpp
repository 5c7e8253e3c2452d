#include "cli/sign_in_command.h"

#include <charconv>
#include <filesystem>
#include <ostream>

#include "cli/accounts_file.h"
#include "engine/errors.h"
#include "engine/http.h"
#include "engine/scrub.h"
#include "engine/text.h"
#include "platforms/youtube/client.h"
#include "publishing/account_checks.h"

namespace quintaro {
namespace {

// The field table's row of one member of `settings`, found by the member it reads: the variable
// names and the file's keys then come from the one table.
const CredentialField& field_holding(const RunSettings& settings, const std::string& member) {
    for (const CredentialField& field : credential_fields()) {
        if (&field.value(settings) == &member) return field;
    }
    throw AppError("No credential field holds this value.", FailureKind::RequestRefused);
}

// The address to open and the way to it from another computer. The address carries the sign-in's
// state and PKCE challenge, neither of which opens anything without the listener here, so it is
// written unscrubbed: scrubbing could break it.
void show_consent_address(std::ostream& out, const std::string& url, int port) {
    const std::string port_text = std::to_string(port);
    out << "Open this address in a web browser and allow access to your YouTube channel:\n\n"
        << "  " << url << "\n\n"
        << "Google then sends the browser to http://127.0.0.1:" << port_text
        << "/, where this command waits (up to 5 minutes).\n"
        << "A browser on another computer gets there through an SSH port forward, started on that computer first:\n"
        << "  ssh -L " << port_text << ":127.0.0.1:" << port_text << " USER@THIS-COMPUTER\n\n"
        << std::flush;
}

// The listener's port, as the consent address names it in its redirect_uri
// ("http://127.0.0.1:PORT/"); 0 when it names none.
int redirect_port(const std::string& url) {
    const std::string name = "redirect_uri=";
    const std::size_t at = url.find(name, url.find('?'));
    if (at == std::string::npos) return 0;
    const std::size_t start = at + name.size();
    const std::string redirect = http::url_decode(std::string_view(url).substr(start, url.find('&', start) - start));
    const std::string host = "http://127.0.0.1:";
    if (!redirect.starts_with(host)) return 0;
    int port = 0;
    const char* digits = redirect.data() + host.size();
    std::from_chars(digits, redirect.data() + redirect.size(), port);
    return port;
}

}  // namespace

int run_sign_in_command(const CommandLine& line, const RunSettings& accounts, const CommandIo& io) {
    const CallContext call{.stop = io.stop, .endpoints = io.endpoints};
    const CredentialField& client_field = field_holding(accounts, accounts.youtube.client_file);
    const CredentialField& token_field = field_holding(accounts, accounts.youtube.refresh_token);
    const AccountsFileKey client_key = accounts_file_key(client_field.variable);

    YouTubeAccount account = accounts.youtube;
    account.client_file = trim(account.client_file);
    if (account.client_file.empty()) {
        io.err << "YouTube's sign-in needs the OAuth client file of your Google Cloud project: set "
               << client_field.variable << ", or \"" << client_key.field << "\" under \"" << client_key.service
               << "\" in --accounts FILE.\n";
        return EXIT_USAGE;
    }
    try {
        if (line.write_file) check_accounts_file(*line.write_file);
        const OpenBrowser print_address = [&io](const std::string& url) {
            show_consent_address(io.out, url, redirect_port(url));
        };
        const YouTubeConnection connection = connect_youtube(
            account, print_address, call, {.port = line.sign_in_port, .try_again = "Run the command again."});
        const std::string& token = connection.refresh_token;
        if (token.empty()) {
            io.err << "Google gave no refresh token. Remove this app's access in your Google account's security "
                      "settings (Third-party apps), then run the command again.\n";
            return EXIT_USAGE;
        }
        remember_secret(token_field.variable, token);
        const std::string channel = connection.channel_title.empty() ? "(no title)" : connection.channel_title;
        io.out << scrub_secrets("Signed in to YouTube as channel: " + channel + ".") << '\n';
        if (line.write_file) {
            const std::string client_file = std::filesystem::absolute(account.client_file).string();
            write_accounts_file(*line.write_file,
                                {{client_field.variable, client_file}, {token_field.variable, token}});
            const AccountsFileKey token_key = accounts_file_key(token_field.variable);
            io.out << scrub_secrets("The refresh token and the client file are in " + *line.write_file + " under \"" +
                                    token_key.service + "\"; runs read them with --accounts " + *line.write_file + ".")
                   << '\n'
                   << std::flush;
        } else {
            // The one line that shows the token: handing it over is what this mode is for.
            io.out << "Set this variable where the command runs (shown only now; --write FILE keeps it in a file "
                      "readable by you only instead):\n"
                   << token_field.variable << '=' << token << '\n'
                   << std::flush;
        }
        return EXIT_ALL_POSTED;
    } catch (const AppError& error) {
        if (call.stopped()) return EXIT_STOPPED;
        io.err << scrub_secrets(error) << '\n' << std::flush;
        return EXIT_USAGE;
    } catch (const HttpError& error) {
        io.err << scrub_secrets(error) << '\n' << std::flush;
        return EXIT_USAGE;
    }
}

}  // namespace quintaro

#include "publishing/account_checks.h"

#include <algorithm>

#include "engine/errors.h"
#include "engine/scrub.h"
#include "engine/text.h"

namespace quintaro {
namespace {

// The one item that answers to `wanted` (case ignored), else an error listing what there is.
template <class Item, class Names>
const Item& pick(const std::vector<Item>& items, const std::string& wanted, const std::string& what, Names names) {
    const std::string want = trim(wanted);
    std::vector<const Item*> found;
    for (const Item& item : items) {
        const std::vector<std::string> answers = names(item);
        if (std::any_of(answers.begin(), answers.end(),
                        [&](const std::string& name) { return !name.empty() && iequals(trim(name), want); })) {
            found.push_back(&item);
        }
    }
    if (found.size() == 1) return *found.front();
    if (items.empty()) throw AppError("The account has no " + what + " to publish to.", FailureKind::RequestRefused);
    std::vector<std::string> shown;
    for (const Item& item : items) shown.push_back(item.display_name());
    if (found.empty()) {
        throw AppError("No " + what + " of the account is called \"" + want + "\"; it has: " + join(shown, ", ") + ".",
                       FailureKind::RequestRefused);
    }
    throw AppError(
        "More than one " + what + " is called \"" + want + "\"; name it by its id: " + join(shown, ", ") + ".",
        FailureKind::RequestRefused);
}

// Keeps the account's discovered items, picks the one its choice names and writes the choice
// back in the chooser's own words, as the accounts tab shows it.
template <class Item, class Names>
const Item& choose(std::vector<Item>& items, std::vector<Item> discovered, std::string& choice, const std::string& what,
                   Names names) {
    items = std::move(discovered);
    const Item& item = pick(items, choice, what, names);
    choice = item.display_name();
    return item;
}

std::string check_meta(MetaAccount& account, const CallContext& call) {
    account = account.trimmed();
    return choose(account.pages, discover_meta_accounts(account, call), account.page_choice, "Facebook Page",
                  [](const ManagedMetaAccount& p) {
                      return std::vector<std::string>{p.page_id, p.page_name, p.display_name()};
                  })
        .display_name();
}

std::string check_youtube(YouTubeAccount& account, const CallContext& call) {
    account.client_file = trim(account.client_file);
    account.refresh_token = trim(account.refresh_token);
    YouTubeConnection connection = reconnect_youtube(account, call);
    account.service = std::move(connection.service);
    account.channel_name = connection.channel_title;
    account.long_uploads_status = connection.long_uploads_status;
    if (!connection.refresh_token.empty()) {
        account.refresh_token = connection.refresh_token;
        remember_secret("youtube.refresh_token", account.refresh_token);
    }
    return account.channel_name.empty() ? std::string("connected") : account.channel_name;
}

std::string check_linkedin(LinkedInAccount& account, const CallContext& call) {
    account = account.trimmed();
    return choose(
               account.organizations, discover_linkedin_organizations(account, call), account.org_choice,
               "LinkedIn organization",
               [](const LinkedInOrganization& o) {
                   return std::vector<std::string>{o.urn, o.urn.substr(o.urn.rfind(':') + 1), o.name, o.display_name()};
               })
        .display_name();
}

std::string check_pinterest(PinterestAccount& account, const CallContext& call) {
    account = account.trimmed();
    return choose(account.boards, discover_pinterest_boards(account, call), account.board_choice, "Pinterest board",
                  [](const PinterestBoard& b) {
                      return std::vector<std::string>{b.board_id, b.name, b.display_name()};
                  })
        .display_name();
}

std::string check_reddit(RedditAccount& account, const CallContext& call) {
    // Signs in on the way; the run then goes on with the same sign-in.
    account = account.trimmed();
    const RedditSub& sub = choose(account.subreddits, discover_reddit_subreddits(account, call), account.sub_choice,
                                  "subreddit", [](const RedditSub& s) {
                                      return std::vector<std::string>{s.name, "r/" + s.name, s.display_name()};
                                  });
    return "r/" + sub.name;
}

std::string check_mastodon(MastodonAccount& account, const CallContext& call) {
    account = account.trimmed();
    MastodonProfile profile = discover_mastodon_account(account, call);
    profile.limits = read_mastodon_limits(account, call);
    account.profile = profile;
    return profile.display_name();
}

}  // namespace

std::string field_words(const CredentialField& field) {
    std::string_view rest = std::string_view(field.variable).substr(std::string_view("QUINTARO_").size());
    rest.remove_prefix(rest.find('_') + 1);
    return lower(replace_all(rest, "_", " "));
}

bool has_account(Service service, const RunSettings& settings) {
    const std::span<const CredentialField> fields = service_row(service).fields;
    return std::any_of(fields.begin(), fields.end(), [&](const CredentialField& field) {
        return field.secret && !trim(field.value(settings)).empty();
    });
}

std::vector<const CredentialField*> missing_fields(Service service, const RunSettings& settings) {
    std::vector<const CredentialField*> missing;
    for (const CredentialField& field : service_row(service).fields) {
        if (field.needed && trim(field.value(settings)).empty()) missing.push_back(&field);
    }
    return missing;
}

std::string check_account(Service service, RunSettings& settings, const CallContext& call) {
    switch (service) {
        case Service::Meta: return check_meta(settings.meta, call);
        case Service::YouTube: return check_youtube(settings.youtube, call);
        case Service::LinkedIn: return check_linkedin(settings.linkedin, call);
        case Service::X:
            settings.x = settings.x.trimmed();
            settings.x.user = discover_x_user(settings.x, call);
            return settings.x.user->display_name();
        case Service::Pinterest: return check_pinterest(settings.pinterest, call);
        case Service::Reddit: return check_reddit(settings.reddit, call);
        case Service::Telegram:
            settings.telegram = settings.telegram.trimmed();
            settings.telegram.chat_display = validate_telegram_bot(settings.telegram, call);
            settings.telegram.validated = true;
            return settings.telegram.chat_display;
        case Service::Mastodon: return check_mastodon(settings.mastodon, call);
        case Service::Cloudinary: break;
    }
    // The staging host has no check of its own: its keys are tried by the first upload.
    settings.cloud = settings.cloud.trimmed();
    if (!settings.cloud.connected())
        throw AppError("Cloudinary needs its cloud name, API key and API secret.", FailureKind::RequestRefused);
    return "cloud " + settings.cloud.cloud_name;
}

std::vector<std::string> missing_account_lines(const std::vector<Service>& services, const RunSettings& settings) {
    std::vector<std::string> lines;
    for (const Service service : services) {
        for (const CredentialField* field : missing_fields(service, settings)) {
            std::string line =
                std::string(service_label(service)) + ": no " + field_words(*field) + " (" + field->variable + ")";
            if (service == Service::YouTube && field->variable == std::string_view("QUINTARO_YOUTUBE_REFRESH_TOKEN")) {
                line += ": sign in once in the window with \"Remember accounts on this computer\" ticked";
            }
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

}  // namespace quintaro

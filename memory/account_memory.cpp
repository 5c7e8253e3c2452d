#include "memory/account_memory.h"

#include <array>
#include <string_view>

#include "engine/scrub.h"

namespace quintaro {
namespace {

// The secret store and the settings hold UTF-8 texts as QString.
QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string to_std(const QString& text) {
    return text.toStdString();
}

// One remembered text field of an account value: its entry in the secret store and the tab
// whose check it feeds.
struct SecretField {
    const char* key;
    const char* tab;
    std::string& (*field)(AccountState&);
};

constexpr const char* META_TAB = "Meta (FB + IG)";
constexpr const char* YOUTUBE_TAB = "YouTube";
constexpr const char* LINKEDIN_TAB = "LinkedIn";
constexpr const char* X_TAB = "X / Twitter";
constexpr const char* PINTEREST_TAB = "Pinterest";
constexpr const char* REDDIT_TAB = "Reddit";
constexpr const char* CLOUDINARY_TAB = "Cloudinary (helper)";
constexpr const char* TELEGRAM_TAB = "Telegram";
constexpr const char* MASTODON_TAB = "Mastodon";

// In notebook order, so that the start checks run in that order.
constexpr std::array<SecretField, 22> SECRET_FIELDS{{
    {"meta/user_token", META_TAB, [](AccountState& a) -> std::string& { return a.meta.user_token; }},
    {"meta/graph_version", META_TAB, [](AccountState& a) -> std::string& { return a.meta.graph_version; }},
    {"youtube/client_file", YOUTUBE_TAB, [](AccountState& a) -> std::string& { return a.youtube.client_file; }},
    {"youtube/refresh_token", YOUTUBE_TAB, [](AccountState& a) -> std::string& { return a.youtube.refresh_token; }},
    {"linkedin/token", LINKEDIN_TAB, [](AccountState& a) -> std::string& { return a.linkedin.token; }},
    {"linkedin/version", LINKEDIN_TAB, [](AccountState& a) -> std::string& { return a.linkedin.version; }},
    {"x/api_key", X_TAB, [](AccountState& a) -> std::string& { return a.x.api_key; }},
    {"x/api_secret", X_TAB, [](AccountState& a) -> std::string& { return a.x.api_secret; }},
    {"x/access_token", X_TAB, [](AccountState& a) -> std::string& { return a.x.token; }},
    {"x/access_token_secret", X_TAB, [](AccountState& a) -> std::string& { return a.x.token_secret; }},
    {"pinterest/token", PINTEREST_TAB, [](AccountState& a) -> std::string& { return a.pinterest.token; }},
    {"reddit/client_id", REDDIT_TAB, [](AccountState& a) -> std::string& { return a.reddit.client_id; }},
    {"reddit/client_secret", REDDIT_TAB, [](AccountState& a) -> std::string& { return a.reddit.client_secret; }},
    {"reddit/username", REDDIT_TAB, [](AccountState& a) -> std::string& { return a.reddit.username; }},
    {"reddit/password", REDDIT_TAB, [](AccountState& a) -> std::string& { return a.reddit.password; }},
    {"cloudinary/cloud_name", CLOUDINARY_TAB, [](AccountState& a) -> std::string& { return a.cloud.cloud_name; }},
    {"cloudinary/api_key", CLOUDINARY_TAB, [](AccountState& a) -> std::string& { return a.cloud.api_key; }},
    {"cloudinary/api_secret", CLOUDINARY_TAB, [](AccountState& a) -> std::string& { return a.cloud.api_secret; }},
    {"telegram/bot_token", TELEGRAM_TAB, [](AccountState& a) -> std::string& { return a.telegram.token; }},
    {"telegram/chat_id", TELEGRAM_TAB, [](AccountState& a) -> std::string& { return a.telegram.chat_id; }},
    {"mastodon/instance", MASTODON_TAB, [](AccountState& a) -> std::string& { return a.mastodon.instance; }},
    {"mastodon/token", MASTODON_TAB, [](AccountState& a) -> std::string& { return a.mastodon.token; }},
}};

// A chooser's text of an account value, kept in the settings file.
struct ChoiceField {
    const char* key;
    std::string& (*field)(AccountState&);
};

constexpr std::array<ChoiceField, 4> CHOICE_FIELDS{{
    {"choices/meta_page", [](AccountState& a) -> std::string& { return a.meta.page_choice; }},
    {"choices/linkedin_organization", [](AccountState& a) -> std::string& { return a.linkedin.org_choice; }},
    {"choices/pinterest_board", [](AccountState& a) -> std::string& { return a.pinterest.board_choice; }},
    {"choices/reddit_subreddit", [](AccountState& a) -> std::string& { return a.reddit.sub_choice; }},
}};

const QString REMEMBER = QStringLiteral("remember");
const QString PRIVACY = QStringLiteral("choices/youtube_privacy");
const QString NETWORKS = QStringLiteral("run/networks");
const QString DELAY = QStringLiteral("run/delay");
const QString MODE = QStringLiteral("run/mode");
const QString FOLDER = QStringLiteral("run/folder");

// The account values as a start makes them, before anything is typed.
const AccountState& starting_accounts() {
    static const AccountState fresh;
    return fresh;
}

std::string& field_of(const SecretField& entry, const AccountState& accounts) {
    // The table's accessors hand out the field to read and to fill alike.
    return entry.field(const_cast<AccountState&>(accounts));
}

}  // namespace

AccountMemory::AccountMemory(std::unique_ptr<SecretStore> store, std::unique_ptr<QSettings> settings)
    : store_(std::move(store)), settings_(std::move(settings)) {}

bool AccountMemory::enabled() const { return settings_->value(REMEMBER, false).toBool(); }

QStringList AccountMemory::secret_keys() {
    QStringList keys;
    for (const SecretField& entry : SECRET_FIELDS) keys << QString::fromLatin1(entry.key);
    return keys;
}

std::optional<WorkChoices> AccountMemory::restore_choices(AccountState& accounts) const {
    if (!enabled()) return std::nullopt;
    for (const ChoiceField& choice : CHOICE_FIELDS) {
        choice.field(accounts) = to_std(settings_->value(QString::fromLatin1(choice.key)).toString());
    }
    accounts.youtube.privacy =
        privacy_from(to_std(settings_->value(PRIVACY).toString())).value_or(accounts.youtube.privacy);
    if (!settings_->contains(NETWORKS)) return std::nullopt;
    WorkChoices choices;
    const QStringList ticked = settings_->value(NETWORKS).toStringList();
    for (const QString& key : ticked) {
        if (const auto network = network_from_key(to_std(key))) choices.ticks[network_index(*network)] = true;
    }
    choices.delay = settings_->value(DELAY).toString();
    choices.mode = settings_->value(MODE).toString();
    choices.folder = settings_->value(FOLDER).toString();
    return choices;
}

SecretLoad AccountMemory::load_secrets(SecretStore& store) {
    SecretLoad loaded;
    loaded.answer = store.unlock();
    if (loaded.answer != StoreAnswer::Done) return loaded;
    for (const SecretField& entry : SECRET_FIELDS) {
        const QString key = QString::fromLatin1(entry.key);
        const LoadedSecret secret = store.load(key);
        if (secret.answer == StoreAnswer::Refused || secret.answer == StoreAnswer::Locked) {
            // One refusal is enough: asking on would only prompt the user again.
            return {secret.answer, {}};
        }
        if (secret.answer == StoreAnswer::Done && !secret.value.isEmpty()) loaded.values[key] = secret.value;
    }
    return loaded;
}

Restored AccountMemory::take_secrets(const SecretLoad& loaded, AccountState& accounts) {
    Restored restored;
    if (loaded.answer != StoreAnswer::Done) {
        unreachable_ = true;
        restored.store_locked = loaded.answer == StoreAnswer::Locked;
        return restored;
    }
    answered_ = true;
    refused_ = false;
    restored.store_answered = true;
    for (const SecretField& entry : SECRET_FIELDS) {
        const auto found = loaded.values.find(QString::fromLatin1(entry.key));
        if (found == loaded.values.end()) continue;
        std::string value = to_std(found->second);
        stored_[found->first] = value;
        std::string& field = entry.field(accounts);
        if (field == field_of(entry, starting_accounts())) field = value;
        const QString tab = QString::fromLatin1(entry.tab);
        if (!restored.tabs_to_check.contains(tab)) restored.tabs_to_check << tab;
    }
    // A token that no entry shows is hidden from the log as the typed ones are.
    remember_secret("youtube.refresh_token", accounts.youtube.refresh_token);
    return restored;
}

Restored AccountMemory::restore(AccountState& accounts) {
    if (!enabled()) return {};
    std::optional<WorkChoices> choices = restore_choices(accounts);
    Restored restored = take_secrets(load_secrets(*store_), accounts);
    restored.choices = std::move(choices);
    return restored;
}

bool AccountMemory::turn_on(const AccountState& accounts, const WorkChoices& choices) {
    if (!store_->available()) return false;
    answered_ = true;
    refused_ = false;
    unreachable_ = false;
    settings_->setValue(REMEMBER, true);
    save(accounts, choices);
    if (refused_) settings_->remove(REMEMBER);
    return !refused_;
}

void AccountMemory::save(const AccountState& accounts, const WorkChoices& choices) {
    if (!active()) return;
    for (const SecretField& entry : SECRET_FIELDS) {
        const QString key = QString::fromLatin1(entry.key);
        const std::string& value = field_of(entry, accounts);
        const auto known = stored_.find(key);
        if (known == stored_.end() ? value.empty() : known->second == value) continue;
        const StoreAnswer answer =
            value.empty() ? store_->remove(key) : store_->store(key, to_qstring(value));
        if (answer != StoreAnswer::Done) {
            refused_ = true;
            return;
        }
        stored_[key] = value;
    }
    write_choices(accounts, choices);
}

void AccountMemory::write_choices(const AccountState& accounts, const WorkChoices& choices) {
    for (const ChoiceField& choice : CHOICE_FIELDS) {
        settings_->setValue(QString::fromLatin1(choice.key),
                            to_qstring(choice.field(const_cast<AccountState&>(accounts))));
    }
    settings_->setValue(PRIVACY, to_qstring(privacy_word(accounts.youtube.privacy)));
    QStringList ticked;
    for (const Network network : ALL_NETWORKS) {
        if (choices.ticks[network_index(network)]) ticked << to_qstring(network_key(network));
    }
    settings_->setValue(NETWORKS, ticked);
    settings_->setValue(DELAY, choices.delay);
    settings_->setValue(MODE, choices.mode);
    settings_->setValue(FOLDER, choices.folder);
    settings_->sync();
}

bool AccountMemory::forget() {
    settings_->clear();
    settings_->sync();
    stored_.clear();
    bool deleted = !unreachable_ && store_->available();
    if (deleted) {
        for (const SecretField& entry : SECRET_FIELDS) {
            if (store_->remove(QString::fromLatin1(entry.key)) != StoreAnswer::Done) deleted = false;
        }
    }
    refused_ = false;
    return deleted;
}

}  // namespace quintaro

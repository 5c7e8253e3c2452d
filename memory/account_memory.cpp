#include "memory/account_memory.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "engine/scrub.h"
#include "publishing/services.h"

namespace quintaro {
namespace {

// The secret store and the settings hold UTF-8 texts as QString.
QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string to_std(const QString& text) { return text.toStdString(); }

struct KeptField {
    Service service;
    const CredentialField& field;
};

// The fields kept in `kept`, in the rows' order: the notebook's, so that the start checks run
// in that order.
const std::vector<KeptField>& kept_fields(Kept kept) {
    static const std::array<std::vector<KeptField>, 2> all = [] {
        std::array<std::vector<KeptField>, 2> by_place;
        for (const ServiceRow& row : service_rows()) {
            for (const CredentialField& field : row.fields) {
                by_place[static_cast<std::size_t>(field.kept)].push_back({row.service, field});
            }
        }
        return by_place;
    }();
    return all[static_cast<std::size_t>(kept)];
}

QString key_of(const CredentialField& field) { return QString::fromLatin1(field.memory_key); }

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

}  // namespace

AccountMemory::AccountMemory(std::unique_ptr<SecretStore> store, std::unique_ptr<QSettings> settings)
    : store_(std::move(store)), settings_(std::move(settings)) {}

bool AccountMemory::enabled() const { return settings_->value(REMEMBER, false).toBool(); }

QStringList AccountMemory::secret_keys() {
    QStringList keys;
    for (const KeptField& kept : kept_fields(Kept::SecretStore)) keys << key_of(kept.field);
    return keys;
}

std::optional<WorkChoices> AccountMemory::restore_choices(AccountState& accounts) const {
    if (!enabled()) return std::nullopt;
    for (const KeptField& choice : kept_fields(Kept::SettingsFile)) {
        choice.field.field(accounts) = to_std(settings_->value(key_of(choice.field)).toString());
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
    for (const QString& key : secret_keys()) {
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
    std::vector<Service>& to_check = restored.services_to_check;
    for (const KeptField& entry : kept_fields(Kept::SecretStore)) {
        const auto found = loaded.values.find(key_of(entry.field));
        if (found == loaded.values.end()) continue;
        std::string value = to_std(found->second);
        stored_[found->first] = value;
        std::string& field = entry.field.field(accounts);
        if (field == entry.field.value(starting_accounts())) field = value;
        if (std::find(to_check.begin(), to_check.end(), entry.service) == to_check.end()) {
            to_check.push_back(entry.service);
        }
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
    for (const KeptField& entry : kept_fields(Kept::SecretStore)) {
        const QString key = key_of(entry.field);
        const std::string& value = entry.field.value(accounts);
        const auto known = stored_.find(key);
        if (known == stored_.end() ? value.empty() : known->second == value) continue;
        const StoreAnswer answer = value.empty() ? store_->remove(key) : store_->store(key, to_qstring(value));
        if (answer != StoreAnswer::Done) {
            refused_ = true;
            return;
        }
        stored_[key] = value;
    }
    write_choices(accounts, choices);
}

void AccountMemory::write_choices(const AccountState& accounts, const WorkChoices& choices) {
    for (const KeptField& choice : kept_fields(Kept::SettingsFile)) {
        settings_->setValue(key_of(choice.field), to_qstring(choice.field.value(accounts)));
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
        for (const QString& key : secret_keys()) {
            if (store_->remove(key) != StoreAnswer::Done) deleted = false;
        }
    }
    refused_ = false;
    return deleted;
}

}  // namespace quintaro

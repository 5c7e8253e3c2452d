#pragma once
// Remembered accounts: what the accounts page keeps between starts when the user ticks
// "Remember accounts on this computer" (off until then; nothing is kept while it is off).
//
// Every text entry of the nine tabs and YouTube's refresh token go to the secret store, one entry
// per service and field under the name its row gives ("telegram/bot_token",
// publishing/services.h); the choices that are not secret (the chosen Page,
// organization, board and subreddit, YouTube's privacy, the network ticks, the delay, the mode and
// the last folder) go to the settings file. Secrets never go to the settings file, and without a
// secret store nothing is remembered at all: there is no fallback to a file.
//
// The choices are read whether or not the secret store answers (under cron there is no session
// bus at all); the secrets need the store, which may first ask its user to unlock it, so the
// window reads them without waiting and takes them in when they arrive.
//
// Usage (the window):
//   AccountMemory memory(std::make_unique<KeychainStore>(), std::make_unique<QSettings>(...));
//   const auto work = memory.restore_choices(accounts);          // at once, from the settings
//   memory.store()->load_later(AccountMemory::secret_keys(), [&](const SecretLoad& loaded) {
//       const Restored r = memory.take_secrets(loaded, accounts); ... });
//   memory.save(accounts, choices);   // after edits: writes only what changed
//   memory.forget();                  // every entry and every setting deleted, the option off
// The command line does all three at once with restore().
#include <QSettings>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/network.h"
#include "memory/account_state.h"
#include "memory/secret_store.h"
#include "publishing/services.h"

namespace quintaro {

// The work pages' choices that are remembered with the accounts.
struct WorkChoices {
    std::array<bool, NETWORK_COUNT> ticks{};
    QString delay;
    QString mode;
    QString folder;
};

// What a start found remembered.
struct Restored {
    bool store_answered = false;             // false: no secret store, nothing was loaded
    bool store_locked = false;               // the store stayed locked: nothing was loaded
    std::vector<Service> services_to_check;  // those with remembered credentials, in notebook order
    std::optional<WorkChoices> choices;      // absent when none were saved
};

class AccountMemory {
public:
    AccountMemory(std::unique_ptr<SecretStore> store, std::unique_ptr<QSettings> settings);

    // The option as last chosen; false when it was never ticked.
    bool enabled() const;
    // Whether the secret store answers (asked once).
    bool store_available() { return store_->available(); }
    // Whether edits are being remembered: the option is on, the store answered this session
    // and has refused nothing since (after a refusal nothing more is written this session).
    bool active() const { return enabled() && answered_ && !refused_; }

    SecretStore* store() const { return store_.get(); }

    // At start, with the option on: the choices that are not secret go into `accounts` and the
    // work pages' ones are returned (absent when none were saved or the option is off). They
    // come from the settings, whether or not the store answers.
    std::optional<WorkChoices> restore_choices(AccountState& accounts) const;
    // Reads every remembered entry and waits for them, asking a locked store once to unlock;
    // it stops at the first refusal.
    static SecretLoad load_secrets(SecretStore& store);
    // Takes in what load_secrets found: a field changed since the start (typed meanwhile)
    // keeps its text. Afterwards edits are saved when the store answered.
    Restored take_secrets(const SecretLoad& loaded, AccountState& accounts);
    // All of the above at once, waiting for the store (the command line). With the option off
    // nothing is read.
    Restored restore(AccountState& accounts);
    // Turns the option on and writes everything at once; false (nothing written, the option
    // stays off) when there is no secret store.
    bool turn_on(const AccountState& accounts, const WorkChoices& choices);
    // Writes what changed since the last save: an emptied field's entry is deleted. Nothing
    // happens while the option is off or after the store refused.
    void save(const AccountState& accounts, const WorkChoices& choices);
    // Deletes every entry of the secret store and every setting; the option is off afterwards.
    // False when the store could not be reached to delete the entries, which then stay: a
    // store that was locked or refused at start is not asked again.
    bool forget();

    // The names of the secret store's entries, one per service and field.
    static QStringList secret_keys();
    // The settings file (tests read it back).
    QString settings_file() const { return settings_->fileName(); }

private:
    void write_choices(const AccountState& accounts, const WorkChoices& choices);

    std::unique_ptr<SecretStore> store_;
    std::unique_ptr<QSettings> settings_;
    std::map<QString, std::string> stored_;  // what each entry holds, as far as this session wrote or read it
    bool answered_ = false;
    bool refused_ = false;
    bool unreachable_ = false;  // the store was locked or refused when the secrets were read
};

}  // namespace quintaro

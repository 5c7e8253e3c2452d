#pragma once
// Where remembered credentials are kept: a store of named secrets, one entry per service and
// field ("telegram/bot_token"). The window speaks to this interface only; the desktop's secret
// store behind it is one class (ui/keychain_store.h), so that nothing here depends on a running
// keyring.
//
// Every call answers before it returns; a store may be used from one thread at a time, any
// thread. None of them ever writes a secret to a file.
#include <QString>
#include <optional>

namespace quintaro {

enum class StoreAnswer {
    Done,     // stored, read, or deleted
    Missing,  // no such entry (reading); deleting a missing entry is Done
    Refused,  // no store, or one that turned the request down
    Locked,   // the store stayed locked: its user did not unlock it when asked
};

struct LoadedSecret {
    StoreAnswer answer = StoreAnswer::Refused;
    QString value;  // the entry's text when Done
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Whether the store answers at all. The first call asks it; later calls repeat that answer.
    virtual bool available() = 0;
    // Opens the store for reading: a locked one asks its user once to unlock it (a desktop
    // keyring shows its unlock prompt). Done when the store is open, Locked when it stays
    // locked, Refused without a store. A store that never locks only answers.
    virtual StoreAnswer unlock() { return available() ? StoreAnswer::Done : StoreAnswer::Refused; }
    virtual LoadedSecret load(const QString& key) = 0;
    // Replaces what the entry held.
    virtual StoreAnswer store(const QString& key, const QString& value) = 0;
    virtual StoreAnswer remove(const QString& key) = 0;
};

}  // namespace quintaro

#pragma once
// Where remembered credentials are kept: a store of named secrets, one entry per service and
// field ("telegram/bot_token"). The window speaks to this interface only; the desktop's secret
// store behind it is one class (memory/keychain_store.h), so that nothing here depends on a running
// keyring.
//
// Every call but load_later answers before it returns. None of them ever writes a secret to a
// file. QtKeychain keeps one queue of requests for the whole program, so a store is used from
// the window's thread only.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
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

// What the store gave for a list of entries.
struct SecretLoad {
    StoreAnswer answer = StoreAnswer::Refused;  // Done: read; Refused or Locked: nothing was
    std::map<QString, QString> values;          // entry -> text, for the entries that hold one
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
    // Reads the entries `keys` without holding up the calling thread: a locked store is first
    // asked once to unlock, and the reading stops at the first refusal. `done` runs once, later,
    // on the calling thread's event loop.
    virtual void load_later(const QStringList& keys, std::function<void(const SecretLoad&)> done) = 0;
    // Replaces what the entry held.
    virtual StoreAnswer store(const QString& key, const QString& value) = 0;
    virtual StoreAnswer remove(const QString& key) = 0;
};

}  // namespace quintaro

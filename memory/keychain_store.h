#pragma once
// The desktop's secret store (the Secret Service of GNOME Keyring, or KWallet) through
// QtKeychain, under one service name, each entry named by its key. QtKeychain's plain-file
// fallback stays off: without a store every request is Refused.
//
// QtKeychain answers through the event loop; each call here but load_later waits for its
// answer in a local loop that takes no user input, for at most STORE_ANSWER_WAIT_MS (a store
// may first ask the user to unlock it). load_later chains its requests on the event loop
// instead, each allowed as long.
//
// A locked GNOME Keyring whose unlock prompt the user dismisses gives QtKeychain no value and
// no error, which it reports as a missing entry. So the default collection of the Secret
// Service is asked over D-Bus whether it is locked: unlock() asks the user once and answers
// Locked when the collection stays locked, and a "missing" entry of a locked collection is
// Locked too. Stores that are not a Secret Service (KWallet) only answer.
#include <QString>
#include <optional>

#include "memory/secret_store.h"

namespace QKeychain {
class Job;
}

namespace quintaro {

inline constexpr int STORE_ANSWER_WAIT_MS = 60'000;
inline const QString SECRET_SERVICE_NAME = QStringLiteral("quintaro");

class KeychainStore : public SecretStore {
public:
    explicit KeychainStore(QString service = SECRET_SERVICE_NAME);

    bool available() override;
    StoreAnswer unlock() override;
    LoadedSecret load(const QString& key) override;
    void load_later(const QStringList& keys, std::function<void(const SecretLoad&)> done) override;
    StoreAnswer store(const QString& key, const QString& value) override;
    StoreAnswer remove(const QString& key) override;

private:
    QString service_;
    std::optional<bool> available_;
};

}  // namespace quintaro

#include "ui/keychain_store.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace quintaro {

namespace {

// An entry no one writes: reading it tells whether the store answers.
const QString PROBE_KEY = QStringLiteral("store-probe");

// Starts `job` and waits for its answer. A job still running when the wait ends is left to
// finish and delete itself; its answer is then ignored.
std::optional<QKeychain::Error> finish(QKeychain::Job* job) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(STORE_ANSWER_WAIT_MS, &loop, &QEventLoop::quit);
    job->start();
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        return std::nullopt;
    }
    return job->error();
}

StoreAnswer answer_of(std::optional<QKeychain::Error> error) {
    if (!error) return StoreAnswer::Refused;
    if (*error == QKeychain::NoError) return StoreAnswer::Done;
    if (*error == QKeychain::EntryNotFound) return StoreAnswer::Missing;
    return StoreAnswer::Refused;
}

// The Secret Service's D-Bus names (freedesktop.org's Secret Service API): QtKeychain keeps its
// entries in the collection that the "default" alias names.
const QString SECRETS = QStringLiteral("org.freedesktop.secrets");
const QString SECRETS_PATH = QStringLiteral("/org/freedesktop/secrets");
const QString DEFAULT_COLLECTION = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString NO_PROMPT = QStringLiteral("/");

QDBusMessage secrets_call(const QString& path, const QString& interface, const QString& method,
                          const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(SECRETS, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, STORE_ANSWER_WAIT_MS);
}

// Whether the default collection is locked; nullopt without a Secret Service holding one.
std::optional<bool> default_collection_locked() {
    if (!QDBusConnection::sessionBus().isConnected()) return std::nullopt;
    const QDBusMessage reply =
        secrets_call(DEFAULT_COLLECTION, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                     {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// Waits for the Completed signal of one prompt object of the Secret Service.
class PromptWait : public QObject {
    Q_OBJECT

public:
    QEventLoop loop;

public slots:
    void completed(bool, const QDBusVariant&) { loop.quit(); }
};

// Asks the Secret Service to unlock the default collection; it shows its prompt, once, and
// this waits for the user's answer (at most STORE_ANSWER_WAIT_MS).
void ask_to_unlock_default_collection() {
    const QDBusMessage reply =
        secrets_call(SECRETS_PATH, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Unlock"),
                     {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(DEFAULT_COLLECTION)})});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return;
    const QString prompt = reply.arguments().at(1).value<QDBusObjectPath>().path();
    if (prompt.isEmpty() || prompt == NO_PROMPT) return;
    PromptWait wait;
    const QString interface = QStringLiteral("org.freedesktop.Secret.Prompt");
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(SECRETS, prompt, interface, QStringLiteral("Completed"), &wait, SLOT(completed(bool, QDBusVariant)));
    QTimer::singleShot(STORE_ANSWER_WAIT_MS, &wait.loop, &QEventLoop::quit);
    const QDBusMessage shown = secrets_call(prompt, interface, QStringLiteral("Prompt"), {QString()});
    if (shown.type() == QDBusMessage::ReplyMessage) wait.loop.exec(QEventLoop::ExcludeUserInputEvents);
    bus.disconnect(SECRETS, prompt, interface, QStringLiteral("Completed"), &wait, SLOT(completed(bool, QDBusVariant)));
}

}  // namespace

KeychainStore::KeychainStore(QString service) : service_(std::move(service)) {}

bool KeychainStore::available() {
    if (!available_) {
        const StoreAnswer answer = load(PROBE_KEY).answer;
        available_ = answer == StoreAnswer::Done || answer == StoreAnswer::Missing;
    }
    return *available_;
}

StoreAnswer KeychainStore::unlock() {
    const std::optional<bool> locked = default_collection_locked();
    if (!locked) return available() ? StoreAnswer::Done : StoreAnswer::Refused;
    if (*locked) {
        ask_to_unlock_default_collection();
        if (default_collection_locked() != false) return StoreAnswer::Locked;
    }
    available_ = true;
    return StoreAnswer::Done;
}

LoadedSecret KeychainStore::load(const QString& key) {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    StoreAnswer answer = answer_of(finish(job));
    // A dismissed unlock prompt reads as a missing entry.
    if (answer == StoreAnswer::Missing && default_collection_locked() == true) answer = StoreAnswer::Locked;
    LoadedSecret loaded{answer, answer == StoreAnswer::Done ? job->textData() : QString()};
    if (!job->autoDelete()) delete job;
    return loaded;
}

StoreAnswer KeychainStore::store(const QString& key, const QString& value) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(value);
    const StoreAnswer answer = answer_of(finish(job));
    if (!job->autoDelete()) delete job;
    return answer == StoreAnswer::Missing ? StoreAnswer::Refused : answer;
}

StoreAnswer KeychainStore::remove(const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    const StoreAnswer answer = answer_of(finish(job));
    if (!job->autoDelete()) delete job;
    return answer == StoreAnswer::Missing ? StoreAnswer::Done : answer;
}

}  // namespace quintaro

#include "keychain_store.moc"

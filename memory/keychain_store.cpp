#include "memory/keychain_store.h"

#include <qt6keychain/keychain.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <utility>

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

const QString PROMPT_INTERFACE = QStringLiteral("org.freedesktop.Secret.Prompt");

// The prompt object of a request to unlock the default collection; empty when none is needed
// (or the request failed).
QString unlock_prompt() {
    const QDBusMessage reply =
        secrets_call(SECRETS_PATH, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Unlock"),
                     {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(DEFAULT_COLLECTION)})});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return {};
    const QString prompt = reply.arguments().at(1).value<QDBusObjectPath>().path();
    return prompt == NO_PROMPT ? QString() : prompt;
}

// Shows the Secret Service's prompt `prompt` and runs `then` once the user answered it (or
// after STORE_ANSWER_WAIT_MS), on the event loop.
class PromptAnswer : public QObject {
    Q_OBJECT

public:
    PromptAnswer(const QString& prompt, std::function<void()> then) : prompt_(prompt), then_(std::move(then)) {
        QDBusConnection::sessionBus().connect(SECRETS, prompt_, PROMPT_INTERFACE, QStringLiteral("Completed"), this,
                                              SLOT(completed(bool, QDBusVariant)));
        QTimer::singleShot(STORE_ANSWER_WAIT_MS, this, [this] { answered(); });
        QDBusMessage call =
            QDBusMessage::createMethodCall(SECRETS, prompt_, PROMPT_INTERFACE, QStringLiteral("Prompt"));
        call.setArguments({QString()});
        auto* shown = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(shown, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
            if (watcher->isError()) answered();
        });
    }

public slots:
    void completed(bool, const QDBusVariant&) { answered(); }

private:
    void answered() {
        if (!then_) return;
        QDBusConnection::sessionBus().disconnect(SECRETS, prompt_, PROMPT_INTERFACE, QStringLiteral("Completed"), this,
                                                 SLOT(completed(bool, QDBusVariant)));
        std::exchange(then_, nullptr)();
        deleteLater();
    }

    QString prompt_;
    std::function<void()> then_;
};

// Asks the Secret Service to unlock the default collection and waits for the user's answer
// in a local loop that takes no user input.
void ask_to_unlock_default_collection() {
    const QString prompt = unlock_prompt();
    if (prompt.isEmpty()) return;
    QEventLoop loop;
    new PromptAnswer(prompt, [&loop] { loop.quit(); });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// One load_later: unlocks when needed, then reads the entries one after the other, each on the
// event loop; it deletes itself once `done` ran.
class LaterLoad : public QObject {
public:
    LaterLoad(QString service, QStringList keys, std::function<void(const SecretLoad&)> done)
        : service_(std::move(service)), keys_(std::move(keys)), done_(std::move(done)) {}

    void begin() {
        if (default_collection_locked() != true) return read_next();
        const QString prompt = unlock_prompt();
        if (prompt.isEmpty()) return after_unlock();
        new PromptAnswer(prompt, [self = QPointer<LaterLoad>(this)] {
            if (self) self->after_unlock();
        });
    }

private:
    void after_unlock() {
        if (default_collection_locked() != false) return end(StoreAnswer::Locked);
        read_next();
    }

    void read_next() {
        if (next_ == keys_.size()) return end(StoreAnswer::Done);
        auto* job = new QKeychain::ReadPasswordJob(service_, this);
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(keys_.at(next_));
        auto* limit = new QTimer(job);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, this, [this, job] {
            // The job is left to finish; its answer is ignored.
            QObject::disconnect(job, nullptr, this, nullptr);
            job->setParent(nullptr);
            job->setAutoDelete(true);
            end(StoreAnswer::Refused);
        });
        connect(job, &QKeychain::Job::finished, this, [this, job] { take(job); });
        limit->start(STORE_ANSWER_WAIT_MS);
        job->start();
    }

    void take(QKeychain::ReadPasswordJob* job) {
        StoreAnswer answer = answer_of(job->error());
        // A dismissed unlock prompt reads as a missing entry.
        if (answer == StoreAnswer::Missing && default_collection_locked() == true) answer = StoreAnswer::Locked;
        if (answer == StoreAnswer::Done && !job->textData().isEmpty())
            loaded_.values[keys_.at(next_)] = job->textData();
        job->deleteLater();
        if (answer == StoreAnswer::Refused || answer == StoreAnswer::Locked) return end(answer);
        ++next_;
        read_next();
    }

    void end(StoreAnswer answer) {
        loaded_.answer = answer;
        if (answer != StoreAnswer::Done) loaded_.values.clear();
        if (done_) std::exchange(done_, nullptr)(loaded_);
        deleteLater();
    }

    QString service_;
    QStringList keys_;
    std::function<void(const SecretLoad&)> done_;
    qsizetype next_ = 0;
    SecretLoad loaded_;
};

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

void KeychainStore::load_later(const QStringList& keys, std::function<void(const SecretLoad&)> done) {
    // Started from the event loop, so that `done` never runs before this returns.
    auto* load = new LaterLoad(service_, keys, std::move(done));
    QTimer::singleShot(0, load, [load] { load->begin(); });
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

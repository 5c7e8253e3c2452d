#include "ui/keychain_store.h"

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

}  // namespace

KeychainStore::KeychainStore(QString service) : service_(std::move(service)) {}

bool KeychainStore::available() {
    if (!available_) available_ = load(PROBE_KEY).answer != StoreAnswer::Refused;
    return *available_;
}

LoadedSecret KeychainStore::load(const QString& key) {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    const StoreAnswer answer = answer_of(finish(job));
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

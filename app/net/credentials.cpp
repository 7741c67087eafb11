#include "app/net/credentials.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

#include <stdexcept>

namespace cw::net {

namespace {

const QString SERVICE = QStringLiteral("Copperwynde");

// The keychain's jobs share one queue in the library; one job at a time in this process keeps
// a worker's read and the window's write from meeting there.
std::mutex& keychain_mutex() {
    static std::mutex m;
    return m;
}

// Runs the job to its end and returns its error (NoError on success).
QKeychain::Error run(QKeychain::Job& job, const QString& entry) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    if (job.insecureFallback()) throw std::logic_error("the credential store must never keep secrets in plain text");
    job.setKey(entry);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error();
}

[[noreturn]] void fail(const char* what, const QKeychain::Job& job) {
    throw std::runtime_error(QStringLiteral("The system's credential store could not %1 the secret: %2")
                                 .arg(QLatin1String(what), job.errorString())
                                 .toStdString());
}

}  // namespace

std::optional<QString> KeychainStore::read(const QString& entry) {
    const std::lock_guard lock(keychain_mutex());
    QKeychain::ReadPasswordJob job(SERVICE);
    const QKeychain::Error error = run(job, entry);
    if (error == QKeychain::EntryNotFound) return std::nullopt;
    if (error != QKeychain::NoError) fail("read", job);
    return job.textData();
}

void KeychainStore::write(const QString& entry, const QString& secret) {
    const std::lock_guard lock(keychain_mutex());
    QKeychain::WritePasswordJob job(SERVICE);
    job.setTextData(secret);
    if (run(job, entry) != QKeychain::NoError) fail("save", job);
}

void KeychainStore::clear(const QString& entry) {
    const std::lock_guard lock(keychain_mutex());
    QKeychain::DeletePasswordJob job(SERVICE);
    const QKeychain::Error error = run(job, entry);
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) fail("remove", job);
}

std::optional<QString> MemoryStore::read(const QString& entry) {
    const std::lock_guard lock(mutex_);
    const auto it = secrets_.find(entry);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

void MemoryStore::write(const QString& entry, const QString& secret) {
    const std::lock_guard lock(mutex_);
    secrets_[entry] = secret;
}

void MemoryStore::clear(const QString& entry) {
    const std::lock_guard lock(mutex_);
    secrets_.erase(entry);
}

}  // namespace cw::net

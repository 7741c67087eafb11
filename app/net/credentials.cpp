#include "app/net/credentials.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

namespace cw::net {

namespace {

const QString SERVICE = QStringLiteral("Copperwynde");

// How long a worker waits for the application's thread to run its job.
constexpr auto WORKER_WAIT = std::chrono::seconds(10);

struct JobEnd {
    QKeychain::Error error = QKeychain::OtherError;
    QString error_text;
    QString text;  // what a read found
};

[[noreturn]] void unavailable() {
    throw std::runtime_error("The system's credential store is not available.");
}

// Runs a job made by `make` to its end and returns how it ended. The library keeps one job
// queue, made on the thread of its first job and not safe across threads, so every job runs
// on the application's thread: called there, this waits in a local event loop; called on a
// worker, it hands the job over and waits for its end (the window's thread only ever waits
// briefly, so the bound is for a program shutting down).
JobEnd run(const std::function<QKeychain::Job*()>& make, const QString& entry) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) unavailable();
    auto end = std::make_shared<std::promise<JobEnd>>();
    std::future<JobEnd> ended = end->get_future();
    auto start = [make, entry, end] {
        QKeychain::Job* job = make();
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        if (job->insecureFallback()) {
            delete job;
            end->set_exception(std::make_exception_ptr(
                std::logic_error("the credential store must never keep secrets in plain text")));
            return;
        }
        job->setKey(entry);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, end] {
            JobEnd e{.error = job->error(), .error_text = job->errorString(), .text = {}};
            if (const auto* read = qobject_cast<const QKeychain::ReadPasswordJob*>(job)) e.text = read->textData();
            end->set_value(std::move(e));
        });
        job->start();
    };
    try {
        if (QThread::currentThread() == app->thread()) {
            start();
            QEventLoop loop;
            while (ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        } else {
            QMetaObject::invokeMethod(app, start, Qt::QueuedConnection);
            if (ended.wait_for(WORKER_WAIT) != std::future_status::ready) unavailable();
        }
        return ended.get();
    } catch (const std::future_error&) {
        unavailable();  // the application went before the job could run
    }
}

[[noreturn]] void fail(const char* what, const JobEnd& end) {
    throw std::runtime_error(QStringLiteral("The system's credential store could not %1 the secret: %2")
                                 .arg(QLatin1String(what), end.error_text)
                                 .toStdString());
}

}  // namespace

std::optional<QString> KeychainStore::read(const QString& entry) {
    const JobEnd end = run([] { return new QKeychain::ReadPasswordJob(SERVICE); }, entry);
    if (end.error == QKeychain::EntryNotFound) return std::nullopt;
    if (end.error != QKeychain::NoError) fail("read", end);
    return end.text;
}

void KeychainStore::write(const QString& entry, const QString& secret) {
    const JobEnd end = run(
        [secret] {
            auto* job = new QKeychain::WritePasswordJob(SERVICE);
            job->setTextData(secret);
            return job;
        },
        entry);
    if (end.error != QKeychain::NoError) fail("save", end);
}

void KeychainStore::clear(const QString& entry) {
    const JobEnd end = run([] { return new QKeychain::DeletePasswordJob(SERVICE); }, entry);
    if (end.error != QKeychain::NoError && end.error != QKeychain::EntryNotFound) fail("remove", end);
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

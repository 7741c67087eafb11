// Secrets the program keeps outside its database: one text per entry name. The platform's
// store (the secret service on Linux) holds them in the running program; tests use the
// in-memory one, since the platform's needs a desktop session.
#pragma once

#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace cw::net {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The entry's secret; nothing when none is stored. A store that cannot be reached throws
    // std::runtime_error with a sentence (never the secret).
    virtual std::optional<QString> read(const QString& entry) = 0;
    virtual void write(const QString& entry, const QString& secret) = 0;
    // Removes the entry; one that is not there is already cleared.
    virtual void clear(const QString& entry) = 0;
};

// The platform's credential store, under this program's service name. It never falls back to
// a plaintext file: without a store the calls throw. Each call waits for the store's answer
// on the application's thread (the library is not safe across threads): called there, in a
// local event loop; called on a worker, the job is handed over and the worker waits for it.
class KeychainStore final : public CredentialStore {
public:
    std::optional<QString> read(const QString& entry) override;
    void write(const QString& entry, const QString& secret) override;
    void clear(const QString& entry) override;
};

// Secrets held in memory for the life of the object; for tests.
class MemoryStore final : public CredentialStore {
public:
    std::optional<QString> read(const QString& entry) override;
    void write(const QString& entry, const QString& secret) override;
    void clear(const QString& entry) override;

private:
    std::mutex mutex_;  // a worker may read while the GUI thread writes
    std::map<QString, QString> secrets_;
};

}  // namespace cw::net

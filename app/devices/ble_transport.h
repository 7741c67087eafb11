// Bluetooth LE central operations that the label-printer drivers need, behind a small
// interface so that a simulated printer can stand in for the radio, and the awaitable
// helpers that let a driver write its exchange as straight-line code on the event loop of
// the thread that runs it.
#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace cw::ble {

// One device heard during a scan.
struct Sighting {
    QString address{};            // the platform's opaque identifier of the device
    QString local_name{};         // the advertised local name; may be empty
    QString device_name{};        // the name the system knows the device by; may be empty
    QStringList service_uuids{};  // advertised service UUIDs, without braces
};

// A characteristic of a connected device. Property names: "broadcast", "read",
// "write-without-response", "write", "notify", "indicate", "authenticated-signed-writes",
// "extended-properties".
struct CharacteristicInfo {
    QString uuid{};
    QStringList properties{};
};

enum class WriteMode { WithResponse, WithoutResponse };

// The outcome of an operation: nothing on success, else the library's error text.
using Status = std::optional<QString>;
using StatusCallback = std::function<void(Status)>;

// Every operation below reports through its callback exactly once, from the event loop
// of the thread that started it and never before the call returns, unless the object is
// destroyed first: then the callback is never called. Operations pending when the
// connection is lost report a failure.

// One open connection; destroying it closes the connection.
class Link {
public:
    virtual ~Link() = default;

    // The UUIDs of the device's services, as discovered when the connection was made.
    virtual QStringList services() const = 0;
    // The characteristics of one service; nothing when the device has no such service or
    // its details cannot be read.
    virtual void characteristics(const QString& service,
                                 std::function<void(std::optional<std::vector<CharacteristicInfo>>)> done) = 0;
    // Turns on notifications of a characteristic; `on_notify` receives every notified value.
    virtual void subscribe(const QString& service, const QString& characteristic,
                           std::function<void(const QByteArray&)> on_notify, StatusCallback done) = 0;
    virtual void write(const QString& service, const QString& characteristic, const QByteArray& bytes,
                       WriteMode mode, StatusCallback done) = 0;
    // Called once, with the reason, when the device or the radio ends the connection.
    virtual void on_lost(std::function<void(const QString& reason)> lost) = 0;
};

class Transport {
public:
    virtual ~Transport() = default;

    // Listens for `duration` and reports each advertisement heard (a device may be heard
    // more than once).
    virtual void scan(std::chrono::milliseconds duration, std::function<void(const Sighting&)> seen,
                      StatusCallback done) = 0;
    // Connects and discovers the device's services within `timeout`.
    virtual void connect(const QString& address, std::chrono::milliseconds timeout,
                         std::function<void(std::unique_ptr<Link>, Status)> done) = 0;
    // A pause between writes. It goes through the transport so that a simulated device
    // can take its pacing at once; the radio's transport waits for real.
    virtual void pause(std::chrono::milliseconds duration, std::function<void()> done);
};

// The transport over the platform's Bluetooth LE stack (Qt Bluetooth). Its objects live on
// the calling thread, which must run an event loop while operations are pending.
std::unique_ptr<Transport> make_qt_transport();

// ---- awaitable helpers ----

// A coroutine that starts at once and runs to its end on the calling thread's event loop.
// Its body must catch every exception: one that escapes ends the process.
struct Task {
    struct promise_type {
        Task get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

// Hands a job's outcome to its last callback. What the callback throws is logged and dropped:
// from inside a Task it would reach unhandled_exception and end the process.
template <typename Done, typename... Args>
void finish(Done& done, Args&&... args) noexcept {
    try {
        done(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        qWarning("A printer job's last callback failed: %s", e.what());
    } catch (...) {
        qWarning("A printer job's last callback failed.");
    }
}

// One print job of a driver whose Job is made over a transport and the job's options and runs
// as `co_await job.run(address, payload)`: runs it to its end, then tells `done` its failure,
// or none. Everything of the job, its connection first, is gone before `done` hears of it.
template <typename Job, typename Options, typename Payload, typename Done>
Task run_print(std::unique_ptr<Transport> owned, QString address, Payload payload, Options options, Done done) {
    std::exception_ptr failure;
    {
        auto transport = std::move(owned);
        Job job(options.transport ? *options.transport : *transport, options);
        try {
            co_await job.run(std::move(address), std::move(payload));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    finish(done, failure);
}

namespace detail {
template <typename T>
struct AsyncResult {
    std::optional<T> value;
    void return_value(T v) { value.emplace(std::move(v)); }
    T take() { return std::move(*value); }
};
template <>
struct AsyncResult<void> {
    void return_void() noexcept {}
    void take() noexcept {}
};
}  // namespace detail

// A step of an exchange that another coroutine co_awaits: it starts when awaited, hands
// back its value or rethrows its exception, and resumes its awaiter when it ends.
template <typename T = void>
class [[nodiscard]] Async {
public:
    struct promise_type : detail::AsyncResult<T> {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Async get_return_object() noexcept {
            return Async(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct Resume {
                bool await_ready() const noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept {
                    auto next = self.promise().continuation;
                    return next ? next : std::noop_coroutine();
                }
                void await_resume() const noexcept {}
            };
            return Resume{};
        }
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    Async(Async&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Async(const Async&) = delete;
    Async& operator=(const Async&) = delete;
    Async& operator=(Async&&) = delete;
    ~Async() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
        handle_.promise().continuation = awaiter;
        return handle_;
    }
    T await_resume() {
        if (handle_.promise().error) std::rethrow_exception(handle_.promise().error);
        return handle_.promise().take();
    }

private:
    explicit Async(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

// Awaits a callback-style operation: `start` receives a resolver and begins the operation;
// the first value handed to the resolver is the result of the co_await, later ones are
// ignored. The coroutine resumes from `context`'s event loop, never inside the callback,
// so it may destroy whatever reported.
template <typename T>
class Awaiting {
public:
    using Resolve = std::function<void(T)>;

    Awaiting(QObject* context, std::function<void(Resolve)> start)
        : context_(context), start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        auto slot = slot_;
        start_([slot, handle, context = QPointer<QObject>(context_)](T value) {
            if (slot->fired || !context) return;
            slot->fired = true;
            slot->value.emplace(std::move(value));
            QMetaObject::invokeMethod(context, [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
    }

    T await_resume() { return std::move(*slot_->value); }

private:
    struct Slot {
        bool fired = false;
        std::optional<T> value;
    };
    QObject* context_;
    std::function<void(Resolve)> start_;
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

// Nothing to report but that it happened.
struct Done {};

// What an asynchronous operation reports at its end: a null failure when it succeeded.
using Finished = std::function<void(std::exception_ptr failure)>;
// Runs the operation that `start` begins to its end on an event loop of its own on the
// calling thread, so that a worker thread can wait for it; throws its failure.
void block_on(const std::function<void(Finished)>& start);

inline Awaiting<Done> pause(QObject* context, Transport& transport, std::chrono::milliseconds duration) {
    return {context, [&transport, duration](Awaiting<Done>::Resolve resolve) {
                transport.pause(duration, [resolve] { resolve(Done{}); });
            }};
}

}  // namespace cw::ble

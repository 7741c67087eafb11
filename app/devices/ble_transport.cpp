/*
 * Runs Bluetooth LE scans, connections and characteristic traffic on Qt's event loop and turns
 * Qt's signals into one-time callbacks. The transport builds a link, waits until the device's
 * services are discovered and only then hands the link over. Listing characteristics, subscribing
 * and writing first obtain the service's details, which are discovered on first use and then
 * reused. Final outcomes of scans, connections and link operations are posted to the event loop,
 * so a caller may destroy the link or the transport from inside its callback. The thread that
 * starts an operation must keep its event loop running until the outcome arrives.
 */
#include "app/devices/ble_transport.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QEventLoop>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QLowEnergyDescriptor>
#include <QLowEnergyService>
#include <QTimer>

#include <deque>
#include <map>
#include <utility>

namespace cw::ble {

// The timer belongs to the calling thread, so `done` runs only once that thread returns to its
// event loop.
void Transport::pause(std::chrono::milliseconds duration, std::function<void()> done) {
    QTimer::singleShot(duration, std::move(done));
}

// The callback writes to locals of this call by reference, so it must not fire after block_on has
// returned.
void block_on(const std::function<void(Finished)>& start) {
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr failure;
    start([&](std::exception_ptr f) {
        failure = f;
        finished = true;
        loop.quit();
    });
    // An operation that ended inside `start` has already called quit, which does nothing to a loop
    // not yet running; entering the loop then would wait for good.
    if (!finished) loop.exec();
    if (failure) std::rethrow_exception(failure);
}

namespace {

// One spelling for every UUID given to callers, so they can compare plain strings: the 16-bit
// 0x180A becomes "0000180a-0000-1000-8000-00805f9b34fb".
QString uuid_text(const QBluetoothUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toLower(); }

// The properties are bit flags, so one characteristic can yield several names: Read and Notify
// together give "read", "notify", in the order tested here.
QStringList property_names(QLowEnergyCharacteristic::PropertyTypes p) {
    QStringList names;
    if (p & QLowEnergyCharacteristic::Broadcasting) names << "broadcast";
    if (p & QLowEnergyCharacteristic::Read) names << "read";
    if (p & QLowEnergyCharacteristic::WriteNoResponse) names << "write-without-response";
    if (p & QLowEnergyCharacteristic::Write) names << "write";
    if (p & QLowEnergyCharacteristic::Notify) names << "notify";
    if (p & QLowEnergyCharacteristic::Indicate) names << "indicate";
    if (p & QLowEnergyCharacteristic::WriteSigned) names << "authenticated-signed-writes";
    if (p & QLowEnergyCharacteristic::ExtendedProperty) names << "extended-properties";
    return names;
}

QString service_error_text(QLowEnergyService::ServiceError error) {
    switch (error) {
        case QLowEnergyService::CharacteristicWriteError: return "The printer refused a write.";
        case QLowEnergyService::DescriptorWriteError: return "The printer refused to turn on notifications.";
        case QLowEnergyService::CharacteristicReadError: return "The printer refused a read.";
        case QLowEnergyService::DescriptorReadError: return "The printer refused a descriptor read.";
        case QLowEnergyService::OperationError: return "The Bluetooth operation is not possible in the service's state.";
        default: return "An unknown Bluetooth error occurred.";
    }
}

// Builds the device from its address alone, without a scan. Apple's systems hide the hardware
// address and identify a device by a UUID instead, so the text is parsed differently there. The
// address must have passed is_valid_address.
QBluetoothDeviceInfo device_for(const QString& address) {
#ifdef Q_OS_DARWIN
    QBluetoothDeviceInfo info(QBluetoothUuid(address), QString(), 0);
#else
    QBluetoothDeviceInfo info(QBluetoothAddress(address), QString(), 0);
#endif
    // Marks the device as Low Energy, since nothing was heard from it that could tell Qt so.
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    return info;
}

// Qt turns text it cannot parse into a null address or UUID, which is what this detects, in the
// same form that device_for parses.
bool is_valid_address(const QString& address) {
#ifdef Q_OS_DARWIN
    return !QBluetoothUuid(address).isNull();
#else
    return !QBluetoothAddress(address).isNull();
#endif
}

// The inverse of device_for: what a scan reports here can be passed back to connect on the same
// platform.
QString address_of(const QBluetoothDeviceInfo& info) {
#ifdef Q_OS_DARWIN
    return info.deviceUuid().toString(QUuid::WithoutBraces);
#else
    return info.address().toString();
#endif
}

// One connection. The link is the context of every signal connection it makes, and it
// posts its callbacks, so that a caller may drop it from any callback.
class QtLink final : public QObject, public Link {
public:
    explicit QtLink(const QString& address)
        : controller_(QLowEnergyController::createCentral(device_for(address))) {}

    ~QtLink() override {
        // Nothing may call back into a half-destroyed link.
        for (auto& [uuid, entry] : services_) QObject::disconnect(entry.service.get(), nullptr, this, nullptr);
        // Dropped before disconnectFromDevice below, so closing the link ourselves does not run
        // lose() and is not reported as a lost connection.
        QObject::disconnect(controller_.get(), nullptr, this, nullptr);
        services_.clear();
        controller_->disconnectFromDevice();
    }

    // Lets the transport drive the connection attempt before the link has an owner; the reference
    // is good only while the link lives.
    QLowEnergyController& controller() { return *controller_; }

    // Called by the transport once the link has been handed over.
    void watch_connection() {
        // An error is only remembered here; it is the disconnection that ends the link, and lose()
        // then uses this text as the reason.
        QObject::connect(controller_.get(), &QLowEnergyController::errorOccurred, this,
                         [this](QLowEnergyController::Error) { last_error_ = controller_->errorString(); });
        QObject::connect(controller_.get(), &QLowEnergyController::disconnected, this, [this] { lose(); });
        // The attempt's own handlers are dropped before this runs from a posted call, so a
        // disconnection in between had no listener. The state reveals it.
        if (controller_->state() == QLowEnergyController::UnconnectedState) lose();
    }

    QStringList services() const override {
        QStringList out;
        for (const auto& uuid : controller_->services()) out << uuid_text(uuid);
        return out;
    }

    void characteristics(const QString& service,
                         std::function<void(std::optional<std::vector<CharacteristicInfo>>)> done) override {
        // with_service may run this at once when the details are already known, so both outcomes
        // are posted to keep `done` from running before characteristics() returns.
        with_service(service, [this, done = std::move(done)](QLowEnergyService* s) {
            if (!s) return post([done] { done(std::nullopt); });
            std::vector<CharacteristicInfo> out;
            for (const auto& c : s->characteristics()) out.push_back({uuid_text(c.uuid()), property_names(c.properties())});
            post([done, out] { done(out); });
        });
    }

    void subscribe(const QString& service, const QString& characteristic,
                   std::function<void(const QByteArray&)> on_notify, StatusCallback done) override {
        with_service(service, [this, service, characteristic, on_notify = std::move(on_notify),
                               done = std::move(done)](QLowEnergyService* s) mutable {
            if (!s) return fail(done, missing(service));
            const auto c = s->characteristic(QBluetoothUuid(characteristic));
            if (!c.isValid()) return fail(done, QString("The printer has no characteristic %1.").arg(characteristic));
            // This descriptor is the switch by which a client turns on notifications or
            // indications; without it there is nothing to write.
            const auto cccd = c.clientCharacteristicConfiguration();
            if (!cccd.isValid())
                return fail(done, QString("The characteristic %1 does not offer notifications.").arg(characteristic));
            auto& entry = services_.at(QBluetoothUuid(service));
            // Stored before the descriptor is written, so that a value arriving right after the
            // switch finds its handler. Subscribing again to the same characteristic replaces the
            // earlier handler.
            entry.notify[QBluetoothUuid(characteristic)] = std::move(on_notify);
            // Queued before the write as well, so an error signalled during writeDescriptor finds
            // the callback it must settle.
            entry.pending_subscribes.push_back(std::move(done));
            // Notifications win when both kinds are offered: Notify with Indicate gives false
            // here, Indicate alone gives true.
            const bool indicate_only = !(c.properties() & QLowEnergyCharacteristic::Notify) &&
                                       (c.properties() & QLowEnergyCharacteristic::Indicate);
            s->writeDescriptor(cccd, indicate_only ? QLowEnergyCharacteristic::CCCDEnableIndication
                                                   : QLowEnergyCharacteristic::CCCDEnableNotification);
        });
    }

    void write(const QString& service, const QString& characteristic, const QByteArray& bytes, WriteMode mode,
               StatusCallback done) override {
        with_service(service, [this, service, characteristic, bytes, mode, done = std::move(done)](QLowEnergyService* s) {
            if (!s) return fail(done, missing(service));
            const auto c = s->characteristic(QBluetoothUuid(characteristic));
            if (!c.isValid()) return fail(done, QString("The printer has no characteristic %1.").arg(characteristic));
            if (mode == WriteMode::WithResponse) {
                // Waits for characteristicWritten or an error. It must be queued before the write
                // is issued, as a refusal can be signalled from within that call.
                services_.at(QBluetoothUuid(service)).pending_writes.push_back(done);
                s->writeCharacteristic(c, bytes, QLowEnergyService::WriteWithResponse);
            } else {
                s->writeCharacteristic(c, bytes, QLowEnergyService::WriteWithoutResponse);
                // Nothing acknowledges this write, but a refusal the stack reports before the
                // callback runs (at once, or after an earlier such write) is its outcome.
                post([this, uuid = QBluetoothUuid(service), done] {
                    // The exchange clears the refusal, so it is reported to one write only. The
                    // entry is sure to exist, because entries are removed only when the link is
                    // destroyed, and that also drops this posted call.
                    done(std::exchange(services_.at(uuid).refused, std::nullopt));
                });
            }
        });
    }

    void on_lost(std::function<void(const QString&)> lost) override { on_lost_ = std::move(lost); }

private:
    // What the link keeps for one service from its first use until the link is destroyed.
    // Callbacks leave their list before they run or are posted, so none is settled twice.
    struct ServiceEntry {
        std::unique_ptr<QLowEnergyService> service;
        std::vector<std::function<void(QLowEnergyService*)>> waiting;  // for its details
        std::deque<StatusCallback> pending_writes;
        std::deque<StatusCallback> pending_subscribes;
        Status refused;  // a write without response that the stack refused, not yet reported
        std::map<QBluetoothUuid, std::function<void(const QByteArray&)>> notify;
    };

    // The link is the context, so calls still queued when it is destroyed are discarded by Qt.
    // Calls run in the order they were posted.
    void post(std::function<void()> fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); }
    // with_service passes null both for an absent service and for a lost connection; this picks
    // the text that fits.
    QString missing(const QString& service) const {
        return lost_ ? lost_reason_ : QString("The printer has no service %1.").arg(service);
    }
    void fail(const StatusCallback& done, const QString& error) {
        post([done, error] { done(error); });
    }
    // Operations on a service complete in the order they were issued.
    void settle_oldest(std::deque<StatusCallback>& pending, Status status) {
        // A signal with nothing waiting is ignored. With writes A and B queued, the first
        // characteristicWritten settles A and the second B, as the signal itself is not matched to
        // a callback.
        if (pending.empty()) return;
        auto done = std::move(pending.front());
        pending.pop_front();
        post([done, status] { done(status); });
    }

    // Runs `use` with the service once its details are known, or with null when the
    // device has no such service or its details cannot be read.
    void with_service(const QString& service, std::function<void(QLowEnergyService*)> use) {
        // `use` may run before this returns, as here, or later from a signal, so callers must not
        // rely on either and have to post what they report.
        if (lost_) return use(nullptr);
        const QBluetoothUuid uuid(service);
        auto it = services_.find(uuid);
        if (it == services_.end()) {
            // The list was filled when the connection was made, so an unknown service fails
            // without any radio traffic.
            if (!controller_->services().contains(uuid)) return use(nullptr);
            std::unique_ptr<QLowEnergyService> s(controller_->createServiceObject(uuid));
            if (!s) return use(nullptr);
            it = services_.emplace(uuid, ServiceEntry{}).first;
            it->second.service = std::move(s);
            // The signals are connected and `use` is queued before discovery starts, so a state
            // change raised during discoverDetails is not missed.
            hook(uuid, it->second.service.get());
            it->second.waiting.push_back(std::move(use));
            // Only the structure is needed, so the values of the characteristics are not read,
            // which saves a round trip for each readable one.
            it->second.service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
            return;
        }
        auto& entry = it->second;
        if (entry.service->state() == QLowEnergyService::RemoteServiceDiscovered) return use(entry.service.get());
        // Discovery is already under way for an earlier caller; this one joins its list instead of
        // starting a second discovery.
        if (entry.service->state() == QLowEnergyService::RemoteServiceDiscovering) {
            entry.waiting.push_back(std::move(use));
            return;
        }
        // Any other state means that discovery failed or the service became invalid. It is not
        // tried again on this link.
        use(nullptr);
    }

    void details_ready(const QBluetoothUuid& uuid, bool ok) {
        auto& entry = services_.at(uuid);
        // The list is emptied before anything runs, so a `use` that calls with_service again
        // cannot change the vector being walked, and a second report of the same failure finds
        // nobody waiting.
        auto waiting = std::exchange(entry.waiting, {});
        for (auto& use : waiting) use(ok ? entry.service.get() : nullptr);
    }

    // Connects a service's signals to its entry. The handlers capture the UUID and look the entry
    // up each time, so the entry must be in services_ before any signal can arrive.
    void hook(const QBluetoothUuid& uuid, QLowEnergyService* s) {
        QObject::connect(s, &QLowEnergyService::stateChanged, this, [this, uuid](QLowEnergyService::ServiceState st) {
            if (st == QLowEnergyService::RemoteServiceDiscovered) details_ready(uuid, true);
            else if (st == QLowEnergyService::InvalidService) details_ready(uuid, false);
        });
        QObject::connect(s, &QLowEnergyService::characteristicWritten, this,
                         [this, uuid] { settle_oldest(services_.at(uuid).pending_writes, std::nullopt); });
        QObject::connect(s, &QLowEnergyService::descriptorWritten, this,
                         [this, uuid] { settle_oldest(services_.at(uuid).pending_subscribes, std::nullopt); });
        QObject::connect(s, &QLowEnergyService::characteristicChanged, this,
                         [this, uuid](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                             auto& notify = services_.at(uuid).notify;
                             auto it = notify.find(c.uuid());
                             // Values of a characteristic without a handler are dropped.
                             if (it == notify.end()) return;
                             // The posted call carries its own copy of the handler, so a later
                             // subscription can replace the stored one without affecting a value
                             // already queued.
                             auto fn = it->second;
                             post([fn, value] { fn(value); });
                         });
        QObject::connect(s, &QLowEnergyService::errorOccurred, this, [this, uuid](QLowEnergyService::ServiceError e) {
            auto& entry = services_.at(uuid);
            const QString text = service_error_text(e);
            // An error during discovery releases those waiting with null. If the state then turns
            // to InvalidService as well, details_ready runs again on an empty list.
            if (entry.service->state() == QLowEnergyService::RemoteServiceDiscovering ||
                !entry.waiting.empty()) {
                details_ready(uuid, false);
            }
            // With no acknowledged write waiting, the refusal is put down to a write without
            // response. It is kept until the posted callback of such a write collects it.
            if (e == QLowEnergyService::CharacteristicWriteError && entry.pending_writes.empty()) {
                entry.refused = text;
                return;
            }
            settle_oldest(e == QLowEnergyService::DescriptorWriteError ? entry.pending_subscribes : entry.pending_writes,
                          text);
        });
    }

    // The device or the radio ended the connection: everything pending fails.
    void lose() {
        // Reached from the disconnected signal and from the state check in watch_connection; only
        // the first call counts.
        if (lost_) return;
        // The flag and the reason are set before any waiting `use` runs, so that missing() gives
        // the reason for the loss and not "no service".
        lost_ = true;
        lost_reason_ = last_error_.isEmpty() ? QString("The printer closed the connection.") : last_error_;
        const QString reason = lost_reason_;
        for (auto& [uuid, entry] : services_) {
            // Each list is taken out of the entry before it is walked, so signals that still
            // arrive find nothing left to settle.
            for (auto& use : std::exchange(entry.waiting, {})) use(nullptr);
            for (auto& done : std::exchange(entry.pending_writes, {})) fail(done, reason);
            for (auto& done : std::exchange(entry.pending_subscribes, {})) fail(done, reason);
        }
        // Posted last, so the pending operations hear of their failure before the owner hears of
        // the loss.
        if (on_lost_) post([fn = on_lost_, reason] { fn(reason); });
    }

    // The service objects come from this controller, so the destructor clears services_ first,
    // while the controller still exists.
    std::unique_ptr<QLowEnergyController> controller_;
    std::map<QBluetoothUuid, ServiceEntry> services_;
    std::function<void(const QString&)> on_lost_;
    // The latest controller error since watch_connection; empty when none was reported.
    QString last_error_;
    QString lost_reason_;
    bool lost_ = false;
};

// Runs at most one scan at a time but any number of connection attempts, each of which keeps its
// own state alive until it settles.
class QtTransport final : public Transport {
public:
    ~QtTransport() override {
        if (agent_) {
            // Stopping the agent can signal that it was cancelled; with the handlers gone first,
            // that cannot start finish() on a transport being destroyed.
            QObject::disconnect(agent_.get(), nullptr, &anchor_, nullptr);
            agent_->stop();
        }
    }

    void scan(std::chrono::milliseconds duration, std::function<void(const Sighting&)> seen,
              StatusCallback done) override {
        // The agent exists from the start of a scan until its posted end, so it doubles as the
        // sign that a scan is running.
        if (agent_) {
            post([done] { done(QString("A Bluetooth scan is already running.")); });
            return;
        }
        agent_ = std::make_unique<QBluetoothDeviceDiscoveryAgent>();
        agent_->setLowEnergyDiscoveryTimeout(int(duration.count()));
        auto report = [seen](const QBluetoothDeviceInfo& info) {
            // The device name stays empty, since the discovery gives a single name, reported as
            // the local name.
            Sighting s{address_of(info), info.name(), QString(), {}};
            for (const auto& uuid : info.serviceUuids()) s.service_uuids << uuid_text(uuid);
            seen(s);
        };
        QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, &anchor_, report);
        // A name or service UUID may arrive after the first advertisement, so updates are reported
        // in full as further sightings.
        QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::deviceUpdated, &anchor_,
                         [report](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { report(info); });
        // Shared by the copies of `finish` held in four handlers, so whichever fires first ends
        // the scan and the others do nothing.
        auto settled = std::make_shared<bool>(false);
        auto finish = [this, done, settled](Status status) {
            if (*settled) return;
            *settled = true;
            QObject::disconnect(agent_.get(), nullptr, &anchor_, nullptr);
            // The guard timer is reused by the next scan, so its handler must go, or each scan
            // would add another.
            QObject::disconnect(&guard_, nullptr, &anchor_, nullptr);
            // Dropped from the loop, not from inside the agent's own signal.
            post([this, done, status] {
                if (agent_) agent_->stop();
                // The agent is gone before `done` runs, so the callback may start a new scan at
                // once.
                agent_.reset();
                guard_.stop();
                done(status);
            });
        };
        QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::finished, &anchor_, [finish] { finish(std::nullopt); });
        QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::canceled, &anchor_, [finish] { finish(std::nullopt); });
        QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred, &anchor_,
                         [this, finish](QBluetoothDeviceDiscoveryAgent::Error) { finish(agent_->errorString()); });
        // Some platforms ignore the agent's own time limit.
        guard_.setSingleShot(true);
        QObject::connect(&guard_, &QTimer::timeout, &anchor_, [finish] { finish(std::nullopt); });
        // The extra two seconds let the agent finish by itself first: a scan of 5 s is ended here
        // only after 7 s. This counts as success, as the time asked for has passed.
        guard_.start(duration + std::chrono::seconds(2));
        agent_->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    }

    void connect(const QString& address, std::chrono::milliseconds timeout,
                 std::function<void(std::unique_ptr<Link>, Status)> done) override {
        if (!is_valid_address(address)) {
            post([done, address] { done(nullptr, QString("'%1' is not a Bluetooth device address.").arg(address)); });
            return;
        }
        // The attempt owns the link until it is settled one way or the other.
        struct Attempt {
            std::unique_ptr<QtLink> link;
            QTimer timer;
            bool settled = false;
        };
        // Held by the handlers connected below, so the attempt outlives this call without the
        // transport keeping a list of attempts.
        auto attempt = std::make_shared<Attempt>();
        attempt->link = std::make_unique<QtLink>(address);
        auto& controller = attempt->link->controller();
        auto settle = [this, attempt, done](Status status) {
            // Success, error, disconnection and timeout compete, and the first one decides; an
            // error is often followed by a disconnection, which must not report again.
            if (attempt->settled) return;
            attempt->settled = true;
            attempt->timer.stop();
            // The connections hold the attempt; dropping them ends that cycle.
            QObject::disconnect(&attempt->link->controller(), nullptr, &anchor_, nullptr);
            QObject::disconnect(&attempt->timer, nullptr, &anchor_, nullptr);
            // Runs after the controller's signal has returned, since a failure destroys the link
            // and with it the controller that raised the signal.
            post([attempt, done, status] {
                if (status) {
                    attempt->link.reset();
                    done(nullptr, status);
                } else {
                    // Comes before the hand-over, so the link follows its own connection by the
                    // time the caller can use it.
                    attempt->link->watch_connection();
                    done(std::move(attempt->link), std::nullopt);
                }
            });
        };
        QObject::connect(&controller, &QLowEnergyController::connected, &anchor_,
                         [&controller] { controller.discoverServices(); });
        // A connection counts as made only once the services are listed, so services() is complete
        // when the caller receives the link.
        QObject::connect(&controller, &QLowEnergyController::discoveryFinished, &anchor_, [settle] { settle(std::nullopt); });
        QObject::connect(&controller, &QLowEnergyController::errorOccurred, &anchor_,
                         [settle, &controller](QLowEnergyController::Error) { settle(controller.errorString()); });
        QObject::connect(&controller, &QLowEnergyController::disconnected, &anchor_,
                         [settle] { settle(QString("The printer closed the connection while connecting.")); });
        attempt->timer.setSingleShot(true);
        // One time limit covers both connecting and discovering the services. A timeout of 2500 ms
        // reads "within 2.5 s".
        QObject::connect(&attempt->timer, &QTimer::timeout, &anchor_, [settle, timeout] {
            settle(QString("No answer from the printer within %1 s.").arg(double(timeout.count()) / 1000.0));
        });
        attempt->timer.start(timeout);
        controller.connectToDevice();
    }

private:
    void post(std::function<void()> fn) { QMetaObject::invokeMethod(&anchor_, std::move(fn), Qt::QueuedConnection); }

    // Context of the transport's handlers and posted calls. Its destruction cuts them all off, so
    // no callback of a scan or a connection attempt runs after the transport is gone.
    QObject anchor_;
    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> agent_;
    // Ends a scan whose agent never reports an end.
    QTimer guard_;
};

}  // namespace

std::unique_ptr<Transport> make_qt_transport() { return std::make_unique<QtTransport>(); }

}  // namespace cw::ble

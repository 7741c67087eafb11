// A simulated Phomemo D30 behind the Bluetooth LE transport interface: it offers the GATT
// services it is given, takes every write without a word back, as the printer does, and
// records everything a driver did to it, so the driver's transport half can be tested
// without a radio.
#pragma once

#include "app/devices/ble_transport.h"

#include <QObject>

#include <chrono>
#include <optional>
#include <vector>

namespace cw::test {

struct SimService {
    QString uuid;
    std::vector<ble::CharacteristicInfo> characteristics{};
};

struct SimD30Behaviour {
    std::vector<SimService> services{};      // what the printer offers, in order
    std::optional<QString> connect_error{};
    std::optional<int> refuse_write{};       // the stack refuses this write (1 = the first)
    std::optional<QString> refusal{};        // with this error
    std::vector<ble::Sighting> sightings{};  // what a scan hears, in order
    std::optional<QString> scan_error{};
};

// The printer as it usually is: the first service pair, written without response.
std::vector<SimService> d30_services(QStringList properties = {"read", "write-without-response", "write", "notify"});

struct D30Event {
    enum class Kind { Connect, Lookup, Write, Pause, Close };
    Kind kind;
    QString service{};                     // Lookup, Write
    QString characteristic{};              // Write
    QByteArray bytes{};                    // Write
    ble::WriteMode mode{};                 // Write
    std::chrono::milliseconds duration{};  // Pause
};

class SimD30 : public ble::Transport {
public:
    explicit SimD30(SimD30Behaviour behaviour = {});
    ~SimD30() override;

    void scan(std::chrono::milliseconds duration, std::function<void(const ble::Sighting&)> seen,
              ble::StatusCallback done) override;
    void connect(const QString& address, std::chrono::milliseconds timeout,
                 std::function<void(std::unique_ptr<ble::Link>, ble::Status)> done) override;
    // Recorded, and taken at once.
    void pause(std::chrono::milliseconds duration, std::function<void()> done) override;

    const SimD30Behaviour& behaviour() const { return behaviour_; }
    const std::vector<D30Event>& log() const { return log_; }
    // The bytes of every write that the stack took, in order.
    std::vector<QByteArray> writes() const;
    QString connected_address() const { return address_; }
    std::chrono::milliseconds connect_timeout() const { return connect_timeout_; }
    std::chrono::milliseconds scan_duration() const { return scan_duration_; }
    int open_links() const { return open_links_; }

private:
    friend class SimD30Link;
    SimD30Behaviour behaviour_;
    std::vector<D30Event> log_;
    QString address_;
    std::chrono::milliseconds connect_timeout_{};
    std::chrono::milliseconds scan_duration_{};
    int open_links_ = 0;
    int writes_tried_ = 0;
    QObject anchor_;
};

}  // namespace cw::test

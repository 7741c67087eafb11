// A simulated Niimbot M2 behind the Bluetooth LE transport interface: it answers each
// command as the printer does, on the event loop, and records everything a driver did to
// it, so the driver's transport half can be tested without a radio.
#pragma once

#include "app/devices/ble_transport.h"

#include <QObject>

#include <chrono>
#include <optional>
#include <vector>

namespace cw::test {

struct SimEvent {
    enum class Kind { Connect, Subscribe, Write, Pause, Close };
    Kind kind;
    QByteArray bytes{};                    // Write
    ble::WriteMode mode{};                 // Write
    std::chrono::milliseconds duration{};  // Pause
};

struct SimM2Behaviour {
    bool offers_write = true;      // the characteristic offers write with response
    bool answers = true;           // false: the printer never replies
    bool chatty = false;           // unrelated notifications all the time while connected
    bool subscribe_fails = false;
    int polls_until_done = 2;      // status replies that report the page unfinished
    std::optional<QString> connect_error{};
    std::optional<int> drop_after_writes{};  // the printer goes away after this many writes
    std::vector<ble::Sighting> sightings{};  // what a scan hears, in order
    std::optional<QString> scan_error{};
};

class SimM2 : public ble::Transport {
public:
    explicit SimM2(SimM2Behaviour behaviour = {});
    ~SimM2() override;

    void scan(std::chrono::milliseconds duration, std::function<void(const ble::Sighting&)> seen,
              ble::StatusCallback done) override;
    void connect(const QString& address, std::chrono::milliseconds timeout,
                 std::function<void(std::unique_ptr<ble::Link>, ble::Status)> done) override;
    // Recorded, and taken at once.
    void pause(std::chrono::milliseconds duration, std::function<void()> done) override;

    const SimM2Behaviour& behaviour() const { return behaviour_; }
    const std::vector<SimEvent>& log() const { return log_; }
    // The bytes of every write, in order.
    std::vector<QByteArray> writes() const;
    QString connected_address() const { return address_; }
    std::chrono::milliseconds connect_timeout() const { return connect_timeout_; }
    std::chrono::milliseconds scan_duration() const { return scan_duration_; }
    int open_links() const { return open_links_; }

private:
    friend class SimLink;
    SimM2Behaviour behaviour_;
    std::vector<SimEvent> log_;
    QString address_;
    std::chrono::milliseconds connect_timeout_{};
    std::chrono::milliseconds scan_duration_{};
    int open_links_ = 0;
    int writes_ = 0;
    int polls_after_page_ = 0;
    bool page_ended_ = false;
    QObject anchor_;
};

}  // namespace cw::test

/*
 * Plays a printer that replies to commands, for testing a driver's conversation with it. Each
 * write is logged, acknowledged, decoded into packets and answered through the callback given to
 * subscribe, so a driver must subscribe before it can hear a reply. Counters and the page state
 * live in the printer rather than the link, and therefore carry over to a later connection. All
 * callbacks are posted to the event loop and run after the call that caused them has returned.
 */
#include "support/sim_m2.h"
#include "support/sim_ble.h"

#include "app/devices/niimbot.h"

#include <QTimer>

#include <map>

namespace cw::test {

namespace {

// Builds ten bytes: two fixed ones, the progress twice (100 when done, otherwise 50) and six
// zeros. The explicit length 2 is needed because the literal starts with a zero byte, at which a
// plain C string would end.
QByteArray status_reply(bool done) {
    const char progress = done ? char(100) : char(50);
    return QByteArray("\x00\x01", 2) + QByteArray(2, progress) + QByteArray(6, '\0');
}

// Heartbeat-like traffic that no step of a job waits for.
QByteArray noise() { return niimbot::encode_packet(0xDA, QByteArray(1, '\x01')); }

}  // namespace

// Refers to the printer for settings, log and counters, also while being destroyed, so the printer
// must outlive it.
class SimLink final : public QObject, public ble::Link {
public:
    explicit SimLink(SimM2& printer) : printer_(printer) {
        ++printer_.open_links_;
        if (printer_.behaviour_.chatty) {
            // Ticks from the moment the link exists, but notify() drops the noise until a
            // subscription has succeeded.
            QObject::connect(&chatter_, &QTimer::timeout, this, [this] { notify(noise()); });
            chatter_.start(1);
        }
    }

    ~SimLink() override {
        --printer_.open_links_;
        printer_.log_.push_back({SimEvent::Kind::Close, {}, {}, {}});
    }

    QStringList services() const override { return {QString::fromLatin1(niimbot::SERVICE_UUID)}; }

    void characteristics(const QString& service,
                         std::function<void(std::optional<std::vector<ble::CharacteristicInfo>>)> done) override {
        // An unknown service yields nullopt rather than an empty list. The comparison is
        // case-sensitive.
        if (service != QLatin1String(niimbot::SERVICE_UUID)) return post(this, [done] { done(std::nullopt); });
        QStringList properties{"write-without-response", "notify"};
        if (printer_.behaviour_.offers_write) properties.prepend("write");
        std::vector<ble::CharacteristicInfo> out{{QString::fromLatin1(niimbot::CHAR_UUID), properties}};
        post(this, [done, out] { done(out); });
    }

    void subscribe(const QString&, const QString&, std::function<void(const QByteArray&)> on_notify,
                   ble::StatusCallback done) override {
        printer_.log_.push_back({SimEvent::Kind::Subscribe, {}, {}, {}});
        if (printer_.behaviour_.subscribe_fails)
            return post(this, [done] { done(QString("Notifications are switched off on this printer.")); });
        // Stored only on success, so after a failed subscription writes are still acknowledged but
        // no reply is ever delivered.
        on_notify_ = std::move(on_notify);
        post(this, [done] { done(std::nullopt); });
    }

    void write(const QString&, const QString&, const QByteArray& bytes, ble::WriteMode mode,
               ble::StatusCallback done) override {
        if (lost_) return post(this, [done] { done(QString("The device is not connected.")); });
        printer_.log_.push_back({SimEvent::Kind::Write, bytes, mode, {}});
        // Posted before any reply or loss, so the driver sees its write succeed before it hears
        // what the write led to.
        post(this, [done] { done(std::nullopt); });
        ++printer_.writes_;
        // With drop_after_writes = 3 the third write is logged and reported as successful, but its
        // packets get no reply and the link is lost. As the count is the printer's and the test is
        // >=, a later link is lost on its first write.
        if (printer_.behaviour_.drop_after_writes && printer_.writes_ >= *printer_.behaviour_.drop_after_writes) {
            lost_ = true;
            chatter_.stop();
            if (on_lost_) post(this, [fn = on_lost_] { fn("The printer closed the connection."); });
            return;
        }
        // One write may carry several packets; they are answered in their order.
        for (const auto& packet : niimbot::decode_packets(bytes)) answer(packet.code);
    }

    void on_lost(std::function<void(const QString&)> lost) override { on_lost_ = std::move(lost); }

private:
    void answer(std::uint8_t code) {
        // Maps a command's code to the code of its reply. Commands absent here, such as
        // CMD_END_PAGE, get none.
        static const std::map<std::uint8_t, std::uint8_t> replies{
            {niimbot::CMD_CONNECT, 0xC2},      {niimbot::CMD_SET_DENSITY, 0x31}, {niimbot::CMD_SET_LABEL_TYPE, 0x33},
            {niimbot::CMD_PRINT_START, 0x02},  {niimbot::CMD_PAGE_START, 0x04},  {niimbot::CMD_SET_PAGE_SIZE, 0x14},
            {niimbot::CMD_END_PRINT, 0xF4},    {niimbot::CMD_PRINT_STATUS, 0xB3}};
        // Comes before the early return below, since the end of a page must be noted although it
        // has no reply.
        if (code == niimbot::CMD_END_PAGE) printer_.page_ended_ = true;
        const auto reply = replies.find(code);
        if (reply == replies.end() || !printer_.behaviour_.answers) return;
        QByteArray data(1, '\x01');
        if (code == niimbot::CMD_PRINT_STATUS) {
            bool done = false;
            // Polls count only once the page has ended; earlier ones always report it unfinished.
            // With polls_until_done = 2 the counter goes 1, 2, 3 and only the third reply says
            // done, since 3 > 2.
            if (printer_.page_ended_) done = ++printer_.polls_after_page_ > printer_.behaviour_.polls_until_done;
            data = status_reply(done);
        }
        // Noise goes out just ahead of the real reply, so a driver that takes the next
        // notification as its answer fails.
        if (printer_.behaviour_.chatty) notify(noise());
        notify(niimbot::encode_packet(reply->second, data));
    }

    void notify(const QByteArray& bytes) {
        if (lost_ || !on_notify_) return;
        // The callback and the bytes are copied into the queued call, which is dropped if the link
        // is destroyed first.
        post(this, [fn = on_notify_, bytes] { fn(bytes); });
    }

    SimM2& printer_;
    std::function<void(const QByteArray&)> on_notify_;
    std::function<void(const QString&)> on_lost_;
    QTimer chatter_;
    bool lost_ = false;
};

SimM2::SimM2(SimM2Behaviour behaviour) : behaviour_(std::move(behaviour)) {}
SimM2::~SimM2() = default;

void SimM2::scan(std::chrono::milliseconds duration, std::function<void(const ble::Sighting&)> seen,
                 ble::StatusCallback done) {
    scan_duration_ = duration;
    post_scan(&anchor_, behaviour_.sightings, behaviour_.scan_error, std::move(seen), std::move(done));
}

void SimM2::connect(const QString& address, std::chrono::milliseconds timeout,
                    std::function<void(std::unique_ptr<ble::Link>, ble::Status)> done) {
    address_ = address;
    connect_timeout_ = timeout;
    log_.push_back({SimEvent::Kind::Connect, {}, {}, {}});
    if (behaviour_.connect_error) return post(&anchor_, [this, done] { done(nullptr, behaviour_.connect_error); });
    post(&anchor_, [this, done] { done(std::make_unique<SimLink>(*this), std::nullopt); });
}

void SimM2::pause(std::chrono::milliseconds duration, std::function<void()> done) {
    log_.push_back({SimEvent::Kind::Pause, {}, {}, duration});
    post(&anchor_, std::move(done));
}

std::vector<QByteArray> SimM2::writes() const {
    std::vector<QByteArray> out;
    for (const auto& e : log_)
        if (e.kind == SimEvent::Kind::Write) out.push_back(e.bytes);
    return out;
}

}  // namespace cw::test

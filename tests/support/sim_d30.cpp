/*
 * Plays the printer's side of a connection for a driver under test. The transport hands out a
 * link, and both append to one log kept in the printer, so the order of connects, look-ups,
 * writes, pauses and closes can be checked across them. Every answer is posted to the event loop,
 * so a callback never runs inside the call that asked for it. Nothing happens until the test spins
 * that loop.
 */
#include "support/sim_d30.h"
#include "support/sim_ble.h"

#include "app/devices/phomemo.h"

namespace cw::test {

std::vector<SimService> d30_services(QStringList properties) {
    return {{QString::fromLatin1(phomemo::SERVICE_UUID),
             {{"0000ff01-0000-1000-8000-00805f9b34fb", {"read", "notify"}},
              {QString::fromLatin1(phomemo::WRITE_UUID), properties}}}};
}

// Keeps a reference to the printer and writes to it even from the destructor, so the printer must
// outlive its links.
class SimD30Link final : public QObject, public ble::Link {
public:
    explicit SimD30Link(SimD30& printer) : printer_(printer) { ++printer_.open_links_; }

    ~SimD30Link() override {
        --printer_.open_links_;
        printer_.log_.push_back({.kind = D30Event::Kind::Close});
    }

    QStringList services() const override {
        QStringList out;
        for (const auto& s : printer_.behaviour_.services) out << s.uuid;
        return out;
    }

    void characteristics(const QString& service,
                         std::function<void(std::optional<std::vector<ble::CharacteristicInfo>>)> done) override {
        printer_.log_.push_back({.kind = D30Event::Kind::Lookup, .service = service});
        // Stays empty when no service matches, which tells the caller that the service is missing;
        // a service without characteristics gives an empty list instead.
        std::optional<std::vector<ble::CharacteristicInfo>> found;
        for (const auto& s : printer_.behaviour_.services)
            if (s.uuid.compare(service, Qt::CaseInsensitive) == 0) found = s.characteristics;
        // Posted to the link itself, so an answer still queued when the link is destroyed is
        // dropped.
        post(this, [done, found] { done(found); });
    }

    void subscribe(const QString&, const QString&, std::function<void(const QByteArray&)>,
                   ble::StatusCallback done) override {
        post(this, [done] { done(QString("The printer sends no notifications.")); });
    }

    void write(const QString& service, const QString& characteristic, const QByteArray& bytes, ble::WriteMode mode,
               ble::StatusCallback done) override {
        const auto& b = printer_.behaviour_;
        // Tries are counted only when a refusal is configured, and the refused write is not
        // logged. With refuse_write = 2 the first write is taken, the second gets the error, and
        // the third is taken again.
        if (b.refuse_write && ++printer_.writes_tried_ == *b.refuse_write)
            return post(this, [done, error = b.refusal.value_or("The printer refused a write.")] { done(error); });
        printer_.log_.push_back({.kind = D30Event::Kind::Write,
                                 .service = service,
                                 .characteristic = characteristic,
                                 .bytes = bytes,
                                 .mode = mode});
        post(this, [done] { done(std::nullopt); });
    }

    void on_lost(std::function<void(const QString&)>) override {}

private:
    SimD30& printer_;
};

SimD30::SimD30(SimD30Behaviour behaviour) : behaviour_(std::move(behaviour)) {}
SimD30::~SimD30() = default;

void SimD30::scan(std::chrono::milliseconds duration, std::function<void(const ble::Sighting&)> seen,
                  ble::StatusCallback done) {
    scan_duration_ = duration;
    post_scan(&anchor_, behaviour_.sightings, behaviour_.scan_error, std::move(seen), std::move(done));
}

void SimD30::connect(const QString& address, std::chrono::milliseconds timeout,
                     std::function<void(std::unique_ptr<ble::Link>, ble::Status)> done) {
    address_ = address;
    connect_timeout_ = timeout;
    log_.push_back({.kind = D30Event::Kind::Connect});
    // The link is null whenever an error is given. `anchor_` is the context here because no link
    // exists yet, and calls still queued are dropped when the printer goes.
    if (behaviour_.connect_error) return post(&anchor_, [this, done] { done(nullptr, behaviour_.connect_error); });
    post(&anchor_, [this, done] { done(std::make_unique<SimD30Link>(*this), std::nullopt); });
}

void SimD30::pause(std::chrono::milliseconds duration, std::function<void()> done) {
    log_.push_back({.kind = D30Event::Kind::Pause, .duration = duration});
    // The duration is only logged; the callback comes on the next turn of the loop, so tests do
    // not wait.
    post(&anchor_, std::move(done));
}

std::vector<QByteArray> SimD30::writes() const {
    std::vector<QByteArray> out;
    for (const auto& e : log_)
        if (e.kind == D30Event::Kind::Write) out.push_back(e.bytes);
    return out;
}

}  // namespace cw::test

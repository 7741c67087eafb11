/*
 * Turns a label image into the printer's byte stream and sends it over Bluetooth LE. build_job()
 * packs the dots, turns them a quarter clockwise and returns a list of byte arrays: settings,
 * raster header, raster chunks and a closing command. print_job() hands that list to Job::run(),
 * which finds a known write characteristic and sends the entries in order with a pause after each,
 * reading no replies. Scanning is shared with the niimbot driver and differs only in the candidate
 * test, and a separate dump lists a device's services and characteristics.
 */
#include "app/devices/phomemo.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

namespace cw::phomemo {

namespace {

using std::chrono::milliseconds;

[[noreturn]] void refuse(const QString& sentence) { throw std::invalid_argument(sentence.toStdString()); }

// Low byte first: 304 (0x0130) becomes 30 01. Higher bits are dropped, so build_job() checks its
// sizes before using this.
void append_le16(QByteArray& out, int value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// Rows follow each other without gaps, highest bit leftmost. With 4 bytes per row, x = 10 and y =
// 2 is mask 0x20 in byte 9. Bounds are up to the caller, and y is widened first so the product is
// not computed as int.
bool bit(const QByteArray& raster, int width_bytes, int x, int y) {
    return (std::uint8_t(raster[qsizetype(y) * width_bytes + (x >> 3)]) & (0x80 >> (x & 7))) != 0;
}

// Can only add ink, so the raster must start out zeroed.
void set_bit(QByteArray& raster, int width_bytes, int x, int y) {
    const qsizetype at = qsizetype(y) * width_bytes + (x >> 3);
    raster[at] = char(std::uint8_t(raster[at]) | (0x80 >> (x & 7)));
}

struct Pair {
    QString service;
    QString characteristic;
};

// The GATT pairs in the order they are tried.
std::vector<Pair> write_pairs() {
    // The main pair comes first, so it wins when a device offers several. The alternatives are
    // matched by index: ALT_WRITE must list its entries in the order of ALT_SERVICES.
    std::vector<Pair> out{{QString::fromLatin1(SERVICE_UUID), QString::fromLatin1(WRITE_UUID)}};
    for (std::size_t i = 0; i < ALT_SERVICES.size(); ++i)
        out.push_back({QString::fromLatin1(ALT_SERVICES[i]), QString::fromLatin1(ALT_WRITE[i])});
    return out;
}

using Characteristics = std::optional<std::vector<ble::CharacteristicInfo>>;

// Opens a connection for `context`'s coroutine, or throws the library's error.
ble::Async<std::unique_ptr<ble::Link>> open(QObject& context, ble::Transport& transport, QString address,
                                            milliseconds timeout) {
    // Lives in the suspended coroutine, so the callback can fill it by reference. The context and
    // the transport are references too and must outlive the wait.
    std::unique_ptr<ble::Link> link;
    const ble::Status status = co_await ble::Awaiting<ble::Status>(&context, [&](auto resolve) {
        transport.connect(address, timeout, [&link, resolve](std::unique_ptr<ble::Link> made, ble::Status s) {
            link = std::move(made);
            resolve(std::move(s));
        });
    });
    if (status) throw std::runtime_error(status->toStdString());
    co_return std::move(link);
}

// The link is captured by reference and must stay alive until the answer arrives; the service name
// is copied. Callers skip a service whose answer is empty.
ble::Awaiting<Characteristics> characteristics(QObject& context, ble::Link& link, const QString& service) {
    return {&context, [&link, service](auto resolve) { link.characteristics(service, std::move(resolve)); }};
}

// ---- one print job ----

class Job {
public:
    Job(ble::Transport& transport, const PrintOptions& options) : transport_(transport), options_(options) {}

    ble::Async<void> run(QString address, std::vector<QByteArray> chunks) {
        note(QString("Connecting to %1…").arg(address));
        link_ = co_await open(context_, transport_, address, options_.timing.connect_timeout);
        // Only records the reason. No step here waits for a reply, so there is nothing to wake;
        // the loss is noticed at the next check of lost_.
        link_->on_lost([this](const QString& reason) { lost_ = reason; });

        // Settled before the first chunk, so an unknown device fails without having been sent a
        // part of the job.
        const auto found = co_await find_write_characteristic();
        if (!found)
            throw std::runtime_error(
                "no known Phomemo write characteristic found — run 'discover' and share the services listed");
        // Named copies, not a structured binding: a lambda below captures them.
        const Pair pair = found->first;
        const ble::WriteMode mode = found->second;

        note(QString("Sending %1 chunks…").arg(chunks.size()));
        for (const auto& chunk : chunks) {
            // Checked before the write so a dead link is not used, and again after it so that a
            // loss is reported with its own reason instead of the write's error.
            if (lost_) fail_lost();
            const ble::Status status = co_await ble::Awaiting<ble::Status>(&context_, [&](auto resolve) {
                link_->write(pair.service, pair.characteristic, chunk, mode, std::move(resolve));
            });
            if (lost_) fail_lost();
            if (status) throw std::runtime_error(status->toStdString());
            // The printer has no flow control but this pace.
            co_await ble::pause(&context_, transport_, options_.timing.chunk_pause);
        }
        co_await ble::pause(&context_, transport_, options_.timing.final_pause);
        // A connection that drops during the final pause still fails the job, so the closing note
        // is not given for it.
        if (lost_) fail_lost();
        note("Done — sent to printer.");
        link_.reset();
    }

private:
    void note(const QString& text) const {
        if (options_.progress) options_.progress(text);
    }

    // Reads *lost_, so callers must have found it set.
    [[noreturn]] void fail_lost() const {
        throw std::runtime_error(
            QString("Lost the connection to the printer before the job finished. %1").arg(*lost_).toStdString());
    }

    // Goes through the pairs in order and takes the first whose service answers and lists the
    // characteristic. A service that lacks it does not end the search. The properties found there
    // also decide the write mode used for the whole job.
    ble::Async<std::optional<std::pair<Pair, ble::WriteMode>>> find_write_characteristic() {
        for (const auto& pair : write_pairs()) {
            const auto found = co_await characteristics(context_, *link_, pair.service);
            if (!found) continue;
            for (const auto& c : *found) {
                if (c.uuid.compare(pair.characteristic, Qt::CaseInsensitive) != 0) continue;
                note(QString("  using service %1 / char %2").arg(pair.service.left(8), pair.characteristic.left(8)));
                co_return std::pair{pair, write_mode(c.properties)};
            }
        }
        co_return std::nullopt;
    }

    QObject context_;
    ble::Transport& transport_;
    // Held by reference and read between suspensions, so the options must outlive the job.
    const PrintOptions& options_;
    std::unique_ptr<ble::Link> link_;
    std::optional<QString> lost_;
};

// Lists what the device offers as it goes, so lines given out before a failure stay given out. The
// inner block ends the context and an owned transport before done is called.
ble::Task run_dump(std::unique_ptr<ble::Transport> owned, QString address, DumpOptions options, PrintDone done) {
    std::exception_ptr failure;
    {
        auto transport_holder = std::move(owned);
        ble::Transport& transport = options.transport ? *options.transport : *transport_holder;
        const auto line = [&options](const QString& text) {
            if (options.line) options.line(text);
        };
        QObject context;
        try {
            // Declared inside the try block so that the connection is released before the context
            // and the transport, also when an exception leaves the block.
            auto link = co_await open(context, transport, address, options.connect_timeout);
            for (const auto& service : link->services()) {
                line(QString("service %1").arg(service));
                const auto found = co_await characteristics(context, *link, service);
                // The service's own line has already been given out; only its characteristics are
                // left out.
                if (!found) continue;
                for (const auto& c : *found) line(QString("    char %1  %2").arg(c.uuid, c.properties.join(',')));
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    ble::finish(done, failure);
}

}  // namespace

// ---- pure half ----

int px(double mm, int dpi) { return int(std::nearbyint(mm * dpi / 25.4)); }

// Each row is padded to whole bytes: 20 dots take 3 bytes, and the 4 spare bits stay blank.
QByteArray raster_from_black(int width, int height, const BlackFn& black) {
    if (width < 0 || height < 0) refuse("An image to print cannot have a negative size.");
    const int width_bytes = (width + 7) / 8;
    QByteArray raster(qsizetype(width_bytes) * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (black(x, y)) set_bit(raster, width_bytes, x, y);
    return raster;
}

// The source row y becomes column height - 1 - y, and the column x becomes row x. With 10 rows of
// 3 bytes the result has 24 rows of 2 bytes, and the dot at x = 5, y = 0 lands at x = 9, y = 5.
// The size check keeps the bit reads within the raster.
Raster rotate90cw(const QByteArray& raster, int width_bytes, int height) {
    if (width_bytes < 0 || height < 0 || raster.size() != qsizetype(width_bytes) * height)
        refuse("A raster to turn must hold its width in bytes times its height.");
    Raster out{{}, (height + 7) / 8, width_bytes * 8};
    out.bytes = QByteArray(qsizetype(out.width_bytes) * out.height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width_bytes * 8; ++x)
            if (bit(raster, width_bytes, x, y)) set_bit(out.bytes, out.width_bytes, height - 1 - y, x);
    return out;
}

std::vector<QByteArray> build_job(int width, int height, const BlackFn& black, JobOptions options) {
    if (width < 0 || height < 0) refuse("An image to print cannot have a negative size.");
    const int width_bytes = (width + 7) / 8;
    // Checked before any work: the turned raster is as tall as a source row has bits.
    const long long extra = options.continuous && options.feed > 0 ? CONTINUOUS_LEAD_ROWS + (long long)options.feed : 0;
    // A 300-dot width takes 38 bytes and so gives 304 rows, padding included, plus the extra rows
    // of continuous paper. The sum is made in long long so that a large feed cannot overflow
    // before it is compared.
    const long long rows = 8LL * width_bytes + extra;
    // After the turn, the row count comes from the width and the bytes per row from the height.
    // Both go into the header, so both are held to its limit.
    if (rows > MAX_HEADER_VALUE || (height + 7) / 8 > MAX_HEADER_VALUE)
        refuse(QString("A tag of %1 × %2 dots is too large to send; the printer takes at most %3 rows.")
                   .arg(width)
                   .arg(height)
                   .arg(MAX_HEADER_VALUE));

    Raster turned = rotate90cw(raster_from_black(width, height, black), width_bytes, height);
    // Blank rows are added after the turn, at the end of the raster. The height must grow with
    // them, or the header would announce fewer rows than are sent.
    turned.bytes.append(QByteArray(qsizetype(turned.width_bytes) * extra, '\0'));
    turned.height += int(extra);

    // Density counts from 1, so 1 picks the first entry. Values below or above the table use its
    // first or last one.
    const int heat = HEAT[std::size_t(std::clamp(options.density - 1, 0, int(HEAT.size()) - 1))];
    std::vector<QByteArray> job;
    // Each entry of this list becomes one write followed by a pause in Job::run(), so how the
    // bytes are split here also sets the pace.
    job.push_back(QByteArray("\x1B\x37\x07", 3) + char(heat) + '\x02');
    job.push_back(QByteArray("\x1F\x11", 2) + (options.continuous ? '\x0B' : '\x0A'));
    // The length is given because the literal holds a zero byte, at which a plain conversion would
    // stop. The turned width in bytes and then the row count complete the header.
    QByteArray header("\x1B\x40\x1D\x76\x30\x00", 6);
    append_le16(header, turned.width_bytes);
    append_le16(header, turned.height);
    job.push_back(header);
    // The last chunk may be shorter, as mid() stops at the end of the data. An empty raster adds
    // no chunk, but the commands around it are still sent.
    for (qsizetype at = 0; at < turned.bytes.size(); at += CHUNK_BYTES)
        job.push_back(turned.bytes.mid(at, CHUNK_BYTES));
    job.push_back(QByteArray("\x1B\x64\x00", 3));
    return job;
}

// A match on the main or an alternative service is enough without a name. UUIDs are lower-cased
// before an exact comparison, so the constants must be lower-case. The name is lower-cased here
// too, so a direct call may pass it as advertised.
bool is_candidate(const QString& name, const QStringList& service_uuids) {
    for (const auto& uuid : service_uuids) {
        const QString lower = uuid.toLower();
        if (lower == QLatin1String(SERVICE_UUID)) return true;
        for (const char* alt : ALT_SERVICES)
            if (lower == QLatin1String(alt)) return true;
    }
    const QString lower_name = name.toLower();
    return std::any_of(NAME_HINTS.begin(), NAME_HINTS.end(), [&](std::string_view hint) {
        return lower_name.contains(QLatin1String(hint.data(), qsizetype(hint.size())));
    });
}

// Unacknowledged writes are preferred when both kinds are offered. A characteristic that does not
// list them, even one with no properties, gets acknowledged writes.
ble::WriteMode write_mode(const QStringList& properties) {
    return properties.contains("write-without-response") ? ble::WriteMode::WithoutResponse
                                                         : ble::WriteMode::WithResponse;
}

// ---- transport half ----

void discover(DiscoverOptions options, DiscoverDone done) {
    niimbot::discover_printers(options, is_candidate, std::move(done));
}

std::vector<FoundPrinter> discover_sync(DiscoverOptions options) {
    return niimbot::discover_printers_sync(options, is_candidate);
}

// The bytes are sent as they are given; size limits are enforced earlier, in build_job(). A
// transport supplied in the options must stay alive until done is called.
void print_job(const QString& address, std::vector<QByteArray> job, PrintOptions options, PrintDone done) {
    auto owned = options.transport ? nullptr : ble::make_qt_transport();
    ble::run_print<Job>(std::move(owned), address, std::move(job), std::move(options), std::move(done));
}

void print_job_sync(const QString& address, std::vector<QByteArray> job, PrintOptions options) {
    // The lambda moves its captured arguments away, so it can serve for one call only.
    ble::block_on([&](PrintDone done) { print_job(address, std::move(job), std::move(options), std::move(done)); });
}

void dump_services(const QString& address, DumpOptions options, PrintDone done) {
    auto owned = options.transport ? nullptr : ble::make_qt_transport();
    run_dump(std::move(owned), address, std::move(options), std::move(done));
}

}  // namespace cw::phomemo

/*
 * Turns label images into framed printer packets, scans for printers over Bluetooth LE and runs a
 * print job as a coroutine. Row packets built by image_row_packets() go through print_job(), which
 * checks the 16-bit values and hands them to Job::run(). There send() writes a command and may
 * wait for its reply: notifications are decoded into replies_, and wake() resumes the waiting step
 * on a reply, a lost connection or the deadline. The command order in run() is fixed, and the
 * notification subscription must come first for replies to be seen. Scans feed sightings through a
 * candidate test, which lets another driver reuse the same scan.
 */
#include "app/devices/niimbot.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <stdexcept>
#include <utility>

namespace cw::niimbot {

namespace {

using std::chrono::milliseconds;

[[noreturn]] void refuse(const QString& sentence) { throw std::invalid_argument(sentence.toStdString()); }

// High byte first: 300 (0x012C) becomes 01 2C. Bits above the low 16 are dropped, so values must
// be range-checked before they get here.
void append_be16(QByteArray& out, int value) {
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

// Low byte first: 300 becomes 2C 01. In this driver the ink count of a bitmap row uses this order,
// while row indexes and page values use the other.
void append_le16(QByteArray& out, int value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

QByteArray one_byte(int value) { return QByteArray(1, char(value & 0xFF)); }

QString code_hex(std::uint8_t code) { return QString("%1").arg(code, 2, 16, QChar('0')).toUpper(); }
QString data_hex(const QByteArray& data) { return QString::fromLatin1(data.toHex()); }

const QString SERVICE = QString::fromLatin1(SERVICE_UUID);
const QString CHARACTERISTIC = QString::fromLatin1(CHAR_UUID);

// Zero passes. Without the upper bound append_be16() would turn 65536 into 0 and the printer would
// be told a different size from the one asked for.
void check_page_value(int value, const char* what) {
    if (value < 0 || value > MAX_PAGE_VALUE)
        refuse(QString("The printer takes %1 from 0 to %2; %3 cannot be sent.").arg(what).arg(MAX_PAGE_VALUE).arg(value));
}

// The page-size command carries the height in 16 bits; that, not the row index, bounds
// the rows of a label, so the row encoder and the print job refuse alike.
void check_height(int rows) { check_page_value(rows, "a label height"); }

// ---- one print job ----

class Job {
public:
    // One timer serves the deadlines of successive steps. Its timeout goes through wake() like a
    // reply or a lost connection does, so send() has to work out for itself which of them
    // happened.
    Job(ble::Transport& transport, const PrintOptions& options) : transport_(transport), options_(options) {
        deadline_timer_.setSingleShot(true);
        deadline_timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline_timer_, &QTimer::timeout, &context_, [this] { wake(); });
    }

    ble::Async<void> run(QString address, std::vector<QByteArray> rows) {
        const Timing& t = options_.timing;
        // Out-of-range densities are pulled to the nearest end instead of refused: 0 is sent as 1
        // and 9 as 5.
        const int density = std::clamp(options_.density, 1, M2.max_density);

        note(QString("Connecting to %1…").arg(address));
        co_await open(address);

        // Subscribed before the first command so that its reply can be caught. A failure here is
        // only noted: later steps then run into their timeouts and the rows are still sent.
        const ble::Status subscribed = co_await ble::Awaiting<ble::Status>(&context_, [this](auto resolve) {
            link_->subscribe(SERVICE, CHARACTERISTIC, [this](const QByteArray& bytes) { received(bytes); },
                             std::move(resolve));
        });
        if (subscribed) note(QString("  (notify subscribe failed: %1)").arg(*subscribed));

        // Seven bytes, the copies and then five zeros: 2 copies give 00 02 00 00 00 00 00.
        QByteArray print_start;
        append_be16(print_start, options_.copies);
        print_start.append(5, '\0');
        // Height goes before width. A label 567 dots wide and 320 rows high, one copy, gives 01 40
        // 02 37 00 01.
        QByteArray page_size;
        append_be16(page_size, options_.height);
        append_be16(page_size, options_.width);
        append_be16(page_size, options_.copies);

        co_await send("connect", CMD_CONNECT, one_byte(1), 0xC2, t.ack_timeout);
        // No reply is awaited here. One that arrives during the pause stays in replies_ until the
        // next send() clears it.
        co_await send("status", CMD_PRINT_STATUS, one_byte(1), std::nullopt, {});
        co_await pause(t.after_status);
        co_await send("density", CMD_SET_DENSITY, one_byte(density), 0x31, t.ack_timeout);
        co_await send("labeltype", CMD_SET_LABEL_TYPE, one_byte(1), 0x33, t.ack_timeout);
        co_await send("printstart", CMD_PRINT_START, print_start, 0x02, t.ack_timeout);
        co_await send("pagestart", CMD_PAGE_START, one_byte(1), 0x04, t.ack_timeout);
        co_await send("pagesize", CMD_SET_PAGE_SIZE, page_size, 0x14, t.ack_timeout);

        // Asked once, before the first row, because the answer picks the flow control for the
        // whole image: acknowledged writes pace themselves, unacknowledged ones need the pauses
        // below.
        const bool with_response = co_await offers_write_with_response();
        note(QString("Sending %1 rows%2…").arg(rows.size()).arg(with_response ? "" : " (paced)"));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (with_response) {
                co_await write(rows[i], ble::WriteMode::WithResponse);
                continue;
            }
            // Without acknowledgements nothing else keeps the printer's buffer from overflowing.
            co_await write(rows[i], ble::WriteMode::WithoutResponse);
            co_await pause(t.row_pause);
            // i counts from 0, so the first long pause follows row 32. With the default timing 100
            // rows wait at least 100 × 12 + 3 × 120 = 1560 ms.
            if ((i + 1) % ROW_BATCH == 0) co_await pause(t.batch_pause);
        }

        co_await send("pageend", CMD_END_PAGE, one_byte(1), std::nullopt, {});
        // The loop ends early once the fourth data byte of a reply reaches 100. A missing or
        // shorter reply just uses up a poll, and after the last one the job goes on to end the
        // print. With the default timing the reply waits and pauses come to at most 40 × (600 +
        // 250) ms = 34 s.
        for (int i = 0; i < STATUS_POLLS; ++i) {
            const auto status =
                co_await send(QString("status%1").arg(i), CMD_PRINT_STATUS, one_byte(1), 0xB3, t.status_timeout);
            co_await pause(t.poll_pause);
            if (status && status->size() >= 4 && std::uint8_t(status->at(3)) >= 100) break;
        }
        co_await send("printend", CMD_END_PRINT, one_byte(1), 0xF4, t.end_print_timeout);
        co_await pause(t.final_pause);
        note("Done — sent to printer.");
        // Drops the connection on the normal path, after the final pause. When a step throws
        // instead, link_ is released with the Job.
        link_.reset();
    }

private:
    // progress may be empty, and calling an empty std::function would throw and end the job.
    void note(const QString& text) const {
        if (options_.progress) options_.progress(text);
    }
    void debug_note(const QString& text) const {
        if (options_.debug) note(text);
    }

    // Reads *lost_, so it may be called only after lost_ has been found set.
    [[noreturn]] void fail_lost() const {
        throw std::runtime_error(
            QString("Lost the connection to the printer before the job finished. %1").arg(*lost_).toStdString());
    }

    // The callback stores the new link in a local of this suspended coroutine, which stays alive
    // until resolve() lets it continue. link_ is filled only after the status shows no error, and
    // the loss handler is attached last because it needs a link.
    ble::Async<void> open(QString address) {
        std::unique_ptr<ble::Link> link;
        const ble::Status status = co_await ble::Awaiting<ble::Status>(&context_, [&](auto resolve) {
            transport_.connect(address, options_.timing.connect_timeout,
                               [&link, resolve](std::unique_ptr<ble::Link> made, ble::Status s) {
                                   link = std::move(made);
                                   resolve(std::move(s));
                               });
        });
        if (status) throw std::runtime_error(status->toStdString());
        link_ = std::move(link);
        link_->on_lost([this](const QString& reason) {
            lost_ = reason;
            wake();
        });
    }

    // A notification may hold no frame or several. The whole batch is queued before the single
    // wake(), so the resumed step sees all of its packets.
    void received(const QByteArray& bytes) {
        for (auto& packet : decode_packets(bytes)) {
            debug_note(QString("  <- notify cmd=0x%1 data=%2").arg(code_hex(packet.code), data_hex(packet.data)));
            replies_.push_back(std::move(packet));
        }
        wake();
    }

    void wake() {
        // The slot is emptied before the call because resuming the coroutine may lead to another
        // next_event(), whose new waiter must not be erased. With nobody waiting this does
        // nothing, so a timer left running after an early reply is harmless.
        if (auto waiter = std::exchange(waiter_, nullptr)) waiter();
    }

    // The loss is checked on both sides of the write: before it, so a dead link is not used, and
    // after it, because a loss during the write explains the failure better than the write's own
    // status. An error ends the job by exception.
    ble::Async<void> write(QByteArray bytes, ble::WriteMode mode) {
        if (lost_) fail_lost();
        const ble::Status status = co_await ble::Awaiting<ble::Status>(&context_, [&](auto resolve) {
            link_->write(SERVICE, CHARACTERISTIC, bytes, mode, std::move(resolve));
        });
        if (lost_) fail_lost();
        if (status) throw std::runtime_error(status->toStdString());
    }

    ble::Async<void> pause(milliseconds duration) {
        co_await ble::pause(&context_, transport_, duration);
    }

    // Until a reply arrives, the connection is lost or the deadline passes.
    ble::Awaiting<ble::Done> next_event(const QDeadlineTimer& deadline) {
        // Holds a single waiter, so only one step may wait at a time. Starting the timer again
        // replaces the previous deadline, and max() keeps the interval from being negative.
        return {&context_, [this, deadline](ble::Awaiting<ble::Done>::Resolve resolve) {
                    waiter_ = [resolve] { resolve({}); };
                    deadline_timer_.start(milliseconds(std::max<qint64>(0, deadline.remainingTime())));
                }};
    }

    // Writes one command and, when a reply is awaited, takes replies until the awaited
    // code arrives or the step's one deadline, counted from the write, has passed.
    ble::Async<std::optional<QByteArray>> send(QString step, std::uint8_t code, QByteArray data,
                                               std::optional<std::uint8_t> awaited, milliseconds timeout) {
        // Old replies must go before the write. The status polls all await the same code, so a
        // late answer to one poll would otherwise be taken for the next. Clearing after the write
        // could throw away a quick reply.
        replies_.clear();
        const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
        co_await write(encode_packet(code, data), ble::WriteMode::WithoutResponse);
        // Commands without an awaited code return as soon as the write is done; their timeout is
        // not used.
        if (!awaited) co_return std::nullopt;
        for (;;) {
            while (!replies_.empty()) {
                Packet packet = std::move(replies_.front());
                replies_.pop_front();
                // Replies with another code are dropped, not kept for a later step.
                if (packet.code != *awaited) continue;
                debug_note(QString("  %1: ack 0x%2 %3").arg(step, code_hex(*awaited), data_hex(packet.data)));
                // An acknowledgement without data still returns a filled optional, which keeps it
                // distinct from the nullopt of a timeout.
                co_return packet.data;
            }
            // A lost connection answers nothing; the next write reports it.
            if (lost_ || deadline.hasExpired()) break;
            co_await next_event(deadline);
        }
        debug_note(QString("  %1: NO ack (0x%2) — proceeding").arg(step, code_hex(*awaited)));
        co_return std::nullopt;
    }

    // False leads to the paced path, so an unreadable service or an unlisted characteristic falls
    // back to pauses instead of failing the job. UUIDs are compared without regard to case.
    ble::Async<bool> offers_write_with_response() {
        const auto found = co_await ble::Awaiting<std::optional<std::vector<ble::CharacteristicInfo>>>(
            &context_, [this](auto resolve) { link_->characteristics(SERVICE, std::move(resolve)); });
        if (!found) co_return false;
        for (const auto& c : *found)
            if (c.uuid.compare(CHARACTERISTIC, Qt::CaseInsensitive) == 0) co_return c.properties.contains("write");
        co_return false;
    }

    QObject context_;
    QTimer deadline_timer_;
    // Both references are used across suspensions, so the transport and the options must outlive
    // the job.
    ble::Transport& transport_;
    const PrintOptions& options_;
    std::unique_ptr<ble::Link> link_;
    std::deque<Packet> replies_;
    // Set by next_event() and emptied by wake(); empty means no step is waiting for an event.
    std::function<void()> waiter_;
    // The reason for the loss, kept once set. It makes later writes throw and ends a wait for a
    // reply.
    std::optional<QString> lost_;
};

// An advertised service is enough, even for a nameless device. Otherwise a hint may stand anywhere
// in the name, which must already be lower-case because the comparison is exact.
bool is_candidate(const QString& lower_name, const QStringList& service_uuids) {
    for (const auto& uuid : service_uuids)
        if (uuid.toLower() == QLatin1String(SERVICE_UUID)) return true;
    for (auto hint : NAME_HINTS)
        if (lower_name.contains(QLatin1String(hint.data(), qsizetype(hint.size())))) return true;
    return false;
}

// Called for each sighting, and a device may be seen repeatedly. A further accepted sighting of an
// address overwrites its entry in place, so the list keeps the order of first sight but shows the
// latest name.
void consider(std::vector<FoundPrinter>& found, const ble::Sighting& seen, const Candidate& candidate) {
    const QString raw = !seen.local_name.isEmpty() ? seen.local_name : seen.device_name;
    const QString name = raw.trimmed();
    if (!candidate(name.toLower(), seen.service_uuids)) return;
    FoundPrinter printer{name.isEmpty() ? QString("(unnamed)") : name, seen.address};
    auto same = std::find_if(found.begin(), found.end(), [&](const FoundPrinter& p) { return p.address == seen.address; });
    if (same != found.end()) *same = printer;
    else found.push_back(printer);
}

// The parameters are taken by value because the coroutine can outlive its caller's frame. The
// inner block ends the context and an owned transport before done is told, while the results are
// declared outside it to survive.
ble::Task run_discover(std::unique_ptr<ble::Transport> owned, DiscoverOptions options, Candidate candidate,
                       DiscoverDone done) {
    std::vector<FoundPrinter> found;
    std::exception_ptr failure;
    {
        auto transport_holder = std::move(owned);
        ble::Transport& transport = options.transport ? *options.transport : *transport_holder;
        QObject context;
        // Seconds to whole milliseconds: 0.25 becomes 250, and a negative timeout becomes 0.
        const milliseconds duration(std::llround(std::max(0.0, options.timeout) * 1000.0));
        try {
            const ble::Status status = co_await ble::Awaiting<ble::Status>(&context, [&](auto resolve) {
                transport.scan(
                    duration, [&found, &candidate](const ble::Sighting& s) { consider(found, s, candidate); },
                    std::move(resolve));
            });
            if (status) throw std::runtime_error(status->toStdString());
        } catch (...) {
            failure = std::current_exception();
            // Partial results are dropped, so a failure is reported with an empty list.
            found.clear();
        }
    }
    ble::finish(done, std::move(found), failure);
}

}  // namespace

// ---- pure half ----

QByteArray encode_packet(std::uint8_t code, const QByteArray& data) {
    // The length travels in one byte; a longer payload would be announced with a wrapped count.
    if (data.size() > MAX_FRAME_DATA)
        refuse(QString("A printer command carries at most %1 data bytes; this one has %2.")
                   .arg(MAX_FRAME_DATA)
                   .arg(data.size()));
    const auto n = std::uint8_t(data.size());
    // Density 3 shows the sum: code 21, length 01 and data 03 give 21 ^ 01 ^ 03 = 23, so the frame
    // is 55 55 21 01 03 23 AA AA.
    std::uint8_t check = code ^ n;
    for (char b : data) check ^= std::uint8_t(b);
    QByteArray frame;
    frame.reserve(data.size() + 7);
    frame.append("\x55\x55", 2);
    frame.append(char(code));
    frame.append(char(n));
    frame.append(data);
    frame.append(char(check));
    frame.append("\xAA\xAA", 2);
    return frame;
}

// A position that does not start a whole frame is left by one byte, not by the length it claims,
// so a real frame just behind noise is still found. In 55 55 55 C2 01 01 C2 AA AA the first try
// reads a length of 194 and fails; the second, one byte on, succeeds.
std::vector<Packet> decode_packets(const QByteArray& bytes) {
    std::vector<Packet> out;
    const auto at = [&](qsizetype i) { return std::uint8_t(bytes[i]); };
    qsizetype pos = 0;
    // Seven bytes is a frame without data, so the header reads below stay inside the buffer.
    while (bytes.size() - pos >= 7) {
        if (at(pos) != 0x55 || at(pos + 1) != 0x55) {
            ++pos;
            continue;
        }
        const std::uint8_t code = at(pos + 2);
        const qsizetype n = at(pos + 3);
        const qsizetype end = pos + n + 7;
        // The length test must come first, since it keeps the two tail reads within the bytes
        // received.
        if (end > bytes.size() || at(end - 2) != 0xAA || at(end - 1) != 0xAA) {
            ++pos;
            continue;
        }
        out.push_back({code, bytes.mid(pos + 4, n)});
        pos = end;
    }
    return out;
}

std::vector<QByteArray> image_row_packets(int width, int height, const BlackFn& black) {
    if (width < 0 || height < 0) refuse("An image to print cannot have a negative size.");
    if (width > MAX_ROW_DOTS)
        refuse(QString("An image row of %1 dots is too wide to send; the printer takes at most %2.")
                   .arg(width)
                   .arg(MAX_ROW_DOTS));
    check_height(height);

    // Rounded up to whole bytes: 567 dots take 71 bytes, and the one spare bit stays 0.
    const int row_bytes = (width + 7) / 8;
    QByteArray packed(row_bytes, '\0');
    // Packs row y and returns its number of ink dots.
    const auto pack = [&](int y) {
        // The buffer is reused for each row, so dots of the previous row must be cleared first.
        packed.fill('\0');
        int ink = 0;
        for (int x = 0; x < width; ++x) {
            if (!black(x, y)) continue;
            // The leftmost dot is the highest bit: x = 10 sets 0x20 in byte 1.
            packed[x >> 3] = char(std::uint8_t(packed[x >> 3]) | (0x80 >> (x & 7)));
            ++ink;
        }
        return ink;
    };

    std::vector<QByteArray> out;
    int y = 0;
    // On each pass of the loop below, y is the first row not yet sent, packed holds its bits and
    // ink its dot count. Both branches must restore this before the next pass.
    int ink = height > 0 ? pack(0) : 0;
    while (y < height) {
        if (ink > 0) {
            // Row 300 with 20 ink dots starts 01 2C 00 14 00 01, followed by the packed dots.
            QByteArray data;
            data.reserve(6 + row_bytes);
            append_be16(data, y);
            data.append('\0');
            append_le16(data, ink);
            data.append('\x01');
            data.append(packed);
            out.push_back(encode_packet(CMD_PRINT_BITMAP_ROW, data));
            if (++y < height) ink = pack(y);
            continue;
        }
        // Row y is known to be blank on entry. The scan stops with the next inked row already
        // packed, so the outer loop sends it without asking black() again.
        const int first = y;
        do {
            ++y;
        } while (y < height && (ink = pack(y)) == 0);
        // The run length is one byte, so long runs are split: 600 blank rows from row 10 give
        // packets at 10, 265 and 520 with counts 255, 255 and 90.
        for (int start = first; start < y; start += 255) {
            QByteArray data;
            append_be16(data, start);
            data.append(char(std::min(255, y - start)));
            out.push_back(encode_packet(CMD_PRINT_EMPTY_ROW, data));
        }
    }
    return out;
}

InkImage qimage_black_fn(const QImage& image, int threshold) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width();
    const int height = gray.height();
    return {width, height, [gray, width, height, threshold](int x, int y) {
                // Dots outside the image count as blank, which also keeps the scan line read in
                // bounds.
                if (x < 0 || y < 0 || x >= width || y >= height) return false;
                return gray.constScanLine(y)[x] < threshold;
            }};
}

// ---- transport half ----

void discover(DiscoverOptions options, DiscoverDone done) { discover_printers(options, is_candidate, std::move(done)); }

std::vector<FoundPrinter> discover_sync(DiscoverOptions options) { return discover_printers_sync(options, is_candidate); }

// A transport is made only when the caller gives none. A caller's own must stay alive until done
// is called.
void discover_printers(DiscoverOptions options, Candidate candidate, DiscoverDone done) {
    auto owned = options.transport ? nullptr : ble::make_qt_transport();
    run_discover(std::move(owned), options, std::move(candidate), std::move(done));
}

std::vector<FoundPrinter> discover_printers_sync(DiscoverOptions options, Candidate candidate) {
    std::vector<FoundPrinter> found;
    ble::block_on([&](ble::Finished done) {
        discover_printers(options, std::move(candidate),
                          [&found, done](std::vector<FoundPrinter> printers, std::exception_ptr f) {
                              found = std::move(printers);
                              done(f);
                          });
    });
    return found;
}

void print_job(const QString& address, std::vector<QByteArray> rows, PrintOptions options, PrintDone done) {
    // Zero copies would start a job that prints nothing.
    if (options.copies < 1 || options.copies > MAX_PAGE_VALUE)
        refuse(QString("The printer takes from 1 to %1 copies; %2 cannot be sent.").arg(MAX_PAGE_VALUE).arg(options.copies));
    check_page_value(options.width, "a label width");
    check_height(options.height);
    auto owned = options.transport ? nullptr : ble::make_qt_transport();
    ble::run_print<Job>(std::move(owned), address, std::move(rows), std::move(options), std::move(done));
}

void print_job_sync(const QString& address, std::vector<QByteArray> rows, PrintOptions options) {
    options.debug = false;
    ble::block_on([&](PrintDone done) { print_job(address, std::move(rows), std::move(options), std::move(done)); });
}

}  // namespace cw::niimbot

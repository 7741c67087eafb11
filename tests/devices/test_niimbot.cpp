/*
 * Checks the label-printer code at three depths: command frames as bytes, images as row packets,
 * and whole print jobs and scans played against SimM2, a simulated transport that logs what it is
 * asked to do. A typical job test encodes an image with image_row_packets, hands the packets to
 * run_job, which spins a local event loop until the job reports back, and then compares the
 * simulator's log and the progress notes. The frame tests pin the encoder to literal hex; some
 * later tests build their expected frames with that same encoder. Options hold a bare pointer to
 * the simulator, so it must outlive the job.
 */
#include "app/devices/niimbot.h"

#include "support/sim_m2.h"

#include <QColor>
#include <QEventLoop>
#include <QImage>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace niimbot_tests {

using namespace cw;
using namespace cw::niimbot;
using namespace std::chrono_literals;
using test::SimEvent;
using test::SimM2;
using test::SimM2Behaviour;

namespace {

// Lets frames be written as spaced hex pairs: "55 C1" becomes the two bytes 0x55 and 0xC1.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The reverse of hex(), in upper case. Comparing these strings instead of the raw arrays makes a
// failed check print both frames as readable hex.
std::string spaced(const QByteArray& bytes) { return bytes.toHex(' ').toUpper().toStdString(); }

// Reappears inside the expected "Connecting to …" notes, so changing it means changing those
// strings too.
const QString ADDRESS = "AA:BB:CC:DD:EE:FF";

// Short waits for printers that never answer; pauses go through the simulated printer,
// which takes them at once, so they keep their real lengths.
const Timing FAST{.ack_timeout = 2ms, .status_timeout = 1ms, .end_print_timeout = 2ms};

// What a job left behind: the exception given to its completion callback, null on success, and the
// progress notes in the order they came.
struct Outcome {
    std::exception_ptr failure;
    QStringList notes;

    // An exception_ptr cannot be inspected directly, so it is rethrown and caught to reach its
    // text. Success gives an empty string, which is why tests compare with "". Only types derived
    // from std::exception are turned into text; anything else would leave this method as an
    // exception.
    std::string error() const {
        if (!failure) return {};
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

// Runs the asynchronous print_job to its end and returns the result. It overwrites the transport
// and progress fields of its own copy of the options, so a caller's values for those two are
// ignored. The callbacks write to locals by reference, which holds because the function returns
// only after the completion callback has run.
Outcome run_job(SimM2& sim, std::vector<QByteArray> rows, PrintOptions options) {
    Outcome out;
    options.transport = &sim;
    options.progress = [&out](const QString& note) { out.notes << note; };
    QEventLoop loop;
    bool finished = false;
    // A job that never reports would leave the loop below spinning for good. After 60 seconds the
    // process is aborted with a message, so a hang shows up as a crash of the test binary and not
    // as a stalled run.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::fprintf(stderr, "the print job never finished\n");
        std::abort();
    });
    watchdog.start(60s);
    print_job(ADDRESS, std::move(rows), options, [&](std::exception_ptr failure) {
        out.failure = failure;
        finished = true;
        loop.quit();
    });
    // The job may finish inside print_job itself. quit() on a loop that is not yet running has no
    // effect, so entering the loop after that would wait until the watchdog fires; the flag avoids
    // it.
    if (!finished) loop.exec();
    return out;
}

// What the printer saw, one line per event: "connect", "subscribe", "w- <frame>" (write
// without response), "w+ <frame>" (with response), "pause <ms>", "close".
std::vector<std::string> transcript(const SimM2& sim) {
    std::vector<std::string> out;
    for (const auto& e : sim.log()) {
        switch (e.kind) {
            case SimEvent::Kind::Connect: out.push_back("connect"); break;
            case SimEvent::Kind::Subscribe: out.push_back("subscribe"); break;
            case SimEvent::Kind::Close: out.push_back("close"); break;
            case SimEvent::Kind::Pause: out.push_back("pause " + std::to_string(e.duration.count())); break;
            case SimEvent::Kind::Write:
                out.push_back((e.mode == ble::WriteMode::WithResponse ? "w+ " : "w- ") + spaced(e.bytes));
                break;
        }
    }
    return out;
}

// Build expected transcript lines in the format of transcript(): w for a write without response,
// wr for one with response.
std::string w(const QByteArray& frame) { return "w- " + spaced(frame); }
std::string wr(const QByteArray& frame) { return "w+ " + spaced(frame); }

// Counts exact matches of the whole frame, so a frame with the same command but other data is not
// counted.
int count_of(const std::vector<QByteArray>& writes, const QByteArray& frame) {
    return int(std::count(writes.begin(), writes.end(), frame));
}

// In these three frames the length and the data are both 01 and cancel out in the XOR, so the
// check byte equals the command code: A3 ^ 01 ^ 01 = A3.
const QByteArray STATUS = hex("55 55 A3 01 01 A3 AA AA");
const QByteArray END_PAGE = hex("55 55 E3 01 01 E3 AA AA");
const QByteArray END_PRINT = hex("55 55 F3 01 01 F3 AA AA");

}  // namespace

// ---- framing ----

TEST(NiimbotFrames, EveryCommandFramesByteForByte) {
    struct Case {
        const char* what;
        std::uint8_t code;
        QByteArray data;
        QByteArray frame;
    };
    // A frame is 55 55, the command, the data length, the data, a check byte and AA AA. The check
    // byte is the XOR of command, length and data: for density 3, 21 ^ 01 ^ 03 = 23. Numbers in
    // the data go high byte first, so 300 copies is 01 2C, and the page size holds height, width
    // and copies in that order: 00 EC is 236, 01 D8 is 472.
    const std::vector<Case> cases{
        {"connect", CMD_CONNECT, hex("01"), hex("55 55 C1 01 01 C1 AA AA")},
        {"status without data", CMD_PRINT_STATUS, {}, hex("55 55 A3 00 A3 AA AA")},
        {"status", CMD_PRINT_STATUS, hex("01"), STATUS},
        {"density 3", CMD_SET_DENSITY, hex("03"), hex("55 55 21 01 03 23 AA AA")},
        {"label type", CMD_SET_LABEL_TYPE, hex("01"), hex("55 55 23 01 01 23 AA AA")},
        {"print start, 1 copy", CMD_PRINT_START, hex("00 01 00 00 00 00 00"),
         hex("55 55 01 07 00 01 00 00 00 00 00 07 AA AA")},
        {"print start, 300 copies", CMD_PRINT_START, hex("01 2C 00 00 00 00 00"),
         hex("55 55 01 07 01 2C 00 00 00 00 00 2B AA AA")},
        {"page start", CMD_PAGE_START, hex("01"), hex("55 55 03 01 01 03 AA AA")},
        {"page size 236 x 472, 1 copy", CMD_SET_PAGE_SIZE, hex("00 EC 01 D8 00 01"),
         hex("55 55 13 06 00 EC 01 D8 00 01 21 AA AA")},
        {"empty rows", CMD_PRINT_EMPTY_ROW, hex("00 00 EC"), hex("55 55 84 03 00 00 EC 6B AA AA")},
        {"end page", CMD_END_PAGE, hex("01"), END_PAGE},
        {"end print", CMD_END_PRINT, hex("01"), END_PRINT},
    };
    for (const auto& c : cases) EXPECT_EQ(spaced(encode_packet(c.code, c.data)), spaced(c.frame)) << c.what;
}

// The length field is a single byte, so 255 is the most it can express. The encoder must throw on
// 256, because a wrapped length of 00 would make the printer misread everything after it.
TEST(NiimbotFrames, DataBeyond255BytesIsRefusedNotCut) {
    // 262 is the 255 data bytes plus seven of framing: two header bytes, command, length, check
    // byte and two trailer bytes.
    EXPECT_EQ(encode_packet(CMD_PRINT_BITMAP_ROW, QByteArray(255, '\x01')).size(), 262);
    try {
        encode_packet(CMD_PRINT_BITMAP_ROW, QByteArray(256, '\x01'));
        FAIL() << "256 data bytes were framed";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "A printer command carries at most 255 data bytes; this one has 256.");
    }
}

TEST(NiimbotFrames, DecodeFindsWholeFramesOnly) {
    struct Case {
        const char* what;
        QByteArray bytes;
        std::vector<Packet> packets;
    };
    // The decoder scans for a header and drops whatever does not form a whole frame. A check byte
    // that does not match is tolerated: 00 in place of C2 still yields the packet. When the
    // trailer is wrong or the length runs past the end, the scan must resume inside the rejected
    // bytes, not after them. In 55 55 55 C2 …, the first try reads command 55 with length C2,
    // which is 194 bytes too far; starting one byte later finds the real frame.
    const std::vector<Case> cases{
        {"noise before a frame", hex("00 13 55 55 C2 01 01 C2 AA AA"), {{0xC2, hex("01")}}},
        {"two frames in one notification", hex("55 55 C2 01 01 C2 AA AA 55 55 B3 02 00 64 D5 AA AA"),
         {{0xC2, hex("01")}, {0xB3, hex("00 64")}}},
        {"wrong check byte", hex("55 55 C2 01 01 00 AA AA"), {{0xC2, hex("01")}}},
        {"last byte missing", hex("55 55 C2 01 01 C2 AA"), {}},
        {"frame without data", hex("55 55 A3 00 A3 AA AA"), {{0xA3, {}}}},
        {"bad trailer, frame inside it", hex("55 55 10 00 55 55 C2 01 01 C2 AA AA"), {{0xC2, hex("01")}}},
        {"length running past the end", hex("55 55 55 C2 01 01 C2 AA AA"), {{0xC2, hex("01")}}},
        {"fewer than seven bytes", hex("55 55 A3 00 A3 AA"), {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_packets(c.bytes), c.packets) << c.what;
}

// ---- row packets ----

TEST(NiimbotRows, BlankImagesBecomeRunsOfAtMost255Rows) {
    const auto white = [](int, int) { return false; };
    // The three data bytes are the first row, high byte first, and the number of blank rows: 00 00
    // EC is 236 rows from row 0.
    EXPECT_EQ(image_row_packets(472, 236, white), std::vector<QByteArray>{hex("55 55 84 03 00 00 EC 6B AA AA")});
    // The run length is one byte, so 300 blank rows split into 255 from row 0 and 45 (2D) from row
    // 255 (00 FF).
    EXPECT_EQ(image_row_packets(472, 300, white),
              (std::vector<QByteArray>{hex("55 55 84 03 00 00 FF 78 AA AA"), hex("55 55 84 03 00 FF 2D 55 AA AA")}));
    // No rows must give no packets at all, not a run of length zero.
    EXPECT_TRUE(image_row_packets(472, 0, white).empty());
}

TEST(NiimbotRows, OneDotOnRowFive) {
    // A single dot splits the page into three packets: the blank run before it, the row itself,
    // and the blank run after it.
    const auto rows = image_row_packets(472, 236, [](int x, int y) { return x == 0 && y == 5; });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], hex("55 55 84 03 00 00 05 82 AA AA"));  // rows 0 to 4
    // 472 dots take 59 bytes. With six bytes of row header that makes 65 data bytes (41 hex), and
    // seven bytes of framing bring the packet to 72.
    EXPECT_EQ(rows[1].size(), 72);
    EXPECT_EQ(rows[1], hex("55 55 85 41 00 05 00 01 00 01 80") + QByteArray(58, '\0') + hex("41 AA AA"));
    EXPECT_EQ(rows[2], hex("55 55 84 03 00 06 E6 67 AA AA"));  // rows 6 to 235
}

// The two numbers in a row header use opposite byte orders, which is easy to break when tidying
// the encoder. After the length come the row index (high byte first), a 00, the ink count (low
// byte first), a 01 and then the dots. So row 300 is written 01 2C, while 320 ink dots are written
// 40 01.
TEST(NiimbotRows, InkCountLowByteFirstRowIndexHighByteFirst) {
    struct Case {
        const char* what;
        int width;
        int height;
        std::function<bool(int, int)> black;
        std::vector<QByteArray> packets;
    };
    // Dots fill each byte from the top bit down, and a partial last byte is padded with zeros. In
    // the width 10 case, dot 0 gives 80 in the first byte and dot 9, the second dot of the second
    // byte, gives 40.
    const std::vector<Case> cases{
        {"320 ink dots: count 40 01", 320, 1, [](int, int) { return true; },
         {hex("55 55 85 2E 00 00 00 40 01 01") + QByteArray(40, '\xFF') + hex("EB AA AA")}},
        {"row 300: index 01 2C, after two blank runs", 16, 301, [](int x, int y) { return y == 300 && x < 9; },
         {hex("55 55 84 03 00 00 FF 78 AA AA"), hex("55 55 84 03 00 FF 2D 55 AA AA"),
          hex("55 55 85 08 01 2C 00 09 00 01 FF 80 D7 AA AA")}},
        {"width not a multiple of 8: first dot in the top bit", 10, 1, [](int x, int) { return x == 0 || x == 9; },
         {hex("55 55 85 08 00 00 00 02 00 01 80 40 4E AA AA")}},
        {"ink, blank, ink", 8, 3, [](int, int y) { return y != 1; },
         {hex("55 55 85 07 00 00 00 08 00 01 FF 74 AA AA"), hex("55 55 84 03 00 01 01 87 AA AA"),
          hex("55 55 85 07 00 02 00 08 00 01 FF 76 AA AA")}},
    };
    for (const auto& c : cases) {
        const auto got = image_row_packets(c.width, c.height, c.black);
        // Stops the test on a size mismatch, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(got.size(), c.packets.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(spaced(got[i]), spaced(c.packets[i])) << c.what;
    }
}

TEST(NiimbotRows, SizesThePrinterCannotTakeAreRefused) {
    const auto ink = [](int, int) { return true; };
    // The widest row fills a frame to its limit: 249 bytes of dots plus the six header bytes are
    // 255 data bytes, 262 with framing. One dot more must be refused, not clipped.
    EXPECT_EQ(image_row_packets(MAX_ROW_DOTS, 1, ink).front().size(), 262);
    EXPECT_THROW(image_row_packets(MAX_ROW_DOTS + 1, 1, ink), std::invalid_argument);
    EXPECT_THROW(image_row_packets(-1, 1, ink), std::invalid_argument);
    // A 50 x 30 mm label at 300 dpi goes out at its own width.
    EXPECT_EQ(image_row_packets(591, 1, ink).front().size(), 7 + 6 + 74);
}

TEST(NiimbotRows, GrayscaleThreshold) {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Grey 127 and 128 sit on either side of the default threshold: a pixel is ink only when it is
    // darker than 128. Grey 150 in the second row stays white by default and turns to ink when the
    // threshold is 200.
    image.setPixelColor(0, 0, QColor(127, 127, 127));
    image.setPixelColor(1, 0, QColor(128, 128, 128));
    image.setPixelColor(2, 0, Qt::black);
    image.setPixelColor(3, 1, QColor(150, 150, 150));
    const auto ink = qimage_black_fn(image);
    EXPECT_EQ(ink.width, 4);
    EXPECT_EQ(ink.height, 2);
    EXPECT_TRUE(ink.black(0, 0));
    EXPECT_FALSE(ink.black(1, 0));
    EXPECT_TRUE(ink.black(2, 0));
    EXPECT_FALSE(ink.black(3, 1));
    EXPECT_FALSE(ink.black(4, 0));  // outside the image
    EXPECT_TRUE(qimage_black_fn(image, 200).black(3, 1));

    // The predicate keeps its own pixels: painting the original afterwards changes nothing.
    image.fill(Qt::black);
    EXPECT_FALSE(ink.black(1, 0));
    // Dots 0 and 2 are ink, so the first row is 1010 0000, or A0, with an ink count of 2. The
    // second row holds only grey 150 and white, so it goes out as a blank run.
    EXPECT_EQ(image_row_packets(ink.width, ink.height, ink.black),
              (std::vector<QByteArray>{hex("55 55 85 07 00 00 00 02 00 01 A0 21 AA AA"),
                                       hex("55 55 84 03 00 01 01 87 AA AA")}));
}

// ---- print job against the simulated printer ----

TEST(NiimbotPrint, FullJobInOrderWithResponseWrites) {
    SimM2 sim;
    // Row 1 alone has ink, so the page becomes a blank run, an ink row and a blank run: the three
    // packets expected below.
    const auto rows = image_row_packets(16, 3, [](int, int y) { return y == 1; });
    // Density and copies are left at their defaults, which show up in the expected frames as
    // density 03 and copies 00 01. Designated initializers must follow the order in which
    // PrintOptions declares its fields.
    const auto out = run_job(sim, rows, {.width = 16, .height = 3});
    EXPECT_EQ(out.error(), "");
    EXPECT_EQ(sim.connected_address(), ADDRESS);
    EXPECT_EQ(sim.connect_timeout(), 15000ms);
    // The order of commands is part of the contract. Only the row packets are written with
    // response; the other commands go without. After the end of the page the status is asked for
    // until it reports 100 %, with a pause after each poll, the last one included, and only then
    // is the print ended.
    const std::vector<std::string> expected{
        "connect",
        "subscribe",
        w(hex("55 55 C1 01 01 C1 AA AA")),
        w(STATUS),
        "pause 100",
        w(hex("55 55 21 01 03 23 AA AA")),
        w(hex("55 55 23 01 01 23 AA AA")),
        w(hex("55 55 01 07 00 01 00 00 00 00 00 07 AA AA")),
        w(hex("55 55 03 01 01 03 AA AA")),
        w(hex("55 55 13 06 00 03 00 10 00 01 07 AA AA")),
        wr(rows[0]),
        wr(rows[1]),
        wr(rows[2]),
        w(END_PAGE),
        w(STATUS),  // 50 %
        "pause 250",
        w(STATUS),  // 50 %
        "pause 250",
        w(STATUS),  // 100 %: polling stops
        "pause 250",
        w(END_PRINT),
        "pause 200",
        "close",
    };
    EXPECT_EQ(transcript(sim), expected);
    EXPECT_EQ(out.notes, (QStringList{"Connecting to AA:BB:CC:DD:EE:FF…", "Sending 3 rows…", "Done — sent to printer."}));
    EXPECT_EQ(sim.open_links(), 0);
}

TEST(NiimbotPrint, ACallbackThatThrowsIsTheCallersFailureAlone) {
    SimM2 sim;
    PrintOptions options{.width = 16, .height = 3};
    options.transport = &sim;
    QEventLoop loop;
    bool thrown = false;
    print_job(ADDRESS, image_row_packets(16, 3, [](int, int) { return false; }), options, [&](std::exception_ptr) {
        thrown = true;
        // The quit is queued before the throw, since nothing after the throw would run. Queuing it
        // also sends the loop back to its events once more after the callback has left by its
        // exception, before the checks below are made.
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        throw std::runtime_error("the caller's own failure");
    });
    if (!thrown) loop.exec();
    EXPECT_TRUE(thrown) << "the process goes on past a callback that throws";
    EXPECT_EQ(sim.open_links(), 0);
}

TEST(NiimbotPrint, WithoutWriteWithResponseRowsArePaced) {
    // Without write-with-response nothing confirms that a row arrived, so the job slows itself
    // down with pauses and says so in its note.
    SimM2 sim({.offers_write = false});
    const auto rows = image_row_packets(8, 70, [](int, int) { return true; });
    ASSERT_EQ(rows.size(), 70u);
    const auto out = run_job(sim, rows, {.width = 8, .height = 70});
    EXPECT_EQ(out.error(), "");
    EXPECT_TRUE(out.notes.contains("Sending 70 rows (paced)…"));

    std::vector<std::string> expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        expected.push_back(w(rows[i]));
        expected.push_back("pause 12");
        // A longer pause follows every 32nd row, in addition to the usual 12 ms. With 70 rows that
        // is after indices 31 and 63; the last six rows get only the short pause.
        if (i == 31 || i == 63) expected.push_back("pause 120");
    }
    expected.push_back(w(END_PAGE));
    const auto got = transcript(sim);
    const auto first_row = std::find(got.begin(), got.end(), w(rows[0]));
    ASSERT_NE(first_row, got.end());
    // Guards the range built in the next check, which would otherwise run past the end of a
    // transcript that was too short.
    ASSERT_GE(std::distance(first_row, got.end()), std::ptrdiff_t(expected.size()));
    EXPECT_EQ(std::vector<std::string>(first_row, first_row + std::ptrdiff_t(expected.size())), expected);
}

// Density is brought into 1 to 5 without an error: 0 and -4 become 1, 9 becomes 5, and 4 stays.
// The number of copies has to agree in the print start and the page size: 300 appears as 01 2C in
// both.
TEST(NiimbotPrint, DensityIsClampedAndCopiesTravelInTwoCommands) {
    struct Case {
        int density;
        int copies;
        QByteArray density_frame;
        QByteArray print_start;
        QByteArray page_size;
    };
    const std::vector<Case> cases{
        {0, 1, hex("55 55 21 01 01 21 AA AA"), hex("55 55 01 07 00 01 00 00 00 00 00 07 AA AA"),
         hex("55 55 13 06 00 EC 01 D8 00 01 21 AA AA")},
        {9, 300, hex("55 55 21 01 05 25 AA AA"), hex("55 55 01 07 01 2C 00 00 00 00 00 2B AA AA"),
         hex("55 55 13 06 00 EC 01 D8 01 2C 0D AA AA")},
        {-4, 1, hex("55 55 21 01 01 21 AA AA"), {}, {}},
        {4, 1, hex("55 55 21 01 04 24 AA AA"), {}, {}},
    };
    for (const auto& c : cases) {
        SimM2 sim;
        const auto rows = image_row_packets(472, 236, [](int, int) { return false; });
        const auto out = run_job(sim, rows, {.width = 472, .height = 236, .density = c.density, .copies = c.copies});
        ASSERT_EQ(out.error(), "") << c.density;
        const auto writes = sim.writes();
        // Writes 0 to 6 are connect, status, density, label type, print start, page start and page
        // size; the rows start at 7. The indices below rely on that order.
        ASSERT_GE(writes.size(), 8u);
        EXPECT_EQ(spaced(writes[2]), spaced(c.density_frame)) << c.density;
        // The last two cases test the density alone and leave the other frames empty.
        if (!c.print_start.isEmpty()) {
            EXPECT_EQ(spaced(writes[4]), spaced(c.print_start)) << c.copies;
            EXPECT_EQ(spaced(writes[6]), spaced(c.page_size)) << c.copies;
        }
        // The image goes out once whatever the copies.
        EXPECT_EQ(count_of(writes, rows[0]), 1);
    }
}

TEST(NiimbotPrint, SilentPrinterIsPolledFortyTimesAndStillGetsEndPrint) {
    SimM2 sim({.answers = false});
    const auto rows = image_row_packets(8, 2, [](int, int) { return true; });
    const auto out = run_job(sim, rows, {.width = 8, .height = 2, .debug = true, .timing = FAST});
    EXPECT_EQ(out.error(), "");
    const auto writes = sim.writes();
    const auto page_end = std::find(writes.begin(), writes.end(), END_PAGE);
    ASSERT_NE(page_end, writes.end());
    const std::vector<QByteArray> after(page_end + 1, writes.end());
    // Everything after the end of the page: 40 status polls and the end of the print. A missing
    // answer counts neither as a failure nor as a reason to skip the final command, without which
    // the job would be left open on the printer.
    ASSERT_EQ(after.size(), 41u);
    EXPECT_EQ(count_of(after, STATUS), 40);
    EXPECT_EQ(after.back(), END_PRINT);
    EXPECT_EQ(transcript(sim).back(), "close");
    // Each step waits for its own reply code, and that code follows no fixed offset from the
    // command: C1 is answered by C2, 13 by 14, A3 by B3 and F3 by F4. Polls are numbered from 0,
    // so status39 is the last of the forty.
    for (const char* note : {"  connect: NO ack (0xC2) — proceeding", "  pagesize: NO ack (0x14) — proceeding",
                             "  status39: NO ack (0xB3) — proceeding", "  printend: NO ack (0xF4) — proceeding"})
        EXPECT_TRUE(out.notes.contains(note)) << note;
    EXPECT_FALSE(out.notes.contains("  status40: NO ack (0xB3) — proceeding"));
    EXPECT_EQ(out.notes.back(), "Done — sent to printer.");
}

TEST(NiimbotPrint, ChattyPrinterCannotStretchAStepsDeadline) {
    // Unrelated notifications arrive every millisecond; each step still ends at its one
    // deadline, so a printer that never sends the awaited reply cannot hold the job.
    SimM2 sim({.answers = false, .chatty = true});
    const auto rows = image_row_packets(8, 1, [](int, int) { return true; });
    const Timing timing{.ack_timeout = 20ms, .status_timeout = 10ms, .end_print_timeout = 20ms};
    const auto out = run_job(sim, rows, {.width = 8, .height = 1, .timing = timing});
    EXPECT_EQ(out.error(), "");
    // One status request belongs to the set-up before the rows; the other 40 are the polls after
    // the page.
    EXPECT_EQ(count_of(sim.writes(), STATUS), 1 + 40);
    EXPECT_EQ(sim.writes().back(), END_PRINT);
}

TEST(NiimbotPrint, DebugNotesNameAcksAmidNoise) {
    SimM2 sim({.chatty = true});
    const auto rows = image_row_packets(8, 1, [](int, int) { return true; });
    const auto out = run_job(sim, rows, {.width = 8, .height = 1, .debug = true});
    EXPECT_EQ(out.error(), "");
    // The third poll, status2, carries 64 64, which is 100 twice, and ends the polling, so no
    // status3 may appear. The notes also show that unrelated notifications are logged without
    // being taken for the awaited reply.
    for (const char* note : {"  <- notify cmd=0xDA data=01", "  <- notify cmd=0xC2 data=01", "  connect: ack 0xC2 01",
                             "  density: ack 0x31 01", "  pagesize: ack 0x14 01", "  status2: ack 0xB3 00016464000000000000",
                             "  printend: ack 0xF4 01"})
        EXPECT_TRUE(out.notes.contains(note)) << note;
    EXPECT_FALSE(out.notes.contains("  status3: ack 0xB3 00016464000000000000"));
    EXPECT_EQ(count_of(sim.writes(), STATUS), 1 + 3);
}

TEST(NiimbotPrint, FailedSubscriptionIsNotedAndTheJobGoesOn) {
    SimM2 sim({.subscribe_fails = true});
    const auto rows = image_row_packets(8, 1, [](int, int) { return true; });
    // Without a subscription no reply can arrive and each wait runs to its timeout, so the short
    // timings keep the test quick.
    const auto out = run_job(sim, rows, {.width = 8, .height = 1, .timing = FAST});
    EXPECT_EQ(out.error(), "");
    // Index 1, because the "Connecting to …" note comes first.
    EXPECT_EQ(out.notes.at(1), "  (notify subscribe failed: Notifications are switched off on this printer.)");
    EXPECT_EQ(count_of(sim.writes(), STATUS), 1 + 40);
    EXPECT_EQ(sim.open_links(), 0);
}

TEST(NiimbotPrint, DroppedConnectionFailsTheJobAndClosesIt) {
    struct Case {
        const char* what;
        int drop_after;
        std::size_t writes;
    };
    // The seventh write is the page size; the rows follow it.
    const std::vector<Case> cases{{"while sending rows", 9, 9}, {"right after the first command", 1, 1}};
    for (const auto& c : cases) {
        SimM2 sim({.drop_after_writes = c.drop_after});
        const auto rows = image_row_packets(8, 5, [](int, int) { return true; });
        const auto out = run_job(sim, rows, {.width = 8, .height = 5});
        EXPECT_EQ(out.error(), "Lost the connection to the printer before the job finished. The printer closed the connection.")
            << c.what;
        EXPECT_EQ(sim.writes().size(), c.writes) << c.what;
        EXPECT_EQ(transcript(sim).back(), "close") << c.what;
        EXPECT_EQ(sim.open_links(), 0) << c.what;
        EXPECT_FALSE(out.notes.contains("Done — sent to printer.")) << c.what;
    }
}

TEST(NiimbotPrint, FailedConnectPassesTheLibrarysError) {
    SimM2 sim({.connect_error = QString("The remote device could not be found.")});
    const auto out = run_job(sim, {}, {.width = 8, .height = 1});
    EXPECT_EQ(out.error(), "The remote device could not be found.");
    // No "close" follows, because a connection that failed leaves no link to close.
    EXPECT_EQ(transcript(sim), std::vector<std::string>{"connect"});
    EXPECT_EQ(out.notes, QStringList{"Connecting to AA:BB:CC:DD:EE:FF…"});
}

TEST(NiimbotPrint, ValuesBeyondTheProtocolAreRefusedBeforeConnecting) {
    struct Case {
        const char* what;
        PrintOptions options;
        const char* message;
    };
    // Copies, height and width each travel in 16 bits. A larger value would wrap without notice:
    // 65536 copies would be sent as 0. Zero copies is refused as well, while zero is allowed for
    // height and width.
    const std::vector<Case> cases{
        {"65536 copies", {.width = 8, .height = 1, .copies = 65536},
         "The printer takes from 1 to 65535 copies; 65536 cannot be sent."},
        {"no copies", {.width = 8, .height = 1, .copies = 0},
         "The printer takes from 1 to 65535 copies; 0 cannot be sent."},
        {"negative copies", {.width = 8, .height = 1, .copies = -1},
         "The printer takes from 1 to 65535 copies; -1 cannot be sent."},
        {"a page too tall", {.width = 8, .height = 70000},
         "The printer takes a label height from 0 to 65535; 70000 cannot be sent."},
        {"a page too wide", {.width = 65536, .height = 1},
         "The printer takes a label width from 0 to 65535; 65536 cannot be sent."},
    };
    // Taken by value, because each round puts its own simulator into the options and the table is
    // const.
    for (auto c : cases) {
        SimM2 sim;
        c.options.transport = &sim;
        try {
            print_job_sync(ADDRESS, {}, c.options);
            ADD_FAILURE() << c.what << " was sent";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        // An empty log shows that the check comes before the connection, so a refused job never
        // touches the printer.
        EXPECT_TRUE(sim.log().empty()) << c.what;
    }
}

TEST(NiimbotPrint, RowEncoderAndJobShareOneHeightLimit) {
    // The page size carries the height in 16 bits: 65,535 rows is the tallest label, and
    // whatever the encoder turns into rows the job sends.
    const auto white = [](int, int) { return false; };
    const auto rows = image_row_packets(8, 65535, white);
    // 65535 is exactly 257 runs of 255 rows. The last one starts at 256 × 255 = 65280, written FF
    // 00, and has the full length FF.
    ASSERT_EQ(rows.size(), 257u);
    EXPECT_EQ(spaced(rows.back()), spaced(encode_packet(CMD_PRINT_EMPTY_ROW, hex("FF 00 FF"))));  // rows 65280 to 65534
    SimM2 sim;
    const auto out = run_job(sim, rows, {.width = 8, .height = 65535, .timing = FAST});
    EXPECT_EQ(out.error(), "");
    // Write 6 is the page size: height FF FF, width 00 08, one copy.
    EXPECT_EQ(spaced(sim.writes().at(6)), spaced(encode_packet(CMD_SET_PAGE_SIZE, hex("FF FF 00 08 00 01"))));

    // One row more: both refuse it, in the same sentence.
    const char* sentence = "The printer takes a label height from 0 to 65535; 65536 cannot be sent.";
    try {
        image_row_packets(8, 65536, white);
        ADD_FAILURE() << "65536 rows were encoded";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), sentence);
    }
    SimM2 untouched;
    try {
        print_job_sync(ADDRESS, {}, {.width = 8, .height = 65536, .transport = &untouched});
        ADD_FAILURE() << "a 65536-row page was sent";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), sentence);
    }
    EXPECT_TRUE(untouched.log().empty());
}

TEST(NiimbotPrint, BlockingWrapperRunsOnAPoolThreadWithDebugOff) {
    // As the label dialog does: the rows are made first, the job runs on a pool thread.
    const auto rows = image_row_packets(8, 2, [](int, int y) { return y == 0; });
    QSemaphore finished;
    // Starts as a failure text, so the test can pass only if the job ran and cleared it.
    std::string error = "never ran";
    QStringList notes;
    std::size_t writes = 0;
    int open_links = -1;
    QThreadPool::globalInstance()->start([&] {
        SimM2 sim;  // lives on the pool thread, like the radio's transport
        try {
            print_job_sync(ADDRESS, rows,
                           {.width = 8, .height = 2, .progress = [&](const QString& n) { notes << n; }, .debug = true,
                            .transport = &sim});
            error.clear();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // The results are copied out before the simulator goes out of scope. The semaphore is
        // released last, so the test thread reads them only after they are all written.
        writes = sim.writes().size();
        open_links = sim.open_links();
        finished.release();
    });
    ASSERT_TRUE(finished.tryAcquire(1, 60000));
    EXPECT_EQ(error, "");
    // Seven set-up commands, the rows, the end of the page, three status polls and the end of the
    // print.
    EXPECT_EQ(writes, 7u + rows.size() + 1 + 3 + 1);
    EXPECT_EQ(open_links, 0);
    // The options ask for debug, yet only the three ordinary notes arrive: the blocking wrapper
    // runs the job with debug off.
    EXPECT_EQ(notes, (QStringList{"Connecting to AA:BB:CC:DD:EE:FF…", "Sending 2 rows…", "Done — sent to printer."}));
}

TEST(NiimbotPrint, BlockingWrapperRethrowsTheFailure) {
    SimM2 sim({.connect_error = QString("Bluetooth is switched off.")});
    try {
        print_job_sync(ADDRESS, {}, {.width = 8, .height = 1, .transport = &sim});
        FAIL() << "the job succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Bluetooth is switched off.");
    }
}

// ---- discovery ----

TEST(NiimbotDiscover, CandidatesByServiceOrNameOneEntryPerAddress) {
    const QString service_upper = QString::fromLatin1(SERVICE_UUID).toUpper();
    // A sighting holds an address, two names and the advertised services. Having the printer's
    // service, in upper or lower case, is enough to be listed, and so is a fitting name. The first
    // name wins over the second and is trimmed; with neither, the entry reads "(unnamed)". Address
    // 03 matches in no way and is dropped. A repeated address keeps its place in the list but
    // takes the newer name, as 01 does.
    SimM2 sim({.sightings = {
                   {"01", "M2-H1234", "", {}},
                   {"02", "", "Printer", {service_upper}},
                   {"03", "Speaker", "", {"0000180f-0000-1000-8000-00805f9b34fb"}},
                   {"04", "", "", {QString::fromLatin1(SERVICE_UUID)}},
                   {"05", "  B1-Label  ", "Other name", {}},
                   {"06", "", "NIIMBOT D110", {}},
                   {"01", "M2-H1234 again", "", {}},
               }});
    const auto found = discover_sync({.transport = &sim});
    EXPECT_EQ(found, (std::vector<FoundPrinter>{{"M2-H1234 again", "01"},
                                                {"Printer", "02"},
                                                {"(unnamed)", "04"},
                                                {"B1-Label", "05"},
                                                {"NIIMBOT D110", "06"}}));
    EXPECT_EQ(sim.scan_duration(), 6000ms);

    SimM2 quick;
    // The timeout is given in seconds and may be a fraction: 0.5 reaches the transport as 500 ms.
    // Left out, it is six seconds.
    EXPECT_TRUE(discover_sync({.timeout = 0.5, .transport = &quick}).empty());
    EXPECT_EQ(quick.scan_duration(), 500ms);
}

TEST(NiimbotDiscover, FailedScanPassesTheLibrarysError) {
    // A printer is sighted and the scan still fails: the error must win over a partial list.
    SimM2 sim({.sightings = {{"01", "M2-H", "", {}}}, .scan_error = QString("No Bluetooth adapter was found.")});
    try {
        discover_sync({.transport = &sim});
        FAIL() << "the scan succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No Bluetooth adapter was found.");
    }
}

}  // namespace niimbot_tests

/*
 * Checks the label printer driver from three sides: the byte chunks build_job produces, the bit
 * packing and quarter turn beneath them, and the Bluetooth conversation that carries them. The job
 * and raster tests compare plain return values. The print, listing and discovery tests hand a
 * SimD30 to the driver as its transport and then read back what the simulator logged. Asynchronous
 * calls go through run, which turns the completion callback into an Outcome with the failure and
 * the notes. Expected jobs follow one layout: heat, media, header, image data, end.
 */
#include "app/devices/phomemo.h"

#include "support/sim_d30.h"

#include <QEventLoop>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace phomemo_tests {

using namespace cw;
using namespace cw::phomemo;
using namespace std::chrono_literals;
using test::D30Event;
using test::SimD30;
using test::SimService;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Upper case with single blanks, so the result compares directly with literals such as "1B 40 1D",
// and a mismatch is printed as readable bytes.
std::string spaced(const QByteArray& bytes) { return bytes.toHex(' ').toUpper().toStdString(); }

// The expected connecting notes spell this text out again, so they have to change together with
// it.
const QString ADDRESS = "AA:BB:CC:DD:EE:FF";

// The predicate answers whether a dot is black, so this one yields image data of zero bytes.
const auto WHITE = [](int, int) { return false; };

// Sizes are converted at px's default resolution: 40 × 12 mm becomes an image of 320 × 96 dots.
std::vector<QByteArray> tag_job(double width_mm, double height_mm, JobOptions options = {}) {
    return build_job(px(width_mm), px(height_mm), WHITE, options);
}

// What a finished driver call left behind. A null failure means success; the notes keep the order
// in which the driver sent them.
struct Outcome {
    std::exception_ptr failure;
    QStringList notes;

    // Success becomes an empty string, so tests can compare with "" without looking for null
    // first. An exception not derived from std::exception passes through to the test.
    std::string error() const {
        if (!failure) return {};
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

// Runs one asynchronous driver call to its end; `start` receives the notes' sink and the
// completion.
Outcome run(const std::function<void(std::function<void(const QString&)>, PrintDone)>& start) {
    Outcome out;
    QEventLoop loop;
    // The completion may arrive before start returns. Then quit reaches a loop that is not running
    // and has no effect, so this flag is what keeps exec from waiting for a second completion.
    bool finished = false;
    // The timer fires only while an event loop runs, so it ends a call whose completion never
    // comes, not one that blocks its thread.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::fprintf(stderr, "the printer call never finished\n");
        std::abort();
    });
    watchdog.start(60s);
    // Both callbacks refer to locals of this function, which is why it stays here until the
    // completion has arrived.
    start([&out](const QString& note) { out.notes << note; },
          [&](std::exception_ptr failure) {
              out.failure = failure;
              finished = true;
              loop.quit();
          });
    if (!finished) loop.exec();
    return out;
}

Outcome print(SimD30& sim, std::vector<QByteArray> job) {
    return run([&](auto notes, PrintDone done) {
        print_job(ADDRESS, std::move(job), {.progress = notes, .transport = &sim}, std::move(done));
    });
}

// What the printer saw, one line per event: "connect", "lookup <service>", "w- <bytes>"
// (write without response), "w+ <bytes>" (with response), "pause <ms>", "close".
std::vector<std::string> transcript(const SimD30& sim) {
    std::vector<std::string> out;
    for (const auto& e : sim.log()) {
        switch (e.kind) {
            case D30Event::Kind::Connect: out.push_back("connect"); break;
            // Eight characters are enough to tell the services looked up here apart: 0000ff00,
            // 0000ffe0 and 49535343.
            case D30Event::Kind::Lookup: out.push_back("lookup " + e.service.left(8).toStdString()); break;
            case D30Event::Kind::Close: out.push_back("close"); break;
            case D30Event::Kind::Pause: out.push_back("pause " + std::to_string(e.duration.count())); break;
            case D30Event::Kind::Write:
                out.push_back((e.mode == ble::WriteMode::WithResponse ? "w+ " : "w- ") + spaced(e.bytes));
                break;
        }
    }
    return out;
}

// 0x8C is 140, the heat that the default options give and that density 6 gives too.
const QByteArray HEAT_140 = hex("1B 37 07 8C 02");
const QByteArray DIE_CUT = hex("1F 11 0A");
const QByteArray CONTINUOUS = hex("1F 11 0B");
// Closes a job. When copies are sent in a row, one stands after each copy, not just at the very
// end.
const QByteArray END = hex("1B 64 00");

}  // namespace

// ---- the job ----

TEST(PhomemoJob, FortyByTwelveTagByteForByte) {
    EXPECT_EQ(px(40), 320);
    EXPECT_EQ(px(12), 96);
    const auto job = tag_job(40, 12);
    // The turned image has 320 rows of 96 / 8 = 12 bytes, 3840 bytes in all, which is 30 chunks of
    // 128. Heat, media, header and end make it 34.
    ASSERT_EQ(job.size(), 34u);
    EXPECT_EQ(spaced(job[0]), spaced(HEAT_140));
    EXPECT_EQ(spaced(job[1]), spaced(DIE_CUT));
    // The last four bytes are two numbers, low byte first: 0C 00 is 12 bytes a row, 40 01 is
    // 0x0140 = 320 rows. The tag's length thus becomes the row count and its height the row width.
    EXPECT_EQ(spaced(job[2]), spaced(hex("1B 40 1D 76 30 00 0C 00 40 01")));
    for (std::size_t i = 3; i < 33; ++i) EXPECT_EQ(job[i], QByteArray(128, '\0')) << "chunk " << i;
    EXPECT_EQ(spaced(job[33]), spaced(END));
}

TEST(PhomemoJob, HeadersAndChunkCountsBySize) {
    struct Case {
        double width_mm;
        double height_mm;
        const char* header;
        std::size_t image_chunks;
        qsizetype last_image_chunk;
    };
    // The counts follow from the turned size. For 30 × 12 mm that is 240 rows of 12 bytes, 2880
    // bytes: 22 full chunks and a last one of 64.
    const std::vector<Case> cases{
        {40, 12, "1B 40 1D 76 30 00 0C 00 40 01", 30, 128},
        {30, 12, "1B 40 1D 76 30 00 0C 00 F0 00", 23, 64},
        // 120 dots across, wider than the 96-dot head: sent as it is.
        {40, 15, "1B 40 1D 76 30 00 0F 00 40 01", 38, 64},
        {12, 12, "1B 40 1D 76 30 00 0C 00 60 00", 9, 128},
    };
    for (const auto& c : cases) {
        const auto job = tag_job(c.width_mm, c.height_mm);
        const std::string what = std::to_string(int(c.width_mm)) + "x" + std::to_string(int(c.height_mm));
        ASSERT_EQ(job.size(), c.image_chunks + 4) << what;
        EXPECT_EQ(spaced(job[2]), c.header) << what;
        EXPECT_EQ(job[job.size() - 2].size(), c.last_image_chunk) << what;
        // The range ends before the last image chunk, the one that may be shorter than 128 bytes.
        for (std::size_t i = 3; i < job.size() - 2; ++i) EXPECT_EQ(job[i].size(), 128) << what << " chunk " << i;
    }
}

TEST(PhomemoJob, HeatByDensityClampedAtBothEnds) {
    // Below 1 the heat of density 1 is used, above 8 that of density 8. The steps are 20 up to
    // density 7, then 40 from 160 to 200, so a straight line would miss the last value.
    const std::vector<std::pair<int, int>> cases{{-3, 40}, {0, 40}, {1, 40},  {2, 60},   {3, 80},  {4, 100},
                                                 {5, 120}, {6, 140}, {7, 160}, {8, 200}, {9, 200}, {40, 200}};
    for (const auto& [density, heat] : cases) {
        const auto job = build_job(8, 8, WHITE, {.density = density});
        // Where char is signed, 200 turns negative in the cast, yet the stored byte is still 0xC8.
        EXPECT_EQ(job[0], QByteArray("\x1B\x37\x07", 3) + char(heat) + '\x02') << "density " << density;
    }
}

// Feed counts only together with continuous. It then adds 56 rows plus the feed itself; without a
// feed not even the 56 are added, and the job differs from a die-cut one in the media chunk alone.
TEST(PhomemoJob, ContinuousTapeAndItsFeed) {
    struct Case {
        const char* what;
        JobOptions options;
        QByteArray media;
        const char* header;
        std::size_t chunks;
    };
    const std::vector<Case> cases{
        {"die-cut, a feed is ignored", {.feed = 10}, DIE_CUT, "1B 40 1D 76 30 00 0C 00 40 01", 34},
        {"continuous without feed", {.continuous = true}, CONTINUOUS, "1B 40 1D 76 30 00 0C 00 40 01", 34},
        // 320 + 56 + 10 = 386 rows of 12 bytes: 4,632 bytes in 37 chunks.
        {"continuous, feed 10", {.continuous = true, .feed = 10}, CONTINUOUS, "1B 40 1D 76 30 00 0C 00 82 01", 41},
    };
    for (const auto& c : cases) {
        const auto job = tag_job(40, 12, c.options);
        EXPECT_EQ(spaced(job[1]), spaced(c.media)) << c.what;
        EXPECT_EQ(spaced(job[2]), c.header) << c.what;
        EXPECT_EQ(job.size(), c.chunks) << c.what;
    }
    const auto fed = tag_job(40, 12, {.continuous = true, .feed = 10});
    // 36 full chunks hold 4608 of the 4632 bytes, so the last image chunk has 24. The feed rows
    // are blank, hence zero bytes.
    EXPECT_EQ(fed[fed.size() - 2], QByteArray(4632 - 36 * 128, '\0'));
}

TEST(PhomemoJob, SizesTheHeaderCannotCarryAreRefused) {
    // Hands back the message instead of throwing, so a size accepted by mistake shows up as
    // "built" in the comparison. An exception of another type still fails the test.
    const auto refused = [](int width, int height, JobOptions options) {
        try {
            build_job(width, height, WHITE, options);
            return std::string("built");
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
    };
    EXPECT_EQ(refused(-1, 8, {}), "An image to print cannot have a negative size.");
    EXPECT_EQ(refused(65536, 1, {}), "A tag of 65536 × 1 dots is too large to send; the printer takes at most 65535 rows.");
    // 65472 + 56 + 8 = 65536, one row over the limit: the feed counts toward it, though the
    // message names the size without it.
    EXPECT_EQ(refused(65472, 1, {.continuous = true, .feed = 8}),
              "A tag of 65472 × 1 dots is too large to send; the printer takes at most 65535 rows.");
    EXPECT_EQ(build_job(0, 0, WHITE).size(), 4u);  // nothing to print is still a well-formed job
}

// ---- packing and turning ----

TEST(PhomemoRaster, OneDotImagesOfSixteenByEight) {
    struct Case {
        int x;
        int y;
        int source_byte;  // index into the 2-byte-wide source
        std::uint8_t source_bits;
        int turned_row;  // the turned raster is 1 byte wide and 16 rows tall
        std::uint8_t turned_bits;
    };
    // Traced for dot 9,3: the source byte is 3 × 2 + 1 = 7 with bit 0x80 >> 1 = 0x40. Turned, the
    // row is the old x, 9, and the column is 8 − 1 − 3 = 4, giving 0x80 >> 4 = 0x08. The four
    // corners catch a turn in the wrong direction or a mirrored image.
    const std::vector<Case> cases{
        {0, 0, 0, 0x80, 0, 0x01},   {0, 7, 14, 0x80, 0, 0x80},  {15, 0, 1, 0x01, 15, 0x01},
        {15, 7, 15, 0x01, 15, 0x80}, {9, 3, 7, 0x40, 9, 0x08},   {7, 4, 8, 0x01, 7, 0x10},
        {8, 1, 3, 0x80, 8, 0x02},
    };
    for (const auto& c : cases) {
        const std::string what = "dot " + std::to_string(c.x) + "," + std::to_string(c.y);
        const QByteArray source = raster_from_black(16, 8, [&](int x, int y) { return x == c.x && y == c.y; });
        QByteArray expected_source(16, '\0');
        expected_source[c.source_byte] = char(c.source_bits);
        EXPECT_EQ(spaced(source), spaced(expected_source)) << what;

        QByteArray expected_turned(16, '\0');
        expected_turned[c.turned_row] = char(c.turned_bits);
        EXPECT_EQ(rotate90cw(source, 2, 8), (Raster{expected_turned, 1, 16})) << what;

        // The same dot sent through the whole job shows that build_job applies this turn itself.
        // The 16 image bytes fit one chunk, so the job has 4 + 1.
        const auto job = build_job(16, 8, [&](int x, int y) { return x == c.x && y == c.y; });
        ASSERT_EQ(job.size(), 5u) << what;
        EXPECT_EQ(spaced(job[2]), "1B 40 1D 76 30 00 01 00 10 00") << what;
        EXPECT_EQ(spaced(job[3]), spaced(expected_turned)) << what;
    }
}

TEST(PhomemoRaster, CornersLandWhereTheTurnPutsThem) {
    // 10 × 5 dots: 2 bytes a source row, so the turned raster has 16 rows, the last six blank.
    const auto turned_dots = [](int sx, int sy) {
        // Source rows are padded to whole bytes, so the turn works on 16 columns, not 10.
        const auto r = rotate90cw(raster_from_black(10, 5, [&](int x, int y) { return x == sx && y == sy; }), 2, 5);
        std::vector<std::pair<int, int>> dots;
        // Scans the padding as well, so a stray dot in the blank rows or columns would appear in
        // the list.
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < 8 * r.width_bytes; ++x)
                if (std::uint8_t(r.bytes[y * r.width_bytes + (x >> 3)]) & (0x80 >> (x & 7))) dots.push_back({x, y});
        EXPECT_EQ(r.width_bytes, 1);
        EXPECT_EQ(r.height, 16);
        return dots;
    };
    using Dots = std::vector<std::pair<int, int>>;
    EXPECT_EQ(turned_dots(0, 0), (Dots{{4, 0}}));  // top-left → top-right (column H − 1)
    EXPECT_EQ(turned_dots(0, 4), (Dots{{0, 0}}));  // bottom-left → top-left
    EXPECT_EQ(turned_dots(9, 0), (Dots{{4, 9}}));  // top-right → the right edge, row 9
    EXPECT_EQ(turned_dots(9, 4), (Dots{{0, 9}}));  // bottom-right
}

// At 127 dpi a millimetre is exactly 5 dots, so half millimetres land on exact halves: 2.5 becomes
// 2, 7.5 becomes 8 and 12.5 becomes 12. Rounding halves up would give 3 and 13.
TEST(PhomemoRaster, MillimetresToDotsHalvesToEven) {
    const std::vector<std::tuple<double, int, int>> cases{
        {40, 203, 320}, {30, 203, 240}, {15, 203, 120}, {12, 203, 96}, {0, 203, 0},
        {0.5, 127, 2},  {1.5, 127, 8},  {2.5, 127, 12}, {50, 300, 591},
    };
    for (const auto& [mm, dpi, dots] : cases) EXPECT_EQ(px(mm, dpi), dots) << mm << " mm at " << dpi;
}

// ---- printing on a simulated printer ----

TEST(PhomemoPrint, WritesEveryChunkWithoutResponsePacedTwentyMilliseconds) {
    SimD30 sim({.services = test::d30_services()});
    const auto job = build_job(16, 8, [](int x, int y) { return x == 0 && y == 0; });
    const auto out = print(sim, job);
    EXPECT_EQ(out.error(), "");
    EXPECT_EQ(out.notes, (QStringList{"Connecting to AA:BB:CC:DD:EE:FF…", "  using service 0000ff00 / char 0000ff02",
                                      "Sending 5 chunks…", "Done — sent to printer."}));
    std::vector<std::string> expected{"connect", "lookup 0000ff00"};
    // The last chunk gets its 20 ms pause like the others; the 100 ms before the close come on top
    // of it.
    for (const auto& chunk : job) {
        expected.push_back("w- " + spaced(chunk));
        expected.push_back("pause 20");
    }
    expected.push_back("pause 100");
    expected.push_back("close");
    EXPECT_EQ(transcript(sim), expected);
    EXPECT_EQ(sim.connected_address(), ADDRESS);
    EXPECT_EQ(sim.connect_timeout(), 15000ms);
    for (const auto& e : sim.log())
        if (e.kind == D30Event::Kind::Write) {
            EXPECT_EQ(e.characteristic, QString::fromLatin1(WRITE_UUID));
        }
}

TEST(PhomemoPrint, ACallbackThatThrowsIsTheCallersFailureAlone) {
    SimD30 sim({.services = test::d30_services()});
    bool thrown = false;
    const auto out = run([&](auto notes, PrintDone done) {
        // The order inside the callback matters: done records the result and ends the waiting loop
        // before the throw, since nothing after the throw would run.
        print_job(ADDRESS, tag_job(40, 12), {.progress = notes, .transport = &sim}, [&thrown, done](std::exception_ptr f) {
            done(f);
            thrown = true;
            throw std::runtime_error("the caller's own failure");
        });
    });
    EXPECT_TRUE(thrown) << "the process goes on past a callback that throws";
    // A second completion carrying the callback's own exception would overwrite the recorded
    // success, and its text would show here.
    EXPECT_EQ(out.error(), "");
    EXPECT_EQ(sim.open_links(), 0);
}

// Without response wins whenever the characteristic offers it, wherever it stands in the list.
// Otherwise the mode is with response, even for an empty list.
TEST(PhomemoPrint, WriteModeFollowsTheCharacteristicsProperties) {
    const std::vector<std::pair<QStringList, ble::WriteMode>> cases{
        {{"write"}, ble::WriteMode::WithResponse},
        {{"read", "write"}, ble::WriteMode::WithResponse},
        {{"write-without-response"}, ble::WriteMode::WithoutResponse},
        {{"write", "write-without-response", "notify"}, ble::WriteMode::WithoutResponse},
        {{}, ble::WriteMode::WithResponse},
    };
    for (const auto& [properties, mode] : cases) {
        EXPECT_EQ(write_mode(properties), mode) << properties.join(',').toStdString();
        SimD30 sim({.services = test::d30_services(properties)});
        EXPECT_EQ(print(sim, tag_job(12, 12)).error(), "");
        // 12 × 12 mm gives 96 rows of 12 bytes, which fill 9 chunks; the four others make 13.
        ASSERT_EQ(sim.writes().size(), 13u);
        for (const auto& e : sim.log())
            if (e.kind == D30Event::Kind::Write) {
                EXPECT_EQ(e.mode, mode) << properties.join(',').toStdString();
            }
    }
}

TEST(PhomemoPrint, ThreeCopiesTravelAsThreeWholeJobsOverOneConnection) {
    const auto one = tag_job(40, 12);
    std::vector<QByteArray> three;
    // print_job takes one flat list of chunks, so copies are made by repeating them before the
    // call.
    for (int i = 0; i < 3; ++i) three.insert(three.end(), one.begin(), one.end());
    ASSERT_EQ(three.size(), 102u);
    SimD30 sim({.services = test::d30_services()});
    const auto out = print(sim, three);
    EXPECT_EQ(out.error(), "");
    EXPECT_TRUE(out.notes.contains("Sending 102 chunks…"));
    const auto writes = sim.writes();
    ASSERT_EQ(writes.size(), 102u);
    // Copies start at writes 0, 34 and 68 and end at 33, 67 and 101. Heat and media are repeated
    // too, so each copy is complete in itself.
    for (std::size_t copy = 0; copy < 3; ++copy) {
        EXPECT_EQ(writes[copy * 34], HEAT_140);
        EXPECT_EQ(writes[copy * 34 + 1], DIE_CUT);
        EXPECT_EQ(writes[copy * 34 + 2], hex("1B 40 1D 76 30 00 0C 00 40 01"));
        EXPECT_EQ(writes[copy * 34 + 33], END);
    }
    // The two iterators come from separate calls of log, so both calls have to refer to the same
    // container.
    EXPECT_EQ(std::count_if(sim.log().begin(), sim.log().end(),
                            [](const D30Event& e) { return e.kind == D30Event::Kind::Connect; }),
              1);
}

// ALT_SERVICES and ALT_WRITE are paired by index. The search moves on when a service is absent and
// also when it is there without the expected characteristic. It stops at the first full pair,
// which is why the lookups differ in length.
TEST(PhomemoPrint, FallbackServicePairsAreTriedInOrder) {
    const QString other_char = "0000ff01-0000-1000-8000-00805f9b34fb";
    struct Case {
        const char* what;
        std::vector<SimService> services;
        std::vector<std::string> lookups;
        QString characteristic;
        const char* note;
    };
    const std::vector<Case> cases{
        {"second pair only",
         {{ALT_SERVICES[0], {{ALT_WRITE[0], {"write-without-response"}}}}},
         {"lookup 0000ff00", "lookup 0000ffe0"},
         ALT_WRITE[0],
         "  using service 0000ffe0 / char 0000ffe1"},
        {"third pair only, in upper case",
         {{QString(ALT_SERVICES[1]).toUpper(), {{QString(ALT_WRITE[1]).toUpper(), {"write"}}}}},
         {"lookup 0000ff00", "lookup 0000ffe0", "lookup 49535343"},
         ALT_WRITE[1],
         "  using service 49535343 / char 49535343"},
        {"first service without its characteristic",
         {{SERVICE_UUID, {{other_char, {"write"}}}}, {ALT_SERVICES[0], {{ALT_WRITE[0], {"write"}}}}},
         {"lookup 0000ff00", "lookup 0000ffe0"},
         ALT_WRITE[0],
         "  using service 0000ffe0 / char 0000ffe1"},
    };
    for (const auto& c : cases) {
        SimD30 sim({.services = c.services});
        const auto out = print(sim, tag_job(12, 12));
        EXPECT_EQ(out.error(), "") << c.what;
        EXPECT_TRUE(out.notes.contains(c.note)) << c.what;
        std::vector<std::string> lookups;
        for (const auto& line : transcript(sim))
            if (line.starts_with("lookup")) lookups.push_back(line);
        EXPECT_EQ(lookups, c.lookups) << c.what;
        ASSERT_EQ(sim.writes().size(), 13u) << c.what;
        for (const auto& e : sim.log())
            if (e.kind == D30Event::Kind::Write) {
                EXPECT_EQ(e.characteristic.compare(c.characteristic, Qt::CaseInsensitive), 0) << c.what;
            }
    }
}

TEST(PhomemoPrint, NoKnownWriteCharacteristicFailsBeforeAnyWrite) {
    // An unrelated service, and the main one with a characteristic that only notifies: the
    // connection works, but there is no pair to write to.
    SimD30 sim({.services = {{"0000180f-0000-1000-8000-00805f9b34fb", {{"00002a19-0000-1000-8000-00805f9b34fb", {"read"}}}},
                             {SERVICE_UUID, {{"0000ff01-0000-1000-8000-00805f9b34fb", {"notify"}}}}}});
    const auto out = print(sim, tag_job(40, 12));
    EXPECT_EQ(out.error(),
              "no known Phomemo write characteristic found — run 'discover' and share the services listed");
    // All three pairs are tried before giving up, and the link is still closed on the way out.
    EXPECT_EQ(transcript(sim),
              (std::vector<std::string>{"connect", "lookup 0000ff00", "lookup 0000ffe0", "lookup 49535343", "close"}));
    EXPECT_EQ(out.notes, QStringList{"Connecting to AA:BB:CC:DD:EE:FF…"});
    EXPECT_EQ(sim.open_links(), 0);
}

TEST(PhomemoPrint, ARefusedWriteEndsTheJobWithItsErrorAndIsNotReportedSent) {
    // Counted from 1: heat, media and header go through, and the fourth write, the first image
    // chunk, is refused.
    SimD30 sim({.services = test::d30_services(),
                .refuse_write = 4,
                .refusal = QString("The value is longer than the connection's MTU allows.")});
    const auto out = print(sim, tag_job(40, 12));
    EXPECT_EQ(out.error(), "The value is longer than the connection's MTU allows.");
    EXPECT_FALSE(out.notes.contains("Done — sent to printer."));
    EXPECT_EQ(sim.writes().size(), 3u);  // heat, media, header; nothing after the refusal
    EXPECT_EQ(transcript(sim).back(), "close");
    EXPECT_EQ(sim.open_links(), 0);
}

// The blocking form has no completion callback to carry the error, so it throws it to its caller
// with the text unchanged.
TEST(PhomemoPrint, FailedConnectPassesTheLibrarysErrorThroughTheBlockingWrapper) {
    SimD30 sim({.services = test::d30_services(), .connect_error = QString("No answer from the printer within 15 s.")});
    try {
        print_job_sync(ADDRESS, tag_job(40, 12), {.transport = &sim});
        FAIL() << "the job succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No answer from the printer within 15 s.");
    }
    EXPECT_TRUE(sim.writes().empty());
}

TEST(PhomemoPrint, BlockingWrapperRunsOnAPoolThread) {
    // As the label dialog does: the job is built first, then printed on a pool thread.
    const auto job = tag_job(30, 12);
    // Released after the results are stored, which is what lets the test thread read them without
    // a lock.
    QSemaphore finished;
    // The checks below reject all three starting values, so a job that never ran cannot pass.
    std::string error = "never ran";
    std::size_t writes = 0;
    int open_links = -1;
    QThreadPool::globalInstance()->start([&] {
        SimD30 sim({.services = test::d30_services()});  // lives on the pool thread, like the radio's
        try {
            print_job_sync(ADDRESS, job, {.transport = &sim});
            error.clear();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Copied out while the simulator still exists; it is destroyed when the lambda returns.
        writes = sim.writes().size();
        open_links = sim.open_links();
        finished.release();
    });
    ASSERT_TRUE(finished.tryAcquire(1, 60000));
    EXPECT_EQ(error, "");
    EXPECT_EQ(writes, 27u);
    EXPECT_EQ(open_links, 0);
}

// ---- the services listing ----

TEST(PhomemoServices, ListsEveryServiceAndItsCharacteristics) {
    // Covers both forms of entry: a service with characteristics, listed on indented lines with
    // their properties joined by commas in the order given, and a service without any, which
    // yields only its own line.
    SimD30 sim({.services = {{SERVICE_UUID,
                              {{"0000ff01-0000-1000-8000-00805f9b34fb", {"read", "notify"}},
                               {WRITE_UUID, {"write-without-response", "write"}}}},
                             {"0000180a-0000-1000-8000-00805f9b34fb", {}}}});
    const auto out = run([&](auto lines, PrintDone done) {
        dump_services(ADDRESS, {.line = lines, .transport = &sim}, std::move(done));
    });
    EXPECT_EQ(out.error(), "");
    EXPECT_EQ(out.notes, (QStringList{"service 0000ff00-0000-1000-8000-00805f9b34fb",
                                      "    char 0000ff01-0000-1000-8000-00805f9b34fb  read,notify",
                                      "    char 0000ff02-0000-1000-8000-00805f9b34fb  write-without-response,write",
                                      "service 0000180a-0000-1000-8000-00805f9b34fb"}));
    EXPECT_EQ(sim.connect_timeout(), 15000ms);
    EXPECT_EQ(sim.open_links(), 0);
    EXPECT_TRUE(sim.writes().empty());

    // The connection itself fails here, so there must be an error and not a single line.
    SimD30 away({.connect_error = QString("The printer closed the connection while connecting.")});
    const auto failed = run([&](auto lines, PrintDone done) {
        dump_services(ADDRESS, {.line = lines, .transport = &away}, std::move(done));
    });
    EXPECT_EQ(failed.error(), "The printer closed the connection while connecting.");
    EXPECT_TRUE(failed.notes.isEmpty());
}

// ---- discovery ----

TEST(PhomemoDiscover, CandidatesByServiceOrNameOneEntryPerAddress) {
    // Fields are the address, two names and the service UUIDs. An empty first name gives way to
    // the second, and "(unnamed)" stands in when both are empty, as for 04. 03 and 09 match
    // neither by name nor by service and drop out. 01 is seen twice and gives one entry with the
    // later name.
    SimD30 sim({.sightings = {
                    {"01", "D30", "", {}},
                    {"02", "", "Printer", {QString::fromLatin1(SERVICE_UUID).toUpper()}},
                    {"03", "Speaker", "", {"0000180f-0000-1000-8000-00805f9b34fb"}},
                    {"04", "", "", {ALT_SERVICES[0]}},
                    {"05", "Q-Label", "", {QString(ALT_SERVICES[1]).toUpper()}},
                    {"06", "  Phomemo M02  ", "", {}},
                    {"07", "PM-241", "", {}},
                    {"08", "Niimbot D110", "", {}},
                    {"09", "M2-H1234", "", {}},
                    {"01", "D30 again", "", {}},
                }});
    const auto found = discover_sync({.transport = &sim});
    EXPECT_EQ(found, (std::vector<FoundPrinter>{{"D30 again", "01"},
                                                {"Printer", "02"},
                                                {"(unnamed)", "04"},
                                                {"Q-Label", "05"},
                                                {"Phomemo M02", "06"},
                                                {"PM-241", "07"},
                                                {"Niimbot D110", "08"}}));
    EXPECT_EQ(sim.scan_duration(), 6000ms);
}

TEST(PhomemoDiscover, ANameWithD110InAnyCaseIsACandidateOfBothDrivers) {
    // D110 counts anywhere in the name, even inside a longer word, so the same device shows up in
    // the lists of both drivers.
    for (const char* name : {"d110", "D110", "Niimbot-d110-X", "xD110y"}) {
        SimD30 sim({.sightings = {{"01", name, "", {}}}});
        EXPECT_EQ(discover_sync({.transport = &sim}).size(), 1u) << name;
        EXPECT_EQ(niimbot::discover_sync({.transport = &sim}).size(), 1u) << name;
        EXPECT_TRUE(is_candidate(name, {})) << name;
    }
    EXPECT_FALSE(is_candidate("Speaker", {"0000180f-0000-1000-8000-00805f9b34fb"}));
}

TEST(PhomemoDiscover, FailedScanPassesTheLibrarysError) {
    // A matching printer is sighted all the same, so returning it instead of reporting the error
    // would be noticed.
    SimD30 sim({.sightings = {{"01", "D30", "", {}}}, .scan_error = QString("No Bluetooth adapter was found.")});
    try {
        discover_sync({.transport = &sim});
        FAIL() << "the scan succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No Bluetooth adapter was found.");
    }
}

}  // namespace phomemo_tests

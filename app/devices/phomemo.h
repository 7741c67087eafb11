// Driver of the Phomemo D30, a narrow die-cut thermal label printer, over Bluetooth LE.
//
// The D30 takes a plain raster stream with no framing and sends no replies. It prints
// sideways, so a tag drawn in landscape is turned 90° clockwise before it is sent. The
// pure half packs, turns and wraps the raster into a job, an ordered list of chunks, one
// characteristic write each; the label dialog builds it on the GUI thread so that only
// bytes reach the worker. The transport half scans and writes a prepared job on the event
// loop of the calling thread; the blocking wrappers give a worker thread one call each.
// Scanning, image conversion and the found-printer record are the M2 driver's.
#pragma once

#include "app/devices/ble_transport.h"
#include "app/devices/niimbot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <string_view>
#include <vector>

namespace cw::phomemo {

using niimbot::BlackFn;
using niimbot::DiscoverDone;
using niimbot::DiscoverOptions;
using niimbot::FoundPrinter;
using niimbot::InkImage;
using niimbot::PrintDone;
using niimbot::qimage_black_fn;

// ---- printer profile, GATT layout ----

struct Model {
    std::string_view name;
    int dpi;
    int head_dots;  // the print head's width in dots; nothing compares a raster with it
};

inline constexpr Model D30{.name = "D30", .dpi = 203, .head_dots = 96};

// The printer is written through one characteristic, looked for in these service and
// characteristic pairs, in this order.
inline constexpr char SERVICE_UUID[] = "0000ff00-0000-1000-8000-00805f9b34fb";
inline constexpr char WRITE_UUID[] = "0000ff02-0000-1000-8000-00805f9b34fb";
inline constexpr std::array<const char*, 2> ALT_SERVICES{"0000ffe0-0000-1000-8000-00805f9b34fb",
                                                         "49535343-fe7d-4ae5-8fa9-9fafd205e455"};
inline constexpr std::array<const char*, 2> ALT_WRITE{"0000ffe1-0000-1000-8000-00805f9b34fb",
                                                      "49535343-8841-43f4-a8d4-ecbe34729bb3"};

// Lower-case name fragments that mark a printer worth offering.
inline constexpr std::array<std::string_view, 4> NAME_HINTS{"d30", "d110", "phomemo", "pm-"};

// The heat value sent for densities 1 to 8.
inline constexpr std::array<int, 8> HEAT{40, 60, 80, 100, 120, 140, 160, 200};
inline constexpr int DEFAULT_DENSITY = 6;

// The most image bytes one write carries.
inline constexpr int CHUNK_BYTES = 128;
// Blank rows that continuous tape needs, before the feed asked for, to clear the head.
inline constexpr int CONTINUOUS_LEAD_ROWS = 56;
// The raster header carries its width in bytes and its height in rows in 16 bits each.
inline constexpr int MAX_HEADER_VALUE = 0xFFFF;

// ---- pure half ----

// Millimetres to dots: mm × dpi / 25.4, to the nearest whole number, halves to even.
int px(double mm, int dpi = D30.dpi);

// One bit per dot, the first dot in the top bit of its row's first byte, ⌈width / 8⌉ bytes
// a row, rows top to bottom; a set bit is ink.
QByteArray raster_from_black(int width, int height, const BlackFn& black);

struct Raster {
    QByteArray bytes{};
    int width_bytes = 0;
    int height = 0;
    bool operator==(const Raster&) const = default;
};

// Turns a raster 90° clockwise: the dot at (x, y) moves to column height − 1 − y, row x.
// The result is `height` dots wide and 8 × width_bytes rows tall, so the spare bits of a
// source row become blank rows at the bottom.
Raster rotate90cw(const QByteArray& raster, int width_bytes, int height);

struct JobOptions {
    int density = DEFAULT_DENSITY;  // 1..8; beyond either end the nearest heat is used
    bool continuous = false;        // continuous tape instead of die-cut labels
    int feed = 0;                   // blank rows after a tag on continuous tape
};

// The chunks of one tag, in the order written: heat, media type, the initialise and raster
// header, the turned raster in chunks of at most CHUNK_BYTES, print and feed nothing.
// Several copies are the same list sent again. Throws std::invalid_argument for a negative
// size or a raster the header's 16-bit fields cannot carry.
std::vector<QByteArray> build_job(int width, int height, const BlackFn& black, JobOptions options = {});

// Whether a sighting is a D30: one of the printer's services is advertised (in any case),
// or one of NAME_HINTS occurs in the name, compared in lower case.
bool is_candidate(const QString& name, const QStringList& service_uuids);

// How the job writes a characteristic with these property names: without response
// whenever it offers that, else with response.
ble::WriteMode write_mode(const QStringList& properties);

// ---- transport half ----

// The waits and pauses of a print job; pauses go through the transport.
struct Timing {
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds chunk_pause{20};   // after each chunk
    std::chrono::milliseconds final_pause{100};  // after the last, before closing
};

struct PrintOptions {
    std::function<void(const QString&)> progress{};  // receives each note, when given
    ble::Transport* transport = nullptr;            // null: the platform's Bluetooth
    Timing timing{};
};

// Scans for options.timeout seconds; one entry per address, in the order first seen.
void discover(DiscoverOptions options, DiscoverDone done);
// The same, blocking on an event loop of its own; throws the scan's failure.
std::vector<FoundPrinter> discover_sync(DiscoverOptions options = {});

// Connects, finds the write characteristic and writes every chunk in order, pausing after
// each; the connection is closed however the job ends. A failed connect or write, or a
// printer without a known write characteristic (found before anything is written), fails
// the job with a std::runtime_error. The printer sends nothing back: a job whose writes all
// succeed counts as sent.
void print_job(const QString& address, std::vector<QByteArray> job, PrintOptions options, PrintDone done);
// The same, blocking on an event loop of its own; throws the failure.
void print_job_sync(const QString& address, std::vector<QByteArray> job, PrintOptions options = {});

struct DumpOptions {
    std::function<void(const QString&)> line{};  // receives each line of the listing
    ble::Transport* transport = nullptr;        // null: the platform's Bluetooth
    std::chrono::milliseconds connect_timeout{15000};
};

// Connects and lists every service ("service <uuid>") and under it every characteristic
// ("    char <uuid>  <property names, comma-separated>"); for the command line.
void dump_services(const QString& address, DumpOptions options, PrintDone done);

}  // namespace cw::phomemo

// Driver of the Niimbot M2 (M2-H) thermal label printer over Bluetooth LE.
//
// The pure half frames commands, parses reply frames and turns a label image into row
// packets; the label dialog runs it on the GUI thread so that only bytes reach the worker.
// The transport half scans for printers and runs one print job on the event loop of the
// calling thread; the blocking wrappers give a worker thread of the pool one call each.
#pragma once

#include "app/devices/ble_transport.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>
#include <vector>

namespace cw::niimbot {

// ---- printer profile, GATT layout, command codes ----

struct Model {
    std::string_view name;
    int dpi;
    int head_width_px;  // the print head's width in dots; nothing compares an image with it
    int default_density;
    int max_density;
};

inline constexpr Model M2{.name = "M2-H", .dpi = 300, .head_width_px = 567, .default_density = 3, .max_density = 5};

// Every command is written to this characteristic and every reply is notified on it.
inline constexpr char SERVICE_UUID[] = "e7810a71-73ae-499d-8c15-faa9aef0c3f2";
inline constexpr char CHAR_UUID[] = "bef8d6c9-9c21-4c9e-b632-bd58c1009f9f";

// Lower-case name fragments that mark a printer worth offering.
inline constexpr std::array<std::string_view, 5> NAME_HINTS{"m2", "niimbot", "b1", "d11", "d110"};

inline constexpr std::uint8_t CMD_CONNECT = 0xC1;
inline constexpr std::uint8_t CMD_PRINT_STATUS = 0xA3;
inline constexpr std::uint8_t CMD_SET_DENSITY = 0x21;
inline constexpr std::uint8_t CMD_SET_LABEL_TYPE = 0x23;
inline constexpr std::uint8_t CMD_PRINT_START = 0x01;
inline constexpr std::uint8_t CMD_PAGE_START = 0x03;
inline constexpr std::uint8_t CMD_SET_PAGE_SIZE = 0x13;
inline constexpr std::uint8_t CMD_PRINT_BITMAP_ROW = 0x85;
inline constexpr std::uint8_t CMD_PRINT_EMPTY_ROW = 0x84;
inline constexpr std::uint8_t CMD_END_PAGE = 0xE3;
inline constexpr std::uint8_t CMD_END_PRINT = 0xF3;

// The most data bytes one frame carries, and so the widest image row (6 bytes of row
// header, then one bit per dot).
inline constexpr int MAX_FRAME_DATA = 255;
inline constexpr int MAX_ROW_DOTS = (MAX_FRAME_DATA - 6) * 8;
// Row indexes, page sizes and copies travel as 16-bit numbers; the page height field
// makes 65,535 rows the tallest label.
inline constexpr int MAX_PAGE_VALUE = 0xFFFF;

// ---- pure half ----

// One frame as received: its command code and data bytes.
struct Packet {
    std::uint8_t code = 0;
    QByteArray data{};
    bool operator==(const Packet&) const = default;
};

// 55 55, code, n, the n data bytes, check byte (code ^ n ^ every data byte), AA AA.
// Throws std::invalid_argument when the data exceeds 255 bytes.
QByteArray encode_packet(std::uint8_t code, const QByteArray& data = {});

// Every whole frame in `bytes`, in order; noise and broken frames are skipped and the
// check byte is not verified.
std::vector<Packet> decode_packets(const QByteArray& bytes);

// A dot predicate: column x, row y → true when the dot is ink.
using BlackFn = std::function<bool(int x, int y)>;

// The framed row packets of an image, top row first: one bitmap-row packet per inked row,
// empty-row packets of at most 255 rows for each run of blank rows. Throws
// std::invalid_argument for a negative size, a row wider than MAX_ROW_DOTS or more rows
// than the print job's page height carries (MAX_PAGE_VALUE), with the job's sentence.
std::vector<QByteArray> image_row_packets(int width, int height, const BlackFn& black);

// An image as the printer sees it: its size and which dots are ink.
struct InkImage {
    int width = 0;
    int height = 0;
    BlackFn black{};
};

// Converts the image once to 8-bit grayscale; a dot is ink when its gray value is below
// the threshold. The result keeps its own copy of the pixels.
InkImage qimage_black_fn(const QImage& image, int threshold = 128);

// ---- transport half ----

struct FoundPrinter {
    QString name{};
    QString address{};
    bool operator==(const FoundPrinter&) const = default;
};

// The waits and pauses of a print job; tests shorten them.
struct Timing {
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds ack_timeout{3000};       // each control command's reply
    std::chrono::milliseconds status_timeout{600};     // each status poll's reply
    std::chrono::milliseconds end_print_timeout{5000};
    std::chrono::milliseconds after_status{100};       // after the first status request
    std::chrono::milliseconds poll_pause{250};         // after each status poll
    std::chrono::milliseconds row_pause{12};           // after each paced row packet
    std::chrono::milliseconds batch_pause{120};        // and again after every 32nd
    std::chrono::milliseconds final_pause{200};        // after end print, before closing
};

inline constexpr int STATUS_POLLS = 40;
inline constexpr int ROW_BATCH = 32;

struct DiscoverOptions {
    double timeout = 6.0;  // seconds of scanning
    ble::Transport* transport = nullptr;  // null: the platform's Bluetooth
};

struct PrintOptions {
    int width = 0;   // dots
    int height = 0;  // rows
    int density = M2.default_density;  // clamped to 1..max_density
    int copies = 1;
    std::function<void(const QString&)> progress{};  // receives each note, when given
    bool debug = false;                            // adds the acknowledgement notes
    ble::Transport* transport = nullptr;           // null: the platform's Bluetooth
    Timing timing{};
};

// Reports the printers found, or the scan's failure (a std::runtime_error carrying the
// library's error).
using DiscoverDone = std::function<void(std::vector<FoundPrinter> printers, std::exception_ptr failure)>;
// Reports the end of a job: a null failure when the job ran to its end.
using PrintDone = std::function<void(std::exception_ptr failure)>;

// Scans for options.timeout seconds on the calling thread's event loop; one entry per
// address, in the order first seen.
void discover(DiscoverOptions options, DiscoverDone done);
// The same, blocking on an event loop of its own; throws the scan's failure.
std::vector<FoundPrinter> discover_sync(DiscoverOptions options = {});

// Whether a sighting is a printer worth offering, from its trimmed lower-case name and its
// advertised service UUIDs.
using Candidate = std::function<bool(const QString& lower_name, const QStringList& service_uuids)>;
// The scan of discover() with another printer's candidate test, so that every driver names
// and merges its sightings alike; and its blocking form.
void discover_printers(DiscoverOptions options, Candidate candidate, DiscoverDone done);
std::vector<FoundPrinter> discover_printers_sync(DiscoverOptions options, Candidate candidate);

// Runs one print job on the calling thread's event loop: connect, the control commands
// with their acknowledgements, the rows, status polling, end print; the connection is
// closed however the job ends. A failed connect or write fails the job with a
// std::runtime_error; missing acknowledgements do not. Throws std::invalid_argument at
// once for no copies, or for copies or a page size the printer's 16-bit fields cannot
// carry.
void print_job(const QString& address, std::vector<QByteArray> rows, PrintOptions options, PrintDone done);
// The same, blocking on an event loop of its own, with debug off; throws the failure.
void print_job_sync(const QString& address, std::vector<QByteArray> rows, PrintOptions options);

}  // namespace cw::niimbot

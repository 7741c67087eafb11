// The dose page's scan log: fetched from the scan-log server, attributed to clients by their
// opaque scan codes, digested into break-seal episodes per client and product, and applied
// to the book as the clients' last-opened dates.
//
// The server's admin token lives only in the credential store (entry TOKEN_ENTRY) and leaves
// the program only as the X-Admin-Token header of a fetch: never in an address, a message or
// the database. Everything the server sends is data: codes are looked up in maps and every
// value reaches SQL as a bound parameter.
#pragma once

#include "app/core/db.h"
#include "app/core/progress.h"
#include "app/net/credentials.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::scans {

// The credential store's entry of the scan-log server's admin token.
inline constexpr char TOKEN_ENTRY[] = "scan-server admin token";

// One entry of the server's log, as sent (a member that was not text reads as empty).
struct RawScan {
    QString client{};   // the person's scan code
    QString product{};  // the product code
    QString ts{};       // an ISO 8601 date or date-time
};

// The digest of one person's scans of one product code.
struct ScanSummary {
    std::int64_t person_id = 0;
    QString name{};                            // "#<id>" when the person has none
    std::optional<std::int64_t> product_id{};  // the product with that code; none when no product has it
    QString product_code{};                    // as reported, without surrounding blanks
    int scans = 0;                             // attributed scans
    std::optional<QDate> last_scan{};
    std::vector<QDate> episodes{};             // each break-seal episode's first day, ascending
    std::optional<double> shelf_days{};        // the product's shelf life, else the global one

    // The current vial's assumed mix day: the last episode's start.
    std::optional<QDate> break_seal() const;
    // The break-seal day plus the whole days of the shelf life.
    std::optional<QDate> est_expiry() const;
    // With two episodes or more, the median of the days between consecutive episode starts.
    std::optional<double> pace_days() const;
};

// The scan-log server's base address: the setting scan_server_url without surrounding blanks,
// else the built-in default.
QString server_url(db::Connection& conn);
// The built-in default address, and the setting alone (empty while the default is used).
QString default_server();
QString server_setting(db::Connection& conn);
// Stores the address the operator entered (trimmed; empty returns to the default). An address
// that is not https (plain http only to this computer's loopback), names no host or carries a
// query is refused with std::invalid_argument before anything is written.
void set_server_url(db::Connection& conn, const QString& address);

// The stored admin token without surrounding blanks; empty when none is stored.
QString stored_token(net::CredentialStore& store);
// Stores the token trimmed; an empty one clears the entry.
void save_token(net::CredentialStore& store, const QString& token);

struct FetchOptions {
    double timeout_seconds = 8.0;
    int days = 365;  // how far back the server reports
};

// What a fetch takes from the book and the credential store: read on the window's thread, so
// that the fetch itself can run on a worker that touches neither.
struct FetchSource {
    QString base{};   // server_url
    QString token{};  // stored_token
};
FetchSource fetch_source(db::Connection& conn, net::CredentialStore& store);

// One GET of <base>/admin/scans?days=<days> with the stored token as X-Admin-Token; the raw
// entries, newest first as the server sends them. Every failure is a std::runtime_error whose
// text is the operator's sentence ("No admin token saved — …", "Server said 401 — wrong admin
// token?", "Couldn't reach the scan server: …"); none of them holds the token.
std::vector<RawScan> fetch_scans(db::Connection& conn, net::CredentialStore& store, const FetchOptions& options = {});
// The same over a source read beforehand; a cancel of `cancel` ends it with cw::Cancelled.
std::vector<RawScan> fetch_scans(const FetchSource& source, const FetchOptions& options = {},
                                 const Progress& cancel = Progress::none());

// The entries of a reply body: UTF-8 JSON, an object whose member "scans" (missing: none) is a
// list of objects. A body of another shape throws std::runtime_error with a sentence; list
// items that are not objects are dropped.
std::vector<RawScan> read_reply(const QByteArray& body);

// The calendar day a stamp names as written (no conversion to local time): an ISO 8601 date,
// or a date-time with an optional fraction of a second and an optional Z or offset. Nothing
// for any other text.
std::optional<QDate> stamp_day(const QString& ts);

// The entries of known scan codes with a readable stamp, grouped by person and product code
// into summaries, newest last scan first (equal days in the order of their first entry).
std::vector<ScanSummary> attribute(db::Connection& conn, const std::vector<RawScan>& raw);

// Stamps each summary's break-seal day as its person's last_opened_date, the snapshot first
// carried forward to it, where the summary is of the person's primary product and the stored
// date is older (or missing). One unit holding the write lock before its first read, so a
// write of another connection meanwhile is read, never overwritten; a stored date that does
// not parse throws std::invalid_argument and nothing is applied. Returns the persons updated.
int apply_break_seals(db::Connection& conn, const std::vector<ScanSummary>& summaries,
                      std::optional<QDate> today = std::nullopt);

// Fetch, attribute and apply, silently: 0 in dose-free mode, without a token (no request is
// sent) and on any failure, with nothing applied.
int auto_apply(db::Connection& conn, net::CredentialStore& store, const FetchOptions& options = {});

// The launch-time sync on a worker: auto_apply over a connection of its own to the file,
// closed on every path. Returns the persons updated (0 on any failure).
int scan_sync_worker(const QString& db_path, net::CredentialStore& store);

}  // namespace cw::scans

/*
 * Pulls a scan log from a web server, sums it up per person and product, and moves the stored
 * opening date and vial count of matching people forward. fetch_source gathers address and token,
 * fetch_scans makes the request and hands the body to read_reply, attribute matches the entries
 * against the person and product tables, and apply_break_seals writes the result. Bad settings and
 * failed requests throw, while single entries that cannot be used are dropped along the way.
 * auto_apply runs the whole chain and turns failures into 0; scan_sync_worker does so on a
 * connection of its own.
 */
#include "app/clients/scans.h"

#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/net/http.h"

#include "endpoints_baked.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

namespace cw::scans {

namespace {

const QString SERVER_KEY = QStringLiteral("scan_server_url");
const QString UNREACHABLE = QStringLiteral("Couldn't reach the scan server: ");
// The refusal text in fetch_scans spells this number out, so the two change together.
constexpr int MAX_DAYS = 36'500;
constexpr double DEFAULT_MIN_GAP_DAYS = 30.0;

// For a failed transfer and for a body that is not UTF-8 or not JSON. An HTTP error status and
// JSON of the wrong shape carry their own texts without this prefix.
[[noreturn]] void unreachable(const QString& why) { throw std::runtime_error((UNREACHABLE + why).toStdString()); }

// localhost, 127.0.0.0/8, ::1, or an IPv4 loopback address written as IPv6.
bool is_loopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1) return false;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

// The address's problem as a sentence; empty when it is one the program may send a token to.
QString address_problem(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("The scan server's address must be a web address such as https://scans.example.com.");
    // The host is judged as written and never looked up, so a name other than localhost needs
    // https even when it points to this computer.
    if (scheme == QLatin1String("http") && !is_loopback(url.host()))
        return QStringLiteral("The scan server's address must begin with https:// (plain http only for this computer).");
    // scans_url sets a query of its own, which would silently replace one given in the base.
    if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return QStringLiteral("The scan server's address is its base alone, without a query, a fragment or a user name.");
    return {};
}

QUrl scans_url(const QString& base, int days) {
    QUrl url(base, QUrl::StrictMode);
    if (const QString problem = address_problem(url); !problem.isEmpty()) throw std::runtime_error(problem.toStdString());
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QStringLiteral("/admin/scans"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("days"), QString::number(days));
    url.setQuery(query);
    return url;
}

// A header value carries visible ASCII only; anything else could end the header early.
bool header_safe(const QString& token) {
    return std::all_of(token.begin(), token.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

// A missing member or one that is not a string reads as empty, so one odd entry does not fail the
// whole reply.
QString text_member(const QJsonObject& entry, const char* key) {
    const QJsonValue v = entry.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

struct Person {
    std::int64_t id = 0;
    QString name{};
};

// Without a shelf life of its own, a product takes the global one in attribute.
struct Product {
    std::int64_t id = 0;
    std::optional<double> shelf_life_days{};
};

// The days stand in log order and may repeat; episodes_of sorts them.
struct Group {
    std::int64_t person_id = 0;
    QString product_code{};
    std::vector<QDate> days{};
};

// Returns the first day of each episode, ascending. A day opens a new episode once it lies at
// least half the shelf life, or 30 days when none is known, after the current start. With a shelf
// life of 28 the gap is 14: scans on 1, 8, 15 and 20 March give starts on 1 and 15 March.
std::vector<QDate> episodes_of(std::vector<QDate> days, std::optional<double> shelf_days) {
    std::sort(days.begin(), days.end());
    const double min_gap = shelf_days ? *shelf_days / 2.0 : DEFAULT_MIN_GAP_DAYS;
    std::vector<QDate> starts;
    for (const QDate& day : days)
        // Measured from the episode's start, so scanning at every injection keeps the vial's day.
        if (starts.empty() || static_cast<double>(starts.back().daysTo(day)) >= min_gap) starts.push_back(day);
    return starts;
}

}  // namespace

// The starts are ascending, so the last one is the latest opening.
std::optional<QDate> ScanSummary::break_seal() const {
    if (episodes.empty()) return std::nullopt;
    return episodes.back();
}

// None without an opening or a shelf life, and none when a long shelf life carries the sum outside
// the range of ISO dates.
std::optional<QDate> ScanSummary::est_expiry() const {
    const auto start = break_seal();
    if (!start || !shelf_days) return std::nullopt;
    const QDate end = dates::add_days(*start, *shelf_days);
    if (!dates::in_iso_range(end)) return std::nullopt;
    return end;
}

// The median gap between episode starts, so that one long pause does not distort the pace: gaps of
// 28, 30 and 60 days give 30, and 28 and 30 give 29. Two episodes are needed for a first gap,
// which also keeps the indexing below in bounds.
std::optional<double> ScanSummary::pace_days() const {
    if (episodes.size() < 2) return std::nullopt;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < episodes.size(); ++i)
        gaps.push_back(static_cast<double>(episodes[i - 1].daysTo(episodes[i])));
    std::sort(gaps.begin(), gaps.end());
    const std::size_t mid = gaps.size() / 2;
    return gaps.size() % 2 == 1 ? gaps[mid] : (gaps[mid - 1] + gaps[mid]) / 2.0;
}

QString default_server() { return QString::fromLatin1(endpoints_baked::DEFAULT_SERVER); }

QString server_setting(db::Connection& conn) { return settings::get_text(conn, SERVER_KEY).trimmed(); }

QString server_url(db::Connection& conn) {
    const QString stored = server_setting(conn);
    return stored.isEmpty() ? default_server() : stored;
}

// The check comes before the write, so a refused address leaves the stored one in place. An empty
// address skips the check and is stored, which makes server_url fall back to the default.
void set_server_url(db::Connection& conn, const QString& address) {
    const QString text = address.trimmed();
    if (!text.isEmpty())
        if (const QString problem = address_problem(QUrl(text, QUrl::StrictMode)); !problem.isEmpty())
            throw std::invalid_argument(problem.toStdString());
    settings::set_setting(conn, SERVER_KEY, text);
}

QString stored_token(net::CredentialStore& store) {
    return store.read(QString::fromLatin1(TOKEN_ENTRY)).value_or(QString()).trimmed();
}

// A blank token removes the entry; stored_token reads a missing entry as empty, which callers take
// as no token saved.
void save_token(net::CredentialStore& store, const QString& token) {
    const QString text = token.trimmed();
    if (text.isEmpty())
        store.clear(QString::fromLatin1(TOKEN_ENTRY));
    else
        store.write(QString::fromLatin1(TOKEN_ENTRY), text);
}

// Reads everything that needs the database or the credential store up front, so the fetch_scans
// overload taking a FetchSource touches neither.
FetchSource fetch_source(db::Connection& conn, net::CredentialStore& store) {
    return {.base = server_url(conn), .token = stored_token(store)};
}

std::vector<RawScan> fetch_scans(db::Connection& conn, net::CredentialStore& store, const FetchOptions& options) {
    return fetch_scans(fetch_source(conn, store), options);
}

std::vector<RawScan> fetch_scans(const FetchSource& source, const FetchOptions& options, const Progress& cancel) {
    // The finite test is needed for NaN, which would pass both comparisons.
    if (!std::isfinite(options.timeout_seconds) || options.timeout_seconds <= 0.0 || options.timeout_seconds > 600.0)
        throw std::invalid_argument("The scan server's time-out must be between 0 and 600 seconds.");
    if (options.days < 1 || options.days > MAX_DAYS)
        throw std::invalid_argument("The scan log reaches back 1 to 36500 days.");
    const QString token = source.token.trimmed();
    if (token.isEmpty()) throw std::runtime_error("No admin token saved \u2014 paste the server's ADMIN_TOKEN first.");
    // Past this check the token is plain ASCII, so toLatin1 below loses nothing.
    if (!header_safe(token))
        throw std::runtime_error("The saved admin token holds spaces or characters a token never has; paste it again.");

    const net::Outcome outcome = net::get(
        {.url = scans_url(source.base, options.days),
         .headers = {{QByteArrayLiteral("X-Admin-Token"), token.toLatin1()},
                     {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}},
         .timeout = std::chrono::milliseconds(std::llround(options.timeout_seconds * 1000.0)),
         .cancel = &cancel});
    // No reply means the exchange itself failed; a server that answers with an error status does
    // give a reply and is handled next.
    if (!outcome.reply) unreachable(outcome.failure);
    const net::Reply& reply = *outcome.reply;
    if (reply.status < 200 || reply.status > 299) {
        QString text = QStringLiteral("Server said %1").arg(reply.status);
        if (reply.status == 401) text += QStringLiteral(" \u2014 wrong admin token?");
        throw std::runtime_error(text.toStdString());
    }
    return read_reply(reply.body);
}

std::vector<RawScan> read_reply(const QByteArray& body) {
    // Checked first, so that bytes outside the JSON strings are named for what they are.
    if (!body.isValidUtf8()) unreachable(QStringLiteral("the reply is not UTF-8 text"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) unreachable(error.errorString());
    const QString shape = QStringLiteral("The scan server's reply is not a scan log (an object listing \"scans\").");
    if (!doc.isObject()) throw std::runtime_error(shape.toStdString());
    const QJsonObject root = doc.object();
    const QJsonValue list = root.value(QLatin1String("scans"));
    // An object without a list counts as an empty log, so this comes before the array test, which
    // would refuse it.
    if (list.isUndefined() || list.isNull()) return {};
    if (!list.isArray()) throw std::runtime_error(shape.toStdString());
    std::vector<RawScan> out;
    const QJsonArray entries = list.toArray();
    out.reserve(static_cast<std::size_t>(entries.size()));
    for (const QJsonValue& v : entries) {
        if (!v.isObject()) continue;
        const QJsonObject entry = v.toObject();
        out.push_back({.client = text_member(entry, "client"),
                       .product = text_member(entry, "product"),
                       .ts = text_member(entry, "ts")});
    }
    return out;
}

// Gives the calendar day as written. Time and offset must be well formed but are not applied:
// 2024-03-01T23:30:00-05:00 is 1 March, although it is already 2 March in UTC. A bare date is
// accepted too.
std::optional<QDate> stamp_day(const QString& ts) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[Tt ]([01]\d|2[0-3]):([0-5]\d)(?::([0-5]\d|60)(?:[.,]\d+)?)?(?:[Zz]|[+-](?:[01]\d|2[0-3])(?::?[0-5]\d)?)?)?$)"));
    const QRegularExpressionMatch m = form.match(ts.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    // The pattern looks at digits alone, so 2024-02-31 matches and becomes an invalid QDate here;
    // the range check that follows is all that stands between it and the summaries.
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!dates::in_iso_range(day)) return std::nullopt;
    return day;
}

// Drops scans whose client code belongs to nobody or whose stamp is unreadable. A product code
// that matches no product still gets a summary, without a product_id, which apply_break_seals
// passes over.
std::vector<ScanSummary> attribute(db::Connection& conn, const std::vector<RawScan>& raw) {
    std::map<QString, Person> people;
    for (const db::Row& r : conn.query("SELECT id, name, scan_code FROM person WHERE scan_code IS NOT NULL ORDER BY id")) {
        const std::int64_t id = r.integer("id");
        const std::optional<QString> name = r.opt_text("name");
        // try_emplace keeps the first entry, so with the rows ordered by id a code shared by
        // several people goes to the lowest id. A person without a name shows as "#12".
        people.try_emplace(r.text("scan_code"), Person{.id = id, .name = name ? *name : QStringLiteral("#%1").arg(id)});
    }
    std::map<QString, Product> products;  // the lowest id of a code
    for (const db::Row& r : conn.query("SELECT id, code, shelf_life_days FROM product WHERE code IS NOT NULL ORDER BY id"))
        products.try_emplace(r.text("code"), Product{.id = r.integer("id"), .shelf_life_days = franchisee::product_shelf_life(&r)});
    const std::optional<double> global_shelf = franchisee::shelf_life_settings(conn).shelf_life_days;

    std::vector<Group> groups;
    // Holds positions in groups rather than pointers, because the vector moves its elements as it
    // grows.
    std::map<std::pair<std::int64_t, QString>, std::size_t> group_of;
    for (const RawScan& scan : raw) {
        const auto person = people.find(scan.client.trimmed());
        if (person == people.end()) continue;
        const std::optional<QDate> day = stamp_day(scan.ts);
        if (!day) continue;
        const QString code = scan.product.trimmed();
        // groups.size() is the position the new group is about to take, so the push_back must
        // follow directly when the key was added.
        const auto [it, added] = group_of.try_emplace({person->second.id, code}, groups.size());
        if (added) groups.push_back({.person_id = person->second.id, .product_code = code, .days = {}});
        groups[it->second].days.push_back(*day);
    }

    std::map<std::int64_t, QString> names;
    for (const auto& [code, p] : people) names.emplace(p.id, p.name);
    std::vector<ScanSummary> out;
    out.reserve(groups.size());
    for (Group& g : groups) {
        ScanSummary s{.person_id = g.person_id, .name = names.at(g.person_id), .product_code = g.product_code};
        std::optional<double> shelf = global_shelf;
        if (const auto product = products.find(g.product_code); product != products.end()) {
            s.product_id = product->second.id;
            if (product->second.shelf_life_days) shelf = product->second.shelf_life_days;
        }
        // An unusable value becomes no shelf life and does not fall back to the global one. This
        // also keeps the gap in episodes_of above zero, so two scans on one day cannot start two
        // episodes.
        if (shelf && !(std::isfinite(*shelf) && *shelf > 0.0)) shelf.reset();
        s.shelf_days = shelf;
        s.scans = static_cast<int>(g.days.size());
        // A group is created only together with its first day, so there is a maximum to take. It
        // must be read before the days are moved away on the next line.
        s.last_scan = *std::max_element(g.days.begin(), g.days.end());
        s.episodes = episodes_of(std::move(g.days), shelf);
        out.push_back(std::move(s));
    }
    // Latest scan first; equal days keep the order in which the groups first appeared in the log.
    std::stable_sort(out.begin(), out.end(),
                     [](const ScanSummary& a, const ScanSummary& b) { return *a.last_scan > *b.last_scan; });
    return out;
}

// Returns the number of people updated. All updates share one unit committed at the end, and the
// immediate begin takes SQLite's write lock before the reads, so no other writer can change a row
// between its check and its update.
int apply_break_seals(db::Connection& conn, const std::vector<ScanSummary>& summaries, std::optional<QDate> today) {
    const QDate day = dates::today_or(today);
    db::UnitOfWork unit(conn, db::UnitOfWork::Begin::Immediate);
    const franchisee::StepsMap steps = franchisee::dose_templates_steps(conn);
    int updated = 0;
    for (const ScanSummary& s : summaries) {
        const std::optional<QDate> seal = s.break_seal();
        if (!seal || !s.product_id) continue;
        // The stored vial count and opening date concern the person's own product_id, so a scan of
        // another product finds no row here and changes nothing.
        const auto person = conn.query_one(
            "SELECT id, product_id, current_vials, weekly_dose_mg, last_opened_date, dose_template_id, "
            "titration_start_date FROM person WHERE id = ? AND product_id = ?",
            {s.person_id, *s.product_id});
        if (!person) continue;
        const std::optional<QDate> stored = dates::to_date(person->value("last_opened_date"));
        // Stored evidence is never moved backwards or applied twice.
        if (stored && *stored >= *seal) continue;
        const auto product = conn.query_one("SELECT strength_mg, shelf_life_days FROM product WHERE id = ?", {*s.product_id});
        // Worked out from the row as read, before the update replaces the count and opening date
        // it starts from. Both columns are then written together so that they keep describing the
        // same day.
        const std::optional<double> left =
            franchisee::snapshot_on(conn, *person, steps, *seal, product ? &*product : nullptr, day);
        conn.exec("UPDATE person SET current_vials = ?, last_opened_date = ?, updated_at = datetime('now') WHERE id = ?",
                  {left, dates::iso(*seal), s.person_id});
        ++updated;
    }
    unit.commit();
    return updated;
}

// The setting and the token are checked first, so no request goes out when either rules the sync
// out. The result 0 covers failure as well as nothing to update.
int auto_apply(db::Connection& conn, net::CredentialStore& store, const FetchOptions& options) {
    try {
        if (settings::dose_free(conn)) return 0;
        if (stored_token(store).isEmpty()) return 0;
        return apply_break_seals(conn, attribute(conn, fetch_scans(conn, store, options)));
    } catch (const std::exception&) {
        // An offline launch, a refused token or a bad stored date: the sync simply finds nothing.
        return 0;
    }
}

// Opens its own connection from the path instead of sharing the caller's. auto_apply handles its
// own exceptions, so the catch here serves a database that cannot be opened.
int scan_sync_worker(const QString& db_path, net::CredentialStore& store) {
    try {
        const std::unique_ptr<db::Connection> conn = db::connect(db_path);
        return auto_apply(*conn, store);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace cw::scans

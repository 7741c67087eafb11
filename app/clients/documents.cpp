/*
 * Stores and reads invoices, quotes and packing slips, each a document row with its document_line
 * rows. save_document is the one way in for content: it checks the kind and figures, computes the
 * totals, then writes header and lines in one unit of work, taking a number from the settings
 * counter when a new document has none. Converting a quote and duplicating a document both load
 * the source with get_document, strip it through copy_of and go back through that same save.
 * Failures are thrown before the commit, so header, lines and counter change together or not at
 * all.
 */
#include "app/clients/documents.h"

#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/core/text.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace cw::documents {

// A kind added here also needs an entry in KIND_LABEL and STATUSES, since both are read with at(),
// which throws on a missing key, and a branch in counter_key if it is to be numbered.
const QStringList KINDS = {"invoice", "quote", "packing_slip"};
const std::map<QString, QString> KIND_LABEL = {
    {"invoice", "Invoice"}, {"quote", "Quote"}, {"packing_slip", "Packing Slip"}};
// The first status in each list is the one a new document gets when the caller names none, so the
// order matters.
const std::map<QString, QStringList> STATUSES = {
    {"invoice", {"draft", "sent", "paid", "void"}},
    {"quote", {"draft", "sent", "accepted", "declined"}},
    {"packing_slip", {"draft", "printed"}},
};

namespace {

const QString DEFAULT_TERMS = QStringLiteral("Thanks for your business.");
const QString DEFAULT_PREFIX = QStringLiteral("INV-");
const QString QUOTE_PREFIX = QStringLiteral("Q-");

// An empty setting counts as unset: clearing the number prefix brings back "INV-" and does not
// give bare numbers.
QString text_or(db::Connection& conn, const QString& key, const QString& fallback) {
    const QString value = settings::get_text(conn, key);
    return value.isEmpty() ? fallback : value;
}

// The counter setting of a numbered kind, or none for a packing slip.
std::optional<QString> counter_key(const QString& kind) {
    // Invoices and quotes count separately. No key means no number: peek_number then returns an
    // empty text and take_number touches no counter.
    if (kind == "invoice") return QStringLiteral("invoice_next_no");
    if (kind == "quote") return QStringLiteral("quote_next_no");
    return std::nullopt;
}

// A missing, empty, unreadable or zero counter counts as 1.
long long counter(db::Connection& conn, const QString& key) {
    const long long n = settings::get_int(conn, key, 1);
    return n < 1 ? 1 : n;
}

QString numbered(const QString& prefix, long long n) {
    // Four digits is a minimum width, not a limit: 7 with "INV-" gives "INV-0007", and 12345 gives
    // "INV-12345".
    return prefix + QString::number(n).rightJustified(4, QLatin1Char('0'));
}

// The number peek_number gives, and the counter moved past it inside the caller's unit, so a
// rolled-back save gives the number back with everything else it wrote.
QString take_number(db::Connection& conn, const QString& kind) {
    const std::optional<QString> key = counter_key(kind);
    if (!key) return QString();
    const long long n = counter(conn, *key);
    // The largest value is refused because the n + 1 stored below would overflow.
    if (n == std::numeric_limits<long long>::max())
        throw std::invalid_argument(("The " + KIND_LABEL.at(kind).toLower() + " counter cannot go any higher.").toStdString());
    // Has to be read before the counter moves. With the counter at 42 the document gets 0042 after
    // its prefix and 43 is stored; the other order would skip a number.
    const QString number = peek_number(conn, kind);
    settings::set_setting(conn, *key, n + 1);
    return number;
}

void check_kind(const QString& kind) {
    if (!KINDS.contains(kind)) throw std::invalid_argument(("unknown kind: " + kind).toStdString());
}

// Every figure of a save, before anything is written.
void check_figures(const SaveDocument& doc) {
    using numbers::checked;
    using numbers::Sign;
    // Results are checked as well as inputs, because finite factors can still overflow: 1e200
    // times 1e200 is infinity in a double. Sign::Any is passed for the unit price and for what is
    // computed from it, so that a line such as a discount can be negative.
    checked(doc.shipping, QStringLiteral("The shipping"));
    checked(doc.tax, QStringLiteral("The tax"));
    for (const DocumentLineInput& line : doc.lines) {
        checked(line.qty, QStringLiteral("A line's quantity"));
        checked(line.unit_price, QStringLiteral("A line's unit price"), Sign::Any);
        checked(line.qty * line.unit_price, QStringLiteral("A line's amount"), Sign::Any);
    }
    const Totals totals = compute_totals(doc.lines, doc.shipping, doc.tax);
    checked(totals.subtotal, QStringLiteral("The subtotal"), Sign::Any);
    checked(totals.total, QStringLiteral("The total"), Sign::Any);
}

// Fills the header fields of both Document and DocumentListing, so the two must keep the same
// member names. NULL texts become empty and NULL figures 0.0, while person_id, due_or_valid and
// source_quote_id keep the difference between absent and present.
template <typename Header>
void read_header(const db::Row& r, Header& h) {
    h.id = r.integer("id");
    h.kind = r.text("kind");
    h.number = r.text_or_empty("number");
    h.person_id = r.opt_integer("person_id");
    h.bill_to = r.text_or_empty("bill_to");
    h.ship_to = r.text_or_empty("ship_to");
    h.issued = r.text_or_empty("issued");
    h.due_or_valid = r.opt_text("due_or_valid");
    h.status = r.text_or_empty("status");
    h.subtotal = r.opt_real("subtotal").value_or(0.0);
    h.shipping = r.opt_real("shipping").value_or(0.0);
    h.tax = r.opt_real("tax").value_or(0.0);
    h.total = r.opt_real("total").value_or(0.0);
    h.currency = r.text_or_empty("currency");
    h.notes = r.text_or_empty("notes");
    h.source_quote_id = r.opt_integer("source_quote_id");
    h.created_at = r.text_or_empty("created_at");
}

// Must name each column that read_header asks for. The "d." prefix is needed because
// list_documents joins person, and any query using this list has to alias document as d.
const QString HEADER_COLUMNS = QStringLiteral(
    "d.id, d.kind, d.number, d.person_id, d.bill_to, d.ship_to, d.issued, d.due_or_valid, d.status, "
    "d.subtotal, d.shipping, d.tax, d.total, d.currency, d.notes, d.source_quote_id, d.created_at");

}  // namespace

BusinessProfile business_profile(db::Connection& conn) {
    return {
        .name = settings::get_text(conn, "biz_name"),
        .email = settings::get_text(conn, "biz_email"),
        .phone = settings::get_text(conn, "biz_phone"),
        .address = settings::get_text(conn, "biz_address"),
        .payment = settings::get_text(conn, "biz_payment"),
        .terms = text_or(conn, "doc_default_terms", DEFAULT_TERMS),
        .prefix = text_or(conn, "doc_number_prefix", DEFAULT_PREFIX),
        .credit = settings::get_flag(conn, "doc_footer_credit", false),
    };
}

// Only looks: the counter stays put, so repeated calls give the same number until a save takes it.
// The prefix can be set for invoices and is fixed for quotes.
QString peek_number(db::Connection& conn, const QString& kind) {
    const std::optional<QString> key = counter_key(kind);
    if (!key) return QString();
    const QString prefix = kind == "invoice" ? text_or(conn, "doc_number_prefix", DEFAULT_PREFIX) : QUOTE_PREFIX;
    return numbered(prefix, counter(conn, *key));
}

Totals compute_totals(const std::vector<DocumentLineInput>& lines, double shipping, double tax) {
    // Adds unrounded products and rounds only the results, so the subtotal can differ from the sum
    // of the stored line amounts. Three lines of 1 at 1.004 are each stored as 1.00, but the sum
    // 3.012 gives a subtotal of 3.01.
    double sum = 0.0;
    for (const DocumentLineInput& line : lines) sum += line.qty * line.unit_price;
    return {.subtotal = round_cents(sum), .total = round_cents(sum + shipping + tax)};
}

// Creates a document when doc_id is absent and otherwise overwrites the one with that id,
// replacing its whole set of lines. The checks run before the unit of work opens, so refused input
// never reaches the database.
std::int64_t save_document(db::Connection& conn, const SaveDocument& doc) {
    check_kind(doc.kind);
    check_figures(doc);
    const Totals totals = compute_totals(doc.lines, doc.shipping, doc.tax);
    // A blank issue date becomes today, on an update too; a blank due date is stored as NULL.
    const QString issued = text::non_blank(doc.issued).value_or(dates::iso(dates::today()));
    const std::optional<QString> due = text::non_blank(doc.due_or_valid);

    db::UnitOfWork unit(conn);
    std::int64_t id = 0;
    if (!doc.doc_id) {
        // An empty number counts as none here. A number supplied by the caller is stored as given
        // and leaves the counter where it is.
        const QString number = doc.number && !doc.number->isEmpty() ? *doc.number : take_number(conn, doc.kind);
        conn.exec(
            "INSERT INTO document(kind, number, person_id, bill_to, ship_to, issued, due_or_valid, status, "
            "subtotal, shipping, tax, total, currency, notes, source_quote_id) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {doc.kind, number, doc.person_id, doc.bill_to, doc.ship_to, issued, due,
             doc.status.value_or(STATUSES.at(doc.kind).first()), totals.subtotal, doc.shipping, doc.tax,
             totals.total, doc.currency, doc.notes, doc.source_quote_id});
        // Read straight after this insert, because the line inserts below produce ids of their
        // own.
        id = conn.last_insert_id();
    } else {
        id = *doc.doc_id;
        // Without this check the update would match no row and the lines would be written for a
        // document that is not there. The update leaves source_quote_id alone, so an edited
        // invoice keeps its link to the quote.
        if (!conn.scalar("SELECT 1 FROM document WHERE id = ?", {id}))
            throw std::invalid_argument("That document no longer exists.");
        // COALESCE keeps the stored status and number where none is given.
        conn.exec(
            "UPDATE document SET kind = ?, person_id = ?, bill_to = ?, ship_to = ?, issued = ?, due_or_valid = ?, "
            "status = COALESCE(?, status), subtotal = ?, shipping = ?, tax = ?, total = ?, currency = ?, "
            "notes = ?, number = COALESCE(?, number) WHERE id = ?",
            {doc.kind, doc.person_id, doc.bill_to, doc.ship_to, issued, due, doc.status, totals.subtotal,
             doc.shipping, doc.tax, totals.total, doc.currency, doc.notes, doc.number, id});
        // Old lines are removed and all given ones inserted again, so line ids do not survive an
        // edit and must not be kept by callers.
        conn.exec("DELETE FROM document_line WHERE document_id = ?", {id});
    }
    // Position in the caller's list becomes the sort value, from 0, and get_document reads the
    // lines back by it.
    int sort = 0;
    for (const DocumentLineInput& line : doc.lines) {
        conn.exec(
            "INSERT INTO document_line(document_id, description, sku, qty, unit_price, amount, sort) "
            "VALUES(?, ?, ?, ?, ?, ?, ?)",
            {id, line.description, line.sku, line.qty, line.unit_price, round_cents(line.qty * line.unit_price),
             sort++});
    }
    unit.commit();
    return id;
}

std::optional<Document> get_document(db::Connection& conn, std::int64_t doc_id) {
    const std::optional<db::Row> row =
        conn.query_one("SELECT " + HEADER_COLUMNS + " FROM document d WHERE d.id = ?", {doc_id});
    if (!row) return std::nullopt;
    Document doc;
    read_header(*row, doc);
    // The id settles the order of lines that share a sort value.
    for (const db::Row& r : conn.query("SELECT id, document_id, description, sku, qty, unit_price, amount, sort "
                                       "FROM document_line WHERE document_id = ? ORDER BY sort, id",
                                       {doc_id})) {
        doc.lines.push_back({
            .id = r.integer("id"),
            .document_id = r.integer("document_id"),
            .description = r.text_or_empty("description"),
            .sku = r.text_or_empty("sku"),
            .qty = r.opt_real("qty").value_or(0.0),
            .unit_price = r.opt_real("unit_price").value_or(0.0),
            .amount = r.opt_real("amount").value_or(0.0),
            .sort = static_cast<int>(r.opt_integer("sort").value_or(0)),
        });
    }
    return doc;
}

std::vector<DocumentListing> list_documents(db::Connection& conn) {
    std::vector<DocumentListing> out;
    // The left join keeps documents that have no person or whose person is gone; their customer is
    // then empty. Lines are not loaded for the list.
    for (const db::Row& r : conn.query("SELECT " + HEADER_COLUMNS + ", p.name AS customer FROM document d "
                                       "LEFT JOIN person p ON p.id = d.person_id "
                                       "ORDER BY d.created_at DESC, d.id DESC")) {
        DocumentListing listing;
        read_header(r, listing);
        listing.customer = r.opt_text("customer");
        out.push_back(std::move(listing));
    }
    return out;
}

void set_status(db::Connection& conn, std::int64_t doc_id, const QString& status) {
    db::UnitOfWork unit(conn);
    conn.exec("UPDATE document SET status = ? WHERE id = ?", {status, doc_id});
    // Thrown before the commit when no row had that id. Note the type: std::out_of_range here,
    // where save_document reports a vanished document with std::invalid_argument.
    if (conn.changes() == 0) throw std::out_of_range("That document no longer exists; nothing was saved.");
    unit.commit();
}

void delete_document(db::Connection& conn, std::int64_t doc_id) {
    db::UnitOfWork unit(conn);
    // Lines go before their header, so at no point does a line refer to a deleted document. An
    // unknown id deletes nothing and is not an error.
    conn.exec("DELETE FROM document_line WHERE document_id = ?", {doc_id});
    conn.exec("DELETE FROM document WHERE id = ?", {doc_id});
    unit.commit();
}

namespace {

// A new document of `kind` with the person, addresses, notes, charges, currency and lines of
// `doc`; no number, date or status, so the save gives it those of a new one.
SaveDocument copy_of(const Document& doc, const QString& kind) {
    // Line amounts are left behind because the save computes them, and the totals, afresh from
    // quantity and price.
    std::vector<DocumentLineInput> lines;
    for (const DocumentLine& line : doc.lines)
        lines.push_back({.description = line.description, .sku = line.sku, .qty = line.qty,
                         .unit_price = line.unit_price});
    return {
        .kind = kind,
        .person_id = doc.person_id,
        .bill_to = doc.bill_to,
        .ship_to = doc.ship_to,
        .notes = doc.notes,
        .shipping = doc.shipping,
        .tax = doc.tax,
        .currency = doc.currency,
        .lines = std::move(lines),
    };
}

}  // namespace

std::int64_t convert_quote_to_invoice(db::Connection& conn, std::int64_t quote_id) {
    const std::optional<Document> quote = get_document(conn, quote_id);
    // A missing id and a document of another kind get the same refusal.
    if (!quote || quote->kind != "quote") throw std::invalid_argument("not a quote");
    SaveDocument invoice_form = copy_of(*quote, QStringLiteral("invoice"));
    invoice_form.source_quote_id = quote_id;
    // Encloses both the save and the status change, each of which opens a unit itself. If marking
    // the quote fails, the new invoice and the number it took are undone too.
    db::UnitOfWork unit(conn);
    const std::int64_t invoice = save_document(conn, invoice_form);
    set_status(conn, quote_id, "accepted");
    unit.commit();
    return invoice;
}

std::int64_t duplicate_document(db::Connection& conn, std::int64_t doc_id) {
    const std::optional<Document> doc = get_document(conn, doc_id);
    if (!doc) throw std::invalid_argument("That document no longer exists.");
    // Needs no unit of its own, as the save is the only write. The copy carries no
    // source_quote_id, so a duplicated invoice is not tied to the quote behind the first one.
    return save_document(conn, copy_of(*doc, doc->kind));
}

EditorForm editor_form(db::Connection& conn, std::optional<std::int64_t> doc_id) {
    // The document is empty both for a new form and for an id that no longer exists; a caller that
    // must tell them apart has to compare with the id it passed.
    return {.profile = business_profile(conn),
            .document = doc_id ? get_document(conn, *doc_id) : std::nullopt,
            .customers = people::people_by_name(conn)};
}

// Offers a person's latest 20 deliveries, newest first, as ready invoice lines. Only description
// and quantity are set; SKU and unit price keep their defaults for the operator to fill in.
std::vector<DocumentLineInput> recent_deliveries(db::Connection& conn, std::int64_t person_id) {
    std::vector<DocumentLineInput> out;
    for (const db::Row& r : conn.query("SELECT p.code, p.name, e.event_date, e.qty_out FROM inventory_event e "
                                       "JOIN product p ON p.id = e.product_id "
                                       "WHERE e.person_id = ? AND e.movement_type = 'deliver_use' "
                                       "ORDER BY e.event_date DESC, e.id DESC LIMIT 20",
                                       {person_id})) {
        out.push_back({
            .description = r.text_or_empty("code") + QStringLiteral(" — ") + r.text_or_empty("name") +
                           " (delivered " + r.text_or_empty("event_date").left(10) + ")",
            .qty = r.opt_real("qty_out").value_or(0.0),
        });
    }
    return out;
}

}  // namespace cw::documents

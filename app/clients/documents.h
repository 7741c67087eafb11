// Customer documents: the invoices, quotes and packing slips handed to customers. Each is a
// header (kind, number, customer, addresses, dates, status, money totals, notes) with an
// ordered list of lines. The sender printed on them is the operator's business profile,
// kept in the settings store.
//
// Documents stand apart from the books and the stock ledger: nothing here books a
// transaction or moves stock. A document names a person and reads deliveries, so the
// engine sits with the clients' engines.
#pragma once

#include "app/clients/people.h"
#include "app/core/db.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace cw::documents {

extern const QStringList KINDS;                           // 'invoice', 'quote', 'packing_slip'
extern const std::map<QString, QString> KIND_LABEL;       // "Invoice", "Quote", "Packing Slip"
extern const std::map<QString, QStringList> STATUSES;     // per kind, the first the default

// The sender block of every document, read from the settings at each call.
struct BusinessProfile {
    QString name = {};
    QString email = {};
    QString phone = {};
    QString address = {};  // multi-line
    QString payment = {};  // multi-line payment instructions
    QString terms = {};    // the notes a new document starts with; never empty
    QString prefix = {};   // of invoice numbers; never empty
    bool credit = false;   // print the credit line
};

BusinessProfile business_profile(db::Connection& conn);

// One line as a caller hands it over; the stored amount is always recomputed from it.
struct DocumentLineInput {
    QString description = {};
    QString sku = {};
    double qty = 0.0;
    double unit_price = 0.0;
};

// A stored `document_line` row.
struct DocumentLine {
    std::int64_t id = 0;
    std::int64_t document_id = 0;
    QString description = {};
    QString sku = {};
    double qty = 0.0;
    double unit_price = 0.0;
    double amount = 0.0;  // qty × unit price rounded to cents
    int sort = 0;
};

// A stored `document` row. The texts this engine always writes (number, addresses, issued,
// status, currency, notes) read NULL as empty text; the due date, the customer and the
// source quote may be absent.
struct DocumentHeader {
    std::int64_t id = 0;
    QString kind = {};
    QString number = {};
    std::optional<std::int64_t> person_id = {};
    QString bill_to = {};
    QString ship_to = {};
    QString issued = {};
    std::optional<QString> due_or_valid = {};
    QString status = {};
    double subtotal = 0.0;
    double shipping = 0.0;
    double tax = 0.0;
    double total = 0.0;
    QString currency = {};
    QString notes = {};
    std::optional<std::int64_t> source_quote_id = {};
    QString created_at = {};
};

struct Document : DocumentHeader {
    std::vector<DocumentLine> lines = {};  // by sort, then id
};

// A document as the list shows it, with its customer's name.
struct DocumentListing : DocumentHeader {
    std::optional<QString> customer = {};
};

// The number a new document of `kind` would be given now, changing nothing: the prefix and
// the invoice counter zero-padded to at least four digits ('INV-0001', 'INV-12345'), 'Q-'
// and the quote counter, or empty text for a packing slip.
QString peek_number(db::Connection& conn, const QString& kind);

struct Totals {
    double subtotal = 0.0;  // the lines' products summed, then rounded to cents once
    double total = 0.0;     // the unrounded sum plus shipping and tax, rounded to cents
};

// The totals of `lines`, as a save stores them and the editor shows them live. Rounding is
// half to even on the double's value, so a stored line amount may differ from its share of
// the subtotal (two lines of 1 × 0.004 store 0.00 each and a subtotal of 0.01).
Totals compute_totals(const std::vector<DocumentLineInput>& lines, double shipping = 0.0, double tax = 0.0);

struct SaveDocument {
    std::optional<std::int64_t> doc_id = {};  // absent: create
    QString kind = {};
    std::optional<std::int64_t> person_id = {};
    QString bill_to = {};
    QString ship_to = {};
    std::optional<QString> issued = {};        // absent or blank: today
    std::optional<QString> due_or_valid = {};  // blank: none
    QString notes = {};
    double shipping = 0.0;
    double tax = 0.0;
    QString currency = QStringLiteral("USD");
    std::vector<DocumentLineInput> lines = {};
    // Absent: a new document starts with its kind's first status, a saved one keeps its own.
    std::optional<QString> status = {};
    // Absent or empty on create: a new invoice or quote takes the next number of its kind
    // (a packing slip stores empty text). Absent on update: the stored number stays; empty
    // text blanks it. A typed number leaves the counters alone; none is checked for
    // uniqueness, and a number once taken is never given again.
    std::optional<QString> number = {};
    std::optional<std::int64_t> source_quote_id = {};
};

// Creates or rewrites a document with its lines as one unit of work (the counter when a
// number is taken, the header, the lines replaced) and returns its id. Refuses an unknown
// kind ("unknown kind: <kind>"), a missing document, and figures that are not numbers or are
// negative (quantities, shipping, tax; a unit price may be negative, for a discount) with
// std::invalid_argument before anything is written. An update leaves `source_quote_id` and
// `created_at` as they are; changing the kind takes no number.
std::int64_t save_document(db::Connection& conn, const SaveDocument& doc);

std::optional<Document> get_document(db::Connection& conn, std::int64_t doc_id);

// Every document, newest first (created, then id).
std::vector<DocumentListing> list_documents(db::Connection& conn);

// Sets the status as given, unchecked against the kind's list. A document that no longer
// exists throws std::out_of_range.
void set_status(db::Connection& conn, std::int64_t doc_id, const QString& status);

// Deletes the document and its lines. Its number is not given back.
void delete_document(db::Connection& conn, std::int64_t doc_id);

// A new draft invoice from a quote (its person, addresses, notes, shipping, tax, currency and
// lines; the next invoice number, issued today, no due date, pointing back at the quote),
// and the quote marked 'accepted', as one unit of work. Returns the invoice's id; refuses a
// missing document or one that is not a quote with "not a quote".
std::int64_t convert_quote_to_invoice(db::Connection& conn, std::int64_t quote_id);

// A copy of a document as a new one of the same kind: its person, addresses, notes, shipping,
// tax, currency and lines in order, with the number of a new document (the next of an invoice
// or quote, empty for a packing slip), issued today, no due date, in its kind's first status.
// One save; returns the copy's id. Refuses a missing document.
std::int64_t duplicate_document(db::Connection& conn, std::int64_t doc_id);

// What the document editor opens with: the profile, the saved document when `doc_id` names
// one, and every person by name for the Customer list.
struct EditorForm {
    BusinessProfile profile = {};
    std::optional<Document> document = {};
    std::vector<people::Choice> customers = {};
};
EditorForm editor_form(db::Connection& conn, std::optional<std::int64_t> doc_id);

// The person's 20 newest deliveries from stock as lines for the operator to price:
// "<code> — <name> (delivered <YYYY-MM-DD>)", no SKU, the vials delivered, unit price 0.
std::vector<DocumentLineInput> recent_deliveries(db::Connection& conn, std::int64_t person_id);

}  // namespace cw::documents

// Customer documents: numbering, totals, saving and rewriting, conversion and the lines
// pulled from deliveries.
#include "app/clients/documents.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace documents_tests {

using namespace cw;
using namespace cw::documents;
using test::insert_row;
using Id = std::int64_t;

namespace {

// Googletest builds a new fixture for each test, so each one starts on its own temporary database
// and no counter, setting or document carries over.
class Documents : public ::testing::Test {
protected:
    test::TempDb db;
    // A reference into db. Members are initialised in the order they are declared, so db has to
    // stay above it.
    db::Connection& c = db.conn();

    QString setting(const QString& key) { return settings::get_text(c, key); }
    // Reads a document back by id. A missing one fails the test but yields an empty Document, so
    // the checks that follow still run instead of dereferencing an empty optional.
    Document doc(Id id) {
        std::optional<Document> d = get_document(c, id);
        EXPECT_TRUE(d);
        return d.value_or(Document{});
    }
    // Without an argument the number is left out of the save, which makes it draw from the invoice
    // counter; a given text goes in as a typed number.
    Id invoice(std::optional<QString> number = std::nullopt) {
        return save_document(c, {.kind = "invoice", .number = number});
    }
};

TEST_F(Documents, InvoiceNumbersComeFromTheCounterAndThePrefix) {
    struct Case {
        const char* counter;
        const char* prefix;
        const char* number;
        const char* next;
    };
    // Each row sets both the counter and the prefix, so rows do not depend on one another. The
    // counter is stored as text and rewritten one higher: '2' yields INV-0002 and leaves '3'.
    const Case cases[] = {
        {"1", "INV-", "INV-0001", "2"},     // the seeded counter
        {"0", "INV-", "INV-0001", "2"},     // zero counts as 1
        {"", "INV-", "INV-0001", "2"},      // so does empty
        {"2", "INV-", "INV-0002", "3"},
        {"2", "", "INV-0002", "3"},         // an empty prefix counts as 'INV-'
        {"1", "B/", "B/0001", "2"},
        {"12345", "INV-", "INV-12345", "12346"},  // four digits is a minimum
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.number);
        settings::set_setting(c, "invoice_next_no", k.counter);
        settings::set_setting(c, "doc_number_prefix", k.prefix);
        // Peeking comes before the save and has to leave the database as it was. The save then has
        // to hand out the very number that was peeked.
        test::expect_unchanged(db, [&] { EXPECT_EQ(peek_number(c, "invoice"), k.number); });
        EXPECT_EQ(doc(invoice()).number, k.number);
        EXPECT_EQ(setting("invoice_next_no"), k.next);
    }
}

TEST_F(Documents, ATypedNumberIsKeptAndLeavesTheCounterAlone) {
    settings::set_setting(c, "invoice_next_no", "7");
    EXPECT_EQ(doc(invoice(QString("A-17"))).number, "A-17");
    // Still 7, so a typed number costs the sequence nothing and leaves no gap in it.
    EXPECT_EQ(setting("invoice_next_no"), "7");
    EXPECT_EQ(doc(invoice(QString("A-17"))).number, "A-17") << "numbers are not checked for uniqueness";
}

TEST_F(Documents, QuoteNumbersAreNeverGivenAgainAndPackingSlipsHaveNone) {
    // The changed prefix would show in the quote numbers below if they used it; they keep 'Q-'.
    settings::set_setting(c, "doc_number_prefix", "B/");  // invoices only
    EXPECT_EQ(peek_number(c, "quote"), "Q-0001");
    EXPECT_EQ(doc(save_document(c, {.kind = "quote"})).number, "Q-0001");
    const Id second = save_document(c, {.kind = "quote"});
    EXPECT_EQ(doc(second).number, "Q-0002");
    // Deleting the highest quote is the telling case. A number worked out from the rows still
    // present would be Q-0002 again, while the stored counter has already moved on to 3.
    delete_document(c, second);
    EXPECT_EQ(doc(save_document(c, {.kind = "quote"})).number, "Q-0003");

    EXPECT_EQ(peek_number(c, "packing_slip"), "");
    EXPECT_EQ(doc(save_document(c, {.kind = "packing_slip"})).number, "");
    // Two quotes, a deletion, a third quote and a packing slip leave the invoice counter
    // untouched. The quote counter stands at 4 after handing out 1, 2 and 3.
    EXPECT_EQ(setting("invoice_next_no"), "1");
    EXPECT_EQ(setting("quote_next_no"), "4");
}

TEST_F(Documents, TotalsRoundTheSumOnceAndEachStoredAmountOnItsOwn) {
    struct Case {
        const char* what;
        std::vector<DocumentLineInput> lines;
        double shipping, tax;
        std::vector<double> amounts;
        double subtotal, total;
    };
    // Rounding happens once, at the end of each figure. With no lines, 5.004 + 1.002 = 6.006 gives
    // 6.01, where rounding each part first would give 6.00. Two lines of 0.004 are each stored as
    // 0.00 but sum to 0.008, so the subtotal is 0.01. The priced order is 136.5 - 10 + 0 = 126.5,
    // then + 12.5 + 3.25 = 142.25; a negative unit price is allowed and serves as a discount.
    const Case cases[] = {
        {"no lines", {}, 5.004, 1.002, {}, 0.0, 6.01},
        // 49.975 is held just below itself, so it rounds down.
        {"a fractional quantity", {{"Vials", "", 2.5, 19.99}}, 0, 0, {49.97}, 49.97, 49.97},
        {"sub-cent lines", {{"A", "", 1, 0.004}, {"B", "", 1, 0.004}}, 0, 0, {0.0, 0.0}, 0.01, 0.01},
        // The total adds shipping to the unrounded sum: 1.008, not 0.00 + 1.004.
        {"shipping on an unrounded sum", {{"A", "", 1, 0.004}}, 1.004, 0, {0.0}, 0.0, 1.01},
        {"a priced order", {{"BPC-10", "B10", 3, 45.5}, {"Discount", "", 1, -10}, {"Water", "", 0, 9}},
         12.5, 3.25, {136.5, -10.0, 0.0}, 126.5, 142.25},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The same input goes through compute_totals alone and then through a save, so the figures
        // computed beforehand and the stored ones are held to the same values.
        const Totals t = compute_totals(k.lines, k.shipping, k.tax);
        EXPECT_DOUBLE_EQ(t.subtotal, k.subtotal);
        EXPECT_DOUBLE_EQ(t.total, k.total);
        const Document d = doc(save_document(c, {.kind = "invoice", .shipping = k.shipping, .tax = k.tax,
                                                 .lines = k.lines}));
        EXPECT_DOUBLE_EQ(d.subtotal, k.subtotal);
        EXPECT_DOUBLE_EQ(d.total, k.total);
        // Stops the case on a length mismatch, because the loop below indexes amounts and the
        // input lines by the stored line's position.
        ASSERT_EQ(d.lines.size(), k.amounts.size());
        for (std::size_t i = 0; i < d.lines.size(); ++i) {
            EXPECT_DOUBLE_EQ(d.lines[i].amount, k.amounts[i]);
            // The stored sort is the zero-based position in the input, which is what keeps the
            // lines in the order they were entered.
            EXPECT_EQ(d.lines[i].sort, static_cast<int>(i));
            EXPECT_EQ(d.lines[i].description, k.lines[i].description);
        }
    }
}

TEST_F(Documents, ANewDocumentStoresWhatItWasGiven) {
    // Pins today for the life of this object, so the default issue date can be checked as a fixed
    // value.
    dates::FixedToday day(QDate(2026, 3, 9));
    const Id person = insert_row(c, "person", {{"name", "Dana Reyes"}, {"stage", "active"}});
    c.commit();
    // A blank issue date counts as not given and becomes today, an empty due date is stored as
    // none, and the omitted ship_to reads back as empty text.
    const Document d = doc(save_document(c, {.kind = "quote", .person_id = person, .bill_to = "Dana\nMain St",
                                             .issued = "  ", .due_or_valid = "", .notes = "Net 30"}));
    EXPECT_EQ(d.kind, "quote");
    EXPECT_EQ(d.person_id, person);
    EXPECT_EQ(d.bill_to, "Dana\nMain St");
    EXPECT_EQ(d.ship_to, "");
    EXPECT_EQ(d.issued, "2026-03-09");
    EXPECT_EQ(d.due_or_valid, std::nullopt);
    EXPECT_EQ(d.status, "draft");
    EXPECT_EQ(d.currency, "USD");
    EXPECT_EQ(d.notes, "Net 30");
    EXPECT_EQ(d.source_quote_id, std::nullopt);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM finance_txn")->as_integer(), 0) << "documents book nothing";

    // The listing carries the customer's name looked up through person_id, not the bill_to text,
    // which here begins with 'Dana' alone.
    const std::vector<DocumentListing> list = list_documents(c);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].customer, "Dana Reyes");
    EXPECT_EQ(get_document(c, d.id + 1), std::nullopt);
}

// In an update, an optional field left out keeps its stored value, while a given one is written
// even when it is empty text. Lines follow another rule and are replaced as a set.
TEST_F(Documents, AnUpdateKeepsTheNumberStatusAndOriginUnlessGivenNew) {
    const Id quote = save_document(c, {.kind = "quote"});
    const Id id = save_document(c, {.kind = "invoice", .lines = {{"A", "", 1, 5}, {"B", "", 2, 5}},
                                    .source_quote_id = quote});
    // Taken before any update, so that created_at can be compared with its original value
    // afterwards.
    const Document before = doc(id);
    set_status(c, id, "paid");

    // A save without status, as the editor's export makes, leaves the invoice paid.
    save_document(c, {.doc_id = id, .kind = "invoice", .due_or_valid = "2026-04-01", .lines = {{"C", "", 1, 7}}});
    Document d = doc(id);
    EXPECT_EQ(d.status, "paid");
    EXPECT_EQ(d.number, "INV-0001");
    EXPECT_EQ(d.source_quote_id, quote);
    EXPECT_EQ(d.created_at, before.created_at);
    EXPECT_EQ(d.due_or_valid, "2026-04-01");
    // The two original lines, worth 1 × 5 + 2 × 5 = 15, are gone rather than merged with the new
    // one, and the total is worked out again as 1 × 7.
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0].description, "C");
    EXPECT_DOUBLE_EQ(d.total, 7.0);

    // A changed kind takes no number; a given status and number are written.
    save_document(c, {.doc_id = id, .kind = "packing_slip", .status = "printed", .number = "S-1"});
    d = doc(id);
    EXPECT_EQ(d.kind, "packing_slip");
    EXPECT_EQ(d.status, "printed");
    EXPECT_EQ(d.number, "S-1");
    // Leaving the lines out means no lines, not unchanged lines. A caller who only wants to change
    // the status through a save must pass the lines again.
    EXPECT_TRUE(d.lines.empty());
    // Only the creation took a number from the counter, so it is at 2 after three saves of the
    // same document.
    EXPECT_EQ(setting("invoice_next_no"), "2");

    save_document(c, {.doc_id = id, .kind = "invoice", .number = ""});
    EXPECT_EQ(doc(id).number, "") << "empty text is a number, and blanks it";
}

TEST_F(Documents, ARefusedSaveWritesNothingAndTakesNoNumber) {
    // Gives the update cases a real target, and saved + 5 an id that is certain not to exist.
    const Id saved = invoice();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        SaveDocument doc;
        const char* says;
    };
    // Infinity is refused with the same words as NaN. The pair 1e300 × 1e300 passes the checks on
    // each factor and overflows only in the product, so the amount needs a check of its own. The
    // last two rows show that updates are validated like new documents.
    const Case cases[] = {
        {{.kind = "memo"}, "unknown kind: memo"},
        {{.kind = "invoice", .shipping = nan}, "The shipping is not a number."},
        {{.kind = "invoice", .tax = -1}, "The tax cannot be negative."},
        {{.kind = "quote", .lines = {{"A", "", nan, 1}}}, "A line's quantity is not a number."},
        {{.kind = "quote", .lines = {{"A", "", -2, 1}}}, "A line's quantity cannot be negative."},
        {{.kind = "quote", .lines = {{"A", "", 1, inf}}}, "A line's unit price is not a number."},
        {{.kind = "quote", .lines = {{"A", "", 1e300, 1e300}}}, "A line's amount is not a number."},
        {{.doc_id = saved + 5, .kind = "invoice"}, "That document no longer exists."},
        {{.doc_id = saved, .kind = "invoice", .shipping = inf}, "The shipping is not a number."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.says);
        // The helper compares the database before and after as well as catching the exception, so
        // a number taken from the counter by a refused save would fail here.
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(db, [&] { save_document(c, k.doc); });
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->what(), k.says);
    }
    // The database refuses a customer who does not exist; the number goes back with the row.
    test::expect_throws_unchanged<db::Error>(db, [&] { save_document(c, {.kind = "invoice", .person_id = 999}); });
}

TEST_F(Documents, ConvertingAQuoteTwiceMakesTwoInvoices) {
    // A day later than the quote's own issue date, so the invoice's date below can only come from
    // the conversion.
    dates::FixedToday day(QDate(2026, 5, 2));
    const Id person = insert_row(c, "person", {{"name", "Lee"}, {"stage", "active"}});
    c.commit();
    // Each field gets a value that differs from its default, EUR instead of USD for instance, so a
    // field the conversion drops would show.
    const Id quote = save_document(c, {.kind = "quote", .person_id = person, .bill_to = "Lee", .ship_to = "Lee\nDock 4",
                                       .issued = "2026-04-01", .due_or_valid = "2026-04-30", .notes = "Valid 30 days",
                                       .shipping = 8, .tax = 1.5, .currency = "EUR",
                                       .lines = {{"BPC-10", "B10", 2, 40}, {"Water", "W", 1, 0}}});
    const Id first = convert_quote_to_invoice(c, quote);
    const Id second = convert_quote_to_invoice(c, quote);
    // Acceptance marks the quote but does not lock it: the second conversion ran on a quote that
    // was already accepted.
    EXPECT_EQ(doc(quote).status, "accepted");
    EXPECT_EQ(doc(first).number, "INV-0001");
    EXPECT_EQ(doc(second).number, "INV-0002");
    const Document inv = doc(second);
    EXPECT_EQ(inv.kind, "invoice");
    EXPECT_EQ(inv.source_quote_id, quote);
    EXPECT_EQ(doc(first).source_quote_id, quote);
    EXPECT_EQ(inv.person_id, person);
    EXPECT_EQ(inv.ship_to, "Lee\nDock 4");
    EXPECT_EQ(inv.notes, "Valid 30 days");
    EXPECT_EQ(inv.currency, "EUR");
    EXPECT_EQ(inv.issued, "2026-05-02");
    // The quote's 2026-04-30 is a validity date and is not carried over as the invoice's due date.
    EXPECT_EQ(inv.due_or_valid, std::nullopt);
    EXPECT_EQ(inv.status, "draft");
    // 2 × 40 + 1 × 0 + 8 + 1.5 = 89.5, so shipping and tax come across along with the lines.
    EXPECT_DOUBLE_EQ(inv.total, 89.5);
    ASSERT_EQ(inv.lines.size(), 2u);
    EXPECT_EQ(inv.lines[1].sku, "W");

    // An existing invoice and an id that was never given out are refused with the same message.
    for (const Id not_a_quote : {first, second + 10}) {
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(
            db, [&] { convert_quote_to_invoice(c, not_a_quote); });
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->what(), "not a quote");
    }
}

TEST_F(Documents, DeletingTakesTheLinesAndListsAreNewestFirst) {
    const Id older = invoice();
    const Id newer = save_document(c, {.kind = "quote", .lines = {{"A", "", 1, 1}}});
    // Two saves made moments apart could carry the same timestamp, so the first is moved back to
    // make the order certain.
    c.exec("UPDATE document SET created_at = '2026-01-01 00:00:00' WHERE id = ?", {older});
    c.commit();
    const std::vector<DocumentListing> list = list_documents(c);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, newer);
    EXPECT_EQ(list[0].customer, std::nullopt);
    delete_document(c, newer);
    // The only line belonged to the quote just deleted, so a count of zero means it went with its
    // document.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM document_line")->as_integer(), 0);
    EXPECT_EQ(list_documents(c).size(), 1u);
}

TEST_F(Documents, RecentDeliveriesAreTheTwentyNewestUnpriced) {
    const Id product = insert_row(c, "product", {{"code", "BPC-10"}, {"name", "Bepro 10mg"}, {"active", 1}});
    const Id person = insert_row(c, "person", {{"name", "Kim"}, {"stage", "active"}});
    EXPECT_TRUE(recent_deliveries(c, person).empty());
    // Quantity and day are the same number, so each line tells which event it came from. Twenty
    // out of 25 days, newest first, are the 25th down to the 6th.
    for (int i = 1; i <= 25; ++i)
        insert_row(c, "inventory_event", {{"event_date", QDate(2026, 1, i).toString(Qt::ISODate) + "T10:00:00"},
                                          {"product_id", product}, {"movement_type", "deliver_use"},
                                          {"person_id", person}, {"qty_out", i}});
    // The newest delivery loses its quantity; it has to stay in the list, with a quantity of 0.
    c.exec("UPDATE inventory_event SET qty_out = NULL WHERE qty_out = 25");
    // Newer than all the deliveries, so it would take first place if the movement type and the
    // person were not checked.
    insert_row(c, "inventory_event", {{"event_date", "2026-02-01"}, {"product_id", product},
                                      {"movement_type", "restock"}, {"qty_in", 10}});
    const std::vector<DocumentLineInput> lines = recent_deliveries(c, person);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0].description, QStringLiteral("BPC-10 — Bepro 10mg (delivered 2026-01-25)"));
    EXPECT_DOUBLE_EQ(lines[0].qty, 0.0);
    EXPECT_EQ(lines[19].description, QStringLiteral("BPC-10 — Bepro 10mg (delivered 2026-01-06)"));
    EXPECT_DOUBLE_EQ(lines[19].qty, 6.0);
    EXPECT_EQ(lines[19].sku, "");
    EXPECT_DOUBLE_EQ(lines[19].unit_price, 0.0);
}

TEST_F(Documents, TheProfileFallsBackForTermsAndPrefix) {
    // Empty text counts as unset for the terms and the prefix, which then take defaults; an unset
    // name simply stays empty.
    settings::set_setting(c, "doc_default_terms", "");
    settings::set_setting(c, "doc_number_prefix", "");
    BusinessProfile p = business_profile(c);
    EXPECT_EQ(p.terms, "Thanks for your business.");
    EXPECT_EQ(p.prefix, "INV-");
    EXPECT_EQ(p.name, "");
    EXPECT_FALSE(p.credit);
    settings::set_setting(c, "biz_name", "North Lab");
    settings::set_setting(c, "biz_address", "1 Quay\nPort");
    settings::set_setting(c, "doc_footer_credit", "1");
    // The profile is a snapshot of the settings and has to be read again after they change.
    p = business_profile(c);
    EXPECT_EQ(p.name, "North Lab");
    EXPECT_EQ(p.address, "1 Quay\nPort");
    EXPECT_TRUE(p.credit);
    EXPECT_EQ(KINDS, QStringList({"invoice", "quote", "packing_slip"}));
    EXPECT_EQ(KIND_LABEL.at("packing_slip"), "Packing Slip");
    EXPECT_EQ(STATUSES.at("quote").first(), "draft");
}

}  // namespace

}  // namespace documents_tests

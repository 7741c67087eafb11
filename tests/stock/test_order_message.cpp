// Payment-address and hash checks, the ship-to profile and the supplier order message.
#include "app/core/settings.h"
#include "app/stock/orders.h"
#include "app/stock/supplier_registry.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

namespace order_message_tests {

using namespace cw;
using orders::CheckResult;

namespace {

const QString BECH32_BODY_39 = "qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";  // bc1 + 39 characters
// Four hex digits repeated 16 times make the 64 characters of a transaction hash; the tests cut or
// extend it to reach the neighbouring lengths.
const QString HEX64 = QString("ab01").repeated(16);

// One row for either kind of check. The asset matters only for addresses, and the message is
// compared in full, so any change of wording in the checks has to be made here too.
struct Case {
    const char* what;
    QString input;
    QString asset;
    bool ok;
    const char* message;
};

// Runs the whole table through one of the two checks, chosen by txid. The expectations are
// non-fatal, so one wrong row does not hide the rows after it.
void expect_cases(const std::vector<Case>& cases, bool txid = false) {
    for (const Case& c : cases) {
        const CheckResult r = txid ? orders::check_txid(c.input) : orders::check_crypto_address(c.input, c.asset);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        // The messages contain characters outside ASCII such as ✓ and ⚠, so the literal has to be
        // decoded as UTF-8 before the comparison.
        EXPECT_EQ(r.message, QString::fromUtf8(c.message)) << c.what;
    }
}

// Blank input passes with an empty message, so an unfilled field raises no warning. For bc1
// addresses the part after the prefix may have 11 to 71 characters in the cases at the limits, and
// either all lower or all upper case is accepted. These are checks of shape and don't show that an
// address exists.
TEST(PaymentChecks, BtcAddressesByShape) {
    const char* bech_ok = "✓ Looks like a valid bech32 (bc1…) address.";
    const char* bech_len = "⚠ Unusual length for a bc1 address — re-read it against their message.";
    const char* legacy_ok = "✓ Looks like a valid legacy address.";
    const char* legacy_len = "⚠ Unusual length for a legacy address — re-read it carefully.";
    const char* legacy_chars = "⚠ Contains characters a BTC address can't have (0, O, I, l) — typo?";
    const char* prefix = "⚠ Doesn't start with 1, 3, or bc1 — double-check this is a BTC address.";
    const QString legacy34 = "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2";
    // The cases below cut this address or swap a character at a fixed position and rely on its
    // length; a changed constant stops the test here and not in a confusing case later.
    ASSERT_EQ(legacy34.size(), 34);
    // Where several rules are broken, the expected message shows which is reported first: the
    // legacy address extended by "0x" has both a forbidden 0 and a length of 36, and the length is
    // named. In the emoji case the body has 10 characters but 11 UTF-16 units, so counting with
    // QString::size() would wrongly accept it. An empty asset is treated as BTC.
    expect_cases({
        {"blank", "   ", "BTC", true, ""},
        {"bech32 lower", "bc1" + BECH32_BODY_39, "BTC", true, bech_ok},
        {"bech32 upper", ("bc1" + BECH32_BODY_39).toUpper(), "BTC", true, bech_ok},
        {"bech32 padded", "  bc1" + BECH32_BODY_39 + "\n", "", true, bech_ok},
        {"bech32 mixed", "BC1" + BECH32_BODY_39.toUpper().replace(5, 1, "r"), "BTC", false,
         "⚠ Mixed case — a bc1 (bech32) address is all one case. Re-check it."},
        {"bech32 body 10", "bc1" + BECH32_BODY_39.left(10), "BTC", false, bech_len},
        {"bech32 body 11", "bc1" + BECH32_BODY_39.left(11), "BTC", true, bech_ok},
        {"bech32 body 71", "bc1" + QString("q").repeated(71), "BTC", true, bech_ok},
        {"bech32 body 72", "bc1" + QString("q").repeated(72), "BTC", false, bech_len},
        {"bech32 with b", "bc1" + BECH32_BODY_39.left(38) + "b", "BTC", false,
         "⚠ Has characters a bc1 address can't contain — likely a typo."},
        // Ten characters of which one is outside the BMP: its length is counted in characters.
        {"bech32 body 10 chars with emoji", "bc1" + QString("q").repeated(9) + QString::fromUtf8("😀"), "BTC", false,
         bech_len},
        {"legacy 34", legacy34, "BTC", true, legacy_ok},
        {"legacy p2sh", "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", "BTC", true, legacy_ok},
        {"legacy with 0", QString(legacy34).replace(10, 1, "0"), "BTC", false, legacy_chars},
        {"legacy with l look-alike", QString(legacy34).replace(10, 1, "l"), "BTC", false, legacy_chars},
        {"legacy 24", legacy34.left(24), "BTC", false, legacy_len},
        {"legacy 36 with 0", legacy34 + "0x", "BTC", false, legacy_len},
        {"starts 2", "2" + legacy34.mid(1), "BTC", false, prefix},
        {"testnet", "tb1" + BECH32_BODY_39, "BTC", false, prefix},
    });
}

TEST(PaymentChecks, OtherAssetsByNetworkShape) {
    // Four hex digits repeated ten times give the 40 that follow 0x. Cutting the result to 41
    // characters leaves 39 digits, one too few.
    const QString evm = "0x" + QString("a1B2").repeated(10);
    const char* eth_bad = "⚠ An ETH address is 0x + 40 hex characters — double-check this against their message.";
    const char* evm_ok = "✓ Looks like an EVM (0x…) address — Ethereum/Base. Confirm the network with your vendor "
                         "before sending.";
    const char* tron_ok = "✓ Looks like a Tron (T…) address — TRC-20. Confirm the network with your vendor before "
                          "sending.";
    const char* sol_ok = "✓ Looks like a Solana address. Confirm the network with your vendor before sending.";
    const char* stable_bad = "⚠ Doesn't match a common stablecoin network shape (0x… EVM, T… Tron, or Solana "
                             "base58) — re-read it carefully.";
    const QString tron34 = "TJRyWwFs9wTFGZg3JbrVriFbNfCug5tDeC";
    ASSERT_EQ(tron34.size(), 34);
    // The asset name is matched without regard to case or surrounding spaces, as "eth" and " usdt
    // " show. The Solana case swaps the leading T for a 9 and keeps 32 more characters, so it has
    // 33 and can't match the Tron shape. For "other" any text passes without a message.
    expect_cases({
        {"eth", evm, "ETH", true, "✓ Looks like a valid ETH (0x…) address."},
        {"eth capital X", "0X" + evm.mid(2), "eth", true, "✓ Looks like a valid ETH (0x…) address."},
        {"eth short", evm.left(41), "ETH", false, eth_bad},
        {"eth blank", "", "ETH", true, ""},
        {"usdc evm", evm, "USDC", true, evm_ok},
        {"usdt tron before solana", tron34, " usdt ", true, tron_ok},
        {"usdt solana 33", "9" + tron34.mid(1, 32), "USDT", true, sol_ok},
        {"usdt nothing", "hello there", "USDT", false, stable_bad},
        {"other anything", "whatever ☃", "other", true, ""},
        {"empty asset is btc", "2abc", "", false,
         "⚠ Doesn't start with 1, 3, or bc1 — double-check this is a BTC address."},
    });
    // The same address satisfies both shape tests, so the stablecoin check must try Tron before
    // Solana; in the reverse order every such Tron address would be reported as Solana.
    EXPECT_TRUE(orders::detail::looks_tron(tron34));
    EXPECT_TRUE(orders::detail::looks_solana(tron34));
    EXPECT_FALSE(orders::detail::looks_tron("t" + tron34.mid(1)));
}

TEST(PaymentChecks, TransactionHashes) {
    // The reported length includes the prefix, so 0x plus 63 digits is described as 65. An emoji
    // counts as one character: 63 digits plus one make 64, the length passes and the hex rule
    // fails. Counted in UTF-16 units it would be 65 and give the length message instead.
    expect_cases(
        {
            {"blank", "", "", true, ""},
            {"64", HEX64, "", true, "✓ Looks like a valid transaction hash."},
            {"0x64", " 0x" + HEX64.toUpper() + " ", "", true, "✓ Looks like a valid transaction hash."},
            {"0x63", "0x" + HEX64.left(63), "", false,
             "⚠ A txid is 64 hex characters (optionally 0x-prefixed) — this is 65. Paste the full hash."},
            {"63", HEX64.left(63), "", false,
             "⚠ A txid is 64 hex characters (optionally 0x-prefixed) — this is 63. Paste the full hash."},
            {"emoji counts once", HEX64.left(63) + QString::fromUtf8("😀"), "", false,
             "⚠ A txid is hex (0–9, a–f) only — re-check it."},
            {"not hex", HEX64.left(63) + "g", "", false, "⚠ A txid is hex (0–9, a–f) only — re-check it."},
        },
        true);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own database and no
// orders or settings carry over.
class OrderMessageTest : public ::testing::Test {
protected:
    // Must be declared before conn: members are initialised in declaration order, and conn is a
    // reference obtained from this object.
    test::TempDb db;
    db::Connection& conn = db.conn();

    std::int64_t product(const QString& code) {
        return test::insert_row(conn, "product", {{"code", code}, {"name", code}, {"active", 1}});
    }
    // The product is a db::Value so that a test can pass NULL for a line without one. line_total
    // is stored as kits times per_kit, for example 2 * 150 = 300, which keeps the three columns
    // consistent.
    void line(std::int64_t order, db::Value product, double kits, double per_kit) {
        test::insert_row(conn, "order_line", {{"order_id", order},
                                              {"product_id", product},
                                              {"qty_kits", kits},
                                              {"unit_cost", per_kit},
                                              {"line_total", kits * per_kit}});
    }
    void blank_profile() {
        // Writes an empty value for every field, so the test knows the whole profile whatever
        // settings a new database begins with.
        for (const QString& f : orders::SHIPTO_FIELDS) settings::set_setting(conn, "shipto_" + f, "");
    }
};

TEST_F(OrderMessageTest, TwoLineOrderWithNameAndCountry) {
    // The total is 300 + 40 + 90 = 430. The name is stored with spaces around it and comes out
    // trimmed, and the fields left blank add no empty lines to the address block.
    const auto order = test::insert_row(conn, "purchase_order", {{"shipping_cost", 90.0}});
    line(order, product("TR60"), 2, 150);
    line(order, product("BA10"), 1, 40);
    blank_profile();
    settings::set_setting(conn, "shipto_name", "  Dana Whitlock ");
    settings::set_setting(conn, "shipto_country", "USA");
    EXPECT_EQ(orders::order_message(conn, order),
              "TR60 * 2 $300\nBA10 * 1 $40\n\nShipping $90\nTotal $430\n\nDana Whitlock\nUSA");
}

// Amounts are rounded only when printed. The exact sum 1251.25 + 100 + 2.50 is 1353.75 and prints
// as 1,354, whereas adding up the rounded amounts would give 1,353. A NULL shipping cost is shown
// and counted as 0.
TEST_F(OrderMessageTest, FractionalKitsLinesWithoutProductAndAGivenProfile) {
    const auto order = test::insert_row(conn, "purchase_order", {{"shipping_cost", db::Value()}});
    line(order, product("TR60"), 2.5, 500.5);   // 1,251.25
    line(order, db::Value(), 1, 100);           // no product: left out, still in the total
    line(order, product("XY1"), 1, 2.5);        // $2.50 rounds half to even: $2
    // A profile passed in is used in place of the stored one. The state holds only spaces and is
    // left out like an empty field.
    orders::ShipTo given = {{"name", "Sam"}, {"city", "Reno"}, {"state", "  "}};
    EXPECT_EQ(orders::order_message(conn, order, given),
              "TR60 * 2.5 $1,251\nXY1 * 1 $2\n\nShipping $0\nTotal $1,354\n\nSam\nReno");
    // No product line: no price block.
    const auto empty = test::insert_row(conn, "purchase_order", {{"shipping_cost", 90.0}});
    // Shipping alone does not bring up the price block; without product lines the message is just
    // the address.
    EXPECT_EQ(orders::order_message(conn, empty, given), "Sam\nReno");
    blank_profile();
    EXPECT_EQ(orders::order_message(conn, empty), "");
    // An id without an order gives empty text, not an exception.
    EXPECT_EQ(orders::order_message(conn, 999), "");
}

TEST_F(OrderMessageTest, IncompleteProfileListsBlankFieldsInOrder) {
    blank_profile();
    EXPECT_EQ(orders::shipto_incomplete(conn),
              (QStringList{"Recipient's full name", "Street address", "City", "State", "ZIP code", "Phone number",
                           "Email address", "Country"}));
    settings::set_setting(conn, "shipto_name", "Dana");
    // A value made only of spaces counts as blank, so City stays in the list although a setting
    // was written.
    settings::set_setting(conn, "shipto_city", "   ");
    settings::set_setting(conn, "shipto_zip", "89501");
    EXPECT_EQ(orders::shipto_incomplete(conn),
              (QStringList{"Street address", "City", "State", "Phone number", "Email address", "Country"}));
    // Removes the row itself, which differs from storing an empty value. The profile must still
    // contain the email key, because at() throws for a missing one.
    conn.exec("DELETE FROM setting WHERE key = 'shipto_email'");
    conn.commit();
    EXPECT_EQ(orders::shipto_profile(conn).at("email"), "");
    EXPECT_EQ(orders::shipto_profile(conn).at("zip"), "89501");
}

TEST_F(OrderMessageTest, SendToNamesTheSupplierAndItsPrimaryContact) {
    // The name contains characters that are special in HTML. It is expected back unchanged, so the
    // result is plain text and any escaping is left to whoever displays it.
    const auto s = suppliers::upsert_supplier(conn, {.name = "Peak <Labs> & Co"});
    // The first contact listed is the one order_send_to() reports; the email after it must not
    // appear.
    suppliers::set_contacts(conn, s, {{.platform = "Telegram", .value = "@peak"}, {.platform = "Email", .value = "x@y"}});
    const auto bare = suppliers::upsert_supplier(conn, {.name = "Bare"});
    const auto with = test::insert_row(conn, "purchase_order", {{"supplier_id", s}});
    const auto without = test::insert_row(conn, "purchase_order", {{"supplier_id", bare}});
    const auto none = test::insert_row(conn, "purchase_order", {{"status", "Draft"}});
    // Points to a supplier id that this test never creates, to cover an order whose supplier
    // cannot be found.
    const auto gone = test::insert_row(conn, "purchase_order", {{"supplier_id", 9999}});

    const auto to = orders::order_send_to(conn, with);
    ASSERT_TRUE(to);
    EXPECT_EQ(to->supplier_name, "Peak <Labs> & Co");
    EXPECT_EQ(to->contact, QString::fromUtf8("Telegram · @peak"));
    EXPECT_TRUE(to->has_contact);
    // A supplier without contacts still gives a result: the name is usable, while contact is unset
    // and has_contact is false.
    const auto plain = orders::order_send_to(conn, without);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->contact);
    EXPECT_FALSE(plain->has_contact);
    // No result is returned for an order without a supplier, an order whose supplier is absent, or
    // an id with no order, so callers must test the optional before using it.
    EXPECT_FALSE(orders::order_send_to(conn, none));
    EXPECT_FALSE(orders::order_send_to(conn, gone));
    EXPECT_FALSE(orders::order_send_to(conn, 12345));
}

}  // namespace

}  // namespace order_message_tests

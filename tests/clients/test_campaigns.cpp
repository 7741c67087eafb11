// Campaign audiences and their messages over a real database: who is in the audience and in
// what order, the template grammar, the text block and the CSV, and marking clients contacted.
#include "app/clients/campaigns.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace campaigns_tests {

using namespace cw;
using campaigns::Recipient;
using test::add_person;
using test::insert_row;

namespace {

using Id = std::int64_t;

const QDate TODAY(2026, 3, 1);

// A recipient built by hand, so the message tests need no database. Email and venmo are left
// unset, which makes the phone the only channel.
Recipient ann() {
    return {.person_id = 1,
            .name = "Ann Lee",
            .stage = "active",
            .product_code = QString("BPC-10"),
            .urgency = QString("due_now"),
            .reorder_date = QDate(2026, 3, 10),
            .days_until_runout = 12,
            .phone = QString("555-0101")};
}

// Derives the reorder day as 14 days before the run-out: with 20 days left it is TODAY + 6, and
// with -3 it is 17 days in the past.
franchisee::ReorderAlert alert(Id person, const QString& code, const QString& urgency, long long days) {
    return {.person_id = person, .product_code = code, .reorder_date = TODAY.addDays(days - 14),
            .days_until_runout = days, .urgency = urgency};
}

class CampaignsTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    Id bpc = 0, tb = 0;

    void SetUp() override {
        bpc = insert_row(c, "product", {{"code", "BPC-10"}, {"name", "Bepro"}, {"active", 1}});
        tb = insert_row(c, "product", {{"code", "TB-5"}, {"name", "Tebe"}, {"active", 1}});
        c.commit();
    }
    // Every client made here has BPC-10 as primary product. A test that needs another primary
    // product calls add_person directly, because a product_id in extra would name the column
    // twice.
    Id client(const QString& name, const test::Columns& extra = {}) {
        test::Columns columns = {{"product_id", bpc}};
        columns.insert(columns.end(), extra.begin(), extra.end());
        return add_person(c, name, "active", columns);
    }
    std::vector<Recipient> audience(campaigns::AudienceOptions options) {
        options.today = TODAY;
        // Missing alerts make build_audience work them out from the book. An empty list is given
        // instead, so a test sees no alerts except its own.
        if (!options.alerts) options.alerts = std::vector<franchisee::ReorderAlert>{};
        return campaigns::build_audience(c, options);
    }
    // Keeps the order of the list, since the tests compare ranking as well as membership.
    static QStringList names(const std::vector<Recipient>& list) {
        QStringList out;
        for (const Recipient& r : list) out << r.name;
        return out;
    }
};

}  // namespace

TEST(CampaignMessages, TheDefaultTemplateNamesTheClientTheirProductAndTheirDay) {
    EXPECT_EQ(campaigns::render_message(campaigns::DEFAULT_TEMPLATE, ann()),
              QString::fromUtf8("Hey Ann \u2014 by my math your BPC-10 runs low around 2026-03-10. "
                                "Want me to set aside your next order?"));
}

// An unknown name stays in the text as typed, so a typo is visible and not silently dropped. A
// known token without a value becomes empty text, and a doubled brace becomes a single one.
TEST(CampaignMessages, TokensUnknownNamesAndDoubledBraces) {
    // A name of spaces only has no first word, so first_name must come out empty, as must the two
    // cleared fields.
    Recipient blank = ann();
    blank.name = "   ";
    blank.product_code.reset();
    blank.days_until_runout.reset();
    struct Case {
        QString message_template;
        Recipient recipient;
        campaigns::Tokens extra;
        QString expected;
    };
    // In the triple-brace case the outer pairs each give one brace and the inner part is a token,
    // hence {Ann}. In the deadline case the extra tokens win over the recipient's own values:
    // product becomes "the kit", not BPC-10. Names are matched exactly, so a token with spaces
    // inside its braces counts as unknown and is left alone.
    const Case cases[] = {
        {"{tokken}", ann(), {}, "{tokken}"},
        {"{{first_name}}", ann(), {}, "{first_name}"},
        {"{{{first_name}}}", ann(), {}, "{Ann}"},
        {"{name}: {days_left} days, {product}", ann(), {}, "Ann Lee: 12 days, BPC-10"},
        {"[{first_name}|{product}|{days_left}|{reorder_date}]", blank, {}, "[|||2026-03-10]"},
        {"{product} by {deadline}", ann(), {{"product", "the kit"}, {"deadline", "2026-04-01"}}, "the kit by 2026-04-01"},
        {"{ first_name } {a]}", ann(), {}, "{ first_name } {a]}"},
        {"", ann(), {}, ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(campaigns::render_message(k.message_template, k.recipient, k.extra), k.expected)
            << k.message_template.toStdString();
}

TEST(CampaignMessages, AMalformedTemplateRendersNoMessageAnywhere) {
    // Besides unpaired braces, this covers empty and numeric names, format specs, attributes,
    // indexes, conversions and nesting. In the last one the doubled brace is a literal, which
    // leaves the closing brace without a partner.
    const char* malformed[] = {"Hi {first_name", "{", "}", "Hi } there", "{}", "{0}", "{12}", "{x:y}",
                               "{a.b}", "{a[0]}", "{a!r}", "{a{b}", "{{first_name}"};
    for (const char* t : malformed) {
        SCOPED_TRACE(t);
        // A try block and not EXPECT_THROW, because the text of the error is checked too: it must
        // say something.
        try {
            campaigns::render_message(t, ann());
            ADD_FAILURE() << "rendered";
        } catch (const campaigns::TemplateError& e) {
            EXPECT_FALSE(QString(e.what()).isEmpty());
        }
        EXPECT_THROW(campaigns::messages_blob({ann()}, t), campaigns::TemplateError);
        EXPECT_THROW(campaigns::csv_text({ann()}, t), campaigns::TemplateError);
        // Even with nobody to render for: the template alone decides.
        EXPECT_THROW(campaigns::messages_blob({}, t), campaigns::TemplateError);
    }
}

// Without a group buy the context has no tokens, so {deadline} counts as unknown and stays in the
// text. Once one exists both tokens are defined, and a missing deadline or reward gives empty
// text.
TEST_F(CampaignsTest, DeadlineAndRewardExistOnlyWhileAGroupBuyDoes) {
    EXPECT_TRUE(campaigns::campaign_context(c).empty());
    EXPECT_EQ(campaigns::render_message("by {deadline}", ann(), campaigns::campaign_context(c)), "by {deadline}");

    insert_row(c, "group_buy", {{"name", "Spring"}, {"product_id", bpc}, {"deadline", db::Value()}});
    c.commit();
    // Spring has neither a deadline nor a reward note, so both tokens vanish and only "by " is
    // left.
    EXPECT_EQ(campaigns::render_message("by {deadline}{reward}", ann(), campaigns::campaign_context(c)), "by ");

    // The newest campaign is the active one.
    insert_row(c, "group_buy", {{"name", "Summer"}, {"deadline", "2026-06-30"}, {"reward_note", "a free COA"}});
    c.commit();
    EXPECT_EQ(campaigns::render_message("by {deadline} for {reward}", ann(), campaigns::campaign_context(c)),
              "by 2026-06-30 for a free COA");
}

// A field is quoted when it holds a comma or a quote, and quotes inside it are doubled; other
// fields stay bare. Missing values become empty fields, so Bo's line still has all ten columns.
TEST(CampaignMessages, TheCsvQuotesOnlyWhatNeedsItAndEndsEveryLineWithCrLf) {
    Recipient lee = ann();
    // The first name is the text up to the first space, so this name gives "Lee," with its comma,
    // as the expected message shows.
    lee.name = "Lee, Ann";
    lee.email = "ann@example.com";
    lee.preferred_channel = "email";
    lee.last_contacted = "2026-02-01";
    Recipient bare{.person_id = 2, .name = "Bo"};
    EXPECT_EQ(campaigns::csv_text({lee, bare}, "Say \"hi\", {first_name}"),
              "name,product,urgency,reorder_date,phone,email,venmo,preferred_channel,last_contacted,message\r\n"
              "\"Lee, Ann\",BPC-10,due_now,2026-03-10,555-0101,ann@example.com,,email,2026-02-01,"
              "\"Say \"\"hi\"\", Lee,\"\r\n"
              "Bo,,,,,,,,,\"Say \"\"hi\"\", Bo\"\r\n");
}

// The preferred channel is trimmed and compared without regard to case, and it is used only if
// that contact is on file. Otherwise the first one present is taken, in the order text, email,
// venmo.
TEST(CampaignMessages, TheBestChannelIsThePreferredOneOnlyWhenItIsOnFile) {
    struct Case {
        std::optional<QString> preferred, phone, email, venmo, best;
    };
    // In the first case email is preferred but missing, so text is used. "signal" is no known
    // channel and falls back to email, which comes before venmo. Contacts of nothing but spaces or
    // tabs count as missing, so the last case has no channel at all.
    const Case cases[] = {
        {"email", "555", std::nullopt, std::nullopt, "text"},
        {" Email ", "555", "a@b", std::nullopt, "email"},
        {"venmo", "555", "a@b", "@ann", "venmo"},
        {"signal", std::nullopt, "a@b", "@ann", "email"},
        {std::nullopt, " \t", std::nullopt, "@ann", "venmo"},
        {"text", "  ", "", std::nullopt, std::nullopt},
    };
    for (const Case& k : cases) {
        const Recipient r{.name = "X", .phone = k.phone, .email = k.email, .venmo = k.venmo, .preferred_channel = k.preferred};
        EXPECT_EQ(r.best_channel(), k.best) << k.preferred.value_or("-").toStdString();
        // Being reachable must mean exactly that a best channel exists.
        EXPECT_EQ(r.reachable(), k.best.has_value());
    }
    // A venmo holding one space is reported missing just like an email that was never set.
    const Recipient some{.phone = QString("555"), .venmo = QString(" ")};
    EXPECT_EQ(some.missing_channels(), QStringList({"email", "venmo"}));
}

// Blocks are separated by a blank line, with none after the last. Bo's address is trimmed in the
// heading, and Cy still gets a message although there is nowhere to send it.
TEST(CampaignMessages, TheTextBlockHeadsEachMessageWithItsChannelOrNoContact) {
    Recipient bo{.person_id = 2, .name = "Bo Diaz", .email = QString(" bo@example.com "), .preferred_channel = QString("email")};
    Recipient cy{.person_id = 3, .name = "Cy"};
    EXPECT_EQ(campaigns::messages_blob({ann(), bo, cy}, "Hi {first_name}"),
              QString::fromUtf8("\u2014 Ann Lee (text: 555-0101)\nHi Ann\n\n"
                                "\u2014 Bo Diaz (email: bo@example.com)\nHi Bo\n\n"
                                "\u2014 Cy (no contact on file)\nHi Cy"));
    EXPECT_EQ(campaigns::messages_blob({}, "Hi"), "");
}

// With 7 days, a contact made 0 to 6 days ago leaves the client out, and one made exactly 7 days
// ago does not. A future day, unreadable text or NULL never hides a client.
TEST_F(CampaignsTest, SkippingLeavesOutOnlyThoseContactedWithinTheLastDays) {
    struct Case {
        db::Value last_contacted;
        bool listed;
    };
    const Case cases[] = {
        {dates::iso(TODAY), false},
        {dates::iso(TODAY.addDays(-6)), false},
        {dates::iso(TODAY.addDays(-7)), true},
        {"2026-02-22 10:30:00", true},  // 7 days before, read from its first ten characters
        {"2026-02-23T09:00", false},
        {dates::iso(TODAY.addDays(3)), true},
        {"not a day", true},
        {db::Value(), true},
    };
    for (const Case& k : cases) {
        // Each case needs Ann to be the only person, since the audience is checked by its size.
        c.exec("DELETE FROM person");
        client("Ann", {{"last_contacted", k.last_contacted}});
        SCOPED_TRACE(k.last_contacted.as_text().value_or("NULL").toStdString());
        EXPECT_EQ(audience({.skip_contacted_days = 7}).size(), k.listed ? 1u : 0u);
        // Zero turns the filter off, so even a client contacted today is listed.
        EXPECT_EQ(audience({.skip_contacted_days = 0}).size(), 1u);
    }
}

TEST_F(CampaignsTest, TheAudienceIsMostUrgentFirstThenFewestDaysThenName) {
    // Created in an order that differs from the expected one, so the result cannot come from
    // insertion order.
    const Id cy = client("Cy"), bo = client("Bo"), ann_id = client("Ann"), dee = client("Dee");
    client("Eve");  // no alert at all
    const Id paused = add_person(c, "Pat", "paused", {{"product_id", bpc}});
    add_person(c, "Pro", "prospect", {{"product_id", bpc}});
    const std::vector<franchisee::ReorderAlert> alerts = {
        alert(ann_id, "BPC-10", "soon", 20), alert(bo, "BPC-10", "overdue", -3), alert(cy, "BPC-10", "soon", 20),
        alert(dee, "BPC-10", "ok", 60),
        // A second alert of one person: the more urgent one is kept.
        alert(dee, "TB-5", "due_now", 5),
        alert(paused, "BPC-10", "overdue", -1)};

    // Bo is overdue and Dee due now; Ann and Cy are both "soon" with 20 days, so the name decides.
    // Eve has no alert and comes last, and neither the paused Pat nor the prospect appears.
    EXPECT_EQ(names(audience({.alerts = alerts})), QStringList({"Bo", "Dee", "Ann", "Cy", "Eve"}));
    // An urgency filter also removes Eve, as she has no urgency to match. The first preset keeps
    // Bo and Dee; the second adds those at "soon".
    EXPECT_EQ(names(audience({.urgencies = campaigns::URGENCY_PRESETS[0].urgencies, .alerts = alerts})),
              QStringList({"Bo", "Dee"}));
    EXPECT_EQ(names(audience({.urgencies = campaigns::URGENCY_PRESETS[1].urgencies, .alerts = alerts})),
              QStringList({"Bo", "Dee", "Ann", "Cy"}));
    // Pat and Bo are both overdue, and Bo's -3 days come before Pat's -1. The prospect stays out
    // even now.
    EXPECT_EQ(names(audience({.include_paused = true, .alerts = alerts})),
              QStringList({"Bo", "Pat", "Dee", "Ann", "Cy", "Eve"}));

    const std::vector<Recipient> all = audience({.alerts = alerts});
    // Dee is second in the order checked above. Her fields must come together from the TB-5 alert,
    // not from the earlier "ok" one.
    const Recipient& d = all[1];
    EXPECT_EQ(d.product_code, "TB-5");
    EXPECT_EQ(d.urgency, "due_now");
    EXPECT_EQ(d.days_until_runout, 5);
    const Recipient& e = all.back();
    EXPECT_EQ(e.product_code, "BPC-10") << "without an alert, the primary product's code";
    EXPECT_FALSE(e.urgency || e.reorder_date || e.days_until_runout);
}

// Bo's primary product is BPC-10 and TB-5 is only in his stack, yet he belongs to both audiences.
// In the TB-5 one he is "soon", although his BPC-10 alert is more urgent: alerts for other
// products are ignored when filtering.
TEST_F(CampaignsTest, FilteredToAProductAStackOnlyClientIsInWithThatProductsAlert) {
    const Id ann_id = client("Ann");
    const Id bo = client("Bo");
    insert_row(c, "stack_item", {{"person_id", bo}, {"product_id", tb}, {"weekly_dose_mg", 1.0}});
    // Cy has TB-5 as primary product and no alert, so he is listed after Bo, and is absent from
    // the BPC-10 audience.
    add_person(c, "Cy", "active", {{"product_id", tb}});
    c.commit();
    const std::vector<franchisee::ReorderAlert> alerts = {alert(bo, "BPC-10", "overdue", -2), alert(bo, "TB-5", "soon", 18),
                                                          alert(ann_id, "BPC-10", "due_now", 4)};

    const std::vector<Recipient> tb_audience = audience({.product_id = tb, .alerts = alerts});
    EXPECT_EQ(names(tb_audience), QStringList({"Bo", "Cy"}));
    EXPECT_EQ(tb_audience[0].urgency, "soon");
    EXPECT_EQ(tb_audience[0].product_code, "TB-5");
    EXPECT_EQ(names(audience({.product_id = bpc, .alerts = alerts})), QStringList({"Bo", "Ann"}));
}

TEST_F(CampaignsTest, WithoutGivenAlertsTheBooksOwnReorderAlertsAreUsed) {
    // One vial of 10 mg at 10 mg a week is a week's supply, opened today, which puts Ann at
    // "due_now".
    const Id ann_id = client("Ann", {{"weekly_dose_mg", 10.0}, {"current_vials", 1.0},
                                     {"last_opened_date", dates::iso(TODAY)}});
    // SetUp gives the products no strength, and without it a dose in mg cannot be turned into
    // vials.
    c.exec("UPDATE product SET strength_mg = 10 WHERE id = ?", {bpc});
    // Called directly, because the fixture's audience() would supply an empty alert list and
    // nothing would be worked out from the book.
    const std::vector<Recipient> list = campaigns::build_audience(c, {.today = TODAY});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].person_id, ann_id);
    EXPECT_EQ(list[0].urgency, "due_now");
}

TEST_F(CampaignsTest, MarkingContactedStampsTheDayAndAnUnknownIdWritesNothing) {
    const Id ann_id = client("Ann"), bo = client("Bo"), cy = client("Cy");
    campaigns::mark_contacted(c, {ann_id, bo}, TODAY);
    for (const Id id : {ann_id, bo}) {
        const db::Row row = *c.query_one("SELECT last_contacted, updated_at FROM person WHERE id = ?", {id});
        EXPECT_EQ(row.text("last_contacted"), "2026-03-01");
        EXPECT_FALSE(row.is_null("updated_at"));
    }
    // Cy was not in the list and must stay unstamped.
    EXPECT_TRUE(c.query_one("SELECT last_contacted FROM person WHERE id = ?", {cy})->is_null("last_contacted"));
    // The call has to finish its own transaction, as the caller does not commit here.
    EXPECT_FALSE(c.in_transaction());

    // Cy exists and 9999 does not. One unknown id refuses the whole call, so Cy must not be
    // stamped either, and the error names the id.
    const auto refused = test::expect_throws_unchanged<std::invalid_argument>(
        db, [&] { campaigns::mark_contacted(c, {cy, 9999}, TODAY); });
    ASSERT_TRUE(refused);
    EXPECT_NE(QString(refused->what()).indexOf("9999"), -1);
    // An empty list is accepted without an error and changes nothing.
    test::expect_unchanged(db, [&] { campaigns::mark_contacted(c, {}, TODAY); });
}

// One channel of any kind is enough to be left out of the set. Stage does not matter, so the
// prospect and the archived person are both found, and fields holding only blanks or nothing count
// as no contact.
TEST_F(CampaignsTest, MissingContactsAreThoseWithNoChannelOnFileAtAnyStage) {
    const Id none = add_person(c, "None", "prospect");
    const Id blanks = add_person(c, "Blanks", "archived", {{"phone", "  "}, {"email", ""}, {"venmo", "\t"}});
    add_person(c, "Phone", "active", {{"phone", "555"}});
    add_person(c, "Venmo", "paused", {{"venmo", "@v"}});
    EXPECT_EQ(campaigns::missing_contact_ids(c), (std::set<Id>{none, blanks}));
}

TEST_F(CampaignsTest, TheStoredTemplateFallsBackToTheDefaultWhenEmpty) {
    EXPECT_EQ(campaigns::stored_template(c), campaigns::DEFAULT_TEMPLATE);
    campaigns::store_template(c, "  Hi {first_name}\n ");
    // Reads the setting itself, which shows that the template is trimmed when it is stored and not
    // merely when it is read back.
    EXPECT_EQ(settings::get_text(c, campaigns::TEMPLATE_SETTING), "Hi {first_name}");
    EXPECT_EQ(campaigns::stored_template(c), "Hi {first_name}");
    // Only whitespace is left empty by trimming, so storing it is the way back to the default.
    campaigns::store_template(c, " \n ");
    EXPECT_EQ(campaigns::stored_template(c), campaigns::DEFAULT_TEMPLATE);
}

}  // namespace campaigns_tests

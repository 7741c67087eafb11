// The Promos page and LocalPromoDialog as real widgets over a real database, the feed served
// by a local server: the cached feed without a request, the offline line, a live feed
// replacing the cache, feed text shown as plain text, the local promos and who to send one to.
#include "app/clients/promos.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/ui/dialogs/clients/local_promo_dialog.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"
#include "app/ui/pages/clients/promos_view.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/http_server.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace promos_page_tests {

using namespace cw;
using test::insert_row;
using ui::PromosView;

namespace {

using Id = std::int64_t;
// A fixed day, so that dates in the feed and in the promos give the same result whenever the tests
// run.
const QDate TODAY(2026, 3, 2);
const QString NO_ADDRESS = QStringLiteral(
    "No feed URL set. Add your supplier's promo feed URL in Settings to pull promos. (Everything else works fully "
    "offline.)");

// Builds one feed entry as JSON. Without a code the product_code key is left out altogether, not
// sent as an empty string.
QJsonObject entry(const QString& id, const QString& kind, const QString& title, const QString& code = {}) {
    QJsonObject o{{"id", id}, {"kind", kind}, {"title", title}};
    if (!code.isEmpty()) o.insert("product_code", code);
    return o;
}

// Fixture for the page and the dialog. The server runs in each test, but the page can reach it
// only after set_feed() stores its address, so a test without an address can prove that no request
// was made.
class PromosPageTest : public ::testing::Test {
protected:
    // Declared first, so the date is pinned before the other members are built and stays pinned
    // until they are gone.
    dates::FixedToday fixed{TODAY};
    test::TempDb db;
    db::Connection& c = db.conn();
    test::HttpServer server;

    // Fills the cache through the parser, so cached entries have the form that parse_entries()
    // gives them.
    void cache(const QJsonArray& list) { promos::cache_entries(c, promos::parse_entries(list, TODAY)); }
    void set_feed(const QString& url) { settings::set_setting(c, "promo_feed_url", url); }
    // The cards on show (replaced ones are hidden until they are deleted).
    static QList<QFrame*> shown_cards(const PromosView& view) {
        QList<QFrame*> out;
        // The page is never put on screen here, so isVisible() would be false for all the cards.
        // isHidden() tells apart the ones that were hidden explicitly.
        for (QFrame* f : view.feed_cards()->findChildren<QFrame*>(QStringLiteral("promo_card")))
            if (!f->isHidden()) out << f;
        return out;
    }
    // Takes the second label of each card: the first is the badge with the kind, such as GROUP
    // BUY, and the title follows it.
    static QStringList card_titles(const PromosView& view) {
        QStringList out;
        for (QFrame* f : shown_cards(view)) out << f->findChildren<QLabel*>()[1]->text();
        return out;
    }
    // The fetch runs in a worker, so the status and the cards may be read only after the workers
    // have finished.
    static void refresh_feed_and_wait(PromosView& view) {
        view.refresh_feed();
        test::wait_for_workers();
    }
};

}  // namespace

TEST_F(PromosPageTest, WithoutAnAddressTheCacheIsShownAndNoRequestIsMade) {
    // Cached before the view is constructed, since the view shows the cache as soon as it is
    // built.
    cache({entry("a", "promo", "Restock week"), entry("b", "group_buy", "Pool")});
    PromosView view(c);
    EXPECT_EQ(view.feed_status()->text(), NO_ADDRESS);
    EXPECT_EQ(card_titles(view), (QStringList{"Restock week", "Pool"}));

    view.refresh_feed();
    // No worker was queued, so the checks below can follow at once without waiting.
    EXPECT_EQ(ui::detail::pending_count(), 0U) << "nothing to fetch";
    EXPECT_TRUE(view.refresh_button()->isEnabled());
    EXPECT_EQ(view.feed_status()->text(), NO_ADDRESS);
    EXPECT_EQ(card_titles(view).size(), 2);
    EXPECT_TRUE(server.requests().empty());

    set_feed(server.base());
    // refresh() reads the setting and the cache again. With an address now stored, the status
    // changes from the missing-address text to the count of cached promos.
    view.refresh();
    EXPECT_EQ(view.feed_status()->text(), "2 cached promo(s). Tap Refresh to pull the latest.");
    EXPECT_TRUE(server.requests().empty()) << "showing the page never fetches";
}

TEST_F(PromosPageTest, AnUnreachableFeedShowsTheCacheAsOffline) {
    // An address that refuses the connection, so the fetch fails without depending on an outside
    // network.
    set_feed(test::refused_address("/feed"));
    PromosView view(c);
    EXPECT_EQ(view.feed_status()->text(), "Tap Refresh promos to pull your supplier's feed.");
    refresh_feed_and_wait(view);
    // The same failure has two texts: this one for an empty cache, and the one below with a count
    // when there are cached promos to show.
    EXPECT_EQ(view.feed_status()->text(), "Couldn't reach the feed (offline-safe) \u2014 no cached promos.");
    EXPECT_TRUE(card_titles(view).isEmpty());

    cache({entry("a", "promo", "One"), entry("b", "promo", "Two"), entry("c", "group_buy", "Three")});
    refresh_feed_and_wait(view);
    // The button has to come back after a failed fetch too, or the user could not try again.
    EXPECT_TRUE(view.refresh_button()->isEnabled());
    EXPECT_EQ(view.feed_status()->text(), "Offline \u2014 showing 3 cached promo(s).");
    EXPECT_EQ(card_titles(view), (QStringList{"One", "Two", "Three"}));
}

TEST_F(PromosPageTest, ALiveFeedReplacesTheCacheAndItsTextStaysPlain) {
    // The catalog needs TR10 for the first card's button to be enabled; the second entry's code is
    // deliberately absent from it.
    insert_row(c, "product", {{"code", "TR10"}, {"name", "T"}, {"active", 1}});
    c.commit();
    cache({entry("a", "promo", "Old one"), entry("b", "promo", "Old two")});
    // Markup goes into the title, the body and the reward note, the three free texts of a card.
    // Each must come out with its tags readable.
    QJsonObject bold = entry("g", "group_buy", "<b>Pool</b> & save", "TR10");
    bold.insert("body", "<i>not italic</i>");
    bold.insert("kit_threshold", 12);
    bold.insert("reward_note", "Free <u>COA</u>");
    // The feed sends a full timestamp, but the card shows just the day: "by 2026-04-15".
    bold.insert("deadline", "2026-04-15T23:59:00Z");
    server.answer({.body = QJsonDocument(QJsonArray{bold, entry("h", "group_buy", "Unknown", "NOPE")}).toJson()});
    set_feed(server.base() + "/feed.json");
    PromosView view(c);
    refresh_feed_and_wait(view);

    // Stops the test here if there is no request, because the next line indexes the first one.
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].headers.at("accept"), "application/json");
    EXPECT_EQ(view.feed_status()->text(), "2 active promo(s) from your supplier.");
    // The two old cards may still be child widgets at this point, but they are hidden, so the
    // helper leaves them out.
    EXPECT_EQ(card_titles(view), (QStringList{"<b>Pool</b> & save", "Unknown"}));
    EXPECT_EQ(promos::cached_entries(c, TODAY).size(), 2U) << "the live feed is the new cache";

    const auto shown = shown_cards(view);
    ASSERT_EQ(shown.size(), 2);
    QStringList texts;
    // Checks the format as well as the text: a label left to detect rich text could return the
    // same string from text() and still draw it as bold or italic.
    for (QLabel* label : shown[0]->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        texts << label->text();
    }
    // The labels come in the card's own order: kind, title, deadline, body, then one line joining
    // product, kit threshold and reward.
    EXPECT_EQ(texts, (QStringList{"GROUP BUY", "<b>Pool</b> & save", "by 2026-04-15", "<i>not italic</i>",
                                  "Product TR10  \u00b7  12 kits  \u00b7  Reward: Free <u>COA</u>"}));
    EXPECT_TRUE(shown[0]->findChild<QPushButton*>()->isEnabled());
    EXPECT_FALSE(shown[1]->findChild<QPushButton*>()->isEnabled()) << "the product matches nothing";
    EXPECT_TRUE(shown[1]->findChildren<QLabel*>().last()->text() == "Add this product in Products to start a campaign.");
}

TEST_F(PromosPageTest, StartingACampaignFromACardOpensTheGroupBuyTab) {
    insert_row(c, "product", {{"code", "TR10"}, {"name", "T"}, {"active", 1}});
    c.commit();
    QStringList went;
    // The callback stands in for the main window and records which tab the page asks for.
    PromosView view(c, [&](const QString& key) { went << key; });
    // validate_entry() returns an optional; this entry is known to be valid, so it is dereferenced
    // directly.
    auto entry_ok = *promos::validate_entry(entry("g", "group_buy", "Pool", "TR10"));
    {
        // Scoped to the first campaign, so its record of boxes is separate from the refusal's
        // below.
        test::BoxAnswers answers({"OK"});
        view.start_campaign(entry_ok);
        ASSERT_EQ(answers.seen().size(), 1U);
        EXPECT_EQ(answers.seen()[0].title, "Campaign created");
    }
    EXPECT_EQ(went, QStringList{"Group Buy"});
    EXPECT_EQ(*c.scalar("SELECT COUNT(*) FROM group_buy")->as_integer(), 1);

    // A copy that differs just in its product code, so the refusal can come from nothing else.
    auto unknown = entry_ok;
    unknown.product_code = QStringLiteral("NOPE");
    test::BoxAnswers answers({"OK"});
    test::expect_unchanged(db, [&] { view.start_campaign(unknown); });
    ASSERT_EQ(answers.seen().size(), 1U);
    EXPECT_EQ(answers.seen()[0].title, "Start campaign");
    EXPECT_EQ(answers.seen()[0].text, "Couldn't match this promo's product to your catalog. Add the product in "
                                      "Products first, then try again.");
    // The refused campaign opens no tab: the one entry is from the successful start.
    EXPECT_EQ(went.size(), 1);
}

TEST_F(PromosPageTest, TheLocalPromosAndWhoToSendThemTo) {
    settings::set_setting(c, "shelf_life_days", "0");
    const Id tr = insert_row(c, "product", {{"code", "TR10"}, {"strength_mg", 10.0}, {"active", 1}});
    insert_row(c, "product", {{"code", "BP10"}, {"strength_mg", 10.0}, {"active", 1}});
    // One 10 mg vial at 10 mg a week lasts about a week from today, so Ann is near her reorder and
    // belongs in the list of people to contact.
    insert_row(c, "person", {{"name", "Ann"}, {"stage", "active"}, {"product_id", tr}, {"weekly_dose_mg", 10.0},
                             {"current_vials", 1.0}, {"last_opened_date", dates::iso(TODAY)}});
    c.commit();
    // The three promos cover the cases of the table: inactive with no dates, complete, and one
    // with an end but no start. They appear in the reverse of the order saved, with the inactive
    // one last.
    promos::save_local_promo(c, {.title = "Old <b>one</b>", .active = false});
    promos::save_local_promo(c, {.title = "TR week", .product_id = tr, .discount_pct = 15, .starts = TODAY,
                                 .ends = QDate(2026, 3, 9)});
    promos::save_local_promo(c, {.title = "Anything", .ends = QDate(2026, 4, 1)});

    PromosView view(c);
    QTableWidget* t = view.promo_table();
    ASSERT_EQ(t->rowCount(), 3);
    const auto row = [&](int r) {
        QStringList cells;
        for (int col = 0; col < t->columnCount(); ++col) cells << t->item(r, col)->text();
        return cells;
    };
    // A missing product reads "Any", a missing discount is a dash and a missing start is an
    // ellipsis. With neither date the period is a single dash, as in the last row.
    EXPECT_EQ(row(0), (QStringList{"Anything", "Any", "\u2014", "\u2026 \u2192 2026-04-01", "yes"}));
    EXPECT_EQ(row(1), (QStringList{"TR week", "TR10", "15%", "2026-03-02 \u2192 2026-03-09", "yes"}));
    EXPECT_EQ(row(2), (QStringList{"Old <b>one</b>", "Any", "\u2014", "\u2014", "no"}));
    EXPECT_EQ(view.nudge_hint()->text(),
              "Select a promo to see the clients due or nearing reorder \u2014 the people to send it to first.");
    EXPECT_EQ(view.nudge_table()->rowCount(), 0);

    // Selecting a row is what fills the second table. This promo has a product, so the hint names
    // the filter and the list holds clients of TR10.
    t->selectRow(1);
    EXPECT_EQ(view.nudge_hint()->text(),
              "Clients to send \"TR week\" to (filtered to TR10) \u2014 1 ranked by reorder urgency.");
    ASSERT_EQ(view.nudge_table()->rowCount(), 1);
    EXPECT_EQ(view.nudge_table()->item(0, 0)->text(), "Ann");
    EXPECT_EQ(view.nudge_table()->item(0, 1)->text(), "TR10");
    EXPECT_EQ(view.nudge_table()->item(0, 4)->font().bold(), true);

    t->selectRow(2);
    // A promo with no product filters nothing, so the hint drops that part; Ann is still the one
    // client found.
    EXPECT_EQ(view.nudge_hint()->text(), "Clients to send \"Old <b>one</b>\" to \u2014 1 ranked by reorder urgency.");
    // The hint repeats a title typed by the user, so it must not interpret the tags in it.
    EXPECT_EQ(view.nudge_hint()->textFormat(), Qt::PlainText);
}

TEST_F(PromosPageTest, TheDialogSavesEditsAndDeletesAPromo) {
    // An inactive product, used further down for a promo whose product can no longer be picked.
    const Id gone = insert_row(c, "product", {{"code", "OLD"}, {"name", "Old"}, {"active", 0}});
    const Id tr = insert_row(c, "product", {{"code", "TR10"}, {"name", "T"}, {"active", 1}});
    c.commit();
    {
        ui::LocalPromoDialog add(c);
        EXPECT_EQ(add.windowTitle(), "New promo");
        // A new promo has nothing to delete, so the button is not created at all and the accessor
        // returns null.
        EXPECT_EQ(add.delete_button(), nullptr);
        EXPECT_EQ(add.product_picker()->currentText(), "Any product");
        EXPECT_TRUE(add.active_box()->isChecked());
        // Spaces alone count as no title, because the title is trimmed first; below, " Spring " is
        // stored as "Spring".
        add.title_field()->setText("   ");
        test::BoxAnswers answers({"OK"});
        test::expect_unchanged(db, [&] { add.accept(); });
        ASSERT_EQ(answers.seen().size(), 1U);
        EXPECT_EQ(answers.seen()[0].title, "Promo");
        EXPECT_EQ(answers.seen()[0].text, "Give the promo a title.");
        // The refusal leaves the dialog unaccepted, so the same object can be corrected and
        // accepted again below.
        EXPECT_NE(add.result(), QDialog::Accepted);

        add.title_field()->setText(" Spring ");
        // The id is wrapped as a qlonglong so that findData() can match it against the data of the
        // picker's items.
        add.product_picker()->setCurrentIndex(add.product_picker()->findData(QVariant::fromValue<qlonglong>(tr)));
        add.discount_field()->setValue(10);
        add.accept();
        EXPECT_EQ(add.result(), QDialog::Accepted);
    }
    // This is the sole promo so far, so index 0 is safe to use for it.
    const auto saved = promos::local_promos(c).at(0);
    EXPECT_EQ(saved.title, "Spring");
    EXPECT_EQ(saved.product_id, tr);
    EXPECT_EQ(saved.discount_pct, 10);

    const Id stale = promos::save_local_promo(c, {.title = "Stale", .product_id = gone});
    {
        ui::LocalPromoDialog edit(c, stale);
        EXPECT_EQ(edit.windowTitle(), "Edit promo");
        EXPECT_EQ(edit.product_picker()->currentText(), "Any product") << "an inactive product is no choice";
        // Accepted without any change. The picker fell back to "Any product", and saving writes
        // that choice over the stored inactive product.
        edit.accept();
    }
    EXPECT_FALSE(promos::local_promo(c, stale)->product_id) << "saved with no product";

    ui::LocalPromoDialog remove(c, stale);
    test::BoxAnswers answers({"Yes"});
    remove.delete_promo();
    ASSERT_EQ(answers.seen().size(), 1U);
    EXPECT_EQ(answers.seen()[0].title, "Delete promo");
    EXPECT_EQ(answers.seen()[0].text, "Delete this promo? This can't be undone.");
    EXPECT_FALSE(promos::local_promo(c, stale));
    // Deleting closes the dialog with the same result as saving.
    EXPECT_EQ(remove.result(), QDialog::Accepted);
}

}  // namespace promos_page_tests

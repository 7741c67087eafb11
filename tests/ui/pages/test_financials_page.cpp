// The Financials page over a real database on the offscreen platform: its cards, the
// unbooked-orders banner and the sync, the period choice, the row actions and both exports.
#include "app/books/finance.h"
#include "app/core/csv.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/stock/supplies.h"
#include "app/ui/dialogs/inventory/supply_dialog.h"
#include "app/ui/dialogs/money/invoice_group_dialog.h"
#include "app/ui/dialogs/money/txn_dialog.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/money/financials_view.h"
#include "support/long_jobs.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QAbstractItemModel>
#include <QTableView>
#include <QTimer>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace financials_page_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

// Mid-March makes 2026-03 the current month, so the February sale in a_month() falls outside "This
// month" but inside "This year".
const QDate TODAY(2026, 3, 15);

// Every test starts with the same client, prospect and settings but with no transactions or
// orders. A test books what it needs and then builds the page, whose reads run on workers, so it
// waits before looking.
class FinancialsPageTest : public ::testing::Test {
protected:
    const dates::FixedToday today{TODAY};
    test::TempDb db;
    db::Connection& c = db.conn();
    Id ana = 0;

    // One active client whose run-rate is 2 vials a month at $100 with no costs: $200.
    void SetUp() override {
        settings::set_setting(c, "dosing_safe", "1");
        // Shipping and add-in costs are set to zero so that the run-rate is plain price times
        // quantity: 2 x $100 = $200.
        settings::set_setting(c, "ship_cost_per_order", "0");
        settings::set_setting(c, "addin_cost_per_vial", "0");
        const Id p = test::insert_row(c, "product", {{"code", "P"}, {"price_unit", 100.0}, {"typical_vials_per_month", 2.0}});
        ana = test::insert_row(c, "person", {{"name", "Ana <&> Co"}, {"stage", "active"}, {"product_id", p}});
        // A prospect adds nothing to the run-rate but does appear in the person filter.
        test::insert_row(c, "person", {{"name", "Bo"}, {"stage", "prospect"}});
        c.commit();
    }

    // The caller puts optional fields such as the method or category in `more`; the date, kind and
    // amount are then written over whatever it held. Returns the new transaction's id.
    Id txn(const char* day, const char* kind, double amount, finance::TxnInput more = {}) {
        more.txn_date = QString(day);
        more.kind = QString(kind);
        more.amount_usd = amount;
        return finance::insert_txn(c, more);
    }
    Id order(const char* status, double lines, double shipping = 0) {
        const Id id = test::insert_row(c, "purchase_order", {{"status", status}, {"shipping_cost", shipping}});
        // With `lines` at zero no line is inserted at all, which is how a test gets an order
        // without a total.
        if (lines > 0) test::insert_row(c, "order_line", {{"order_id", id}, {"line_total", lines}});
        c.commit();
        return id;
    }
    // March: a sale to Ana, a sale with no one, an expense with its receipt; and February.
    void a_month() {
        // March sales come to 1,234.50 + 6.00 = 1,240.50 and the expense to 2,760.00, a net of
        // -1,519.50. The February sale adds 1,000 once the period is wider.
        txn("2026-03-02", "sale", 1234.5, {.method = QString("Venmo"), .person_id = ana});
        txn("2026-03-05", "expense", 2760.0, {.category = QString("equipment"), .doc_path = QString("/r/receipt.pdf")});
        txn("2026-03-09", "sale", 6.0);
        txn("2026-02-27", "sale", 1000.0);
    }
};

// The values come in card order: sales, purchases, expenses, net and the monthly run-rate. Tests
// index into this list, so a new or moved card shifts their numbers.
QStringList cards(const ui::FinancialsView& page) {
    QStringList out;
    for (ui::StatCard* card : page.cards()) out << card->findChild<QLabel*>("StatCardValue")->text();
    return out;
}

// Reads through the model and not the view, so rows scrolled out of sight are included. Columns
// are date, kind, who, category, amount and method, from 0 to 5.
QStringList column(const ui::FinancialsView& page, int col) {
    const QAbstractItemModel* model = page.transactions_table()->model();
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, col).data().toString();
    return out;
}

QVariant financials_cell(const ui::FinancialsView& page, int row, int col, int role) {
    return page.transactions_table()->model()->index(row, col).data(role);
}

QStringList periods(const ui::FinancialsView& page) {
    QStringList out;
    for (int i = 0; i < page.period_choice()->count(); ++i) out << page.period_choice()->itemText(i);
    return out;
}

// Runs `act`; the first visible dialog of type D it opens is handed to `answer`, which closes it.
// Any other dialog is closed unanswered. Returns whether a D was seen.
template <typename D>
bool with_dialog(const std::function<void()>& act, const std::function<void(D&)>& answer) {
    bool seen = false;
    // Queued before act() because a modal dialog keeps act() from returning. The timer then runs
    // inside the dialog's event loop, and the references it captures are still alive.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<D*>(w); d && d->isVisible()) {
                seen = true;
                // `answer` has to close the dialog; otherwise act() stays in its event loop and
                // the test hangs.
                answer(*d);
                return;
            }
        // An unexpected dialog is closed so that act() can return. The test then fails on `seen`
        // being false instead of hanging.
        if (QWidget* other = QApplication::activeModalWidget()) other->close();
    });
    act();
    return seen;
}

// Finds an entry by its exact text, including the ellipsis character, and returns null when there
// is none.
QAction* action(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

TEST_F(FinancialsPageTest, TheCardsShowTheMonthBesideTheRunRateAndTheFiltersNarrowOnlyTheTable) {
    a_month();
    ui::FinancialsView page(c);
    test::wait_for_workers();
    EXPECT_EQ(page.period_choice()->currentText(), QString("This month"));
    EXPECT_EQ(page.period_key(), QString("2026-03"));
    // Cards show whole dollars, and a half goes to the even neighbour here: 1,240.50 becomes
    // $1,240 while -1,519.50 becomes $-1,520.
    EXPECT_EQ(cards(page), (QStringList{"$1,240", "$0", "$2,760", "$-1,520", "$200"}));
    // The page has not been shown, so isVisible() would be false in any case. isVisibleTo() asks
    // whether the banner would appear if the page did.
    EXPECT_FALSE(page.banner()->isVisibleTo(&page));

    EXPECT_EQ(column(page, 0), (QStringList{"2026-03-09", "2026-03-05", "2026-03-02"}));
    // A row without a person shows a dash, an attached receipt puts a paperclip in front, and the
    // client's name keeps its markup characters as typed.
    EXPECT_EQ(column(page, 2), (QStringList{"\u2014", "\U0001F4CE \u2014", "Ana <&> Co"}));
    EXPECT_EQ(column(page, 3), (QStringList{"\u2014", "equipment", "\u2014"}));
    EXPECT_EQ(column(page, 4), (QStringList{"$6.00", "$2,760.00", "$1,234.50"}));
    EXPECT_EQ(column(page, 5), (QStringList{"\u2014", "\u2014", "Venmo"}));
    // Row 0 is a sale and row 1 an expense, so the two colours tell money in from money out. The
    // date column sets no colour of its own.
    EXPECT_EQ(financials_cell(page, 0, 1, Qt::ForegroundRole).value<QBrush>().color(), QColor("#16a34a"));
    EXPECT_EQ(financials_cell(page, 1, 1, Qt::ForegroundRole).value<QBrush>().color(), QColor("#b91c1c"));
    EXPECT_TRUE(financials_cell(page, 0, 4, Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    EXPECT_FALSE(financials_cell(page, 0, 0, Qt::ForegroundRole).isValid());

    // The person filter lists everyone by name; both filters change the rows and not the cards.
    QComboBox* person = page.person_filter();
    // "Anyone" plus the two people of SetUp(); the prospect is listed although he has no
    // transactions.
    ASSERT_EQ(person->count(), 3);
    EXPECT_EQ(person->itemText(0), QString("Anyone"));
    EXPECT_EQ(person->itemText(1), QString("Ana <&> Co"));
    person->setCurrentIndex(1);
    test::wait_for_workers();
    EXPECT_EQ(column(page, 0), QStringList{"2026-03-02"});
    // The person is set back to "Anyone" first, so that the next check sees the kind filter on its
    // own.
    person->setCurrentIndex(0);
    page.kind_filter()->setCurrentText("expense");
    test::wait_for_workers();
    EXPECT_EQ(column(page, 1), QStringList{"expense"});
    EXPECT_EQ(cards(page)[0], QString("$1,240"));

    page.period_choice()->setCurrentText("All time");
    page.kind_filter()->setCurrentText("All");
    test::wait_for_workers();
    // 1,234.50 + 6.00 + 1,000.00 is 2,240.50, which again rounds to the even dollar.
    EXPECT_EQ(cards(page)[0], QString("$2,240"));
    EXPECT_EQ(page.transactions_table()->model()->rowCount(), 4);
}

// Paid orders not yet booked are counted in the banner; a sync books those with a total, and
// one whose total is zero keeps the banner showing and is named in the message.
TEST_F(FinancialsPageTest, TheBannerCountsThePaidOrdersAndTheSyncSaysWhatItBooked) {
    // Lines of 300 and shipping of 1,090 give the $1,390 of the banner. The second order adds to
    // the count but not to the sum.
    order("Ordered", 300.0, 1090.0);
    const Id zero = order("Received", 0.0);
    ui::FinancialsView page(c);
    test::wait_for_workers();
    EXPECT_TRUE(page.banner()->isVisibleTo(&page));
    EXPECT_EQ(page.banner()->text(),
              QString("\u26a0 2 product order(s) you've paid for ($1,390) aren't in the books yet. Click "
                      "<b>Sync From Orders</b> to record them as COGS on their paid date."));

    // The steps build on each other. The first sync books the $1,390 order, the second finds just
    // the zero order left, and the third runs after that order has been deleted.
    const struct {
        QString message;
        int banner_orders;  // 0: hidden
    } steps[] = {
        {"Created 1 purchase transaction(s) from paid/received orders.", 1},
        {"Already in sync \u2014 every paid or received order is in the books. (orders with a zero total are skipped)", 1},
        {"Already in sync \u2014 every paid or received order is in the books.", 0},
    };
    for (const auto& step : steps) {
        // `step` is a reference into the array, so comparing addresses identifies the third step.
        // Taking it by value would make this test false each time.
        if (&step == &steps[2]) {
            c.exec("DELETE FROM purchase_order WHERE id = ?", {zero});
            c.commit();
        }
        test::BoxAnswers answers({"OK"});
        page.sync_from_orders();
        test::wait_for_workers();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QString("Sync from orders"));
        EXPECT_EQ(answers.seen()[0].text, step.message);
        EXPECT_EQ(page.banner()->isVisibleTo(&page), step.banner_orders > 0);
        if (step.banner_orders > 0) {
            EXPECT_TRUE(page.banner()->text().startsWith("\u26a0 1 product order(s) you've paid for ($0)"));
        }
    }
    // The booking is dated today, so it falls in the month that the cards show.
    EXPECT_EQ(cards(page)[1], QString("$1,390"));  // the purchase, on today's date
}

// The years are read again only after the page's own actions, and a selected period that has
// left the books falls back to "This month".
TEST_F(FinancialsPageTest, ThePeriodChoiceFollowsTheBooksAfterThePagesActions) {
    txn("2026-03-02", "sale", 10.0);
    const Id old = txn("2024-07-01", "sale", 50.0);
    ui::FinancialsView page(c);
    test::wait_for_workers();
    // The current year is covered by "This year" and gets no "Year 2026" of its own; older years
    // with transactions follow.
    EXPECT_EQ(periods(page), (QStringList{"This month", "This year", "All time", "Year 2024"}));

    page.period_choice()->setCurrentText("Year 2024");
    test::wait_for_workers();
    EXPECT_EQ(cards(page)[0], QString("$50"));
    // Booked behind the page's back, so that the list of years in the books and the list on the
    // page differ.
    txn("2023-01-09", "expense", 5.0);
    page.refresh();
    test::wait_for_workers();
    EXPECT_EQ(periods(page).size(), 4);  // a refresh alone keeps the choice

    // There are no orders to book, so this sync changes nothing in the books. It serves as an
    // action of the page, after which the years are read again.
    auto sync = [&] {
        test::BoxAnswers answers({"OK"});
        page.sync_from_orders();
        test::wait_for_workers();
    };
    sync();
    EXPECT_EQ(periods(page), (QStringList{"This month", "This year", "All time", "Year 2024", "Year 2023"}));
    EXPECT_EQ(page.period_key(), QString("2024"));  // the selection survives the action

    // This was the one transaction of 2024, so the selected year leaves the books with it.
    finance::delete_txn(c, old);
    sync();
    EXPECT_EQ(periods(page), (QStringList{"This month", "This year", "All time", "Year 2023"}));
    EXPECT_EQ(page.period_choice()->currentText(), QString("This month"));
    // The cards follow the fallback as well: $10 is the March sale, no longer the $50 of 2024.
    EXPECT_EQ(cards(page)[0], QString("$10"));
}

TEST_F(FinancialsPageTest, ARowOfASharedReferenceOpensItsGroupAndAnyOtherTheEditor) {
    // One row a day, so with the newest first the order is reversed: INV-9 is on rows 3 and 2,
    // INV-1 on row 1 and the sale on row 0.
    txn("2026-03-01", "expense", 10.0, {.ext_ref = QString("INV-9")});
    txn("2026-03-02", "expense", 2.0, {.ext_ref = QString("INV-9")});
    txn("2026-03-03", "expense", 7.0, {.ext_ref = QString("INV-1")});
    txn("2026-03-04", "sale", 40.0);
    ui::FinancialsView page(c);
    test::wait_for_workers();
    QTableView* table = page.transactions_table();
    ASSERT_EQ(table->model()->rowCount(), 4);

    // Returns false when some other dialog opens, since with_dialog() closes that one unanswered.
    // Each check therefore proves which kind of dialog came up, not just that one did.
    auto opens_group = [&](int row) {
        return with_dialog<ui::InvoiceGroupDialog>([&] { emit table->doubleClicked(table->model()->index(row, 0)); },
                                                   [](ui::InvoiceGroupDialog& d) { d.reject(); });
    };
    auto opens_editor = [&](int row) {
        return with_dialog<ui::TxnDialog>([&] { emit table->doubleClicked(table->model()->index(row, 0)); },
                                          [](ui::TxnDialog& d) { d.reject(); });
    };
    EXPECT_TRUE(opens_group(3));  // both rows of INV-9
    EXPECT_TRUE(opens_group(2));
    EXPECT_TRUE(opens_editor(1));  // INV-1 alone
    EXPECT_TRUE(opens_editor(0));  // no reference

    // The row menu offers the same, and Add to Supplies only for an expense.
    for (int row : {0, 1}) {
        auto menu = page.row_menu(row);
        ASSERT_NE(action(*menu, "Edit / open\u2026"), nullptr);
        ASSERT_NE(action(*menu, "Add to Supplies\u2026"), nullptr);
        // For the sale on row 0 the entry is present but disabled; for the expense on row 1 it can
        // be used.
        EXPECT_EQ(action(*menu, "Add to Supplies\u2026")->isEnabled(), row == 1);
    }

    // Being optional, it stays empty if the editor never opens, which differs from an editor that
    // opened with an empty kind.
    std::optional<QString> kind;
    EXPECT_TRUE(with_dialog<ui::TxnDialog>([&] { page.add_transaction(QString("expense")); },
                                           [&](ui::TxnDialog& d) {
                                               kind = d.kind();
                                               d.reject();
                                           }));
    EXPECT_EQ(kind, QString("expense"));
}

// The rows stay newest first over a long period, and the real view's double click and row menu
// reach the transaction of the row they are on.
// Narrowing the page after it was filled moves the dialogs' buttons under the title rather than
// squeezing them beside it, and widening it again brings them back.
TEST_F(FinancialsPageTest, TheHeaderButtonsGoUnderTheTitleWhenThePageNarrows) {
    ui::FinancialsView page(c);
    page.resize(1300, 800);
    // The page has to be shown here, since the checks compare real positions and widths after
    // layout.
    page.show();
    test::wait_for_workers();
    const auto* title = page.findChild<QLabel*>("page_title");
    ASSERT_NE(title, nullptr);
    QList<QPushButton*> tools;
    for (const char* text : {"Sync From Orders", "Import Payments", "1099-K", "Est. Tax", "Itemized Invoice"})
        for (QPushButton* b : page.findChildren<QPushButton*>())
            if (b->text() == QLatin1String(text)) tools << b;
    // Guards the use of tools[0] below, and also fails if a button is missing or two share a
    // label.
    ASSERT_EQ(tools.size(), 5);
    const auto below_title = [&] {
        // A resize leaves layout work pending; it is processed before the positions are read, or
        // they could be those of the previous width.
        QApplication::processEvents();
        // The button and the title may have different parents, so both are mapped to the page.
        // Being below means that the button's top is at or under the title's bottom edge.
        return tools[0]->mapTo(&page, QPoint(0, 0)).y() >= title->mapTo(&page, QPoint(0, title->height())).y();
    };
    EXPECT_FALSE(below_title()) << "wide: one header row";
    // Going back to 1300 checks that the change can be undone, not just that it happens once.
    for (const int width : {700, 1300}) {
        page.resize(width, 800);
        EXPECT_EQ(below_title(), width == 700) << width;
        // A button narrower than its minimum size hint would have its label cut off.
        for (const QPushButton* b : tools) EXPECT_GE(b->width(), b->minimumSizeHint().width()) << width << " " << b->text().toStdString();
    }
}

TEST_F(FinancialsPageTest, TheViewListsNewestFirstAndItsClicksReachTheirOwnRow) {
    // 41 is prime, so day * 7 % 41 gives forty different offsets from 1 to 40: day 1 lands on
    // offset 7 and day 6 on offset 1. Every row has its own date, and the insertion order is not
    // the date order. The amounts 101 to 140 are distinct too, so an amount identifies its row.
    for (int day = 1; day <= 40; ++day)
        txn(qPrintable(QDate(2025, 1, 1).addDays(day * 7 % 41).toString(Qt::ISODate)), day % 3 == 0 ? "expense" : "sale",
            100.0 + day);
    ui::FinancialsView page(c);
    page.resize(1100, 800);
    page.show();
    test::wait_for_workers();
    // The transactions are all in 2025, so the page's starting period, the current month, would
    // show none of them.
    page.period_choice()->setCurrentText("All time");
    test::wait_for_workers();
    QTableView* table = page.transactions_table();
    ASSERT_EQ(table->model()->rowCount(), 40);
    const QStringList days = column(page, 0);
    QStringList newest_first = days;
    // ISO dates sort as text in the same order as by calendar, so comparing strings is enough.
    std::sort(newest_first.begin(), newest_first.end(), std::greater<>());
    EXPECT_EQ(days, newest_first);
    // Dialogs and menus act on shown_lines() by row number, so it must run parallel to the table.
    // The amounts are whole dollars, hence the fixed ".00".
    for (int r = 0; r < 40; ++r)
        EXPECT_EQ(column(page, 4)[r], QString("$%1.00").arg(page.shown_lines()[static_cast<std::size_t>(r)].amount_usd));

    // A double click where the fourth row is drawn opens the editor on that row's transaction.
    const QModelIndex fourth = table->model()->index(3, 2);
    std::optional<double> opened;
    // Goes from the index to its place on screen and back through indexAt(), as a real click
    // would, so a row drawn in the wrong place would open the wrong transaction.
    EXPECT_TRUE(with_dialog<ui::TxnDialog>(
        [&] { emit table->doubleClicked(table->indexAt(table->visualRect(fourth).center())); },
        [&](ui::TxnDialog& d) {
            opened = d.amount_field()->value();
            d.reject();
        }));
    EXPECT_EQ(opened, page.shown_lines()[3].amount_usd);

    // The row menu selects its row first and offers Add to Supplies for an expense only.
    for (int row : {0, 1, 2}) {
        const QModelIndex index = table->model()->index(row, 1);
        QStringList offered;
        bool supply_enabled = false;
        // The menu holds up the emit below until it closes, so the timer is queued first. It reads
        // the entries while the menu is open and then closes it.
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions()) offered << a->text();
                if (QAction* supply = action(*menu, "Add to Supplies\u2026")) supply_enabled = supply->isEnabled();
                menu->close();
            }
        });
        emit table->customContextMenuRequested(table->visualRect(index).center());
        EXPECT_EQ(offered, (QStringList{"Edit / open\u2026", "Add to Supplies\u2026"}));
        // Nothing selected these rows beforehand, and exactly one may be selected, so the
        // selection has to move with each right-click and not grow.
        ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), row);
        EXPECT_EQ(supply_enabled, index.data().toString() == "expense");
    }
}

TEST_F(FinancialsPageTest, AddToSuppliesPrefillsTheSupplyAndLinksTheExpense) {
    // The name comes from the trimmed note, without the part up to a middle dot. Without a note
    // the category is used, and with a blank note and no category it is "Supply".
    const struct {
        std::optional<QString> notes, category;
        QString name;
    } cases[] = {
        {QString("  Amazon \u00b7 Alcohol pads 200ct "), QString("alcohol pads"), "Alcohol pads 200ct"},
        {QString(" Printer paper "), QString("office supplies"), "Printer paper"},
        {std::nullopt, QString("labels"), "labels"},
        {QString("  "), std::nullopt, "Supply"},
    };
    // The four expenses share one date, so their order in the table depends on when they were
    // added: the last one is on row 0.
    for (const auto& k : cases) txn("2026-03-03", "expense", 18.99, {.category = k.category, .notes = k.notes});
    ui::FinancialsView page(c);
    test::wait_for_workers();
    ASSERT_EQ(page.shown_lines().size(), std::size(cases));

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Case 0 was added first and so is on row 3; case 3 is on row 0.
        const int row = static_cast<int>(std::size(cases) - 1 - i);  // newest first
        QString name, category;
        double price = 0;
        // Kept in a variable because the action being triggered belongs to the menu, which must
        // outlive the dialog that it opens.
        auto menu = page.row_menu(row);
        EXPECT_TRUE(with_dialog<ui::SupplyDialog>([&] { action(*menu, "Add to Supplies\u2026")->trigger(); },
                                                  [&](ui::SupplyDialog& d) {
                                                      name = d.name_field()->text();
                                                      category = d.category_field()->currentText();
                                                      price = d.price_field()->value();
                                                      d.reject();
                                                  }));
        EXPECT_EQ(name, cases[i].name);
        // An expense without a category must leave the field empty, not filled with a default.
        EXPECT_EQ(category, cases[i].category.value_or(QString()));
        EXPECT_DOUBLE_EQ(price, 18.99);
    }

    // Saved: the new supply's purchases list the expense.
    const Id expense = page.shown_lines()[3].id;
    std::optional<Id> saved;
    with_dialog<ui::SupplyDialog>([&] { page.add_to_supplies(3); },
                                  [&](ui::SupplyDialog& d) {
                                      d.accept();
                                      // The id is read while the dialog still exists; `saved`
                                      // stays empty if the dialog did not save.
                                      saved = d.saved_id();
                                  });
    test::wait_for_workers();
    ASSERT_TRUE(saved);
    EXPECT_EQ(supplies::get_supply(c, *saved)->text("name"), QString("Alcohol pads 200ct"));
    const auto linked = finance::supply_purchases(c, *saved);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].integer("id"), expense);
}

// The CSV is the period's books whatever the filters, and says "Exported" only once written.
TEST_F(FinancialsPageTest, TheCsvExportReadsBackAsThePeriodsBooks) {
    // Exports on top of the usual month one more expense whose category has a comma and quotes and
    // whose note has a line break, the texts that a CSV must quote to read back unchanged.
    a_month();
    txn("2026-03-10", "expense", 12.0, {.method = QString("cash"), .category = QString("labels, \"small\""),
                                        .notes = QString("two\nlines")});
    ui::FinancialsView page(c);
    test::wait_for_workers();
    // The table now shows sales alone, but the expenses must still be in the file.
    page.kind_filter()->setCurrentText("sale");
    test::wait_for_workers();

    QString proposed, title, filter;
    const QString path = QDir(db.dir()).filePath("march.csv");
    // Stands in for the save dialog and keeps what it was offered. The title, name and filter are
    // checked after the export.
    page.ask_save_path = [&](const QString& t, const QString& name, const QString& f) -> std::optional<QString> {
        title = t;
        proposed = name;
        filter = f;
        return path;
    };
    {
        test::BoxAnswers answers({"OK"});
        page.export_csv();
        test::wait_for_workers();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QString("Exported"));
        EXPECT_EQ(answers.seen()[0].text, "Wrote " + path);
    }
    EXPECT_EQ(title, QString("Export CSV"));
    EXPECT_EQ(proposed, QString("financials-2026-03.csv"));
    EXPECT_EQ(filter, QString("CSV files (*.csv)"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file starts with its data and not with a UTF-8 byte order mark, and its lines end in CR
    // LF.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("\r\n"));
    // Expenses are 2,760 + 12 = 2,772 and the net is 1,240.50 - 2,772 = -1,531.50. The February
    // sale is missing because the period is March, and the two sales without a category are summed
    // under one heading.
    const csv::Rows want = {
        {"Date", "Kind", "Who/What", "Category", "Amount USD", "Method", "BTC amount", "Notes"},
        {"2026-03-10", "expense", "\u2014", "labels, \"small\"", "12.00", "cash", "", "two\nlines"},
        {"2026-03-09", "sale", "\u2014", "", "6.00", "", "", ""},
        {"2026-03-05", "expense", "\u2014", "equipment", "2760.00", "", "", ""},
        {"2026-03-02", "sale", "Ana <&> Co", "", "1234.50", "Venmo", "", ""},
        {},
        {"SUMMARY", "2026-03"},
        {"Cash in (sales)", "1240.50"},
        {"COGS (purchases)", "0.00"},
        {"Expenses", "2772.00"},
        {"Net (cash)", "-1531.50"},
        {},
        {"By category", "kind", "amount"},
        {"equipment", "expense", "2760.00"},
        {"labels, \"small\"", "expense", "12.00"},
        {"(uncategorized)", "sale", "1240.50"},
    };
    EXPECT_EQ(csv::read_utf8(bytes), want);

    // A file that cannot be written is named in a warning, and nothing says "Exported".
    const QString nowhere = QDir(db.dir()).filePath("no such folder/march.csv");
    // Replaces the hook with a path in a folder that does not exist, so the write must fail.
    page.ask_save_path = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return nowhere; };
    test::BoxAnswers answers({"OK"});
    page.export_csv();
    test::wait_for_workers();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, QString("Export CSV"));
    // The title names the action instead of "Exported", and the icon marks it as a warning.
    EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answers.seen()[0].text.contains(nowhere));
}

TEST_F(FinancialsPageTest, ThePdfExportPrintsTheReportWithTheBooksTextsAsWritten) {
    a_month();
    ui::FinancialsView page(c);
    test::wait_for_workers();
    QString proposed;
    const QString path = QDir(db.dir()).filePath("march.pdf");
    page.ask_save_path = [&](const QString&, const QString& name, const QString&) -> std::optional<QString> {
        proposed = name;
        return path;
    };
    {
        test::BoxAnswers answers({"OK"});
        page.export_pdf();
        test::wait_for_workers();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QString("Exported"));
        EXPECT_EQ(answers.seen()[0].text, "Wrote " + path);
    }
    EXPECT_EQ(proposed, QString("financials-2026-03.pdf"));

    // Reading the file back with another library proves that it is a valid PDF and lets its text
    // be searched.
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path);
    ASSERT_TRUE(pdf);
    ASSERT_GE(pdf->numPages(), 1);
    // An empty rectangle asks Poppler for the text of the whole page.
    const QString text = pdf->page(0)->text(QRectF());
    // The report gives cents where the card rounds: $-1,519.50 here, $-1,520 there. The client's
    // name must print with its markup characters, so it cannot be pasted into the report as raw
    // markup.
    for (const char* part : {"Financials \u2014 cash basis (2026-03)", "Run-rate net / mo", "$200.00", "$-1,519.50",
                             "By category", "Ana <&> Co", "$2,760.00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();

    page.ask_save_path = [&](const QString&, const QString&, const QString&) -> std::optional<QString> {
        return QDir(db.dir()).filePath("no such folder/march.pdf");
    };
    test::BoxAnswers answers({"OK"});
    page.export_pdf();
    test::wait_for_workers();
    ASSERT_EQ(answers.seen().size(), 1u);
    // The failure is announced under the title of the action, as for the CSV, and the message
    // names the path.
    EXPECT_EQ(answers.seen()[0].title, QString("Export PDF"));
    EXPECT_TRUE(answers.seen()[0].text.contains("no such folder/march.pdf"));
}

// A cancelled export writes nothing at the chosen name and says nothing.
TEST_F(FinancialsPageTest, ACancelledExportLeavesNoFile) {
    a_month();
    ui::FinancialsView page(c);
    test::wait_for_workers();
    const QString path = QDir(db.dir()).filePath("cancelled-books");
    page.ask_save_path = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return path; };
    // Both exports aim at the same path, which has no extension, and it is checked after each one,
    // so a file left by the CSV is not blamed on the PDF.
    for (const bool pdf : {false, true}) {
        // The helper starts the export, cancels it and returns the boxes that came up meanwhile.
        const auto boxes = test::start_and_cancel_long_job(page, [&] { pdf ? page.export_pdf() : page.export_csv(); });
        EXPECT_TRUE(boxes.empty()) << pdf;
        EXPECT_FALSE(test::file_or_leftover_at(path)) << pdf;
    }
}

}  // namespace financials_page_tests

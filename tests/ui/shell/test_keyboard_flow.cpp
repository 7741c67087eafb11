// The main window as the application builds it (its theme, its real pages) on a new database,
// driven from the keyboard alone: every key goes to the window through the platform's way in,
// to whichever control has the focus, and no mouse event is sent at all. A prospect becomes a
// client who is delivered to, and every table of every page lets Tab and Shift+Tab go; a stage
// picked in the Pipeline keeps its row for Convert, and the control the focus goes to on a long
// page is scrolled into view.
#include "app/core/dates.h"
#include "app/ui/dialogs/clients/convert_dialog.h"
#include "app/ui/dialogs/clients/deliver_dialog.h"
#include "app/ui/dialogs/clients/prospect_dialog.h"
#include "app/ui/pages/clients/campaigns_view.h"
#include "app/ui/pages/clients/customers_view.h"
#include "app/ui/pages/clients/pipeline_view.h"
#include "app/ui/kit/sub_tab_view.h"
#include "app/ui/pages/register_pages.h"
#include "app/ui/shell/app_main.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/sidebar.h"
#include "support/box_answers.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/focus_walk.h"
#include "support/page_loads.h"
#include "support/temp_db.h"
#include "support/view_warnings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace keyboard_flow_tests {

using namespace cw;

namespace {

// Counts the mouse presses, releases, double-clicks and wheel turns any widget or window receives.
class MouseCount : public QObject {
public:
    MouseCount() { qApp->installEventFilter(this); }
    ~MouseCount() override { qApp->removeEventFilter(this); }
    MouseCount(const MouseCount&) = delete;
    MouseCount& operator=(const MouseCount&) = delete;
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            ++count;
            break;
        default:
            break;
        }
        return false;
    }
};

QWidget* focus() { return QApplication::focusWidget(); }

std::string focus_name() {
    QWidget* f = focus();
    if (!f) return "nothing";
    return std::string(f->metaObject()->className()) + " " + f->objectName().toStdString() + " in " +
           f->window()->windowTitle().toStdString();
}

// The window the keyboard types into: the active one. A window that gets the focus back as a
// dialog over it closes is made active again, as the desktop does.
QWidget* typing_window(QWidget* main) {
    if (!QApplication::activeWindow() || !QApplication::activeWindow()->isVisible()) {
        main->activateWindow();
        (void)QTest::qWaitForWindowActive(main);
    }
    return QApplication::activeWindow();
}

// Whether every scroll area holding `w` shows all of it (a control larger than the area's view
// shows its top).
bool in_view(const QWidget* w) {
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
        const auto* area = qobject_cast<const QScrollArea*>(up);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(w)) continue;
        const QRect view = area->viewport()->rect();
        const QRect at(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        if (at.height() <= view.height() ? !view.contains(at) : !view.contains(at.topLeft())) return false;
    }
    return true;
}

class KeyboardFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ui::apply_theme(*qApp);
        product = test::insert_row(c, "product", {{"code", "BPC"}, {"name", "BPC-157 10 mg"}, {"strength_mg", 10.0},
                                                  {"price_unit", 60.0}, {"price_full_kit", 45.0}, {"tier", 1},
                                                  {"active", 1}});
        test::insert_row(c, "inventory_event", {{"event_date", "2026-01-02"}, {"product_id", product},
                                                {"movement_type", "starting_balance"}, {"qty_in", 10.0},
                                                {"status", "Closed"}});
        c.commit();
        window = std::make_unique<ui::MainWindow>(c, pages);
        // The launch-time scan sync asks the desktop's secret store: not this test's business.
        window->findChild<QTimer*>(QStringLiteral("scan_sync_timer"))->stop();
        window->resize(1280, 820);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Presses a key on the window that has the keyboard.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* typing = typing_window(window.get());
        ASSERT_NE(typing, nullptr);
        QTest::keyClick(typing->windowHandle(), key, modifiers);
    }
    void type(const char* text) {
        for (const char* ch = text; *ch; ++ch) {
            QWidget* typing = typing_window(window.get());
            ASSERT_NE(typing, nullptr);
            QTest::keyClick(typing->windowHandle(), *ch);
        }
    }
    // Presses `key` until `target` has the focus; false when it never comes.
    bool press_to(QWidget* target, Qt::Key key = Qt::Key_Tab, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        for (int i = 0; i < 60 && focus() != target; ++i) press(key, modifiers);
        return focus() == target;
    }
    bool back_to_sidebar() { return press_to(window->sidebar(), Qt::Key_Tab, Qt::ShiftModifier); }

    // Presses `key` on the focused control, which opens a dialog of type D, and runs `act` on
    // it once it is the active window; the press returns when the dialog has closed. False
    // when no such dialog opened. A dialog `act` left open is closed, and that is a failure.
    template <class D>
    bool press_into(Qt::Key key, const std::function<void(D&)>& act) {
        bool ran = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isActiveWindow()) return;
            poll.stop();
            ran = true;
            act(*dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << dialog->windowTitle().toStdString() << " stayed open";
                dialog->done(QDialog::Rejected);
            }
        });
        poll.start();
        press(key);
        return ran;
    }

    test::TempDb db;
    db::Connection& c = db.conn();
    const ui::PageRegistry pages = ui::pages::all_pages();
    std::int64_t product = 0;
    std::unique_ptr<ui::MainWindow> window;
};

}  // namespace

TEST_F(KeyboardFlow, AProspectIsAddedConvertedAndDeliveredToWithoutTheMouse) {
    const MouseCount mouse;
    const test::ViewWarnings warnings;
    test::BoxAnswers unexpected({});  // a box nobody asked for is closed with Escape, and told below
    ui::Sidebar* nav = window->sidebar();

    // From wherever the window put the focus, back to the sidebar, then down to the Pipeline.
    ASSERT_TRUE(back_to_sidebar()) << focus_name();
    press(Qt::Key_Home);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_EQ(nav->currentItem()->text(0), QString("Pipeline"));
    press(Qt::Key_Return);
    ASSERT_EQ(window->current_key(), QString("Pipeline"));
    auto* pipeline = qobject_cast<ui::PipelineView*>(window->page("Pipeline"));
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pipeline->loading(); }));

    // + Add Prospect: the dialog opens on the name, which Enter saves.
    ASSERT_TRUE(press_to(pipeline->add_button())) << focus_name();
    ASSERT_TRUE(press_into<ui::ProspectDialog>(Qt::Key_Space, [&](ui::ProspectDialog& dialog) {
        ASSERT_EQ(focus(), dialog.findChild<QLineEdit*>()) << focus_name();
        type("Avery Lane");
        press(Qt::Key_Return);
    }));
    QTableWidget* prospects = pipeline->prospects_table();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prospects->rowCount() == 1; }));
    EXPECT_EQ(prospects->item(0, 0)->text(), QString("Avery Lane"));

    // Back through the table with its drawn stage pickers, which picks the row, to Convert.
    ASSERT_TRUE(press_to(prospects, Qt::Key_Tab, Qt::ShiftModifier)) << focus_name();
    EXPECT_TRUE(prospects->selectionModel()->isRowSelected(0, {}));
    ASSERT_TRUE(press_to(pipeline->convert_button())) << focus_name();
    ASSERT_TRUE(press_into<ui::ConvertDialog>(Qt::Key_Space, [&](ui::ConvertDialog& dialog) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.reading(); }));  // the form, read on a worker
        EXPECT_EQ(dialog.windowTitle(), QString("Convert Avery Lane to active"));
        EXPECT_EQ(focus(), dialog.vials_field()) << focus_name();
        press(Qt::Key_Return);
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return prospects->rowCount() == 0; }));

    // Back to the sidebar, on to Customers, into its table and to Deliver / Sell.
    ASSERT_TRUE(back_to_sidebar()) << focus_name();
    press(Qt::Key_Down);
    ASSERT_EQ(nav->currentItem()->text(0), QString("Customers"));
    press(Qt::Key_Return);
    auto* customers = qobject_cast<ui::CustomersView*>(window->page("Customers"));
    ASSERT_NE(customers, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !customers->loading(); }));
    QTableView* clients = customers->customers_table();
    ASSERT_GE(clients->model()->rowCount(), 1);
    EXPECT_EQ(clients->model()->index(0, 0).data().toString(), QString("Avery Lane"));
    ASSERT_TRUE(press_to(clients)) << focus_name();
    EXPECT_TRUE(clients->selectionModel()->isRowSelected(0, {}));
    ASSERT_TRUE(press_to(customers->deliver_button())) << focus_name();
    ASSERT_TRUE(press_into<ui::DeliverDialog>(Qt::Key_Space, [&](ui::DeliverDialog& dialog) {
        EXPECT_EQ(dialog.person_picker()->currentText(), QString("Avery Lane"));
        // The dialog's stock line tells when what it read has arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return dialog.stock_line()->isVisible() &&
                   dialog.stock_line()->text().startsWith(QLatin1String("Available now: 10"));
        })) << dialog.stock_line()->text().toStdString();
        press(Qt::Key_Return);
    }));
    const auto delivered = c.query_one(
        "SELECT e.qty_out FROM inventory_event e JOIN person p ON p.id = e.person_id "
        "WHERE p.name = 'Avery Lane' AND p.stage = 'active' AND e.movement_type = 'deliver_use'");
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(delivered->real("qty_out"), 1.0);

    ASSERT_TRUE(back_to_sidebar()) << focus_name();
    EXPECT_EQ(nav->currentItem()->text(0), QString("Customers"));

    EXPECT_EQ(mouse.count, 0);
    EXPECT_EQ(warnings.joined().toStdString(), "");
    for (const test::SeenBox& box : unexpected.seen()) ADD_FAILURE() << "a box asked: " << box.text.toStdString();
}

TEST_F(KeyboardFlow, TabAndShiftTabLeaveEveryTableOfEveryPage) {
    const test::ViewWarnings warnings;
    QStringList keys;
    for (const auto& [group, group_keys] : pages.nav_groups()) keys << group_keys;
    QStringList trapped;
    int tables = 0;
    const auto leave_tables = [&](const QString& where) {
        test::wait_for_workers();
        QApplication::processEvents();
        for (QAbstractItemView* view : window->stack()->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !(view->focusPolicy() & Qt::TabFocus)) continue;
            ++tables;
            for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
                view->setFocus(Qt::OtherFocusReason);
                press(Qt::Key_Tab, modifiers);
                if (focus() == view)
                    trapped << QStringLiteral("%1 %2 keeps %3").arg(where, QString::fromLatin1(view->metaObject()->className()),
                                                                  modifiers ? QStringLiteral("Shift+Tab") : QStringLiteral("Tab"));
            }
        }
    };
    for (const QString& key : keys) {
        window->navigate_to(key);
        leave_tables(key);
        for (ui::SubTabView* tabs : window->findChildren<ui::SubTabView*>()) {
            if (!tabs->isVisible()) continue;
            for (const auto& [label, page] : tabs->pages()) {
                tabs->focus_tab(label);
                leave_tables(key + " / " + label);
            }
        }
    }
    EXPECT_GT(tables, 10);
    EXPECT_EQ(trapped.join("; ").toStdString(), "");
    EXPECT_EQ(warnings.joined().toStdString(), "");
}

TEST_F(KeyboardFlow, AStagePickedInThePipelineKeepsItsRowSoConvertActsOnIt) {
    test::BoxAnswers unexpected({});
    const std::int64_t bo = test::add_person(c, "Bo Warm", "prospect", {{"pipeline_status", "warm"}});
    const std::int64_t ari = test::add_person(c, "Ari Cold", "prospect", {{"pipeline_status", "cold"}});
    window->navigate_to(QStringLiteral("Pipeline"));
    auto* pipeline = qobject_cast<ui::PipelineView*>(window->page("Pipeline"));
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pipeline->loading() && pipeline->row_ids().size() == 2; }));
    ASSERT_EQ(pipeline->row_ids(), (std::vector<std::int64_t>{bo, ari}));
    QTableWidget* prospects = pipeline->prospects_table();

    // Into the table, down to Ari, across to the stage, and "closing" picked from its list.
    ASSERT_TRUE(press_to(pipeline->add_button())) << focus_name();
    ASSERT_TRUE(press_to(prospects, Qt::Key_Tab, Qt::ShiftModifier)) << focus_name();
    press(Qt::Key_Down);
    ASSERT_EQ(prospects->currentRow(), 1);
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    ASSERT_EQ(prospects->currentColumn(), 2);
    press(Qt::Key_F2);
    press(Qt::Key_End);
    press(Qt::Key_Return);

    // Ari moves up to the first row, and stays the row the keyboard is on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline->row_ids() == std::vector<std::int64_t>{ari, bo}; }));
    EXPECT_EQ(prospects->currentRow(), 0);
    EXPECT_TRUE(prospects->selectionModel()->isRowSelected(0, {}));
    ASSERT_TRUE(press_to(pipeline->convert_button())) << focus_name();
    ASSERT_TRUE(press_into<ui::ConvertDialog>(Qt::Key_Space, [&](ui::ConvertDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QString("Convert Ari Cold to active"));
        press(Qt::Key_Escape);
    }));
    for (const test::SeenBox& box : unexpected.seen()) ADD_FAILURE() << "a box asked: " << box.text.toStdString();
}

// The Campaigns audience from the keyboard: into the table, down a row (the preview follows),
// Space takes that client out of the copies, and Tab goes on to the buttons.
TEST_F(KeyboardFlow, ACampaignsRecipientIsPickedAndLeftOutWithoutTheMouse) {
    test::BoxAnswers unexpected({});
    const QString today = dates::iso(dates::today());
    for (const char* name : {"Ann Due", "Bo Due"})
        test::add_person(c, name, "active",
                         {{"product_id", product}, {"weekly_dose_mg", 10.0}, {"current_vials", 1.0},
                          {"last_opened_date", today}, {"phone", "555-0101"}});
    window->navigate_to(QStringLiteral("Campaigns"));
    ui::SubTabView* slot = window->slot(QStringLiteral("Campaigns"));
    ASSERT_NE(slot, nullptr);
    auto* page = qobject_cast<ui::CampaignsView*>(slot->page(QStringLiteral("Campaigns")));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->recipients().size() == 2; }));
    QTableView* table = page->recipients_table();
    page->template_editor()->setPlainText(QStringLiteral("Hi {first_name}"));

    ASSERT_TRUE(press_to(table)) << focus_name();
    press(Qt::Key_Down);
    ASSERT_EQ(table->currentIndex().row(), 1);
    EXPECT_EQ(page->preview_label()->text(), "Hi Bo");
    press(Qt::Key_Home);  // to the client's cell, where the check box is
    press(Qt::Key_Space);
    const auto checked = [&](int row) {
        return table->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>();
    };
    EXPECT_EQ(checked(0), Qt::Checked);
    EXPECT_EQ(checked(1), Qt::Unchecked);
    press(Qt::Key_Tab);
    EXPECT_NE(focus(), table) << "Tab leaves the table";
    for (const test::SeenBox& box : unexpected.seen()) ADD_FAILURE() << "a box asked: " << box.text.toStdString();
}

TEST_F(KeyboardFlow, TheControlTheFocusGoesToIsScrolledIntoView) {
    window->navigate_to(QStringLiteral("Configure"));
    ui::SubTabView* tools = nullptr;
    for (ui::SubTabView* tabs : window->findChildren<ui::SubTabView*>())
        if (tabs->isVisible()) tools = tabs;
    ASSERT_NE(tools, nullptr);
    tools->focus_tab(QStringLiteral("Settings"));
    test::wait_for_workers();
    QApplication::processEvents();

    // Shift+Tab from the sidebar goes to the last control of the page, far below its top.
    window->sidebar()->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_NE(focus(), window->sidebar());
    EXPECT_TRUE(in_view(focus())) << test::control_name(focus()).toStdString();
    // And so does every control Tab visits on the way down through the page.
    QStringList hidden;
    window->sidebar()->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Tab);
    for (int i = 0; i < 120 && focus() != window->sidebar(); ++i) {
        if (!in_view(focus())) hidden << test::control_name(focus());
        press(Qt::Key_Tab);
    }
    EXPECT_EQ(hidden.join("; ").toStdString(), "");
}

}  // namespace keyboard_flow_tests

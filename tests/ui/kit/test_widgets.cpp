/*
 * Works the shared widgets as an operator would, with key presses, clicks and a running event
 * loop, and checks what they show and return. A modal box holds up the call that opens it, so its
 * answer is arranged beforehand through when_modal and given from inside the box's own loop.
 * Handlers that throw are checked through the error box, found by its object name under the widget
 * it stands over. Widgets are shown first where focus, layout or colours depend on it.
 */
#include "app/core/settings.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "support/temp_db.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace widgets_tests {

using namespace cw;

namespace {

// Runs `answer` on the next modal widget to appear, from inside its own event loop.
void when_modal(std::function<void(QWidget*)> answer) {
    // The timer outlives this function, so it is on the heap and frees itself once it has found a
    // modal widget. Call this before the code that opens the box, because that code does not
    // return until the box is closed.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before answering: the answer may run events itself, and a timer still
            // ticking every 10 ms would answer a second time.
            poll->stop();
            // Deleted later and not here, because this lambda, with the answer inside it, belongs
            // to the timer's own connection.
            poll->deleteLater();
            answer(modal);
        }
    });
    poll->start(10);
}

}  // namespace

TEST(UiConstants, DoseFreeReadsTheStoredFlagAfresh) {
    test::TempDb db;
    struct Case { std::optional<QString> stored; bool want; };
    // Blank text and every spelling of zero listed here mean off; any other text in the list means
    // on, even "-1" and "yes". All cases share one connection, so a value remembered from an
    // earlier case would fail a later one.
    for (const auto& c : {Case{std::nullopt, false}, Case{"", false}, Case{"  ", false}, Case{"0", false},
                          Case{" 0 ", false}, Case{"0.0", false}, Case{"1", true}, Case{"2", true},
                          Case{"1.0", true}, Case{"-1", true}, Case{"yes", true}}) {
        if (c.stored) {
            settings::set_setting(db.conn(), "dosing_safe", *c.stored);
        } else {
            db.conn().exec("DELETE FROM setting WHERE key = 'dosing_safe'");
            db.conn().commit();
        }
        EXPECT_EQ(ui::dose_free(db.conn()), c.want) << c.stored.value_or("<missing>").toStdString();
    }
    // A row holding NULL is a third state beside a missing row and an empty text, and it reads as
    // off too.
    db.conn().exec("UPDATE setting SET value = NULL WHERE key = 'dosing_safe'");
    db.conn().commit();
    EXPECT_FALSE(ui::dose_free(db.conn()));
}

TEST(UiWidgets, SearchablePickerFiltersByContainedTextAndAddsNothing) {
    // Three of the six words contain "rav" in some letter case. With 150 items each word occurs 25
    // times, which gives 75 matches.
    const QStringList words = {"Bravo", "gRAVel", "alpha", "CRAVE", "delta", "echo"};
    QComboBox combo;
    // Each item's data is its own row number, so the checks below can go from data back to text
    // and compare ids with indexes.
    for (int i = 0; i < 150; ++i) combo.addItem(QStringLiteral("%1 %2").arg(words[i % words.size()]).arg(i), i);
    ASSERT_EQ(ui::searchable(&combo), &combo);
    combo.setCurrentIndex(7);
    combo.show();
    combo.activateWindow();
    combo.setFocus();
    // The pop-up list and the key presses need the window to be active and its line edit to have
    // the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&combo));

    EXPECT_EQ(combo.maxVisibleItems(), 18);
    EXPECT_EQ(combo.lineEdit()->placeholderText(), QStringLiteral("Type to search\u2026"));
    EXPECT_TRUE(combo.lineEdit()->isClearButtonEnabled());

    QCompleter* completer = combo.completer();
    ASSERT_NE(completer, nullptr);
    combo.lineEdit()->clear();
    QTest::keyClicks(combo.lineEdit(), "rav");
    QStringList want;
    for (int i = 0; i < combo.count(); ++i)
        if (combo.itemText(i).contains("rav", Qt::CaseInsensitive)) want << combo.itemText(i);
    // With 18 matches or fewer, the check of the pop-up's height further down would pass without
    // any limit.
    ASSERT_GT(want.size(), 18);
    QStringList listed;
    // setCurrentRow returns false past the last match, which ends the loop; the completer offers
    // no list of its matches to read directly.
    for (int r = 0; completer->setCurrentRow(r); ++r) listed << completer->currentCompletion();
    EXPECT_EQ(listed, want);

    QAbstractItemView* popup = completer->popup();
    ASSERT_TRUE(popup->isVisible());
    // Height of the visible area divided by the height of one row gives the number of rows shown
    // at once.
    EXPECT_LE(popup->viewport()->height() / popup->sizeHintForRow(0), 18);

    // A pick from the pop-up selects that item, with its data.
    QTest::keyClick(popup, Qt::Key_Down);
    // The first Down goes to the first match, "Bravo 0", and this one to the second, "gRAVel 1".
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(combo.currentText(), want[1]);
    // The data is a row number, so looking its text up again shows that text and data belong to
    // the same item.
    EXPECT_EQ(combo.itemText(combo.currentData().toInt()), want[1]);

    const int picked = combo.currentIndex();
    EXPECT_EQ(ui::picked_index(&combo), picked);
    EXPECT_EQ(ui::picked_id(&combo), picked);
    EXPECT_FALSE(ui::typed_unmatched(&combo));

    // Text that names no item adds nothing, stays as typed and is never read as the item
    // picked before.
    combo.lineEdit()->clear();
    QTest::keyClicks(combo.lineEdit(), "qqq");
    QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
    combo.clearFocus();  // editing ends, as when a button is clicked
    // An editable combo box adds typed text as a new item on Return by default; the unchanged
    // count shows that this is switched off.
    EXPECT_EQ(combo.count(), 150);
    EXPECT_EQ(combo.findText("qqq"), -1);
    EXPECT_EQ(combo.lineEdit()->text(), "qqq");
    // The answer comes from the text in the line and not from the combo box's current index, which
    // could still name the earlier pick.
    EXPECT_EQ(ui::picked_index(&combo), -1);
    EXPECT_EQ(ui::picked_id(&combo), std::nullopt);
    EXPECT_TRUE(ui::typed_unmatched(&combo));
    EXPECT_EQ(ui::unpicked_sentence(&combo, "product"), "No product is called \u201cqqq\u201d: pick one from the list.");

    // An item's whole text names it, letter case aside; an empty line names none.
    combo.lineEdit()->setText(" BRAVO 0 ");
    // Outer blanks and letter case are ignored, so this matches "Bravo 0" in row 0.
    EXPECT_EQ(ui::picked_index(&combo), 0);
    EXPECT_EQ(ui::picked_id(&combo), 0);
    combo.lineEdit()->clear();
    EXPECT_EQ(ui::picked_index(&combo), -1);
    // An empty line is "nothing chosen" and not "no match", which is why the sentence below asks
    // for a pick and quotes no text.
    EXPECT_FALSE(ui::typed_unmatched(&combo));
    EXPECT_EQ(ui::unpicked_sentence(&combo, "product"), "Pick a product from the list.");

    // A picker that takes no typing reads its current item.
    QComboBox plain;
    plain.addItem("only", 42);
    EXPECT_EQ(ui::picked_id(&plain), 42);
}

TEST(UiWidgets, ConfirmIsTrueOnlyForYes) {
    struct Case { const char* how; std::function<void(QMessageBox*)> answer; bool want; };
    const std::vector<Case> cases = {
        {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
        {"close button", [](QMessageBox* b) { b->close(); }, false},
        {"Enter on the default", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, false},
        {"No", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, false},
        {"Yes", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, true},
    };
    for (const auto& c : cases) {
        // Starts at a value the final check rejects, so a box that was not inspected cannot pass
        // as plain text.
        Qt::TextFormat format = Qt::AutoText;
        // Capturing locals by reference works here because confirm() returns after the box has
        // been answered, while they are still alive.
        when_modal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // A failing ASSERT leaves this lambda and not the test.
            ASSERT_NE(box, nullptr);
            format = box->textFormat();
            c.answer(box);
        });
        // The tags in the question have to appear as typed; as rich text, a product name could
        // change the look of the question.
        EXPECT_EQ(ui::confirm(nullptr, "Delete product", "Delete <b>TR60</b>?"), c.want) << c.how;
        EXPECT_EQ(format, Qt::PlainText) << c.how;
    }
}

TEST(UiWidgets, OptionalDateEditKeepsEmptyApartFromEveryRealDate) {
    ui::OptionalDateEdit edit;
    EXPECT_EQ(edit.iso(), std::nullopt);
    EXPECT_EQ(edit.text(), QStringLiteral("\u2014 none \u2014"));
    EXPECT_EQ(ui::OptionalDateEdit("n/a").text(), "n/a");

    struct Step { std::optional<QString> input; std::optional<QString> want; };
    // The steps run on one field, so each starts from what the last one left. "2026-02-30" names
    // no real day and changes nothing: the first time it leaves 2026-03-04 in place, the second
    // time the empty state. Blank text and a missing value both clear the field. 2000-01-01, where
    // a plain Qt date field starts, still counts as a real date.
    for (const auto& s : {Step{"2026-03-04", "2026-03-04"}, Step{"2026-02-30", "2026-03-04"},
                          Step{"soon", "2026-03-04"}, Step{"", std::nullopt}, Step{"2026-02-30", std::nullopt},
                          Step{"2000-01-01", "2000-01-01"}, Step{std::nullopt, std::nullopt},
                          Step{"1999-12-31", "1999-12-31"}, Step{"  ", std::nullopt}}) {
        edit.set_iso(s.input);
        EXPECT_EQ(edit.iso(), s.want) << s.input.value_or("<nothing>").toStdString();
    }
    EXPECT_EQ(edit.text(), QStringLiteral("\u2014 none \u2014"));
    edit.set_iso(QString("2026-03-04"));
    EXPECT_EQ(edit.text(), "2026-03-04");

    // Stepping an empty field starts at today rather than at the far-past sentinel.
    edit.set_iso(std::nullopt);
    edit.stepBy(1);
    // One step up from empty gives today itself, not tomorrow.
    EXPECT_EQ(edit.iso(), QDate::currentDate().toString(Qt::ISODate));
}

TEST(UiWidgets, EmptyDateFieldCalendarOpensOnTodayAndStaysEmptyUntilPicked) {
    ui::OptionalDateEdit edit;
    edit.resize(160, 28);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    // No calendar is made before the field is first pressed: a dialog of several date fields
    // once spent much of its opening on calendars never shown.
    EXPECT_EQ(edit.findChild<QCalendarWidget*>(), nullptr);
    // Asking for the calendar creates it, so this has to come after the check that none exists
    // yet.
    QCalendarWidget* calendar = edit.calendarWidget();
    QWidget* popup = calendar->window();
    const QDate today = QDate::currentDate();
    auto open = [&] {
        // Six pixels in from the right edge is where the drop-down button lies; a click further
        // left would land in the text.
        QTest::mouseClick(&edit, Qt::LeftButton, {}, QPoint(edit.width() - 6, edit.height() / 2));
        return QTest::qWaitFor([&] { return popup->isVisible(); });
    };

    ASSERT_TRUE(open());
    EXPECT_EQ(calendar->selectedDate(), today);
    EXPECT_EQ(calendar->yearShown(), today.year());
    EXPECT_EQ(calendar->monthShown(), today.month());
    // The calendar highlights today, but opening it must not write that day into the field.
    EXPECT_EQ(edit.iso(), std::nullopt);
    QTest::keyClick(popup, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->isVisible(); }));
    EXPECT_EQ(edit.iso(), std::nullopt);

    ASSERT_TRUE(open());
    // Return in the calendar's inner table accepts the highlighted day, so the empty field takes
    // today without a change of selection.
    QTest::keyClick(calendar->findChild<QTableView*>(), Qt::Key_Return);
    EXPECT_EQ(edit.iso(), today.toString(Qt::ISODate));

    // A filled field opens its calendar on its own date.
    edit.set_iso(QString("2024-05-06"));
    // open() waits for a visible pop-up, so one still closing from the last pick would satisfy it
    // at once without being opened again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->isVisible(); }));
    ASSERT_TRUE(open());
    EXPECT_EQ(calendar->selectedDate(), QDate(2024, 5, 6));
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_EQ(edit.iso(), "2024-05-06");
}

TEST(UiWidgets, StatCardKeepsItsColourAndShowsPlainText) {
    ui::StatCard card("Cash");
    auto* value = card.findChild<QLabel*>("StatCardValue");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("\u2014"));
    // Markup in a value has to be shown literally, tags and all.
    card.set("<b>$5</b>", QColor("#b91c1c"));
    EXPECT_EQ(value->textFormat(), Qt::PlainText);
    EXPECT_EQ(value->text(), "<b>$5</b>");
    card.set("$6");
    EXPECT_EQ(value->text(), "$6");
    // The colour given once is the colour the next value is drawn in.
    card.show();
    // A style sheet reaches the palette when the widget is polished, which showing it brings
    // about; before that the colour read below could be the default one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_EQ(value->palette().color(value->foregroundRole()), QColor("#b91c1c"));
    card.set("$7", QColor("#15803d"));
    // Applies the new style sheet right away, so the palette is not read in its earlier state.
    value->ensurePolished();
    EXPECT_EQ(value->palette().color(value->foregroundRole()), QColor("#15803d"));
}

TEST(UiWidgets, TableIsReadOnlyWithWholeRowsAndBoundedColumns) {
    // The table comes without a parent here, so the test has to own it.
    std::unique_ptr<QTableWidget> t(ui::table({"Product", "Vials"}));
    EXPECT_EQ(t->columnCount(), 2);
    EXPECT_EQ(t->rowCount(), 0);
    EXPECT_EQ(t->horizontalHeaderItem(1)->text(), "Vials");
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(t->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(t->verticalHeader()->isVisible());
    t->setRowCount(1);
    t->setItem(0, 0, new QTableWidgetItem(QString(300, 'x')));
    t->setItem(0, 1, new QTableWidgetItem("2"));
    t->resize(900, 200);
    t->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.get()));
    // 300 characters would need far more than 280 pixels, so this column sits at its upper bound.
    // The single digit beside it is narrow and is held to at least 56.
    EXPECT_EQ(t->columnWidth(0), 280);
    EXPECT_GE(t->columnWidth(1), 56);
}

TEST(UiWidgets, DeleteButtonRunsItsHandlerAndShowsWhatItThrows) {
    QDialog dialog;
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    int pressed = 0;
    bool fail = false;
    QPushButton* button = ui::add_delete_button(box, [&] {
        ++pressed;
        // Qt does not support exceptions that leave a slot, so the button has to catch this one
        // before it gets back to the event loop.
        if (fail) throw std::invalid_argument("The order <i>#12</i> has a lab certificate and stays.");
    });
    EXPECT_EQ(button->text(), "Delete");
    EXPECT_EQ(box->buttonRole(button), QDialogButtonBox::DestructiveRole);
    button->click();
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(dialog.findChild<QMessageBox*>(), nullptr);

    // A handler that throws: the operator reads its sentence over the dialog, and the dialog
    // and its button go on working.
    fail = true;
    dialog.show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(pressed, 2);
    // Found as a child of the dialog, which shows that the box belongs to that dialog and not to
    // the desktop at large.
    auto* error = dialog.findChild<QMessageBox*>(ui::ERROR_BOX_NAME);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->icon(), QMessageBox::Warning);
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_EQ(error->text(), "The order <i>#12</i> has a lab certificate and stays.");
    error->close();
    // Lets whatever closing the box has queued take place before the button is used again.
    QApplication::processEvents();
    fail = false;
    button->click();
    EXPECT_EQ(pressed, 3);
}

TEST(UiGuard, AThrowingHandlerOnTheEventLoopIsReportedAndTheLoopGoesOn) {
    QWidget window;
    window.show();
    struct Case { const char* name; std::function<void()> fn; QString want; };
    const std::vector<Case> cases = {
        {"std::exception", [] { throw std::runtime_error("The file is locked by another program."); },
         "The file is locked by another program."},
        {"anything else", [] { throw 7; }, "An unexpected error occurred."},
    };
    for (const auto& c : cases) {
        // Delivered by the event loop itself, as a click or a timer would be.
        QTimer::singleShot(0, &window, ui::guarded(&window, c.fn));
        // This timer is due after the throwing one. When it fires, the exception has been dealt
        // with and the loop is still running.
        bool later = false;
        QTimer::singleShot(5, &window, [&] { later = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return later; })) << c.name;
        auto* box = window.findChild<QMessageBox*>(ui::ERROR_BOX_NAME);
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_EQ(box->text(), c.want) << c.name;
        // The box of the first case is still open when the second one throws, and it is used
        // again.
        EXPECT_EQ(window.findChildren<QMessageBox*>().size(), 1) << c.name;  // one box, its text replaced
    }
    // A handler that finishes reports nothing; one that takes the signal's arguments gets them.
    QLineEdit edit;
    QString seen;
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, ui::guarded(&edit, [&](const QString& t) { seen = t; }));
    edit.setText("abc");
    EXPECT_EQ(seen, "abc");
    // The result tells whether the function ran to its end: true here, false for the one below
    // that throws.
    EXPECT_TRUE(ui::run_guarded(&edit, [] {}));
    EXPECT_EQ(edit.findChild<QMessageBox*>(), nullptr);
    // Without a window the box stands alone.
    EXPECT_FALSE(ui::run_guarded(nullptr, [] { throw std::runtime_error("alone"); }));
    // A box without a parent is nobody's child, so it is looked for among the top-level widgets
    // and closed before it can get in the way of other tests.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->text() == "alone") box->close();
    }
}

}  // namespace widgets_tests

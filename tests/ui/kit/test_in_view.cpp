// What the operator works with stays in view, under the application's own theme: every dialog
// opens inside a 1280 x 720 screen with its fields and buttons on it, a picker holding a very
// long name keeps the fields beside it in the dialog, and the focus ring shows on every button
// named below, light or dark, before and after Space acted on it, under either palette.
#include "app/ui/dialogs/inventory/lot_source_dialog.h"
#include "app/ui/dialogs/money/form_1099k_dialog.h"
#include "app/ui/dialogs/money/invoice_group_dialog.h"
#include "app/ui/dialogs/orders/fulfillment_stepper.h"
#include "app/ui/dialogs/orders/order_dialog.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/theme.h"
#include "app/ui/pages/clients/pipeline_view.h"
#include "app/ui/pages/money/financials_view.h"
#include "app/ui/shell/app_main.h"
#include "support/db_checks.h"
#include "support/every_dialog.h"
#include "support/focus_walk.h"
#include "support/page_loads.h"
#include "support/screen.h"
#include "support/temp_db.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace in_view_tests {

using namespace cw;

namespace {

constexpr QSize SMALL_SCREEN{1280, 720};

bool is_control(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// Whether `w` sits inside a scroll area (a scrolled form, a table) of `window`, which it is
// reached by scrolling.
bool scrolled(const QWidget* w, const QWidget* window) {
    for (const QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(up)) return true;
    return false;
}

// What of a shown dialog lies off its screen or outside its own edges, each as a sentence:
// its frame against the screen's available area, every control outside a scrolled part
// against the dialog's edges, a scrolled part that scrolls sideways, and a dialog whose
// buttons all scroll.
QStringList off_screen(QDialog* dialog) {
    QStringList off;
    const QRect room = dialog->screen()->availableGeometry();
    const QRect frame = dialog->frameGeometry();
    if (!room.contains(frame))
        off << QStringLiteral("its frame %1,%2 %3 x %4 leaves the screen's %5 x %6")
                   .arg(frame.x())
                   .arg(frame.y())
                   .arg(frame.width())
                   .arg(frame.height())
                   .arg(room.width())
                   .arg(room.height());
    int buttons = 0;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!w->isVisible() || !is_control(w)) continue;
        if (scrolled(w, dialog)) continue;
        const QRect at(w->mapTo(dialog, QPoint(0, 0)), w->size());
        if (!dialog->rect().contains(at))
            off << QStringLiteral("%1 lies outside the dialog").arg(test::control_name(w));
        if (qobject_cast<QPushButton*>(w)) ++buttons;
    }
    for (QScrollArea* area : dialog->findChildren<QScrollArea*>())
        if (area->isVisible() && area->horizontalScrollBar()->maximum() > 0)
            off << QStringLiteral("a scrolled part scrolls sideways by %1 px").arg(area->horizontalScrollBar()->maximum());
    if (buttons == 0) off << QStringLiteral("no button stays in view outside what scrolls");
    off.removeDuplicates();
    return off;
}

void show_settled(QWidget* window) {
    window->show();
    test::wait_for_workers();
    QApplication::processEvents();
    QApplication::processEvents();  // the fit made once the window is framed
}

class InView : public ::testing::Test {
protected:
    void SetUp() override { ui::apply_theme(*qApp); }

    test::TempDb db;
    db::Connection& c = db.conn();
};

}  // namespace

TEST_F(InView, EveryDialogOpensInsideASmallScreenWithItsFieldsAndButtonsOnIt) {
    if (!test::on_screen(SMALL_SCREEN)) return;
    test::DialogBook book{c};
    std::vector<std::pair<const char*, test::DialogMaker>> dialogs = test::every_dialog(book);
    dialogs.emplace_back("1099-K", [&] { return std::make_unique<ui::Form1099kDialog>(c); });
    dialogs.emplace_back("Invoice group", [&] { return std::make_unique<ui::InvoiceGroupDialog>(c, QStringLiteral("INV-1")); });
    dialogs.emplace_back("Lot source", [&] { return std::make_unique<ui::LotSourceDialog>(c, fifo::SourceLot{}); });
    for (const auto& [name, make] : dialogs) {
        SCOPED_TRACE(name);
        const std::unique_ptr<QWidget> made = make();
        auto* dialog = qobject_cast<QDialog*>(made.get());
        ASSERT_NE(dialog, nullptr);
        show_settled(dialog);
        EXPECT_EQ(off_screen(dialog).join(QStringLiteral("; ")).toStdString(), "");
        dialog->close();
    }
}

TEST_F(InView, NewOrderAndMakeLabelAreNoTallerThanTheScreen) {
    if (!test::on_screen(SMALL_SCREEN)) return;
    test::DialogBook book{c};
    for (const auto& [name, make] : test::every_dialog(book)) {
        if (std::string(name) != "New order" && std::string(name) != "Labels") continue;
        SCOPED_TRACE(name);
        const std::unique_ptr<QWidget> dialog = make();
        show_settled(dialog.get());
        EXPECT_LE(dialog->frameGeometry().height(), SMALL_SCREEN.height());
        EXPECT_LE(dialog->frameGeometry().width(), SMALL_SCREEN.width());
    }
}

TEST_F(InView, AVeryLongSupplierNameLeavesTheOrderLineInTheDialog) {
    if (!test::on_screen(SMALL_SCREEN)) return;
    const QString name = QStringLiteral("Northwind ") + QString(10'000, QLatin1Char('W'));
    test::insert_row(c, "supplier", {{"name", name}});
    c.commit();
    ui::OrderDialog dialog(c);
    show_settled(&dialog);
    dialog.supplier()->setCurrentIndex(dialog.supplier()->findText(name));
    QApplication::processEvents();
    ASSERT_EQ(dialog.supplier()->currentText(), name);
    EXPECT_LE(dialog.supplier()->width(), dialog.width());
    EXPECT_EQ(off_screen(&dialog).join(QStringLiteral("; ")).toStdString(), "");
    // The line's fields and buttons lie inside the scrolled form's view, which does not scroll sideways.
    QScrollArea* form = nullptr;
    for (QWidget* up = dialog.kits()->parentWidget(); up && !form; up = up->parentWidget())
        form = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(form, nullptr);
    const QRect view = form->viewport()->rect();
    for (QWidget* w : std::initializer_list<QWidget*>{dialog.kits(), dialog.cost(), dialog.add_button(), dialog.remove_button()}) {
        const QRect at(w->mapTo(form->viewport(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(view.contains(at)) << test::control_name(w).toStdString() << " at x " << at.x() << " to "
                                       << at.right() << ", the view to " << view.right();
    }
}

TEST_F(InView, APickerFilledWithALongNameAfterItShowsKeepsItsWidth) {
    QWidget window;
    auto* picker = new QComboBox(&window);
    picker->addItems({QStringLiteral("Short"), QStringLiteral("Medium name")});
    window.show();
    QApplication::processEvents();
    const int before = picker->sizeHint().width();
    picker->addItem(QString(5'000, QLatin1Char('M')));
    // As wide as its rule's characters (and its arrow), not as the name.
    const int most = ui::PICKER_MOST_CHARS * picker->fontMetrics().horizontalAdvance(QLatin1Char('X'));
    EXPECT_LT(picker->sizeHint().width(), most + 60);
    EXPECT_LT(picker->minimumSizeHint().width(), most + 60);
    // A picker whose items are short is as wide as they are, as before.
    QComboBox plain;
    plain.addItems({QStringLiteral("Short"), QStringLiteral("Medium name")});
    plain.show();
    EXPECT_EQ(plain.sizeHint().width(), before);
}

namespace {

// The relative luminance of a colour, and the contrast of two (1 to 21), as the web's
// accessibility guidelines reckon them.
double luminance(QRgb rgb) {
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The control as its holder draws it, the ring drawn over it (a child of the holder) included,
// wherever the holder is scrolled.
QImage seen(QWidget* control) {
    return control->parentWidget()->grab(control->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of `focused` stand out from `unfocused` at a contrast of 4 to 1 or more.
int standing_out(const QImage& focused, const QImage& unfocused) {
    int count = 0;
    for (int y = 0; y < std::min(focused.height(), unfocused.height()); ++y)
        for (int x = 0; x < std::min(focused.width(), unfocused.width()); ++x)
            if (contrast(focused.pixel(x, y), unfocused.pixel(x, y)) >= 4.0) ++count;
    return count;
}

// Whether `control` shows that it has the focus: with it, at least half its edge's length of
// pixels stands out from the control without it (the focus moved to `elsewhere`).
std::string focus_shows(QWidget* control, QWidget* elsewhere) {
    elsewhere->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage without = seen(control);
    control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    if (QApplication::focusWidget() != control) return test::control_name(control).toStdString() + " takes no focus";
    const QImage with = seen(control);
    const int needed = control->width() + control->height();
    const int shown = standing_out(with, without);
    if (shown >= needed) return {};
    return test::control_name(control).toStdString() + ": " + std::to_string(shown) + " pixels show the focus, not " +
           std::to_string(needed);
}

// A palette as a dark desktop gives it.
QPalette dark_palette() {
    QPalette dark(QColor("#2b2b2b"), QColor("#1e1e1e"));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    return dark;
}

void activate(QWidget* window) {
    show_settled(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

}  // namespace

TEST_F(InView, TheFocusShowsOnTheStepperButtonsBeforeAndAfterSpaceUnderEitherPalette) {
    for (const QPalette& palette : {ui::light_palette(), dark_palette()}) {
        qApp->setPalette(palette);
        ui::OrderDialog dialog(c);
        ASSERT_NO_FATAL_FAILURE(activate(&dialog));
        for (const QString& text : {QStringLiteral("Mark Sent Today"), QStringLiteral("Received Today")}) {
            SCOPED_TRACE(text.toStdString());
            QPushButton* button = nullptr;
            for (QPushButton* b : dialog.stepper()->findChildren<QPushButton*>())
                if (b->text() == text) button = b;
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(focus_shows(button, dialog.notes()), "");
            QTest::keyClick(dialog.windowHandle(), Qt::Key_Space);
            QApplication::processEvents();
            ASSERT_EQ(QApplication::focusWidget(), button);
            EXPECT_EQ(focus_shows(button, dialog.notes()), "") << "after Space";
        }
        dialog.reject();
    }
    qApp->setPalette(ui::light_palette());
}

TEST_F(InView, TheFocusShowsOnTheDarkAddButtonsUnderEitherPalette) {
    for (const QPalette& palette : {ui::light_palette(), dark_palette()}) {
        qApp->setPalette(palette);
        {
            ui::PipelineView pipeline(c);
            pipeline.resize(1100, 700);
            test::refresh_and_wait(pipeline);
            ASSERT_NO_FATAL_FAILURE(activate(&pipeline));
            EXPECT_EQ(focus_shows(pipeline.add_button(), pipeline.convert_button()), "");
            // The other solid button beside it, light on its own colour.
            EXPECT_EQ(focus_shows(pipeline.convert_button(), pipeline.add_button()), "");
        }
        {
            ui::FinancialsView financials(c);
            financials.resize(1100, 700);
            test::refresh_and_wait(financials);
            ASSERT_NO_FATAL_FAILURE(activate(&financials));
            QPushButton* add = nullptr;
            QPushButton* other = nullptr;
            for (QPushButton* b : financials.findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("+ Add Transaction")) add = b;
                else if (b->isVisible() && b->isEnabled() && !other) other = b;
            }
            ASSERT_NE(add, nullptr);
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(focus_shows(add, other), "");
        }
    }
    qApp->setPalette(ui::light_palette());
}

}  // namespace in_view_tests

// Every page and tab of the application, shown in the window at its minimum size and filling a
// small laptop's screen, fits the window: nothing has to be scrolled sideways to reach a field
// or a button, no button or field of the unscrolled page is cut by the bottom edge, and no
// caption is cut short.
#include "app/ui/kit/sub_tab_view.h"
#include "app/ui/pages/register_pages.h"
#include "app/ui/shell/app_main.h"
#include "app/ui/shell/main_window.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pages_fit_tests {

using namespace cw;

namespace pages_fit {

// Where a window is shown: at its minimum, and filling a 1152 × 720 logical screen (a small
// laptop at a scale of 2.5) less its task bar.
struct WindowSize {
    const char* name;
    int width;
    int height;
};
constexpr WindowSize SIZES[] = {{"the minimum size", ui::MainWindow::MIN_WIDTH, ui::MainWindow::MIN_HEIGHT},
                                {"a 1152 x 720 screen", 1152, 680}};

bool inside_item_view(const QWidget* w) {
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(up)) return true;
    return false;
}

// A button or a field the operator works with (the scroll buttons of tab bars and the editors
// inside table cells scroll with what holds them).
bool is_control(const QWidget* w) {
    if (qobject_cast<const QTabBar*>(w->parentWidget())) return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// The lowest window row at which `w` can be seen (the window's bottom, or the bottom of the
// nearest scroll area's viewport that holds it, whichever is higher), and whether what lies
// below that row can be scrolled into view.
struct SeenTo {
    int bottom;
    bool scrolls;
};
SeenTo visible_bottom(const QWidget* w, const QWidget* window) {
    SeenTo seen{window->height(), false};
    for (const QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up)) {
            const QWidget* viewport = area->viewport();
            const int bottom = viewport->mapTo(window, QPoint(0, viewport->height())).y();
            if (bottom <= seen.bottom) seen = {bottom, area->verticalScrollBar()->maximum() > 0};
        }
    }
    return seen;
}

// Whether `w` is one of a page's own actions, the row of buttons at its foot.
bool in_action_bar(const QWidget* w) {
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (up->objectName() == QLatin1String("ActionBar")) return true;
    return false;
}

// The width the label's text takes on one line: each line of plain text, or the rich text laid
// out without wrapping.
int text_width(const QLabel* label) {
    const bool rich =
        label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        return static_cast<int>(std::ceil(document.idealWidth()));
    }
    int widest = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n')))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    return widest;
}

// What is cut on the window as it stands, each as a sentence; empty when nothing is.
QStringList cuts_of(const QWidget& window) {
    QStringList cuts;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || inside_item_view(w)) continue;
        if (is_control(w)) {
            // A page's own actions are in view as the page opens; any other control is either
            // wholly in view or reached by scrolling, never cut by an edge that does not scroll.
            const int top = w->mapTo(&window, QPoint(0, 0)).y();
            const SeenTo seen = visible_bottom(w, &window);
            const bool actions = in_action_bar(w);
            if (top + w->height() > seen.bottom && (actions || (top < seen.bottom && !seen.scrolls)))
                cuts << QStringLiteral("%1 \"%2\" %3 (rows %4 to %5, seen to %6)")
                            .arg(QLatin1String(w->metaObject()->className()), w->property("text").toString(),
                                 actions && top >= seen.bottom ? QStringLiteral("is below the bottom edge")
                                                               : QStringLiteral("is cut by the bottom edge"))
                            .arg(top)
                            .arg(top + w->height())
                            .arg(seen.bottom);
        }
        const auto* label = qobject_cast<const QLabel*>(w);
        if (!label || label->wordWrap() || label->text().isEmpty()) continue;
        const int room = label->contentsRect().width() - 2 * label->margin();
        const int needed = text_width(label);
        if (needed > room)
            cuts << QStringLiteral("the caption \"%1\" needs %2 px and has %3").arg(label->text()).arg(needed).arg(room);
    }
    return cuts;
}

}  // namespace pages_fit

TEST(PagesFit, EveryPageAndTabFitsTheWindowWithNothingCut) {
    using namespace pages_fit;
    test::TempDb db;
    db::Connection& c = db.conn();
    // Names as long as a real book holds, for the pickers that list them.
    const auto product = test::insert_row(c, "product", {{"code", "BPC-TB"}, {"name", "BPC-157 / TB-500 Blend 10 mg"}});
    test::insert_row(c, "person", {{"name", "Alexandra Montgomery-Whitfield"}, {"stage", "active"}, {"product_id", product}});
    test::insert_row(c, "supplier", {{"name", "Northern Research Compounds Ltd."}});
    c.commit();

    ui::apply_theme(*qApp);
    ui::PageRegistry pages = ui::pages::all_pages();
    QStringList keys;
    for (const auto& [group, group_keys] : pages.nav_groups()) keys << group_keys;
    ui::MainWindow window{c, std::move(pages)};
    window.show();
    for (const WindowSize& size : SIZES) {
        window.resize(size.width, size.height);
        const auto fits = [&window, &size](const QString& shown) {
            test::wait_for_workers();
            QApplication::processEvents();  // the layouts the fill asked for
            const std::string where = shown.toStdString() + " at " + size.name;
            for (QScrollArea* area : window.findChildren<QScrollArea*>()) {
                if (!area->isVisible()) continue;
                EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0)
                    << where << " is wider than the window by " << area->horizontalScrollBar()->maximum() << " px";
                area->verticalScrollBar()->setValue(0);  // as the page opens
            }
            for (const QString& cut : cuts_of(window)) ADD_FAILURE() << where << ": " << cut.toStdString();
        };
        for (const QString& key : keys) {
            window.navigate_to(key);
            fits(key);
            // Every tab of the page, the pages' own tab rows included.
            for (ui::SubTabView* tabs : window.findChildren<ui::SubTabView*>()) {
                if (!tabs->isVisible()) continue;
                for (const auto& [label, page] : tabs->pages()) {
                    tabs->focus_tab(label);
                    fits(key + " / " + label);
                }
            }
        }
    }
}

}  // namespace pages_fit_tests

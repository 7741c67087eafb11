// Every page and tab of the application, shown in the window at its minimum size, fits the
// window's width: nothing has to be scrolled sideways to reach a field or a button.
#include "app/ui/kit/sub_tab_view.h"
#include "app/ui/pages/register_pages.h"
#include "app/ui/shell/app_main.h"
#include "app/ui/shell/main_window.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace cw;

TEST(PagesFit, EveryPageAndTabFitsTheMinimumWidth) {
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
    window.resize(ui::MainWindow::MIN_WIDTH, ui::MainWindow::MIN_HEIGHT);
    window.show();
    const auto fits = [&window](const QString& shown) {
        test::wait_for_workers();
        QApplication::processEvents();  // the layouts the fill asked for
        for (const QScrollArea* area : window.findChildren<QScrollArea*>()) {
            if (!area->isVisible()) continue;
            EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0)
                << shown.toStdString() << " is wider than the window by " << area->horizontalScrollBar()->maximum()
                << " px";
        }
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

// Every dialog opened and tabbed through with real key presses: the focus starts on its first
// control and visits each control in the order the dialog reads (top to bottom, left to right)
// and never stays on one.
#include "app/ui/dialogs/clients/prospect_dialog.h"
#include "app/ui/kit/keyboard.h"
#include "support/db_checks.h"
#include "support/every_dialog.h"
#include "support/focus_walk.h"
#include "support/qt_print.h"
#include "support/temp_db.h"

#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace tab_order_tests {

using namespace cw;

namespace {

class TabOrderOfDialogs : public ::testing::Test {
protected:
    void SetUp() override { ui::install_keyboard_rules(*qApp); }

    test::TempDb db;
    db::Connection& c = db.conn();
    test::DialogBook book{c};
};

// Where the dialog's focus starts when it opens, if not on its first control (or on the control
// named `starts_on`), then the breaks of its walk, or that the walk found nothing to visit.
QStringList tab_order_breaks(QWidget* dialog, const QString& starts_on = {}) {
    QStringList breaks;
    if (const QString start = test::focus_start_break(dialog, starts_on); !start.isEmpty()) breaks << start;
    const std::vector<QWidget*> walk = test::tab_walk(dialog);
    if (walk.size() < 2) return breaks << QStringLiteral("no Tab order to walk");
    breaks << test::reading_order_breaks(dialog, walk);
    dialog->close();
    return breaks;
}

TEST_F(TabOrderOfDialogs, EveryDialogOpensOnItsFirstControlAndIsTabbedInReadingOrder) {
    // Without a stored token the scan log opens on the token it needs, below the server's address.
    const std::map<std::string, QString> starts_elsewhere = {{"Scan log", QStringLiteral("token_field")}};
    for (const auto& [name, make] : test::every_dialog(book)) {
        SCOPED_TRACE(name);
        const std::unique_ptr<QWidget> dialog = make();
        const auto elsewhere = starts_elsewhere.find(name);
        const QString starts_on = elsewhere == starts_elsewhere.end() ? QString() : elsewhere->second;
        EXPECT_EQ(tab_order_breaks(dialog.get(), starts_on).join(QStringLiteral("; ")).toStdString(), "");
    }
}

TEST_F(TabOrderOfDialogs, AddProspectVisitsWeeklyMgRightAfterTheStage) {
    ui::ProspectDialog dialog(c);
    const std::vector<QWidget*> walk = test::tab_walk(&dialog);
    const auto weekly = std::find(walk.begin(), walk.end(), dialog.findChild<QDoubleSpinBox*>());
    ASSERT_NE(weekly, walk.end());
    ASSERT_NE(weekly, walk.begin());
    EXPECT_EQ(test::control_name(*(weekly - 1)), "QComboBox \"Stage\"");
    EXPECT_EQ(test::control_name(*(weekly + 1)), "QComboBox \"Kit tier\"");
}

}  // namespace

}  // namespace tab_order_tests

// The ship-to profile editor and the drafted-message dialog as real widgets.
#include "app/core/settings.h"
#include "app/stock/orders.h"
#include "app/ui/dialogs/orders/order_message_dialog.h"
#include "app/ui/dialogs/orders/ship_to_dialog.h"

#include "support/temp_db.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace order_message_dialog_tests {

using namespace cw;

namespace {

TEST(ShipToDialogTest, OpensWithTheProfileAndSavesTrimmedTexts) {
    test::TempDb db;
    db::Connection& conn = db.conn();
    settings::set_setting(conn, "shipto_name", "Dana Whitlock");
    ui::ShipToDialog d(conn);
    EXPECT_EQ(d.windowTitle(), "Ship-to profile");
    EXPECT_EQ(d.field("name")->text(), "Dana Whitlock");
    // Nothing is stored for the country, so the field shows the default.
    EXPECT_EQ(d.field("country")->text(), "USA");
    ASSERT_EQ(ui::ShipToDialog::FIELDS.size(), 8u);
    EXPECT_EQ(ui::ShipToDialog::FIELDS[0], (std::pair<QString, QString>{"name", "Recipient name"}));
    d.field("city")->setText("  Reno ");
    // Clearing the field must store an empty text. Were the row left out, the default USA would
    // return the next time.
    d.field("country")->clear();
    d.save();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(settings::get_text(conn, "shipto_city"), "Reno");
    // Reads the row directly, because a settings lookup could hide a missing row behind the
    // default.
    EXPECT_EQ(conn.scalar("SELECT value FROM setting WHERE key = 'shipto_country'")->as_text(), QString(""));
    EXPECT_TRUE(orders::shipto_incomplete(conn).contains("Country"));
    EXPECT_FALSE(orders::shipto_incomplete(conn).contains("City"));
}

TEST(OrderMessageDialogTest, CopiesTheEditedTextAndEscapesTheBanner) {
    // The banner is rich text, so the brackets in the name and the ampersand in the contact must
    // be escaped to show as written.
    ui::OrderMessageDialog d("TR60 * 2 $300", nullptr,
                             orders::SendTo{.supplier_name = "Peak <Labs>", .contact = "Telegram · @a&b", .has_contact = true});
    ASSERT_TRUE(d.banner());
    EXPECT_EQ(d.banner()->text(), QString::fromUtf8("📨 Send to <b>Peak &lt;Labs&gt;</b> — Telegram · @a&amp;b"));
    // The edit comes after construction, so the copy has to read the box and not the original
    // text.
    d.message_box()->setPlainText("TR60 * 3 $450");
    d.copy_button()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "TR60 * 3 $450");
    // Copying must not accept the dialog.
    EXPECT_TRUE(d.isVisible() || d.result() != QDialog::Accepted);

    // An empty name falls back to the word "supplier".
    EXPECT_EQ(ui::send_to_banner_text({.supplier_name = ""}),
              QString::fromUtf8("📨 Send to <b>supplier</b> — no contact on file (add one in Supply → Suppliers)"));
    ui::OrderMessageDialog plain("x");
    // Without a send-to the banner is null, so callers must check before using it.
    EXPECT_EQ(plain.banner(), nullptr);
}

}  // namespace

}  // namespace order_message_dialog_tests

/*
 * Shows a drafted supplier message in an editable box and lets the user copy it out by hand. The
 * drafting function runs first: it checks the ship-to profile, may open the ship-to form, and only
 * then builds the message and its recipient from the database and passes both to the dialog. From
 * there the dialog works on its own text, so edits made in the box reach the clipboard but are not
 * written back to the order.
 */
#include "app/ui/dialogs/orders/order_message_dialog.h"

#include "app/ui/dialogs/orders/ship_to_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/order_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw::ui {

QString send_to_banner_text(const orders::SendTo& to) {
    // Escaped because the banner is rendered as rich text: a name such as "A & B" becomes "A &amp;
    // B" here and displays as typed. An empty name falls back to the word "supplier".
    const QString name = to.supplier_name.isEmpty() ? QStringLiteral("supplier") : to.supplier_name.toHtmlEscaped();
    if (to.has_contact)
        return QString::fromUtf8("📨 Send to <b>") + name + QString::fromUtf8("</b> — ") +
               to.contact.value_or(QString()).toHtmlEscaped();
    return QString::fromUtf8("📨 Send to <b>") + name +
           QString::fromUtf8("</b> — no contact on file (add one in Supply → Suppliers)");
}

OrderMessageDialog::OrderMessageDialog(const QString& message, QWidget* parent,
                                       const std::optional<orders::SendTo>& send_to)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("Order message — copy & paste to your supplier"));
    setMinimumSize(420, 360);
    resize(520, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->setSpacing(10);
    if (send_to) {
        banner_ = new QLabel(send_to_banner_text(*send_to), this);
        banner_->setObjectName(QStringLiteral("send_to_banner"));
        banner_->setTextFormat(Qt::RichText);
        banner_->setWordWrap(true);
        // The same has_contact flag picks the wording in send_to_banner_text, so colour and text
        // agree.
        banner_->setStyleSheet(send_to->has_contact ? order_style::SEND_TO_BANNER
                                                    : order_style::SEND_TO_BANNER_NO_CONTACT);
        layout->addWidget(banner_);
    }
    auto* note = plain_label(
        QStringLiteral("Review, then copy and paste into Telegram. The app never sends this or handles payment."), this);
    note->setStyleSheet(order_style::NOTE);
    note->setWordWrap(true);
    layout->addWidget(note);

    text_ = new QPlainTextEdit(this);
    // Set as plain text, so angle brackets or ampersands in the message appear literally.
    text_->setPlainText(message);
    text_->setStyleSheet(order_style::MESSAGE_BOX);
    layout->addWidget(text_, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    copy_ = new QPushButton(QStringLiteral("Copy To Clipboard"), this);
    copy_->setStyleSheet(BTN_PRIMARY);
    // Buttons in a QDialog are auto-default unless told otherwise; with it off on both, Enter
    // cannot trigger a copy or close the dialog by accident.
    copy_->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setStyleSheet(order_style::BUTTON_GREY);
    close->setAutoDefault(false);
    row->addWidget(copy_);
    row->addWidget(close);
    layout->addLayout(row);
    connect(copy_, &QPushButton::clicked, this, guarded(this, [this] { copy_to_clipboard(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void OrderMessageDialog::copy_to_clipboard() {
    QGuiApplication::clipboard()->setText(text_->toPlainText());
}

// Works from the order id alone, so edits still on screen must be saved before calling.
void draft_order_message(db::Connection& conn, QWidget* parent, std::int64_t order_id) {
    const QStringList missing = orders::shipto_incomplete(conn);
    if (!missing.isEmpty()) {
        const auto answer = QMessageBox::question(
            parent, QStringLiteral("Ship-to incomplete"),
            QStringLiteral("Your ship-to profile is missing: ") + missing.join(QStringLiteral(", ")) +
                QStringLiteral(".\n\nFill it in now so the address is included?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::Yes) {
            ShipToDialog dialog(conn, parent);
            // The result is ignored and the profile is not checked again: cancelling here, like
            // answering No, still leads to the message.
            dialog.exec();
        }
    }
    // Built after the ship-to form has closed, so details just saved there can appear in the text.
    OrderMessageDialog dialog(orders::order_message(conn, order_id), parent, orders::order_send_to(conn, order_id));
    dialog.exec();
}

}  // namespace cw::ui

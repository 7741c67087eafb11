// The drafted supplier message, for review and a copy to the clipboard (nothing is sent),
// and the one drafting flow the order dialog and the Orders page share.
#pragma once

#include "app/core/db.h"
#include "app/stock/orders.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace cw::ui {

class OrderMessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit OrderMessageDialog(const QString& message, QWidget* parent = nullptr,
                                const std::optional<orders::SendTo>& send_to = std::nullopt);

    QPlainTextEdit* message_box() const { return text_; }
    QLabel* banner() const { return banner_; }  // nullptr without a send-to record
    QPushButton* copy_button() const { return copy_; }
    // Puts the box's text, as edited, on the clipboard; the dialog stays open.
    void copy_to_clipboard();

private:
    QLabel* banner_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* copy_ = nullptr;
};

// The "📨 Send to …" banner text (names HTML-escaped) for a send-to record.
QString send_to_banner_text(const orders::SendTo& to);

// Offers to complete a blank ship-to profile, then shows the order's drafted message with
// where it goes.
void draft_order_message(db::Connection& conn, QWidget* parent, std::int64_t order_id);

}  // namespace cw::ui

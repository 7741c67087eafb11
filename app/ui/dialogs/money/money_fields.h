// The fields the money dialogs share, built one way: the day of a booking and the row that
// links an invoice or receipt file.
#pragma once

#include <QString>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QWidget;

namespace cw::ui::money_fields {

// A day field with a calendar pop-up, shown as yyyy-MM-dd, on today.
QDateEdit* day_field(QWidget* parent);

// A compact secondary button inside a form row that is never the dialog's default.
QPushButton* row_button(const QString& text, QWidget* parent);

// A path field (with `placeholder`) filling the row, and two row buttons at its right.
struct PathRow {
    QWidget* row = nullptr;
    QLineEdit* path = nullptr;
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
};
PathRow path_row(const QString& placeholder, const QString& first, const QString& second, QWidget* parent);

}  // namespace cw::ui::money_fields

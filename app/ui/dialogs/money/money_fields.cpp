/*
 * Builds ready-styled date, button and file-path widgets that the calling dialog places in its
 * form and connects itself.
 */
#include "app/ui/dialogs/money/money_fields.h"

#include "app/core/dates.h"
#include "app/ui/kit/theme.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace cw::ui::money_fields {

QDateEdit* day_field(QWidget* parent) {
    auto* field = new QDateEdit(dates::today(), parent);
    field->setCalendarPopup(true);
    field->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return field;
}

QPushButton* row_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(BTN_COMPACT);
    // Push buttons inside a dialog are auto-default unless told otherwise, so Enter could press
    // Browse instead of confirming the form.
    button->setAutoDefault(false);
    return button;
}

PathRow path_row(const QString& placeholder, const QString& first, const QString& second, QWidget* parent) {
    PathRow out;
    // The row belongs to the parent and the field and buttons to the row; the returned struct only
    // points at them.
    out.row = new QWidget(parent);
    auto* line = new QHBoxLayout(out.row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    out.path = new QLineEdit(out.row);
    out.path->setPlaceholderText(placeholder);
    out.first = row_button(first, out.row);
    out.second = row_button(second, out.row);
    line->addWidget(out.path, 1);
    line->addWidget(out.first);
    line->addWidget(out.second);
    return out;
}

}  // namespace cw::ui::money_fields

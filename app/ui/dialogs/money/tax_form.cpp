/*
 * Makes small preset widgets for dialogs, each owned by the parent it is given.
 */
#include "app/ui/dialogs/money/tax_form.h"

#include "app/core/dates.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

namespace cw::ui {

namespace {
constexpr int FIRST_YEAR = 2018;
constexpr int LAST_YEAR = 2099;
}  // namespace

QLabel* hint_paragraph(const QString& text, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(DIALOG_HINT_STYLE);
    return label;
}

QSpinBox* tax_year_field(QWidget* parent) {
    auto* year = new QSpinBox(parent);
    year->setRange(FIRST_YEAR, LAST_YEAR);
    // Keeps the starting value inside the range whatever the clock says: 2017 would start on 2018.
    year->setValue(std::clamp(dates::today().year(), FIRST_YEAR, LAST_YEAR));
    return year;
}

QDialogButtonBox* close_bar(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)->setStyleSheet(BTN_SECONDARY);
    // A Close button has the reject role, so the box emits rejected when it is clicked; accepted
    // would not fire.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace cw::ui

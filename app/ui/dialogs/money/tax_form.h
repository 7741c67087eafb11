// The pieces the tax and statement-import dialogs are built of alike.
#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;
class QLabel;
class QSpinBox;
class QWidget;

namespace cw::ui {

// A dialog's explanatory paragraph on top: wrapped plain text in the hint style.
QLabel* hint_paragraph(const QString& text, QWidget* parent);
// A tax-year field: a whole number from 2018 to 2099, starting on the current year.
QSpinBox* tax_year_field(QWidget* parent);
// The dialog's foot: a button box whose Close rejects the dialog.
QDialogButtonBox* close_bar(QDialog* dialog);

}  // namespace cw::ui

#include "app/ui/dialogs/money/csv_import_dialog.h"

#include "app/ui/dialogs/unavailable.h"

namespace cw::ui {

CsvImportDialog::CsvImportDialog(db::Connection& conn, QWidget* parent)
    : QDialog(parent), conn_(conn) {
    fill_unavailable(*this, QStringLiteral("Import payments"));
}

}  // namespace cw::ui

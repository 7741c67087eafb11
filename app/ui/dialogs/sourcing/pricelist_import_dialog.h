// The import of one supplier's own price list (CSV, PDF or photographs of it): read the
// files, review how every line will be imported, fix misread codes or names, and import the
// ready lines as that supplier's offerings all or nothing.
#pragma once

#include "app/core/db.h"
#include "app/stock/pricelist.h"
#include "app/stock/pricelist_import.h"

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace cw::ui {

class PriceListImportDialog : public QDialog {
    Q_OBJECT
public:
    PriceListImportDialog(db::Connection& conn, std::int64_t supplier_id, QWidget* parent = nullptr);

    // Reads a selection of files as "Choose File…" does once the operator has picked them:
    // a read error or an empty result is reported and keeps the previous list.
    void load_files(const QStringList& paths);

    QComboBox* channel_picker() const { return channel_; }
    QCheckBox* create_box() const { return create_; }
    QComboBox* price_picker() const { return price_; }
    QLabel* price_label() const { return price_label_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* hint_label() const { return hint_; }
    QTableWidget* rows_table() const { return table_; }
    QPushButton* choose_button() const { return choose_; }
    QPushButton* import_button() const { return import_; }
    const pricelist::PriceListRows& records() const { return records_; }
    const std::optional<pricelist::PriceListPreview>& last_preview() const { return preview_; }

private:
    void choose_files();
    void refresh_preview();
    void fill_table();
    void cell_edited(QTableWidgetItem* item);
    void price_column_chosen(int index);
    void import_list();

    db::Connection& conn_;
    std::int64_t supplier_id_;
    bool ocr_ = false;
    pricelist::PriceListRows records_;
    std::optional<pricelist::PriceListPreview> preview_;

    QLabel* hint_ = nullptr;
    QComboBox* channel_ = nullptr;
    QPushButton* choose_ = nullptr;
    QCheckBox* create_ = nullptr;
    QLabel* price_label_ = nullptr;
    QComboBox* price_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* import_ = nullptr;
};

}  // namespace cw::ui

// The import of one supplier's own price list (CSV, PDF or photographs of it): read the
// files, review how every line will be imported, fix misread codes or names, and import the
// ready lines as that supplier's offerings all or nothing.
//
// Reading, previewing and importing run on a worker with a connection of its own to the
// database file, so a list of any length leaves the window responsive; a progress bar shows
// how far the work is and Cancel stops it (a cancelled import has written nothing).
#pragma once

#include "app/core/db.h"
#include "app/stock/pricelist.h"
#include "app/stock/pricelist_import.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace cw::ui {

// A preview's rows as the table shows them, one per previewed record, each cell's text made
// when the view asks for it (a list of any length costs no widget per cell). Code and
// Product are editable: what the operator types shows until the next preview is shown and
// is announced by `edited`.
class PriceListPreviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CODE = 0, PRODUCT, SPEC, KIT, ACTION, COLUMNS };

    explicit PriceListPreviewModel(QObject* parent = nullptr);

    // Shows `preview`, made from `records` (an error row shows its record's own name and pack
    // text), and forgets what was typed. Keeps no reference to `records`.
    void show(std::shared_ptr<const pricelist::PriceListPreview> preview, const pricelist::PriceListRows& records);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    void edited(int row, int column, const QString& text);

private:
    QString text(int row, int column) const;

    std::shared_ptr<const pricelist::PriceListPreview> preview_;
    // An error row's (name, pack text) as its record gave them, by row.
    QHash<int, std::pair<QString, QString>> unplanned_;
    std::map<std::pair<int, int>, QString> typed_;
};

class PriceListImportDialog : public QDialog {
    Q_OBJECT
public:
    PriceListImportDialog(db::Connection& conn, std::int64_t supplier_id, QWidget* parent = nullptr);
    // Cancels the work under way; the worker stops at its next row and writes nothing.
    ~PriceListImportDialog() override;

    // Reads a selection of files as "Choose File…" does once the operator has picked them:
    // a read error or an empty result is reported and keeps the previous list. Returns at
    // once; the read, and the preview after it, go on on a worker.
    void load_files(const QStringList& paths);

    // While work runs, Cancel (and Escape) stops it and the dialog stays; otherwise it closes.
    void reject() override;

    // Whether a read, preview or import is under way.
    bool busy() const { return run_ != nullptr; }

    QComboBox* channel_picker() const { return channel_; }
    QCheckBox* create_box() const { return create_; }
    QComboBox* price_picker() const { return price_; }
    QLabel* price_label() const { return price_label_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* hint_label() const { return hint_; }
    QTableView* rows_table() const { return table_; }
    PriceListPreviewModel* rows_model() const { return model_; }
    QProgressBar* progress_bar() const { return progress_; }
    QPushButton* choose_button() const { return choose_; }
    QPushButton* import_button() const { return import_; }
    QPushButton* cancel_button() const { return cancel_; }
    const pricelist::PriceListRows& records() const { return *records_; }
    // The preview shown, or nullptr before the first.
    const pricelist::PriceListPreview* last_preview() const { return preview_.get(); }

    // Test hook: when set, called on the worker's thread with each connection a preview or
    // import opens, before the work uses it.
    std::function<void(db::Connection&)> on_worker_connection;

private:
    struct Run;
    struct Outcome;
    enum class Work { Reading, Previewing, Importing };

    void choose_files();
    void refresh_preview();
    void cell_edited(int row, int column, const QString& text);
    void price_column_chosen(int index);
    void import_list();
    // The records, for a change by the operator; a worker still reading them keeps its copy.
    pricelist::PriceListRows& own_records();

    // Starts `work` on a worker after cancelling any work under way; `done` and `failed` run
    // on this thread for the latest work only.
    void start(Work kind, std::function<std::shared_ptr<Outcome>(const Progress&)> work,
               std::function<void(Outcome&)> done, std::function<void(const QString&)> failed);
    void finish_run();
    void show_progress();
    void show_preview(std::shared_ptr<const pricelist::PriceListPreview> preview,
                      const pricelist::PriceListRows& records);

    db::Connection& conn_;
    std::int64_t supplier_id_;
    bool ocr_ = false;
    std::shared_ptr<pricelist::PriceListRows> records_;
    std::shared_ptr<const pricelist::PriceListPreview> preview_;
    std::shared_ptr<Run> run_;

    QLabel* hint_ = nullptr;
    QComboBox* channel_ = nullptr;
    QPushButton* choose_ = nullptr;
    QCheckBox* create_ = nullptr;
    QLabel* price_label_ = nullptr;
    QComboBox* price_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableView* table_ = nullptr;
    PriceListPreviewModel* model_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* import_ = nullptr;
    QTimer* typing_ = nullptr;  // the channel's re-preview, once typing pauses
};

}  // namespace cw::ui

// The "BTC Gains" page: the realized gain or loss on BTC spent in a chosen period under a chosen
// cost-basis method, what another method would change, the unrealized position of the BTC held
// now at a price the operator enters or fetches, and the disposals and lots behind the figures.
// It imports lots and disposals from the books, opens the BTC buy and disposal dialogs, and
// exports the BTC gains CSV, the Form 8949 CSV and the Form 8949 PDF. Every figure comes from
// the BTC cost-basis engine: a refresh recomputes the period's figures on a worker, and the live
// price look-up runs on one too.
#pragma once

#include "app/books/btc.h"
#include "app/books/btc_price.h"
#include "app/core/db.h"
#include "app/ui/kit/export_job.h"
#include "app/ui/kit/page.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableView;

namespace cw::ui {

class StatCard;

class BtcView : public Page {
    Q_OBJECT
public:
    // Builds the page, its period list and the first refresh; the method comes from the
    // setting `btc_cost_method`. `service` is where "Use Live Price" asks.
    explicit BtcView(db::Connection& conn, btc_price::Service service = {}, QWidget* parent = nullptr);

    // Recomputes everything for the selected period and method, on a worker; the page shows it
    // when the read is done.
    void refresh() override;

    // The period list again: "This year", "All time", then each other year that has a
    // disposal, newest first. Keeps the selected period when it is still offered, else selects
    // "This year"; does not refresh.
    void rebuild_periods();

    // The page's actions, as its buttons and double-clicks run them. The import from the books
    // and the exports run as long jobs (a progress bar and Cancel).
    void import_from_books();
    void add_lot();
    void add_disposal();
    void edit_lot(int row);
    void edit_disposal(int row);
    void use_live_price();
    void export_gains_csv();
    void export_8949_csv();
    void export_8949_pdf();

    // The selected period key ('all' or a year) and method (lower case).
    QString period_key() const;
    QString method() const;

    // The save dialog's answer: its title, the suggested file name and the filter; none when
    // cancelled. Tests replace it.
    std::function<std::optional<QString>(const QString& title, const QString& suggested, const QString& filter)>
        ask_save_path;

    QComboBox* period_picker() const { return period_; }
    QComboBox* method_picker() const { return method_; }
    QPushButton* import_button() const { return import_; }
    StatCard* card(int index) const { return cards_.at(static_cast<std::size_t>(index)); }
    QLabel* comparison_banner() const { return comparison_; }
    QLabel* warning_banner() const { return warning_; }
    QDoubleSpinBox* price_field() const { return price_; }
    QPushButton* live_price_button() const { return live_; }
    QLabel* harvest_text() const { return harvest_; }
    QTableView* disposals_table() const { return disposals_; }
    QTableView* lots_table() const { return lots_; }
    // The ids of the rows shown, in display order.
    std::vector<std::int64_t> disposal_ids() const;
    std::vector<std::int64_t> lot_ids() const;

private:
    // The tables' models over the read's own rows (a long history has tens of thousands).
    class Disposals;
    class Lots;

    void fill(btc::GainsPage& page, const QString& method);
    // The harvest line for the price typed, from the holdings of the last read: no read of its own.
    void show_harvest();
    void after_change();
    // Opens a BTC buy or disposal dialog on a new row or the one with `id`; after an accept the
    // period list and the figures are rebuilt.
    template <typename Dialog>
    void open(std::optional<std::int64_t> id);
    // Asks the path and writes one export through the kit's run_export.
    void export_file(const QString& title, const QString& name, const QString& filter, const QString& doing,
                     ExportWrite write);

    db::Connection& conn_;
    btc_price::Service service_;
    QComboBox* period_ = nullptr;
    QComboBox* method_ = nullptr;
    QPushButton* import_ = nullptr;
    std::vector<StatCard*> cards_;
    QLabel* comparison_ = nullptr;
    QLabel* warning_ = nullptr;
    QDoubleSpinBox* price_ = nullptr;
    QPushButton* live_ = nullptr;
    QLabel* harvest_ = nullptr;
    QTableView* disposals_ = nullptr;
    QTableView* lots_ = nullptr;
    Disposals* disposal_rows_ = nullptr;
    Lots* lot_rows_ = nullptr;
    std::optional<std::vector<btc::Holding>> holdings_;  // none until the first read is shown
};

}  // namespace cw::ui

// The "Financials" page: the cash-basis books of a chosen period (what changed hands) beside
// the run-rate net of the active clients, a warning about paid orders not yet in the books,
// the period's transactions with person and kind filters, the period's CSV and PDF for an
// accountant, and the way into every money dialog.
#pragma once

#include "app/books/finance.h"
#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;

namespace cw::financials {
struct PageQuery;
}

namespace cw::ui {

class StatCard;

class FinancialsView : public Page {
    Q_OBJECT
public:
    explicit FinancialsView(db::Connection& conn, QWidget* parent = nullptr);

    // Reads the selected period on a worker and shows it; the period choice stays as it is.
    void refresh() override;

    // Where an export writes, asked with the save dialog's title, the proposed file name and
    // its filter: a save dialog by default, answered by tests; nothing when cancelled.
    std::function<std::optional<QString>(const QString& title, const QString& proposed, const QString& filter)>
        ask_save_path;

    // The transactions on show, in table order.
    const std::vector<finance::TxnLine>& shown_lines() const { return *lines_; }
    // The period key that is selected ('YYYY-MM', 'YYYY' or 'all').
    QString period_key() const;

    // The page's actions, as its buttons, a double click and the row menu run them.
    void add_transaction(std::optional<QString> kind = std::nullopt);
    void open_row(int row);
    void add_to_supplies(int row);
    void sync_from_orders();
    void import_payments();
    void open_1099k();
    void open_estimated_tax();
    void itemized_invoice();
    void export_csv();
    void export_pdf();
    std::unique_ptr<QMenu> row_menu(int row);

    QComboBox* period_choice() const { return period_; }
    QComboBox* person_filter() const { return person_; }
    QComboBox* kind_filter() const { return kind_; }
    const std::vector<StatCard*>& cards() const { return cards_; }
    QLabel* banner() const { return banner_; }
    QTableView* transactions_table() const { return table_; }

protected:
    // The sections' resizes (the page's width less its scroll bar), which lay them out.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown;
    // The transactions as the table shows them, over the read's own rows.
    class Rows;
    // Runs on a worker: the page's one read.
    static Shown read(db::Connection& worker, const financials::PageQuery& query);
    void fill(const QString& key, Shown&& shown);
    // Refills the period choice from the years in the books, keeping the selected key when it
    // is still offered, else "This month"; signals nothing.
    void rebuild_periods(const QStringList& years);
    // After an action that may have written: the period choice is rebuilt with the next read.
    void refresh_after_write();
    void tell(bool warning, const QString& title, const QString& text);
    std::optional<QString> ask_path(const QString& title, const QString& extension, const QString& filter);
    // The buttons beside the title and the cards on one row where the page is wide enough for
    // them; otherwise the buttons go under the title and the cards on two rows.
    void arrange();

    db::Connection& conn_;
    // Shared with the read kept on the worker's connection; never null.
    std::shared_ptr<const std::vector<finance::TxnLine>> lines_ =
        std::make_shared<const std::vector<finance::TxnLine>>();
    bool rebuild_pending_ = true;
    bool people_filled_ = false;

    QWidget* heading_ = nullptr;  // the title with the period choice
    QWidget* tools_ = nullptr;    // the dialogs' buttons
    QHBoxLayout* header_ = nullptr;
    QHBoxLayout* tool_row_ = nullptr;
    QGridLayout* card_grid_ = nullptr;
    int card_columns_ = 0;
    QComboBox* period_ = nullptr;
    QComboBox* person_ = nullptr;
    QComboBox* kind_ = nullptr;
    std::vector<StatCard*> cards_;
    QLabel* banner_ = nullptr;
    Rows* rows_ = nullptr;
    QTableView* table_ = nullptr;
};

}  // namespace cw::ui

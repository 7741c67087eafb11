// The "Reporting" page: the focus list, the three lenses on income month by month (cash,
// earned, run-rate), growth and retention with the clients at risk, concentration, product
// margins and the cash runway against the next restock; it also keeps the opening cash,
// takes the month's run-rate snapshot and exports the business report as a PDF.
#pragma once

#include "app/clients/reporting.h"
#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace cw::ui {

class StatCard;

class ReportingView : public Page {
    Q_OBJECT
public:
    explicit ReportingView(db::Connection& conn, QWidget* parent = nullptr);

    // Reads every section on a worker and shows it.
    void refresh() override;
    // Stores the starting-cash field and refreshes.
    void store_starting_cash();
    // Records this month's run-rate and refreshes.
    void snapshot();
    // Asks for a path and writes the business report there.
    void export_pdf();

    // Where the PDF goes: a save dialog unless a test answers (nullopt: cancelled).
    std::function<std::optional<QString>(const QString& suggested_name)> ask_pdf_path;

    QLabel* focus_panel() const { return focus_; }
    QLabel* gap_line() const { return gap_; }
    QLabel* at_risk_line() const { return risk_line_; }
    QLabel* by_product_line() const { return by_product_; }
    QLabel* afford_line() const { return afford_; }
    QTableWidget* monthly_table() const { return monthly_; }
    QTableWidget* at_risk_table() const { return risk_table_; }
    QTableWidget* growth_table() const { return growth_table_; }
    QTableWidget* concentration_table() const { return concentration_table_; }
    QTableWidget* margin_table() const { return margin_table_; }
    QTableWidget* restock_table() const { return restock_table_; }
    QDoubleSpinBox* starting_cash_field() const { return starting_cash_; }
    QPushButton* snapshot_button() const { return snapshot_; }
    QPushButton* export_button() const { return export_; }
    // The value shown on the card titled `title`, or empty text when there is none.
    QString card_value(const QString& title) const;

private:
    void fill(const reporting::Readout& r);

    db::Connection& conn_;
    QLabel* focus_ = nullptr;
    QLabel* gap_ = nullptr;
    QLabel* risk_line_ = nullptr;
    QLabel* by_product_ = nullptr;
    QLabel* afford_ = nullptr;
    QTableWidget* monthly_ = nullptr;
    QTableWidget* risk_table_ = nullptr;
    QTableWidget* growth_table_ = nullptr;
    QTableWidget* concentration_table_ = nullptr;
    QTableWidget* margin_table_ = nullptr;
    QTableWidget* restock_table_ = nullptr;
    QDoubleSpinBox* starting_cash_ = nullptr;
    QPushButton* snapshot_ = nullptr;
    QPushButton* export_ = nullptr;
    std::map<QString, StatCard*> cards_;
};

}  // namespace cw::ui

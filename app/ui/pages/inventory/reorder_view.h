// The "Reorder Alerts" page (the Reorders tab of Stock): every client reorder alert, with what
// the client's own delivery history predicts beside the runout the supply model expects, so
// that a gap between the two stands out. Read-only.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <QDate>
#include <QString>

#include <optional>

class QTableView;

namespace cw::ui {

// The largest gap in days between the cadence's expected date and the model's runout date
// that still counts as agreement.
inline constexpr long long CADENCE_FLAG_DAYS = 14;

// What the delivery history says of a runout date: its text, colour and weight.
struct CadenceVerdict {
    QString text = {};
    QString colour = {};
    bool bold = false;
};
// `gap_days` is the cadence's expected date less the runout date; nothing means no cadence.
CadenceVerdict cadence_verdict(std::optional<long long> gap_days);

class ReorderView : public Page {
    Q_OBJECT
public:
    // Makes the frame only; the first refresh fills it.
    explicit ReorderView(db::Connection& conn, QWidget* parent = nullptr);

    void refresh() override;
    // The alerts as of `today` (the local date when not given), read on a worker: the table
    // is filled when the read comes back (see Page::load_async).
    void refresh_as_of(const std::optional<QDate>& today);

    QTableView* alerts_table() const { return table_; }

private:
    class Alerts;
    db::Connection& conn_;
    Alerts* alerts_ = nullptr;
    QTableView* table_ = nullptr;
};

}  // namespace cw::ui

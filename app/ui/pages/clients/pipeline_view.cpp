/*
 * Fills the prospects table and runs the actions offered on its rows. refresh() reads everything
 * into one Prospects value on a worker, and fill() then draws it, unless it equals shown_, the
 * value drawn last. fill() rebuilds ids_ together with the rows, and the edit, convert and stage
 * actions turn a row number into a person through ids_, so the two must stay in the same order.
 * Actions that change data end in another refresh() rather than patching cells.
 */
#include "app/ui/pages/clients/pipeline_view.h"

#include "app/clients/people.h"
#include "app/core/money.h"
#include "app/core/rounding.h"
#include "app/ui/dialogs/clients/convert_dialog.h"
#include "app/ui/dialogs/clients/person_form.h"
#include "app/ui/dialogs/clients/prospect_dialog.h"
#include "app/ui/kit/choice_column.h"
#include "app/ui/kit/columns_model.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>


namespace cw::ui {

namespace {

// The values are column positions, so their order must match the header labels given to table() in
// the constructor.
enum Column { PROSPECT, REFERRER, STAGE, SUGGESTED, REVENUE, WEIGHTED, FLAG };

// Likelihoods from which a suggestion reads as hot or warm.
constexpr double HOT_FROM = 0.6;
constexpr double WARM_FROM = 0.35;

// Tests the higher bound first, and both bounds are inclusive: 0.6 is hot, 0.35 is warm, 0.34 is
// cold. The raw value decides, not the rounded percentage on screen, so 0.596 shows as 60% yet is
// coloured as warm.
QString likelihood_key(double suggested) {
    return QString::fromLatin1(suggested >= HOT_FROM ? "hot" : suggested >= WARM_FROM ? "warm" : "cold");
}

// The lookup uses at(), so each key that likelihood_key() can return has to exist in STAGE_COLOR.
QString stage_colour(const QString& key) { return STAGE_COLOR.at(key); }

// The item has no owner until setItem() hands it to the table. The brush is copied into the item,
// so `ink` only has to live through the call; null keeps the default text colour.
QTableWidgetItem* cell(const QString& text, const QBrush* ink = nullptr) {
    auto* item = new QTableWidgetItem(text);
    if (ink) item->setForeground(*ink);
    return item;
}

}  // namespace

// On a worker over its own connection.
struct PipelineView::Prospects {
    bool dose_free = false;
    std::vector<people::PipelineRow> rows = {};
    // Covers dose_free as well as the rows, so switching that mode alone is enough to make fill()
    // redraw and change the hint.
    bool operator==(const Prospects&) const = default;
};

// Defined here because shown_ is a unique_ptr to Prospects, which the header only declares;
// destroying it needs the complete type.
PipelineView::~PipelineView() = default;

// Only builds and connects the widgets; the rows and the hint text come with the first fill().
PipelineView::PipelineView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Pipeline"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);

    hint_ = add_page_heading(layout, QStringLiteral("Pipeline"));

    table_ = table({"Prospect", "Referrer", "Manual stage", "Suggested", "Mo. revenue", "Weighted profit", "Flag"}, this);
    set_empty_text(table_, QStringLiteral("No prospects yet. Add the first one with + Add Prospect."));
    layout->addWidget(loading_line());
    layout->addWidget(table_, 1);
    // The picker reports a row, which is translated to a person id when the choice is made. A row
    // outside ids_ is ignored.
    stages_ = new ChoiceColumn(table_, STAGE, person_form::PROSPECT_STATUSES,
                               guarded(this, [this](int row, const QString& status) {
                                   if (row >= 0 && row < static_cast<int>(ids_.size()))
                                       set_status(ids_[static_cast<std::size_t>(row)], status);
                               }));

    convert_ = new QPushButton(QStringLiteral("Convert To Active \u2192"), this);
    convert_->setStyleSheet(BTN_CONVERT);
    add_ = new QPushButton(QStringLiteral("+ Add Prospect"), this);
    add_->setStyleSheet(BTN_DARK);
    layout->addWidget(action_bar({convert_, add_}));

    connect(convert_, &QPushButton::clicked, this, guarded(this, [this] { convert_selected(); }));
    connect(add_, &QPushButton::clicked, this, guarded(this, [this] { add_prospect(); }));
    // The clicked column is dropped, so a double-click on any cell of a row edits that prospect.
    connect(table_, &QTableWidget::cellDoubleClicked, this, guarded(this, [this](int row, int) { edit_selected(row); }));
}

void PipelineView::refresh() {
    // The reading step uses just the worker's connection and no member of the view; the widgets
    // are touched in the second step, which receives the finished value.
    load_async(conn_,
               [](db::Connection& worker) {
                   return Prospects{.dose_free = dose_free(worker), .rows = people::pipeline(worker)};
               },
               [this](Prospects& read) { fill(std::move(read)); });
}

void PipelineView::fill(Prospects read) {
    // A page shown again over an unchanged pipeline keeps its table as it stands: rebuilding
    // it would remake every cell and drop the operator's place in it for nothing.
    if (shown_ && *shown_ == read) return;
    // Refers into `read`, so `read` must not be moved from until the last row has been drawn.
    const std::vector<people::PipelineRow>& prospects = read.rows;
    set_plain_text(hint_, read.dose_free
                              ? QStringLiteral("Double-click a prospect to edit (rename, contact). Use the dropdown "
                                               "to change stage.")
                              : QStringLiteral("Double-click a prospect to edit (rename, product, contact). Use the "
                                               "dropdown to change stage."));

    // One brush a colour for the whole fill, not one parsed from its name for every cell.
    const QBrush flag_ink{QColor(FLAG_INK)};
    const BrushesByKey likelihood_ink{stage_colour};
    // A stage picked or a prospect edited moves its row: the operator stays on it.
    const KeepCurrentRow keep(table_, ids_);
    // With sorting on, setItem() could move a row while it is being filled, and the remaining
    // cells would land on another prospect.
    table_->setSortingEnabled(false);
    table_->clearContents();
    {
        const TableFill filling(table_);
        table_->setRowCount(static_cast<int>(prospects.size()));
        // Cleared only after `keep` was built, while ids_ still described the old rows; clearing
        // it sooner would lose which person the operator was on.
        ids_.clear();
        for (int r = 0; r < static_cast<int>(prospects.size()); ++r) {
            const people::PipelineRow& p = prospects[static_cast<std::size_t>(r)];
            const std::int64_t id = p.person_id;
            ids_.push_back(id);

            QString who = p.name;
            if (p.referred_by) who += QStringLiteral(" \u00b7 via ") + *p.referred_by;

            table_->setItem(r, PROSPECT, cell(who));
            table_->setItem(r, REFERRER, cell(p.referrer.value_or(DASH)));
            table_->setItem(r, STAGE, cell(person_form::shown_status(p.status)));
            // A missing suggestion and a zero one differ: none gives a dash in the default colour,
            // while 0.0 gives 0% in the cold colour.
            if (p.suggested)
                table_->setItem(r, SUGGESTED, cell(QStringLiteral("%1%").arg(round_half_even(*p.suggested * 100.0)),
                                                   &likelihood_ink(likelihood_key(*p.suggested))));
            else
                table_->setItem(r, SUGGESTED, cell(DASH));
            table_->setItem(r, REVENUE, cell(money::usd_whole(p.revenue)));
            table_->setItem(r, WEIGHTED, cell(money::usd_whole(p.weighted_profit)));
            // A prospect without a flag gets an empty cell, not the dash used in the other
            // columns.
            table_->setItem(r, FLAG, cell(p.flag.value_or(QString()), &flag_ink));
        }
    }
    // Must stay after the loop, since the move empties the rows that `prospects` refers to. The
    // stored value is what the next read is compared with.
    shown_ = std::make_unique<Prospects>(std::move(read));
}

QComboBox* PipelineView::stage_picker(int row) const { return stages_->open_picker(row); }

void PipelineView::set_status(std::int64_t person_id, const QString& status) {
    // The picker has already written its choice into the cell: whatever the write does, the
    // next read redraws the table.
    shown_.reset();
    // If this throws, the refresh below is skipped, but shown_ is already empty, so a later
    // refresh still replaces the picked text with the stored status.
    people::set_pipeline_status(conn_, person_id, status);
    // The picker that asked lives in the table the fill rebuilds, which comes later from the
    // event loop, so the refresh can be asked for right away.
    refresh();
}

void PipelineView::add_prospect() {
    // exec() blocks until the dialog closes; cancelling leaves the table untouched without a new
    // read.
    ProspectDialog dialog(conn_, this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void PipelineView::edit_selected(int row) {
    if (row < 0 || row >= static_cast<int>(ids_.size())) return;
    // Passing the id is what makes this the edit form; add_prospect() opens the same dialog
    // without one.
    ProspectDialog dialog(conn_, this, ids_[static_cast<std::size_t>(row)]);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void PipelineView::convert_selected() {
    const int row = table_->currentRow();
    // Qt tracks the current row and the selection separately, and a row can stay current after its
    // selection is cleared. Both are required, so that a prospect that isn't highlighted is never
    // converted.
    if (row < 0 || row >= static_cast<int>(ids_.size()) ||
        !table_->selectionModel()->isRowSelected(row, QModelIndex())) {
        QMessageBox::information(this, QStringLiteral("Select a prospect"),
                                 QStringLiteral("Pick a prospect row first, then convert."));
        return;
    }
    ConvertDialog dialog(conn_, ids_[static_cast<std::size_t>(row)], this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

}  // namespace cw::ui

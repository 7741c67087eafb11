#include "app/ui/pages/clients/pipeline_view.h"

#include "app/clients/franchisee.h"
#include "app/clients/scoring.h"
#include "app/core/money.h"
#include "app/core/rounding.h"
#include "app/core/text.h"
#include "app/ui/dialogs/clients/convert_dialog.h"
#include "app/ui/dialogs/clients/person_form.h"
#include "app/ui/dialogs/clients/prospect_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace cw::ui {

namespace {

enum Column { PROSPECT, REFERRER, STAGE, SUGGESTED, REVENUE, WEIGHTED, FLAG };

// Likelihoods from which a suggestion reads as hot or warm.
constexpr double HOT_FROM = 0.6;
constexpr double WARM_FROM = 0.35;

QString likelihood_colour(double suggested) {
    const char* key = suggested >= HOT_FROM ? "hot" : suggested >= WARM_FROM ? "warm" : "cold";
    return STAGE_COLOR.at(QString::fromLatin1(key));
}

QTableWidgetItem* cell(const QString& text, const std::optional<QString>& colour = std::nullopt) {
    auto* item = new QTableWidgetItem(text);
    if (colour) item->setForeground(QBrush(QColor(*colour)));
    return item;
}

}  // namespace

PipelineView::PipelineView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Pipeline"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);

    hint_ = add_page_heading(layout, QStringLiteral("Pipeline"));

    table_ = table({"Prospect", "Referrer", "Manual stage", "Suggested", "Mo. revenue", "Weighted profit", "Flag"});
    table_->setParent(this);
    layout->addWidget(table_, 1);

    convert_ = new QPushButton(QStringLiteral("Convert To Active \u2192"), this);
    convert_->setStyleSheet(BTN_CONVERT);
    add_ = new QPushButton(QStringLiteral("+ Add Prospect"), this);
    add_->setStyleSheet(BTN_DARK);
    layout->addWidget(action_bar({convert_, add_}));

    connect(convert_, &QPushButton::clicked, this, guarded(this, [this] { convert_selected(); }));
    connect(add_, &QPushButton::clicked, this, guarded(this, [this] { add_prospect(); }));
    connect(table_, &QTableWidget::cellDoubleClicked, this, guarded(this, [this](int row, int) { edit_selected(row); }));
}

void PipelineView::refresh() {
    const bool free = dose_free(conn_);
    set_plain_text(hint_, free ? QStringLiteral("Double-click a prospect to edit (rename, contact). Use the dropdown "
                                                "to change stage.")
                               : QStringLiteral("Double-click a prospect to edit (rename, product, contact). Use the "
                                                "dropdown to change stage."));

    std::map<std::int64_t, scoring::Score> scores;
    for (auto& s : scoring::score_prospects(conn_)) scores.emplace(s.person_id, std::move(s));
    std::map<std::int64_t, QString> referrers, names;
    for (const db::Row& r : conn_.query(QStringLiteral("SELECT id, name FROM referrer")))
        referrers.emplace(r.integer("id"), r.text_or_empty("name"));
    for (const db::Row& p : conn_.query(QStringLiteral("SELECT id, name FROM person")))
        names.emplace(p.integer("id"), p.text_or_empty("name"));
    const auto economics = franchisee::primary_economics(conn_, QStringLiteral("prospect"));

    std::vector<db::Row> prospects = conn_.query(QStringLiteral(
        "SELECT id, name, pipeline_status, referrer_id, referred_by_person_id FROM person "
        "WHERE stage = 'prospect' ORDER BY id"));
    const auto likelihood = [&scores](const db::Row& p) {
        const auto it = scores.find(p.integer("id"));
        return it == scores.end() ? 0.0 : it->second.suggested;
    };
    std::stable_sort(prospects.begin(), prospects.end(),
                     [&](const db::Row& a, const db::Row& b) { return likelihood(a) > likelihood(b); });

    table_->setSortingEnabled(false);
    table_->clearContents();
    {
        const TableFill fill(table_);
        table_->setRowCount(static_cast<int>(prospects.size()));
        ids_.clear();
        for (int r = 0; r < static_cast<int>(prospects.size()); ++r) {
            const db::Row& p = prospects[static_cast<std::size_t>(r)];
            const std::int64_t id = p.integer("id");
            ids_.push_back(id);

            QString who = p.text_or_empty("name");
            if (const auto by = p.opt_integer("referred_by_person_id"); by && *by != id)
                if (const auto it = names.find(*by); it != names.end()) who += QStringLiteral(" \u00b7 via ") + it->second;
            QString source = DASH;
            if (const auto ref = p.opt_integer("referrer_id"))
                if (const auto it = referrers.find(*ref); it != referrers.end() && !it->second.isEmpty())
                    source = it->second;

            const auto score = scores.find(id);
            const auto figures = economics.find(id);
            const franchisee::PersonEconomics e = figures == economics.end() ? franchisee::PersonEconomics{} : figures->second;
            const double weight = score == scores.end() ? franchisee::DEFAULT_PROSPECT_WEIGHT : score->second.suggested;

            table_->setItem(r, PROSPECT, cell(who));
            table_->setItem(r, REFERRER, cell(source));
            table_->setItem(r, STAGE, cell(QString()));
            if (score != scores.end()) {
                const double s = score->second.suggested;
                table_->setItem(r, SUGGESTED, cell(QStringLiteral("%1%").arg(round_half_even(s * 100.0)),
                                                   likelihood_colour(s)));
            } else {
                table_->setItem(r, SUGGESTED, cell(DASH));
            }
            table_->setItem(r, REVENUE, cell(money::usd_whole(e.revenue)));
            table_->setItem(r, WEIGHTED, cell(money::usd_whole(e.gross * weight)));
            const QString flag = score != scores.end() ? score->second.flag.value_or(QString()) : QString();
            table_->setItem(r, FLAG, cell(flag, FLAG_INK));

            auto* picker = new QComboBox;
            picker->setObjectName(QStringLiteral("stage_picker"));
            {
                // Filling the picker is not the operator's pick: nothing is written for it.
                const QSignalBlocker blocker(picker);
                picker->addItems(person_form::PROSPECT_STATUSES);
                person_form::select_text(picker, person_form::shown_status(p.opt_text("pipeline_status")));
            }
            connect(picker, &QComboBox::currentIndexChanged, this, guarded(this, [this, id, picker](int) {
                        set_status(id, picker->currentText());
                    }));
            table_->setCellWidget(r, STAGE, picker);
        }
    }
}

QComboBox* PipelineView::stage_picker(int row) const {
    return qobject_cast<QComboBox*>(table_->cellWidget(row, STAGE));
}

void PipelineView::set_status(std::int64_t person_id, const QString& status) {
    const auto stored = conn_.scalar(QStringLiteral("SELECT pipeline_status FROM person WHERE id = ?"), {person_id});
    const std::optional<QString> before = stored ? text::non_blank(stored->as_text()) : std::nullopt;
    {
        db::UnitOfWork unit(conn_);
        conn_.exec(QStringLiteral("UPDATE person SET pipeline_status = ?, updated_at = datetime('now') WHERE id = ?"),
                   {status, person_id});
        person_form::log_pipeline_event(conn_, {.person_id = person_id,
                                                .from_status = before,
                                                .to_status = status,
                                                .note = QStringLiteral("manual stage change")});
        unit.commit();
    }
    // The picker that asked lives in the table the refresh rebuilds.
    QTimer::singleShot(0, this, [page = QPointer<PipelineView>(this)] {
        if (page) refresh_guarded(page);
    });
}

void PipelineView::add_prospect() {
    ProspectDialog dialog(conn_, this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void PipelineView::edit_selected(int row) {
    if (row < 0 || row >= static_cast<int>(ids_.size())) return;
    ProspectDialog dialog(conn_, this, ids_[static_cast<std::size_t>(row)]);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void PipelineView::convert_selected() {
    const int row = table_->currentRow();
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

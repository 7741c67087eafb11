/*
 * Builds the spin boxes, labels and product pickers that the sourcing dialogs put in their forms,
 * and keeps a table's long columns fitted to its width. The free functions hold no state of their
 * own: they configure a widget they create or are handed, or put together a short text.
 * ColumnFitter lives as long as its table and works the widths out from scratch on each viewport
 * resize or fit() call.
 */
#include "app/ui/dialogs/sourcing/form_fields.h"

#include "app/stock/product_records.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDialog>
#include <QLayout>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QVariant>

#include <algorithm>

namespace cw::ui::forms {

// The unset text replaces only what is shown: value() still returns 0, so callers get a plain zero
// for it.
QDoubleSpinBox* money_field(double max, const QString& prefix, QWidget* parent, const QString& unset) {
    auto* field = new QDoubleSpinBox(parent);
    field->setRange(0, max);
    field->setDecimals(2);
    field->setPrefix(prefix);
    if (!unset.isEmpty()) field->setSpecialValueText(unset);
    return field;
}

QSpinBox* count_field(int min, int max, const QString& suffix, QWidget* parent, const QString& unset) {
    auto* field = new QSpinBox(parent);
    field->setRange(min, max);
    field->setSuffix(suffix);
    if (!unset.isEmpty()) field->setSpecialValueText(unset);
    return field;
}

QLabel* hint_label(const QString& text, const QString& colour, int px, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: %1px; color: %2;").arg(px).arg(colour));
    return label;
}

QLabel* form_header(const QString& text, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 700; color: %1; margin-top: 6px;").arg(INK));
    return label;
}

void settle_minimum(QDialog* dialog, QLayout* layout, int min_width) {
    // Width first: the height is worked out for the minimum width just set, so swapping the lines
    // would measure wrapped labels at a stale width.
    dialog->setMinimumWidth(std::max(min_width, layout->minimumSize().width()));
    dialog->setMinimumHeight(layout->totalHeightForWidth(dialog->minimumWidth()));
}

QString product_choice(const QString& name, const QString& code) { return name + QStringLiteral("  (") + code + ")"; }

void fill_active_products(db::Connection& conn, QComboBox* combo) {
    add_products(combo, products::active_products(conn, products::ProductOrder::ByName),
                 [](const products::ProductChoice& p) { return product_choice(p.name, p.code); });
    searchable(combo);
}

QString lead_span(long long min, long long max) {
    if (min == max) return QString::number(min) + "d";
    return QString::number(min) + QStringLiteral("\u2013") + QString::number(max) + "d";
}

bool select_id(QComboBox* combo, std::int64_t id) {
    // The id is wrapped as qlonglong because std::int64_t is a plain long on some platforms, which
    // would give the QVariant another type. An unlisted id leaves the current selection alone.
    const int index = combo->findData(QVariant::fromValue<qlonglong>(id));
    if (index < 0) return false;
    combo->setCurrentIndex(index);
    return true;
}

ColumnFitter::ColumnFitter(QTableWidget* table, std::vector<std::pair<int, int>> column_weights, int min_width)
    : QObject(table), table_(table), weights_(std::move(column_weights)), min_width_(min_width) {
    QHeaderView* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    // The long columns may grow past the standard cap; the others keep to their contents.
    header->setMaximumSectionSize(100000);
    // Interactive sections keep a width set in code; a stretched or content-sized section would
    // override what fit() sets.
    for (const auto& [col, weight] : weights_) header->setSectionResizeMode(col, QHeaderView::Interactive);
    viewport_ = table_->viewport();
    viewport_->installEventFilter(this);
}

void ColumnFitter::fit() {
    const QHeaderView* header = table_->horizontalHeader();
    int taken = 0;
    for (int col = 0; col < table_->columnCount(); ++col) {
        const bool long_text = std::any_of(weights_.begin(), weights_.end(), [col](const auto& w) { return w.first == col; });
        if (!long_text) taken += header->sectionSize(col);
    }
    // What each long column's texts need; with room for all of them the rest is shared by
    // weight, else each gets its share of the room in proportion to its need.
    std::vector<int> need;
    int total_need = 0, total_weight = 0;
    for (const auto& [col, weight] : weights_) {
        // Called through QAbstractItemView because QTableView makes sizeHintForColumn protected;
        // the virtual call still measures the table's cells.
        need.push_back(std::max({min_width_, static_cast<const QAbstractItemView*>(table_)->sizeHintForColumn(col), header->sectionSizeHint(col)}));
        total_need += need.back();
        total_weight += weight;
    }
    // Both totals are divisors below; with no long columns they are zero and there is nothing to
    // fit.
    if (total_need <= 0 || total_weight <= 0) return;
    const int spare = table_->viewport()->width() - taken;
    std::vector<int> widths;
    int total = 0;
    for (std::size_t i = 0; i < weights_.size(); ++i) {
        // Needs of 200 and 100 with weights 2 and 1 in 360 pixels: the 60 left over split into 40
        // and 20, giving 240 and 120.
        widths.push_back(spare >= total_need ? need[i] + (spare - total_need) * weights_[i].second / total_weight
                                             : std::max(min_width_, spare * need[i] / total_need));
        total += widths.back();
    }
    // Raising a share to the minimum may overshoot the room: take it back from the widest.
    for (int excess = total - spare; excess > 0;) {
        // With a minimum of 100, needs of 300 and 100 in 200 pixels give 150 and 100, which is 50
        // too many; the widest gives up 50 and ends at 100. When all are at the minimum the loop
        // stops and the table scrolls sideways.
        const auto widest = std::max_element(widths.begin(), widths.end());
        const int give = std::min(excess, *widest - min_width_);
        if (give <= 0) break;
        *widest -= give;
        excess -= give;
    }
    for (std::size_t i = 0; i < weights_.size(); ++i) table_->setColumnWidth(weights_[i].first, widths[i]);
}

bool ColumnFitter::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is compared as it was given: the table may be part-way through its
    // destructor when the last events arrive.
    if (event->type() == QEvent::Resize && watched == viewport_) fit();
    return QObject::eventFilter(watched, event);
}

}  // namespace cw::ui::forms

/*
 * Shows the recipe lines of one scope, global or a single product, and writes each change to the
 * database at once, so there is no save step and Close has nothing left to store. The scope picker
 * decides which lines reload shows and where add_line puts a new one. reload rebuilds the whole
 * table and, beside it, three vectors indexed by row, which rate_edited needs to turn an edited
 * cell back into a stored line. Adding, removing and seeding end in a reload, while an inline edit
 * only writes the rates. filling_ separates the table's own filling from the operator's edits.
 */
#include "app/ui/dialogs/inventory/kit_recipe_dialog.h"

#include "app/clients/fulfillment.h"
#include "app/core/numbers.h"
#include "app/stock/product_records.h"
#include "app/stock/supplies.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace cw::ui {

namespace {

// The order matches the header labels, and the three rate columns must stay next to each other:
// rate_edited tests for them as a range.
enum Column { ITEM = 0, PER_VIAL, PER_ORDER, PER_SHOT, REMOVE };

// The range keeps a new line's rates between 0 and 10000, and a field left alone counts as 0.
QDoubleSpinBox* rate_field(const QString& prefix, QWidget* parent) {
    auto* field = new QDoubleSpinBox(parent);
    field->setRange(0, 10000);
    field->setDecimals(2);
    field->setPrefix(prefix);
    field->setValue(0);
    return field;
}

// A rate cell's number: empty text, or text that is no finite number, counts as 0.
double cell_rate(const QTableWidgetItem* item) {
    // A table cell that was never given an item returns null. For the rest, " 1.5 " is trimmed and
    // gives 1.5, "abc" fails to parse and gives 0, and "inf" parses but is not finite, so it gives
    // 0 as well.
    if (!item) return 0.0;
    bool ok = false;
    const double v = item->text().trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// What the table says while its scope has no lines.
const QString EMPTY_GLOBAL =
    QStringLiteral("What every delivery ships with is listed here; press Seed starter recipe, or choose an item "
                   "below and press Add.");
const QString EMPTY_OVERRIDES =
    QStringLiteral("No overrides: this peptide ships with the global lines; choose an item below and press Add to "
                   "change one just for it.");

}  // namespace

KitRecipeDialog::KitRecipeDialog(db::Connection& conn, QWidget* parent) : QDialog(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Fulfillment Kit"));
    setMinimumWidth(560);
    resize(680, 500);

    auto* layout = dialog_column(this, 10);

    auto* hint = plain_label(
        QStringLiteral("What ships with a delivery. Global lines apply to every order; pick a peptide to add overrides "
                       "just for it. Rates are per-vial and/or per-order (e.g. bac water 1/vial, mylar 1/order, pads "
                       "9/order). Edit a rate inline; set both to 0 to drop an item."),
        this);
    hint->setObjectName(QStringLiteral("dialog_hint"));
    hint->setStyleSheet(DIALOG_HINT_STYLE);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* scope_row = new QHBoxLayout;
    scope_row->addWidget(new QLabel(QStringLiteral("Recipe for:"), this));
    scope_ = new QComboBox(this);
    // The global entry takes index 0 and has no id, so each product's entry sits one place after
    // its id in scope_ids_; scope() undoes that shift.
    scope_->addItem(QStringLiteral("Global default (all peptides)"));
    for (const products::ProductChoice& p : products::active_products(conn_)) {
        scope_ids_.push_back(p.id);
        scope_->addItem(product_text(p) + QStringLiteral(" (override)"));
    }
    scope_row->addWidget(scope_, 1);
    layout->addLayout(scope_row);

    table_ = new QTableWidget(0, 5, this);
    table_->setHorizontalHeaderLabels({"Item", "Per vial", "Per order", "Per shot", QString()});
    table_->setStyleSheet(TABLE_STYLE);
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setAlternatingRowColors(true);
    table_->horizontalHeader()->setSectionResizeMode(ITEM, QHeaderView::Stretch);
    for (int c : {PER_VIAL, PER_ORDER, PER_SHOT})
        table_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    {
        // Cell widgets take no part in sizing a column or a row: both are set to the button,
        // with room for the table's cell padding (6 px a side) and grid line.
        QPushButton probe(QStringLiteral("Remove"));
        // The probe must carry the same text and style as the Remove buttons made in reload, or
        // the fixed column and row sizes would not fit them.
        probe.setStyleSheet(BTN_GREY);
        probe.ensurePolished();  // the style sheet's padding is part of the size
        const QSize button = probe.sizeHint();
        table_->horizontalHeader()->setSectionResizeMode(REMOVE, QHeaderView::Fixed);
        table_->horizontalHeader()->resizeSection(REMOVE, button.width() + 14);
        table_->verticalHeader()->setDefaultSectionSize(button.height() + 14);
    }
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    layout->addWidget(table_, 1);

    // The add row runs over two lines: at the dialog's narrowest the item picker keeps its room.
    auto* add_row = new QHBoxLayout;
    add_row->setSpacing(6);
    auto* rates_row = new QHBoxLayout;
    rates_row->setSpacing(6);
    auto* add_label = new QLabel(QStringLiteral("Add:"), this);
    add_row->addWidget(add_label);
    kind_ = new QComboBox(this);
    kind_->addItems({QStringLiteral("Supply"), QStringLiteral("Product")});
    item_ = new QComboBox(this);
    item_->setMinimumWidth(180);
    per_vial_ = rate_field(QStringLiteral("\u00d7"), this);
    per_order_ = rate_field(QStringLiteral("+"), this);
    per_shot_ = rate_field(QStringLiteral("\u00d7"), this);
    // Their captions ("/vial") are no names; a refusal and a screen reader name them so.
    per_vial_->setAccessibleName(QStringLiteral("Per vial"));
    per_order_->setAccessibleName(QStringLiteral("Per order"));
    per_shot_->setAccessibleName(QStringLiteral("Per shot"));
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setStyleSheet(BTN_PRIMARY);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter pressed in a field
    // could then click one of them. It is switched off for each button here.
    add_->setAutoDefault(false);
    add_row->addWidget(kind_);
    add_row->addWidget(item_, 1);
    // Indents the second line by the label's width plus one gap, so its first caption starts under
    // the kind picker: a label 30 px wide gives 30 + 6 = 36 px.
    rates_row->addSpacing(add_label->sizeHint().width() + add_row->spacing());
    for (auto [text, field] : {std::pair{"/vial", per_vial_}, std::pair{"/order", per_order_},
                               std::pair{"/shot", per_shot_}}) {
        rates_row->addWidget(new QLabel(QString::fromLatin1(text), this));
        rates_row->addWidget(field);
        rates_row->addSpacing(6);
    }
    rates_row->addStretch(1);
    rates_row->addWidget(add_);
    layout->addLayout(add_row);
    layout->addLayout(rates_row);

    auto* bottom = new QHBoxLayout;
    seed_ = new QPushButton(QStringLiteral("Seed starter recipe"), this);
    seed_->setStyleSheet(BTN_SECONDARY);
    seed_->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setStyleSheet(BTN_SECONDARY);
    close->setAutoDefault(false);
    bottom->addWidget(seed_);
    bottom->addStretch(1);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // The hint wraps, so the layout is tallest at the narrowest width; the height is measured
    // there, with 120 px more on top.
    setMinimumHeight(layout->totalHeightForWidth(minimumWidth()) + 120);

    connect(scope_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int) { reload(); }));
    connect(kind_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int) { fill_items(); }));
    connect(add_, &QPushButton::clicked, this, guarded(this, [this] { add_line(); }));
    connect(seed_, &QPushButton::clicked, this, guarded(this, [this] { seed(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(table_, &QTableWidget::cellChanged, this,
            guarded(this, [this](int row, int column) { rate_edited(row, column); }));

    // The pickers were filled before their signals were connected, so the item list and the table
    // get their first contents from these two calls.
    fill_items();
    reload();
}

// Returns no value for the global recipe, which is also what recipe_lines and upsert_component are
// given for it. Index 3 stands for scope_ids_[2]; an index of -1 counts as global too.
std::optional<std::int64_t> KitRecipeDialog::scope() const {
    const int index = scope_->currentIndex();
    if (index <= 0 || index > static_cast<int>(scope_ids_.size())) return std::nullopt;
    return scope_ids_[static_cast<std::size_t>(index - 1)];
}

// Refills the item picker for the chosen kind. item_ids_ is rebuilt in the same order, because
// add_line looks up the id by the picker's index.
void KitRecipeDialog::fill_items() {
    item_->clear();
    item_ids_.clear();
    // Index 0 is Supply, as added in the constructor; add_line makes the same test, so the two
    // must change together.
    if (kind_->currentIndex() == 0) {
        for (const db::Row& s : supplies::list_supplies(conn_)) {
            item_ids_.push_back(s.integer("id"));
            item_->addItem(s.text_or_empty("name"));
        }
    } else {
        for (const products::ProductChoice& p : products::active_products(conn_)) {
            item_ids_.push_back(p.id);
            item_->addItem(product_text(p));
        }
    }
}

void KitRecipeDialog::reload() {
    // Setting items makes the table emit cellChanged. While this flag is up rate_edited ignores
    // it; without it, a half-filled row would be written back as rates.
    filling_ = true;
    const std::vector<fulfillment::RecipeLine> lines = fulfillment::recipe_lines(conn_, scope());
    set_empty_text(table_, scope() ? EMPTY_OVERRIDES : EMPTY_GLOBAL);
    // These three vectors share the table's row numbers: entry r of each belongs to row r, so they
    // are emptied and filled together with it.
    line_ids_.clear();
    dynamic_.clear();
    stored_per_vial_.clear();
    // Going through zero rows drops the old items and their Remove buttons before the new rows are
    // made.
    table_->setRowCount(0);
    table_->setRowCount(static_cast<int>(lines.size()));
    for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
        const fulfillment::RecipeLine& line = lines[static_cast<std::size_t>(r)];
        const std::int64_t id = line.id;
        // A line with a dynamic value gets its per-vial rate by rule: the name says which one, and
        // the cell shows a dash and cannot be edited.
        const bool is_dynamic = line.dynamic.has_value();
        line_ids_.push_back(id);
        dynamic_.push_back(is_dynamic);
        // Kept because the dash in a dynamic line's cell cannot be read back as a number.
        stored_per_vial_.push_back(line.per_vial);

        QString name = line.name;
        if (is_dynamic) name += QStringLiteral("  (auto: ") + *line.dynamic + QStringLiteral(")");
        auto* item = new QTableWidgetItem(name);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        item->setToolTip(name);  // the whole name where a narrow dialog shortens it
        table_->setItem(r, ITEM, item);

        auto* per_vial = new QTableWidgetItem(is_dynamic ? DASH : numbers::qty_text(line.per_vial));
        if (is_dynamic) per_vial->setFlags(per_vial->flags() & ~Qt::ItemIsEditable);
        table_->setItem(r, PER_VIAL, per_vial);
        table_->setItem(r, PER_ORDER, new QTableWidgetItem(numbers::qty_text(line.per_order)));
        table_->setItem(r, PER_SHOT, new QTableWidgetItem(numbers::qty_text(line.per_shot)));
        for (int c : {PER_VIAL, PER_ORDER, PER_SHOT})
            table_->item(r, c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);

        // A cell widget is stretched over its cell; within a holder the button keeps its own
        // height.
        auto* holder = new QWidget(table_);
        auto* holder_layout = new QHBoxLayout(holder);
        holder_layout->setContentsMargins(0, 0, 0, 0);
        auto* remove = new QPushButton(QStringLiteral("Remove"), holder);
        remove->setStyleSheet(BTN_GREY);
        remove->setAutoDefault(false);
        holder_layout->addWidget(remove);
        // Queued: the reload replaces the button that is still delivering its click.
        connect(remove, &QPushButton::clicked, this, guarded(this, [this, id] { remove_line(id); }),
                Qt::QueuedConnection);
        table_->setCellWidget(r, REMOVE, holder);
    }
    filling_ = false;
}

// Writes a line's three rates together after one cell was edited, since set_rates takes them all.
// For a dynamic line the per-vial rate comes from the stored value: with 1 stored and per order
// changed to 2, the call gets 1 and 2. Reading the dash instead would give 0 and overwrite the
// stored rate.
void KitRecipeDialog::rate_edited(int row, int column) {
    // Changes made by reload, and those outside the rate columns, are not edits of a rate.
    if (filling_ || column < PER_VIAL || column > PER_SHOT) return;
    if (row < 0 || row >= static_cast<int>(line_ids_.size())) return;
    const auto r = static_cast<std::size_t>(row);
    const double per_vial = dynamic_[r] ? stored_per_vial_[r] : cell_rate(table_->item(row, PER_VIAL));
    fulfillment::set_rates(conn_, line_ids_[r], per_vial, cell_rate(table_->item(row, PER_ORDER)),
                           cell_rate(table_->item(row, PER_SHOT)));
}

void KitRecipeDialog::add_line() {
    if (refuse_untyped(this)) return;
    const int index = item_->currentIndex();
    // The index is -1 when the chosen kind has no items, and there is then nothing to add.
    if (index < 0 || index >= static_cast<int>(item_ids_.size())) return;
    const std::int64_t id = item_ids_[static_cast<std::size_t>(index)];
    const bool supply = kind_->currentIndex() == 0;
    // Just one of supply_id and product_id is set, in keeping with item_kind. for_product_id is
    // the scope the line applies to, not the item shipped, and is empty for a global line.
    fulfillment::upsert_component(conn_, {.item_kind = supply ? QStringLiteral("supply") : QStringLiteral("product"),
                                          .supply_id = supply ? std::optional(id) : std::nullopt,
                                          .product_id = supply ? std::nullopt : std::optional(id),
                                          .for_product_id = scope(),
                                          .per_vial = per_vial_->value(),
                                          .per_order = per_order_->value(),
                                          .per_shot = per_shot_->value()});
    // The rates go back to 0 so they do not carry over to the next item; the kind and the item
    // stay chosen.
    for (QDoubleSpinBox* field : {per_vial_, per_order_, per_shot_}) field->setValue(0);
    reload();
}

// Works by the line's id rather than its row, so the click handler needs nothing from the table.
void KitRecipeDialog::remove_line(std::int64_t line_id) {
    fulfillment::delete_component(conn_, line_id);
    reload();
}

void KitRecipeDialog::seed() {
    const fulfillment::Seeded seeded = fulfillment::seed_default_recipe(conn_);
    const int created = seeded.created;
    if (created > 0) {
        // Seeding takes no scope, so the view goes to the global recipe. A change of index reloads
        // through the signal, but setting the index it already has emits nothing, hence the direct
        // call. Either way the table is up to date before the message opens.
        if (scope_->currentIndex() != 0) scope_->setCurrentIndex(0);  // reloads
        else reload();
        QMessageBox::information(
            this, QStringLiteral("Seeded"),
            QStringLiteral("Added %1 starter lines from your existing supplies. Edit the rates to taste.").arg(created));
    } else if (seeded.recipe_existed) {
        // With nothing created, recipe_existed tells a recipe that already has lines from a book
        // that has nothing to make them from.
        QMessageBox::information(this, QStringLiteral("Recipe exists"),
                                 QStringLiteral("You already have recipe lines \u2014 seeding only runs on an empty "
                                                "recipe."));
    } else {
        QMessageBox::information(this, QStringLiteral("Nothing to seed"),
                                 QStringLiteral("No starter lines could be made \u2014 add a BA10 product or supplies "
                                                "such as syringes, alcohol pads or bags first."));
    }
}

}  // namespace cw::ui

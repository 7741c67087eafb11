/*
 * Lets the user fill in one supplier offering and hands the whole form to the offerings engine in
 * a single save. The constructor builds the widgets and, when it was given an offering id, load()
 * fills them from the database; accept() later reads them back, tier cells as plain text.
 * offering_id_ is the shared state: none makes the dialog one for adding, and it takes the id that
 * save_offering() returns. The dialog closes with an accepted result only after that call has
 * returned; an exception leaves it open with the typed values in place.
 */
#include "app/ui/dialogs/sourcing/offering_dialog.h"

#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/text.h"
#include "app/stock/product_records.h"
#include "app/ui/dialogs/sourcing/form_fields.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <limits>

namespace cw::ui {

namespace {

// A cell's number: none for an empty cell, NaN for text that is not a number (the engine
// refuses it with the row it stands on, rather than the break being lost).
std::optional<double> cell_number(QString text) {
    // Blanks around the number do not count: a padded 7 is still 7, a cell of spaces alone is
    // empty, and abc comes out as NaN.
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok) return std::numeric_limits<double>::quiet_NaN();
    return v;
}

QString cell_text(const QTableWidget* table, int row, int col) {
    // A cell nobody has typed in has no item at all, since insertRow() creates none, so null reads
    // as empty text.
    const QTableWidgetItem* item = table->item(row, col);
    return item ? item->text() : QString();
}

}  // namespace

namespace detail {

std::vector<suppliers::TierEntry> tiers_from_cells(const std::vector<std::pair<QString, QString>>& cells) {
    // Gives one entry per row and skips none, not even a blank one, because the position in the
    // vector is what ties an entry to its table row. The texts are copied since remove() works in
    // place: $1,250.50 becomes 1250.50 and 1,000 becomes 1000.
    std::vector<suppliers::TierEntry> entries;
    for (const auto& [min_text, cost_text] : cells)
        entries.push_back({.min_kits = cell_number(QString(min_text).remove(',')),
                           .cost_per_kit = cell_number(QString(cost_text).remove('$').remove(','))});
    return entries;
}

}  // namespace detail

// The connection is kept by reference and must outlive the dialog. An id of 0 counts as no id, so
// the dialog then adds. load() has to come after every widget exists, since it writes to them
// unchecked.
OfferingDialog::OfferingDialog(db::Connection& conn, std::int64_t supplier_id, QWidget* parent,
                               std::optional<std::int64_t> offering_id)
    : QDialog(parent),
      conn_(conn),
      supplier_id_(supplier_id),
      offering_id_(offering_id && *offering_id != 0 ? offering_id : std::nullopt) {
    const bool adding = !offering_id_;
    setWindowTitle(adding ? QStringLiteral("Add offering") : QStringLiteral("Edit offering"));
    setMinimumWidth(460);

    auto* layout = dialog_column(this);
    auto* form = form_layout();
    // Its bulk tiers and notes make it taller than a small laptop's screen.
    scrolling_body(layout)->addLayout(form);

    product_ = new QComboBox(this);
    product_->setMinimumContentsLength(24);
    // Sizes the box by 24 characters instead of by its longest product name, which could otherwise
    // push the dialog wide.
    product_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    forms::fill_active_products(conn_, product_);
    channel_ = new QComboBox(this);
    channel_->setEditable(true);
    // A route typed by hand is taken as text and not added to the list; the blank first item
    // stands for no channel.
    channel_->setInsertPolicy(QComboBox::NoInsert);
    channel_->addItem(QString());
    channel_->addItems(suppliers::CHANNELS);
    code_ = new QLineEdit(this);
    code_->setPlaceholderText(QStringLiteral("Supplier's own name / SKU (optional)"));
    cost_ = forms::money_field(1000000, QStringLiteral("$ "), this);
    // Zero reads as n/a in the two kit prices, while the cost per vial above shows a plain 0.00;
    // accept() passes the zeros on as numbers.
    half_kit_ = forms::money_field(1000000, QStringLiteral("$ "), this, QStringLiteral("\u2014 n/a \u2014"));
    full_kit_ = forms::money_field(1000000, QStringLiteral("$ "), this, QStringLiteral("\u2014 n/a \u2014"));
    kit_size_ = forms::count_field(1, 1000, QStringLiteral(" vials/kit"), this);
    kit_size_->setValue(10);
    min_ = forms::count_field(0, 100000, QStringLiteral(" kits"), this, QStringLiteral("\u2014 none \u2014"));
    purity_ = new QLineEdit(this);
    purity_->setPlaceholderText(QStringLiteral("e.g. >= 99%"));
    history_ = forms::hint_label(QString(), MUTED, 12, this);
    history_->setObjectName(QStringLiteral("price_history"));

    tiers_ = new QTableWidget(0, 2, this);
    tiers_->setHorizontalHeaderLabels({QStringLiteral("Min kits"), QStringLiteral("$ / kit")});
    tiers_->verticalHeader()->hide();
    tiers_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tiers_->setMinimumHeight(104);
    tiers_->setMaximumHeight(150);
    set_empty_text(tiers_, QStringLiteral("No bulk breaks. Add one with Add Tier."));
    add_tier_ = new QPushButton(QStringLiteral("Add Tier"), this);
    remove_tier_ = new QPushButton(QStringLiteral("Remove Tier"), this);
    auto* tier_buttons = new QHBoxLayout;
    for (QPushButton* button : {add_tier_, remove_tier_}) {
        button->setStyleSheet(BTN_SECONDARY);
        // Buttons in a dialog are auto-default unless told otherwise, and Enter could then add or
        // remove a tier instead of reaching the OK button.
        button->setAutoDefault(false);
        tier_buttons->addWidget(button);
    }
    tier_buttons->addStretch(1);

    preferred_ = new QCheckBox(QStringLiteral("Preferred supplier for this product"), this);
    active_ = new QCheckBox(QStringLiteral("Active"), this);
    active_->setChecked(true);
    notes_ = new QPlainTextEdit(this);
    notes_->setMinimumHeight(50);
    notes_->setMaximumHeight(70);

    form->addRow(QStringLiteral("Product"), product_);
    form->addRow(QStringLiteral("Channel"), channel_);
    form->addRow(QStringLiteral("Their code"), code_);
    form->addRow(QStringLiteral("Cost / vial"), cost_);
    form->addRow(QStringLiteral("Price / half kit"), half_kit_);
    form->addRow(QStringLiteral("Price / full kit"), full_kit_);
    form->addRow(QStringLiteral("Kit size"), kit_size_);
    form->addRow(QStringLiteral("Min order"), min_);
    form->addRow(QStringLiteral("Purity"), purity_);
    form->addRow(QStringLiteral("Price history"), history_);
    form->addRow(forms::form_header(QStringLiteral("Bulk pricing"), this));
    form->addRow(forms::hint_label(
        QStringLiteral("The supplier's volume breaks \u2014 a lower $/kit once you order at least N kits (e.g. 20+, 50+). "
                       "The cost above is the base, non-bulk price; these are the discounts on top."),
        DISABLED_INK, 12, this));
    form->addRow(tiers_);
    form->addRow(tier_buttons);
    form->addRow(QString(), preferred_);
    form->addRow(QString(), active_);
    form->addRow(QStringLiteral("Notes"), notes_);
    form->addRow(forms::hint_label(
        QStringLiteral("Channel is the fulfillment route (US vs China warehouse, single-vial multipacks\u2026) \u2014 add "
                       "one offering per route the supplier ships. Cost / vial drives planning; kit costs and min order "
                       "feed the comparison. Lead time isn't set here \u2014 it's measured from your delivered orders."),
        DISABLED_INK, 12, this));

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    ok->setText(adding ? QStringLiteral("Add offering") : QStringLiteral("Save"));
    ok->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add_tier_, &QPushButton::clicked, this, guarded(this, [this] { add_tier(); }));
    connect(remove_tier_, &QPushButton::clicked, this, guarded(this, [this] { remove_tier(); }));

    if (offering_id_) load(*offering_id_);
    forms::settle_minimum(this, layout, 460);
}

// Copies the stored offering into the widgets, with null columns read as empty text or 0. An id
// without a row returns early and leaves the constructor's defaults. Values outside a field's
// range are clamped by the spin box.
void OfferingDialog::load(std::int64_t offering_id) {
    const std::optional<db::Row> o = suppliers::get_offering(conn_, offering_id);
    if (!o) return;
    if (const auto product = o->opt_integer("product_id"); product && !forms::select_id(product_, *product)) {
        // The picker lists active products only; an offering of one taken out of the lists
        // keeps it, so that saving never moves the offering to another product.
        const auto p = products::product_choice(conn_, *product);
        const QString label = p ? forms::product_choice(p->name, p->code) +
                                      QStringLiteral(" \u2014 inactive")
                                : QStringLiteral("Product #%1").arg(*product);
        // Selected again by id, since the first lookup failed before the item existed and
        // inserting it need not make it current.
        product_->insertItem(0, label, QVariant::fromValue<qlonglong>(*product));
        forms::select_id(product_, *product);
    }
    channel_->setCurrentText(o->text_or_empty("channel"));
    code_->setText(o->text_or_empty("their_code"));
    cost_->setValue(o->opt_real("cost_per_vial").value_or(0.0));
    half_kit_->setValue(o->opt_real("cost_half_kit").value_or(0.0));
    full_kit_->setValue(o->opt_real("cost_full_kit").value_or(0.0));
    const double kit = o->opt_real("kit_size").value_or(0.0);
    // A kit size that is null or 0 becomes 10, the same default a new offering gets; a fraction is
    // cut, so 12.5 shows as 12.
    kit_size_->setValue(kit != 0.0 ? static_cast<int>(kit) : 10);
    min_->setValue(static_cast<int>(o->opt_real("min_kits").value_or(0.0)));
    purity_->setText(o->text_or_empty("purity"));
    preferred_->setChecked(o->opt_integer("preferred").value_or(0) != 0);
    active_->setChecked(o->opt_integer("active").value_or(0) != 0);
    notes_->setPlainText(o->text_or_empty("notes"));

    // These texts go back through tiers_from_cells() on save, so they have to stay readable as
    // numbers once commas and a dollar sign are dropped.
    for (const suppliers::Tier& t : suppliers::offering_tiers(conn_, offering_id)) {
        const int row = tiers_->rowCount();
        tiers_->insertRow(row);
        tiers_->setItem(row, 0, new QTableWidgetItem(numbers::qty_text(t.min_kits)));
        tiers_->setItem(row, 1, new QTableWidgetItem(numbers::qty_text(t.cost_per_kit)));
    }

    const std::vector<suppliers::PriceChange> changes = suppliers::offering_price_changes(conn_, offering_id);
    if (changes.empty()) {
        set_plain_text(history_, QStringLiteral("No price changes recorded yet \u2014 stable so far."));
    } else {
        // The last entry is shown as the most recent change, which needs the list in oldest-first
        // order. left(10) keeps the leading ten characters of the stamp, the length of a
        // year-month-day date.
        const suppliers::PriceChange& last = changes.back();
        set_plain_text(history_, QStringLiteral("Base price changed %1\u00d7 on this channel \u2014 most recently ")
                                         .arg(changes.size()) +
                                     money::usd_whole(last.prev_cost) + QStringLiteral(" \u2192 ") +
                                     money::usd_whole(last.new_cost) + " (" + last.changed_at.left(10) + ").");
    }
}

// The new row has no items yet; cell_text() reads it as two empty cells until something is typed.
void OfferingDialog::add_tier() { tiers_->insertRow(tiers_->rowCount()); }

void OfferingDialog::remove_tier() {
    // currentRow() is -1 with no current cell, and then nothing is removed.
    const int row = tiers_->currentRow();
    if (row >= 0) tiers_->removeRow(row);
}

// Saves before closing. Each early return keeps the dialog open, and so does an exception from the
// save; offering_id_ is assigned only when save_offering() returns, so a failed add is still an
// add on the next try.
void OfferingDialog::accept() {
    if (refuse_untyped(this)) return;
    const std::optional<std::int64_t> product = picked_id(product_);
    if (!product) {
        QMessageBox::warning(this, QStringLiteral("Product"), QStringLiteral("Add a product first, then offer it."));
        return;
    }
    std::vector<std::pair<QString, QString>> cells;
    // Blank rows go in too: skipping one would shift the rows after it, and the row number in a
    // TierRowError would select the wrong line.
    for (int r = 0; r < tiers_->rowCount(); ++r) cells.emplace_back(cell_text(tiers_, r, 0), cell_text(tiers_, r, 1));
    try {
        // The id in offering_id_ tells the engine which offering is edited; none means a new one.
        // lead_days is passed as none because lead time is measured from delivered orders, not
        // typed here.
        offering_id_ = suppliers::save_offering(conn_,
                                                {.offering_id = offering_id_,
                                                 .supplier_id = supplier_id_,
                                                 .product_id = *product,
                                                 .their_code = text::trimmed_or_none(code_->text()),
                                                 .cost_per_vial = cost_->value(),
                                                 .cost_half_kit = half_kit_->value(),
                                                 .cost_full_kit = full_kit_->value(),
                                                 .kit_size = kit_size_->value(),
                                                 .min_kits = static_cast<double>(min_->value()),
                                                 .purity = text::trimmed_or_none(purity_->text()),
                                                 .lead_days = std::nullopt,
                                                 .preferred = preferred_->isChecked() ? 1 : 0,
                                                 .channel = text::trimmed_or_none(channel_->currentText()),
                                                 .active = active_->isChecked() ? 1 : 0,
                                                 .notes = text::trimmed_or_none(notes_->toPlainText())},
                                                detail::tiers_from_cells(cells));
    } catch (const suppliers::TierRowError& e) {
        // The row stays as typed and is selected; the guard shows the sentence naming it.
        tiers_->selectRow(static_cast<int>(e.row()));
        // Rethrown so that the guard still gets the exception; swallowing it here would go on to
        // QDialog::accept() and close the dialog on an unsaved offering.
        throw;
    }
    QDialog::accept();
}

}  // namespace cw::ui

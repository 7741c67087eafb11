/*
 * Shows one product's stored record as a form and writes it back on Save. The constructor reads
 * the row and its landed cost once, builds the fields, fills them from the row and only then
 * connects the signals, so filling triggers no handlers. From then on, each price change rebuilds
 * the margin line, and the small buttons put a suggested price into a field, which updates that
 * line the same way. Typed values stay in the widgets until accept() gathers them and saves. The
 * schedule picker exists only outside dose-free mode, so code that uses it must allow for null.
 */
#include "app/ui/dialogs/sourcing/product_edit_dialog.h"

#include "app/clients/franchisee.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/settings.h"
#include "app/model/titration.h"
#include "app/ui/dialogs/sourcing/form_fields.h"
#include "app/stock/fifo.h"
#include "app/stock/product_records.h"
#include "app/ui/dialogs/clients/dose_templates_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace cw::ui {

namespace {

// Used when the stored tier is null or is not among the picker's entries.
constexpr int DEFAULT_TIER = 2;  // Offered
// Lower case, because the stored unit is lowercased before it is looked up here. The first entry
// is what the picker shows when the stored unit matches none.
const QStringList UNITS = {QStringLiteral("mg"), QStringLiteral("iu"), QStringLiteral("ml")};

// A margin or target as a whole percentage.
QString percent(double fraction) {
    return numbers::whole_text(fraction * 100.0);
}

QPushButton* small_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(BTN_SMALL);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press one
    // of these and change a price instead of saving.
    button->setAutoDefault(false);
    return button;
}

// A button on a row of its own, at its natural width on the left.
QWidget* left_aligned(QWidget* child, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    // Adding the child to the layout reparents it to the holder, whatever parent it was made with;
    // the stretch after it takes the spare width.
    row->addWidget(child);
    row->addStretch(1);
    return holder;
}

}  // namespace

// Throws std::out_of_range before any widget is made when the product has no row, so whoever opens
// the dialog must be ready for that.
ProductEditDialog::ProductEditDialog(db::Connection& conn, std::int64_t product_id, QWidget* parent)
    : QDialog(parent), conn_(conn), product_id_(product_id) {
    product_ = products::product_row(conn_, product_id);
    if (!product_) throw std::out_of_range("This product no longer exists.");
    const db::Row& p = *product_;
    // Taken from the stored row and kept for the dialog's life: typing another cost per vial does
    // not move the margins shown.
    landed_ = franchisee::landed_cost(conn_, p);

    setWindowTitle(QStringLiteral("Edit ") + p.text_or_empty("code"));
    setMinimumWidth(380);

    auto* layout = dialog_column(this);
    auto* form = form_layout();
    layout->addLayout(form);

    name_ = new QLineEdit(this);

    auto* strength_row = new QWidget(this);
    auto* strength_layout = new QHBoxLayout(strength_row);
    strength_layout->setContentsMargins(0, 0, 0, 0);
    strength_layout->setSpacing(6);
    strength_ = new QDoubleSpinBox(strength_row);
    // The box clamps and rounds what it is given, and Save writes what the box holds, so range and
    // decimals also limit what can be stored from here.
    strength_->setRange(0, 1000000);
    strength_->setDecimals(2);
    unit_ = new QComboBox(strength_row);
    unit_->addItems(UNITS);
    strength_layout->addWidget(strength_, 1);
    strength_layout->addWidget(unit_);

    tier_ = new QComboBox(this);
    // The tier number travels as item data, so loading and saving do not depend on the order of
    // the entries.
    for (const auto& [number, label] : TIER_LABEL) tier_->addItem(label, number);

    // Needed only for the wording of the field. A product without a shelf life of its own is held
    // as 0 here, and accept() turns 0 back into no value.
    const double default_shelf = settings::get_real(conn_, QStringLiteral("shelf_life_days"), 60.0);
    shelf_ = forms::count_field(0, 3650, QStringLiteral(" days"), this,
                                QStringLiteral("App Default (%1 days)").arg(numbers::qty_text(default_shelf)));

    cost_ = forms::money_field(100000, QStringLiteral("$"), this);
    unit_price_ = forms::money_field(100000, QStringLiteral("$"), this);
    half_price_ = forms::money_field(100000, QStringLiteral("$"), this);
    full_price_ = forms::money_field(100000, QStringLiteral("$"), this);
    index_ = small_button(QStringLiteral("\u21ba Index Unit Price To TR60"), this);
    unit_target_ = small_button(QStringLiteral("\u21ba Set Unit Price To Target Margin"), this);
    half_target_ = small_button(QStringLiteral("\u21ba To Target Margin"), this);
    full_target_ = small_button(QStringLiteral("\u21ba To Target Margin"), this);

    margin_ = plain_label(QString(), this);
    margin_->setObjectName(QStringLiteral("margin_line"));
    margin_->setWordWrap(true);
    margin_->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(NOTE_INK));
    active_ = new QCheckBox(QStringLiteral("Active (selectable in pickers)"), this);

    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("Strength"), strength_row);
    form->addRow(QStringLiteral("Tier"), tier_);
    form->addRow(QStringLiteral("Shelf life (mixed)"), shelf_);
    // In dose-free mode neither the picker nor its button is made; the later uses test schedule_
    // before touching it.
    if (!dose_free(conn_)) {
        auto* schedule_row = new QWidget(this);
        auto* schedule_layout = new QHBoxLayout(schedule_row);
        schedule_layout->setContentsMargins(0, 0, 0, 0);
        schedule_layout->setSpacing(6);
        schedule_ = new QComboBox(schedule_row);
        schedule_->setMinimumContentsLength(12);
        // Sizes the picker by the 12 characters set above rather than by its longest entry, so a
        // long ladder name cannot widen the dialog.
        schedule_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        ladders_ = new QPushButton(QStringLiteral("Edit Ladders\u2026"), schedule_row);
        ladders_->setStyleSheet(BTN_SECONDARY);
        ladders_->setAutoDefault(false);
        schedule_layout->addWidget(schedule_, 1);
        schedule_layout->addWidget(ladders_);
        // The button makes this row taller than the others; its label stays centred on it.
        auto* caption = new QLabel(QStringLiteral("Dose page schedule"), this);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        caption->setMinimumHeight(schedule_row->sizeHint().height());
        form->addRow(caption, schedule_row);
        connect(ladders_, &QPushButton::clicked, this, guarded(this, [this] { edit_ladders(); }));
    }
    form->addRow(QStringLiteral("Cost / vial"), cost_);
    form->addRow(QStringLiteral("Sell / vial (Unit)"), unit_price_);
    form->addRow(QString(), left_aligned(index_, this));
    form->addRow(QString(), left_aligned(unit_target_, this));
    form->addRow(QStringLiteral("Sell / vial (Half kit)"), half_price_);
    form->addRow(QString(), left_aligned(half_target_, this));
    form->addRow(QStringLiteral("Sell / vial (Full kit)"), full_price_);
    form->addRow(QString(), left_aligned(full_target_, this));
    form->addRow(QStringLiteral("Margin"), margin_);
    form->addRow(QString(), active_);
    // The schedule row and the price buttons are made apart from the rows they sit between.
    tab_in_form_order(form);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Save)->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout->addStretch(1);
    layout->addWidget(buttons_);

    // Initial values, as stored.
    name_->setText(p.text_or_empty("name"));
    const QString stored_unit = p.text_or_empty("strength_unit").toLower();
    // The strength comes from the first source that has one: strength_value with its own unit,
    // then a positive strength_mg, which forces mg, then the unit alone. With strength_value null,
    // strength_mg 10 and unit "iu", the form shows 10 mg.
    if (const auto value = p.opt_real("strength_value")) {
        strength_->setValue(*value);
        if (UNITS.contains(stored_unit)) unit_->setCurrentText(stored_unit);
    } else if (p.opt_real("strength_mg").value_or(0.0) > 0.0) {
        strength_->setValue(*p.opt_real("strength_mg"));
        unit_->setCurrentText(QStringLiteral("mg"));
    } else if (UNITS.contains(stored_unit)) {
        unit_->setCurrentText(stored_unit);
    }
    const auto tier = p.opt_integer("tier");
    // findData gives -1 for a number the picker lacks, which the next line treats like a null
    // tier.
    const int tier_index = tier ? tier_->findData(static_cast<int>(*tier)) : -1;
    tier_->setCurrentIndex(tier_index >= 0 ? tier_index : tier_->findData(DEFAULT_TIER));
    // Null becomes 0, meaning the app default, and a fraction is cut off: 45.5 shows as 45.
    shelf_->setValue(static_cast<int>(p.opt_real("shelf_life_days").value_or(0.0)));
    if (schedule_) fill_schedules(p.opt_integer("dose_template_id"));
    cost_->setValue(p.opt_real("cost_per_vial").value_or(0.0));
    unit_price_->setValue(p.opt_real("price_unit").value_or(0.0));
    half_price_->setValue(p.opt_real("price_half_kit").value_or(0.0));
    full_price_->setValue(p.opt_real("price_full_kit").value_or(0.0));
    active_->setChecked(p.opt_integer("active").value_or(0) == 1);

    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(index_, &QPushButton::clicked, this, guarded(this, [this] { index_unit_price(); }));
    connect(unit_target_, &QPushButton::clicked, this, guarded(this, [this] { to_target_margin("unit"); }));
    connect(half_target_, &QPushButton::clicked, this, guarded(this, [this] { to_target_margin("half"); }));
    connect(full_target_, &QPushButton::clicked, this, guarded(this, [this] { to_target_margin("full"); }));
    // Connected after the stored prices are set, so the margin line is not rebuilt from
    // half-filled fields; the explicit call below draws it the first time. The cost field is left
    // out because margins rest on landed or booked cost, not on what is typed there.
    for (QDoubleSpinBox* price : {unit_price_, half_price_, full_price_})
        connect(price, &QDoubleSpinBox::valueChanged, this, guarded(this, [this](double) { update_margins(); }));

    update_margins();
    // The margin line changes with every price; room for three lines keeps it whole.
    margin_->ensurePolished();
    // The label must be polished first, since the 12px size comes from its style sheet and the
    // font metrics would otherwise be those of the default font.
    margin_->setMinimumHeight(3 * margin_->fontMetrics().lineSpacing());
    forms::settle_minimum(this, layout, 380);
}

// Rebuilds the picker and schedule_values_ in step, so an entry's position indexes its value:
// nullopt for Auto, 0 for no schedule, then template ids. With templates 4 and 9 the values are
// nullopt, 0, 4, 9, and selecting 9 gives index 3. Callers must make sure schedule_ exists.
void ProductEditDialog::fill_schedules(std::optional<std::int64_t> selected) {
    schedule_->clear();
    schedule_values_.clear();
    schedule_->addItem(QStringLiteral("Auto (match product family)"));
    schedule_values_.push_back(std::nullopt);
    schedule_->addItem(QStringLiteral("No schedule (calculator only)"));
    schedule_values_.push_back(0);
    for (const titration::LadderTemplate& t : titration::list_templates(conn_)) {
        schedule_->addItem(t.name);
        schedule_values_.push_back(t.id);
    }
    // Starts at Auto, so an id whose template is gone falls back to it. Comparing optionals keeps
    // nullopt (Auto) distinct from 0 (no schedule).
    int index = 0;
    for (std::size_t i = 0; i < schedule_values_.size(); ++i)
        if (schedule_values_[i] == selected) index = static_cast<int>(i);
    schedule_->setCurrentIndex(index);
}

void ProductEditDialog::edit_ladders() {
    if (!schedule_) return;
    // Remembers the value rather than the position, because the list may have changed by the time
    // the ladder dialog closes. The max covers an index of -1, when nothing is selected.
    const std::optional<std::int64_t> selected =
        schedule_values_.at(static_cast<std::size_t>(std::max(0, schedule_->currentIndex())));
    DoseTemplatesDialog dialog(conn_, this);
    dialog.exec();
    fill_schedules(selected);
}

// Works from the cost typed in the form, saved or not. A suggestion of 0 means there is none, and
// the price is left alone.
void ProductEditDialog::index_unit_price() {
    const double suggestion = franchisee::indexed_price(conn_, cost_->value());
    if (suggestion != 0.0) {
        unit_price_->setValue(suggestion);
        return;
    }
    QMessageBox::information(this, QStringLiteral("No index"),
                             QStringLiteral("Set TR60's cost and price first to enable the index."));
}

void ProductEditDialog::to_target_margin(const QString& tier) {
    // Unlike the index button, this starts from the row as loaded, so a cost typed but not saved
    // has no effect on the suggestion.
    const double suggestion = franchisee::suggested_price(conn_, *product_, tier);
    if (suggestion != 0.0) {
        // Any tier other than "half" or "full" lands in the unit price.
        QDoubleSpinBox* field = tier == QStringLiteral("half")   ? half_price_
                                : tier == QStringLiteral("full") ? full_price_
                                                                 : unit_price_;
        // Changing the value emits valueChanged, which rebuilds the margin line; no separate call
        // is needed.
        field->setValue(suggestion);
        return;
    }
    QMessageBox::information(
        this, QStringLiteral("No landed cost"),
        QStringLiteral("Add a supplier offering (or a cost/vial) so there's a landed cost to mark up to your target margin."));
}

// Measures each price against one cost per vial: the landed cost if there is one, otherwise the
// booked cost. With a base of 20, a unit price of 50 gives (50 - 20) / 50 = 0.6, shown as 60%, and
// a target of 0.65 adds the warning.
void ProductEditDialog::update_margins() {
    const std::optional<double> booked = fifo::booked_landed_per_vial(conn_, product_id_);
    const bool has_booked = booked && *booked != 0.0;
    if (landed_ == 0.0 && !has_booked) {
        set_plain_text(margin_, QStringLiteral("No landed cost yet \u2014 add a supplier offering to see margins."));
        return;
    }
    // Past the early return, a landed cost of 0 implies a booked one, so the dereference has a
    // value.
    const double base = landed_ != 0.0 ? landed_ : *booked;
    QString first = QStringLiteral("landed ~") + money::usd(base) + QStringLiteral("/vial (worst-case)");
    if (booked) first += QStringLiteral(" \u00b7 booked ") + money::usd(*booked) + QStringLiteral("/vial (actual)");
    QStringList pieces = {first};
    const struct {
        const char* name;
        const char* tier;
        QDoubleSpinBox* field;
    } tiers[] = {{"Unit", "unit", unit_price_}, {"Half", "half", half_price_}, {"Full", "full", full_price_}};
    for (const auto& t : tiers) {
        const double price = t.field->value();
        // A price of 0 counts as not set; skipping it also avoids dividing by zero below.
        if (price == 0.0) continue;
        const double margin = (price - base) / price;
        const double target = franchisee::target_margin(conn_, QString::fromLatin1(t.tier));
        QString piece = QString::fromLatin1(t.name) + " " + money::usd_whole(price) + QStringLiteral(" \u2192 ") +
                        percent(margin) + "%";
        // Compares the exact fractions, not the whole percentages shown, so a margin a hair under
        // its target is still flagged.
        if (margin < target) piece += QStringLiteral("  \u26a0 under ") + percent(target) + "%";
        pieces << piece;
    }
    set_plain_text(margin_, pieces.join(QStringLiteral("   ")));
}

// Runs on Save. Leaving early, or by an exception from save_product, skips QDialog::accept(), so
// the dialog stays open with everything typed still in it.
void ProductEditDialog::accept() {
    if (refuse_untyped(this)) return;
    const int shelf = shelf_->value();
    // Designated initialisers must follow the order in which ProductFields declares its members.
    // The schedule has two levels: an empty outer optional means leave it untouched, while a
    // Schedule holding nullopt means Auto.
    products::ProductFields fields{.name = name_->text(),
                                   .strength = strength_->value(),
                                   .strength_unit = unit_->currentText(),
                                   .tier = tier_->currentData().toLongLong(),
                                   .shelf_life_days = shelf != 0 ? std::optional<std::int64_t>(shelf) : std::nullopt,
                                   .cost_per_vial = cost_->value(),
                                   .price_unit = unit_price_->value(),
                                   .price_half_kit = half_price_->value(),
                                   .price_full_kit = full_price_->value(),
                                   .active = active_->isChecked(),
                                   .schedule = std::nullopt};
    // In dose-free mode the schedule is not shown, so the stored one is left as it is.
    if (schedule_)
        fields.schedule = products::ProductFields::Schedule{
            schedule_values_.at(static_cast<std::size_t>(std::max(0, schedule_->currentIndex())))};
    // A refusal (an empty name among them) is shown by the guard and the dialog stays open.
    products::save_product(conn_, product_id_, fields);
    // Reached only once the save has returned, so an Accepted result tells the caller that the
    // product was written.
    QDialog::accept();
}

}  // namespace cw::ui

/*
 * Edits two kinds of planning demand on one page: a flat rate per product, and models made of
 * ordered run and pause phases. The constructor builds and connects the controls and ends with
 * refresh(), which reads all it needs in one call and fills both halves. Phases under edit live in
 * phases_; adding, removing, loading and resetting change that vector and then redraw the table
 * from it, and save_model() turns it into the store's own type. The model picker's item data
 * decides what a save or delete acts on: a plan id, or none for the new-model entry. Code that
 * refills or moves that picker blocks its signals and sets the editor itself.
 */
#include "app/ui/pages/configure/profiles_tool.h"

#include "app/core/numbers.h"
#include "app/stock/product_records.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace cw::ui {

namespace {

using numbers::qty_text;

// Goes into the picker without item data, which is what sets it apart from the stored models:
// chosen_plan() then has no id to give.
const QString NEW_MODEL = QStringLiteral("\u2014 New demand model \u2014");
// These two keys are the type picker's item data and the type stored in a phase. Comparisons use
// them and not the picker's labels, so a label can be reworded freely.
const QString RUN = QStringLiteral("run");
const QString PAUSE = QStringLiteral("pause");

// Keeps the order of the profiles. refresh() shows the first profile's rate after refilling the
// rate picker from this list, so sorting here would also need a change there.
std::vector<products::ProductChoice> choices(const std::vector<demand_plans::Profile>& profiles) {
    std::vector<products::ProductChoice> out;
    for (const auto& p : profiles) out.push_back({.id = p.id, .code = p.code, .name = p.name});
    return out;
}

// Refills a product picker, choosing `keep` again when it is still listed.
void fill_products(QComboBox* combo, const std::vector<demand_plans::Profile>& profiles,
                   std::optional<std::int64_t> keep) {
    // Clearing and adding entries moves the current index; with signals blocked, no listener acts
    // on those passing values.
    const QSignalBlocker quiet(combo);
    combo->clear();
    add_products(combo, choices(profiles));
    // findData() gives -1 for a product that is no longer listed. Index -1 would leave the picker
    // blank, so max() turns it into entry 0.
    if (keep) combo->setCurrentIndex(std::max(0, combo->findData(QVariant::fromValue(*keep))));
}

// A default model with three phases ends in "(3 phases · default)". The code and name are joined
// on outside the arg() chain, so a name containing "%1" is not taken for a place marker.
QString model_entry(const demand_plans::PlanSummary& plan) {
    return plan.product_code + QStringLiteral(" \u2014 ") + plan.name +
           QStringLiteral(" (%1 phases%2)").arg(plan.phase_count).arg(plan.is_default ? QStringLiteral(" \u00b7 default")
                                                                                      : QString());
}

// A label of the tool's own text in `style`, wrapped when it is a paragraph.
QLabel* text_label(const QString& text, const QString& style, QWidget* parent, bool paragraph = true) {
    auto* label = plain_label(text, parent);
    label->setStyleSheet(style);
    label->setWordWrap(paragraph);
    return label;
}

QPushButton* button(const QString& text, const QString& style, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setStyleSheet(style);
    return b;
}

// A picker as wide as `letters` characters whatever its longest entry, so long product names
// do not widen the tool past the window's narrowest page.
void narrow_picker(QComboBox* combo, int letters) {
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(letters);
}

// Ends without a stretch, so the caller decides what takes the spare width: a stretch added after
// the widgets, or a line edit given a stretch factor.
QHBoxLayout* row_of(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    for (QWidget* w : widgets) row->addWidget(w);
    return row;
}

}  // namespace

// Signals are connected after the controls have their starting values, so building them runs no
// slot. The database is first read by the refresh() at the end.
ProfilesTool::ProfilesTool(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Demand Planning"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);

    auto* intro = text_label(
        QStringLiteral("Set an inventory-planning rate for products that do not have enough dated deliveries yet, or "
                       "build your own time-phased business demand model with runs and pauses. Copperwynde supplies "
                       "no product curves, treatment recommendations, dosage, or administration guidance."),
        PAGE_BODY_STYLE, this);
    layout->addWidget(intro);

    // The flat rate.
    layout->addWidget(text_label(QStringLiteral("Flat planning fallback"), SECTION_HEADER, this, false));
    rate_product_ = new QComboBox(this);
    narrow_picker(rate_product_, 28);
    rate_ = number_field(0, 1000, 2, 0, QStringLiteral(" vials / 30 days"), this);
    auto* save_rate_button = button(QStringLiteral("Save Planning Rate"), BTN_PRIMARY, this);
    auto* rate_row = row_of({rate_product_, rate_, save_rate_button});
    rate_row->addStretch(1);
    layout->addLayout(rate_row);
    rate_table_ = table({QStringLiteral("Product"), QStringLiteral("Planning demand (vials / 30 days)")}, this);
    rate_table_->setMinimumHeight(240);
    set_empty_text(rate_table_, QStringLiteral("No active products yet. Add products on the Products page."));
    layout->addWidget(rate_table_);

    // The models.
    layout->addWidget(text_label(QStringLiteral("Time-phased demand models \u2014 operator-authored"), SECTION_HEADER,
                                 this, false));
    layout->addWidget(text_label(QStringLiteral("Build ordered Run and Pause phases. A later Run is a resumed run; "
                                                "Repeat loops the complete model. The default model is evaluated from "
                                                "each account's Active Since date and takes priority over the flat "
                                                "fallback. These are inventory assumptions you supply\u2014not "
                                                "product guidance."),
                                 PAGE_NOTE_STYLE, this));

    model_picker_ = new QComboBox(this);
    narrow_picker(model_picker_, 36);
    auto* new_button = button(QStringLiteral("New Model"), BTN_SECONDARY, this);
    auto* picker_row = row_of({model_picker_, new_button});
    picker_row->addStretch(1);
    layout->addLayout(picker_row);

    model_product_ = new QComboBox(this);
    narrow_picker(model_product_, 14);
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("Model name"));
    name_->setMinimumWidth(100);
    repeat_ = new QCheckBox(QStringLiteral("Repeat complete model"), this);
    default_ = new QCheckBox(QStringLiteral("Use as forecast default"), this);
    // Starts ticked, the same state reset_editor() gives each new model.
    default_->setChecked(true);
    auto* model_row = row_of({model_product_, name_, repeat_, default_});
    model_row->setStretchFactor(name_, 1);
    layout->addLayout(model_row);

    phase_type_ = new QComboBox(this);
    phase_type_->addItem(QStringLiteral("Run"), RUN);
    phase_type_->addItem(QStringLiteral("Pause / Break"), PAUSE);
    duration_ = new QSpinBox(this);
    // The spin box keeps typed values inside this range, so add_phase() takes the duration without
    // checking it.
    duration_->setRange(1, 3650);
    duration_->setValue(30);
    duration_->setSuffix(QStringLiteral(" days"));
    planned_ = number_field(0, 1000, 2, 1, QStringLiteral(" vials / 30 days"), this);
    phase_note_ = new QLineEdit(this);
    phase_note_->setPlaceholderText(QStringLiteral("phase note (optional)"));
    auto* add_button = button(QStringLiteral("Add Phase"), BTN_SECONDARY, this);
    auto* phase_row = row_of({phase_type_, duration_, planned_, phase_note_, add_button});
    phase_row->setStretchFactor(phase_note_, 1);
    layout->addLayout(phase_row);

    use_yield_ = new QCheckBox(QStringLiteral("Calculate from inventory yield"), this);
    units_30_ = number_field(0.01, 100000, 2, 24, QStringLiteral(" units / 30 days"), this);
    // The lower limit above zero matters most for this field: it is the divisor in
    // update_phase_controls() and add_phase().
    units_vial_ = number_field(0.01, 100000, 2, 24, QStringLiteral(" units / vial"), this);
    yield_result_ = plain_label(QString(), this);
    yield_result_->setStyleSheet(STRONG_TEXT_STYLE);
    auto* yield_row = row_of({use_yield_, units_30_, units_vial_, yield_result_});
    yield_row->addStretch(1);
    layout->addLayout(yield_row);
    layout->addWidget(text_label(QStringLiteral("Inventory yield is an optional generic counting basis. Copperwynde "
                                                "divides units planned per 30 days by units available per vial; it "
                                                "does not define what a unit represents or supply recommended values."),
                                 PAGE_NOTE_STYLE, this));

    // The order of these headings must match the cells that draw_phases() builds for a row.
    phase_table_ = table({QStringLiteral("Phase"), QStringLiteral("Type"), QStringLiteral("Duration"),
                          QStringLiteral("Planned demand"), QStringLiteral("Input basis"), QStringLiteral("Note")}, this);
    phase_table_->setMinimumHeight(180);
    set_empty_text(phase_table_, QStringLiteral("No phases yet. Add a Run or Pause phase above."));
    layout->addWidget(phase_table_);

    auto* remove_button = button(QStringLiteral("Remove Last Phase"), BTN_SECONDARY, this);
    delete_ = button(QStringLiteral("Delete Model"), BTN_SECONDARY, this);
    auto* save_button = button(QStringLiteral("Save Demand Model"), BTN_PRIMARY, this);
    auto* actions = row_of({remove_button, delete_});
    actions->addStretch(1);
    actions->addWidget(save_button);
    layout->addLayout(actions);
    layout->addStretch(1);

    connect(rate_product_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { show_rate_of_chosen_product(); }));
    connect(save_rate_button, &QPushButton::clicked, this, guarded(this, [this] { save_rate(); }));
    // Meant for choices made by the operator. fill_model_picker() and reset_editor() block this
    // signal, because their callers load or clear the editor themselves.
    connect(model_picker_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { choose_model(); }));
    connect(new_button, &QPushButton::clicked, this, guarded(this, [this] { new_model(); }));
    // Switching to Pause sets the rate to 0 and drops the yield basis. Switching back to Run finds
    // that 0 and puts in 1, since add_phase() refuses a run without a rate; a rate already above 0
    // is kept.
    connect(phase_type_, &QComboBox::currentIndexChanged, this, guarded(this, [this] {
                const bool run = phase_type_->currentData().toString() == RUN;
                if (!run) {
                    planned_->setValue(0);
                    use_yield_->setChecked(false);
                } else if (planned_->value() == 0) {
                    planned_->setValue(1);
                }
                // Called directly because the lines above may emit nothing: unticking a box that
                // is not ticked sends no toggled signal, and planned_ is not connected to this
                // update.
                update_phase_controls();
            }));
    connect(use_yield_, &QCheckBox::toggled, this, guarded(this, [this] { update_phase_controls(); }));
    // The quotient shown beside the two fields depends on both, so either one changing must redraw
    // it.
    for (QDoubleSpinBox* units : {units_30_, units_vial_})
        connect(units, &QDoubleSpinBox::valueChanged, this, guarded(this, [this] { update_phase_controls(); }));
    connect(add_button, &QPushButton::clicked, this, guarded(this, [this] { add_phase(); }));
    connect(remove_button, &QPushButton::clicked, this, guarded(this, [this] { remove_last_phase(); }));
    connect(delete_, &QPushButton::clicked, this, guarded(this, [this] { delete_model(); }));
    connect(save_button, &QPushButton::clicked, this, guarded(this, [this] { save_model(); }));

    // No signal has fired yet, so the starting state is applied by hand: a run without yield, with
    // the two unit fields disabled.
    update_phase_controls();
    refresh();
}

// Fills the flat rates first and the model half after them. The product picker has to be refilled
// before load() runs, because load() looks up the plan's product in it.
void ProfilesTool::refresh() {
    // The chosen id is taken here, before fill_model_picker() clears the picker that holds it.
    const demand_plans::PlanningInputs in = demand_plans::planning_inputs(conn_, chosen_plan());

    {
        // The rate field is set right after this block, so letting the picker signal would only
        // add a database read for the same field.
        const QSignalBlocker quiet(rate_product_);
        rate_product_->clear();
        add_products(rate_product_, choices(in.profiles));
    }
    // The rate picker is refilled without restoring its choice, so the field takes the first
    // profile's rate, or 0 when there are no products.
    rate_->setValue(in.profiles.empty() ? 0.0 : in.profiles.front().vpm);

    {
        const TableFill fill(rate_table_);
        rate_table_->setRowCount(static_cast<int>(in.profiles.size()));
        for (int r = 0; r < static_cast<int>(in.profiles.size()); ++r) {
            const demand_plans::Profile& p = in.profiles[static_cast<std::size_t>(r)];
            rate_table_->setItem(r, 0, new QTableWidgetItem(p.code + QStringLiteral(" \u2014 ") + p.name));
            rate_table_->setItem(r, 1, new QTableWidgetItem(qty_text(p.vpm)));
        }
    }

    // Unlike the rate picker, this one keeps its choice: picked_id() is evaluated as an argument,
    // before the call clears the entries.
    fill_products(model_product_, in.profiles, picked_id(model_product_));
    // When no open plan came back, the picker goes to the new-model entry and the editor is
    // emptied below, so the two agree.
    fill_model_picker(in.plans, in.open_plan ? std::optional(in.open_plan->id) : std::nullopt);
    if (in.open_plan)
        load(*in.open_plan);
    else
        reset_editor();
}

// Empty while the new-model entry is current. save_model() hands that on to the store as it is,
// and delete_model() then does nothing.
std::optional<std::int64_t> ProfilesTool::chosen_plan() const { return picked_id(model_picker_); }

// Reads the stored rate from the database, replacing a value that was typed but not saved.
void ProfilesTool::show_rate_of_chosen_product() {
    if (const auto id = picked_id(rate_product_)) rate_->setValue(demand_plans::get_profile(conn_, *id));
}

// The full refresh() after the write redraws the rate table from what was stored, and reads the
// model half again with it.
void ProfilesTool::save_rate() {
    const auto id = picked_id(rate_product_);
    if (!id) return;
    demand_plans::set_profile(conn_, *id, rate_->value());
    refresh();
}

// Entry 0 is the new-model entry, so index 0 serves both when nothing is chosen and when the
// chosen id is no longer listed.
void ProfilesTool::fill_model_picker(const std::vector<demand_plans::PlanSummary>& plans,
                                     std::optional<std::int64_t> chosen) {
    // With the signal live, clearing and refilling would run choose_model() in the middle of the
    // work, on top of the load or reset that the callers do afterwards.
    const QSignalBlocker quiet(model_picker_);
    model_picker_->clear();
    model_picker_->addItem(NEW_MODEL);
    for (const auto& plan : plans) model_picker_->addItem(model_entry(plan), QVariant::fromValue(plan.id));
    model_picker_->setCurrentIndex(chosen ? std::max(0, model_picker_->findData(QVariant::fromValue(*chosen))) : 0);
}

// Reloads the model picker alone, choosing `chosen` again, and loads the choice.
void ProfilesTool::show_models(std::optional<std::int64_t> chosen) {
    // A save or a delete of a model leaves the flat rates as they were, so the rate table and both
    // product pickers are not refilled here.
    const demand_plans::PlanningInputs in = demand_plans::planning_inputs(conn_, chosen);
    fill_model_picker(in.plans, in.open_plan ? std::optional(in.open_plan->id) : std::nullopt);
    if (in.open_plan)
        load(*in.open_plan);
    else
        reset_editor();
}

// Runs when the operator moves the picker. If the plan has gone from the database since the list
// was filled, the list is read again with nothing chosen.
void ProfilesTool::choose_model() {
    const auto id = chosen_plan();
    if (!id) {
        reset_editor();
        return;
    }
    if (const auto plan = demand_plans::get_plan(conn_, *id))
        load(*plan);
    else
        show_models(std::nullopt);
}

// Copies a stored plan into the controls and into phases_. It leaves the model picker alone, which
// the callers have already set. The fields for entering the next phase are not part of a plan and
// keep their values.
void ProfilesTool::load(const demand_plans::DemandPlan& plan) {
    if (const int i = model_product_->findData(QVariant::fromValue(plan.product_id)); i >= 0)
        model_product_->setCurrentIndex(i);
    name_->setText(plan.name);
    repeat_->setChecked(plan.repeat_plan);
    default_->setChecked(plan.is_default);
    phases_.clear();
    // A missing note becomes an empty string, and draw_phases() shows an empty note as a dash.
    for (const demand_plans::Phase& p : plan.phases)
        phases_.push_back({.phase_type = p.phase_type,
                           .duration_days = p.duration_days,
                           .planned_vials_per_30_days = p.planned_vials_per_30_days,
                           .planned_units_per_30_days = p.planned_units_per_30_days,
                           .units_per_vial = p.units_per_vial,
                           .note = p.notes.value_or(QString())});
    // The button is on only while a stored plan is loaded; reset_editor() turns it off again.
    delete_->setEnabled(true);
    draw_phases();
}

// Puts the editor in the state of a model not saved yet. Moving the picker to entry 0 is more than
// display: chosen_plan() is empty from then on, so the next save carries no plan id.
void ProfilesTool::reset_editor() {
    {
        // A live signal would run choose_model(), which for this entry calls back into this
        // function.
        const QSignalBlocker quiet(model_picker_);
        model_picker_->setCurrentIndex(0);
    }
    name_->clear();
    repeat_->setChecked(false);
    default_->setChecked(true);
    use_yield_->setChecked(false);
    phases_.clear();
    delete_->setEnabled(false);
    draw_phases();
}

void ProfilesTool::new_model() { reset_editor(); }

// Leaves one way of entering a run's rate open at a time: the direct field, or the two unit fields
// when the yield box is ticked. A pause closes both ways and the yield box too.
void ProfilesTool::update_phase_controls() {
    const bool run = phase_type_->currentData().toString() == RUN;
    const bool by_yield = run && use_yield_->isChecked();
    use_yield_->setEnabled(run);
    planned_->setEnabled(run && !by_yield);
    units_30_->setEnabled(by_yield);
    units_vial_->setEnabled(by_yield);
    // With 48 units per 30 days and 24 units per vial the label gives 2 vials per 30 days. Without
    // the yield basis it is emptied, so no old result stays beside disabled fields.
    set_plain_text(yield_result_, by_yield ? QStringLiteral("\u2192 ") + qty_text(units_30_->value() / units_vial_->value()) +
                                                 QStringLiteral(" vials / 30 days")
                                           : QString());
}

// The rate comes from the unit quotient, from the direct field, or stays at the struct's 0 for a
// pause. The two unit values are set only on the yield route, and that is how draw_phases() tells
// the bases apart.
void ProfilesTool::add_phase() {
    WorkingPhase phase{.phase_type = phase_type_->currentData().toString(),
                       .duration_days = duration_->value(),
                       .note = phase_note_->text().trimmed()};
    if (phase.phase_type == RUN && use_yield_->isChecked()) {
        phase.planned_units_per_30_days = units_30_->value();
        phase.units_per_vial = units_vial_->value();
        // Kept unrounded: 10 units at 4 per vial are stored as 2.5, and rounding for display is
        // left to the table.
        phase.planned_vials_per_30_days = units_30_->value() / units_vial_->value();
    } else if (phase.phase_type == RUN) {
        phase.planned_vials_per_30_days = planned_->value();
    }
    // A pause passes with its 0. A run at 0 is turned away before phases_ changes, and the entries
    // stay in their fields to be corrected.
    if (phase.phase_type == RUN && phase.planned_vials_per_30_days <= 0) {
        QMessageBox::warning(this, QStringLiteral("Missing planned movement"),
                             QStringLiteral("A Run phase needs planned vials greater than 0."));
        return;
    }
    phases_.push_back(phase);
    // The type, duration and rate stay as they are for entering a similar phase next; the note
    // belongs to the phase just added.
    phase_note_->clear();
    draw_phases();
}

void ProfilesTool::remove_last_phase() {
    // Calling pop_back() on an empty vector is undefined, so an empty list ends here.
    if (phases_.empty()) return;
    phases_.pop_back();
    draw_phases();
}

// Rebuilds the whole table from phases_ after each change. The phase number shown is the position
// in the vector plus one, so it needs no storing.
void ProfilesTool::draw_phases() {
    const TableFill fill(phase_table_);
    phase_table_->setRowCount(static_cast<int>(phases_.size()));
    for (int r = 0; r < static_cast<int>(phases_.size()); ++r) {
        const WorkingPhase& p = phases_[static_cast<std::size_t>(r)];
        // Both values must be there, since both are dereferenced for the basis cell; otherwise the
        // phase is shown as entered directly.
        const bool by_yield = p.planned_units_per_30_days && p.units_per_vial;
        // One entry per column, in heading order. The type key gets a capital for display, so
        // "pause" reads "Pause".
        const QStringList cells = {
            QString::number(r + 1),
            p.phase_type.left(1).toUpper() + p.phase_type.mid(1),
            QStringLiteral("%1 days").arg(p.duration_days),
            qty_text(p.planned_vials_per_30_days) + QStringLiteral(" vials / 30 days"),
            by_yield ? qty_text(*p.planned_units_per_30_days) + QStringLiteral(" units / 30 days \u00f7 ") +
                           qty_text(*p.units_per_vial) + QStringLiteral(" units / vial")
                     : QStringLiteral("Direct vials"),
            p.note.isEmpty() ? DASH : p.note,
        };
        for (int c = 0; c < cells.size(); ++c) phase_table_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

// Copies the working phases in order into the store's type and passes them on with the chosen id,
// if there is one. The rules for a valid model are left to the store: its std::invalid_argument
// text is shown as a warning, and the editor keeps its contents for another try.
void ProfilesTool::save_model() {
    std::vector<demand_plans::DemandPhase> phases;
    for (const WorkingPhase& p : phases_)
        phases.push_back({.phase_type = p.phase_type,
                          .duration_days = p.duration_days,
                          .planned_vials_per_30_days = p.planned_vials_per_30_days,
                          .planned_units_per_30_days = p.planned_units_per_30_days,
                          .units_per_vial = p.units_per_vial,
                          .notes = p.note});
    std::int64_t saved = 0;
    try {
        // Without a product to choose, id 0 names none, and the store says so.
        saved = demand_plans::save_plan(conn_, picked_id(model_product_).value_or(0), name_->text(),
                                        repeat_->isChecked(), default_->isChecked(), phases, {}, chosen_plan());
    } catch (const std::invalid_argument& e) {
        QMessageBox::warning(this, QStringLiteral("Cannot save demand model"), QString::fromUtf8(e.what()));
        return;
    }
    // Selects the model under the id just returned, so a new model's next save carries that id and
    // not an empty one.
    show_models(saved);
    QMessageBox::information(this, QStringLiteral("Demand model saved"),
                             QStringLiteral("The operator-authored model is now available to forecasting."));
}

void ProfilesTool::delete_model() {
    const auto id = chosen_plan();
    if (!id) return;
    if (!confirm(this, QStringLiteral("Delete demand model"), QStringLiteral("Delete this model and all of its phases?")))
        return;
    demand_plans::delete_plan(conn_, *id);
    // Asks for no particular plan, because the id that was chosen has just been deleted.
    show_models(std::nullopt);
}

}  // namespace cw::ui

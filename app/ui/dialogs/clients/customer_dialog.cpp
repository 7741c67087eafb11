/*
 * Edits one client in a scrolling form and writes the fields back in a single save_customer call.
 * The constructor reads the person, builds the widgets and only then fills them through load and
 * load_stack. Additional peptides are held in stack_, from which the table is redrawn after each
 * change, and they are written only on Save. In dose-free mode the dose and ladder widgets are not
 * made; load keeps the stored values of those fields, and accept saves them unchanged. Deleting
 * the client takes its own path, after a confirmation that counts what goes with it.
 */
#include "app/ui/dialogs/clients/customer_dialog.h"

#include "app/clients/franchisee.h"
#include "app/core/numbers.h"
#include "app/core/text.h"
#include "app/model/titration.h"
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
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace cw::ui {

namespace {

// The combo's text is saved as the stage itself, so rewording an entry changes what is stored, not
// just what is shown.
const QStringList CLIENT_STAGES = {"active", "paused", "archived"};

// A spin box clamps the value it is given, so lowering this limit would cut larger stored doses as
// they load, and Save would then write the cut value.
constexpr double MAX_WEEKLY_MG = 500.0;
constexpr double MAX_VIALS = 1000.0;
constexpr int STACK_TABLE_HEIGHT = 120;
constexpr int NOTES_HEIGHT = 72;
// The form's own width at the dialog's narrowest (the ladder row needs its picker and button
// side by side), and the height the dialog opens at: the form scrolls beneath its buttons
// rather than growing past a laptop screen.
constexpr int FORM_MIN_WIDTH = 440;
// The least opening width: a wider size hint wins.
constexpr int OPEN_WIDTH = 600;
constexpr int OPEN_HEIGHT = 760;
constexpr int MIN_HEIGHT = 420;

// The range starts at 0, so no amount can be negative. The decimals also round values that are
// loaded: 2.516 with two decimals becomes 2.52.
QDoubleSpinBox* number_field(QWidget* parent, double max, int decimals) {
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(0.0, max);
    spin->setDecimals(decimals);
    return spin;
}

// Callers add the heading to the form without a field, which makes it span both columns.
QLabel* section(const QString& title, QWidget* parent) {
    QLabel* label = plain_label(title.toUpper(), parent);
    label->setObjectName(QStringLiteral("form_section"));
    label->setStyleSheet(FORM_SECTION_STYLE);
    return label;
}

// A form caption as tall as its field and centred on it: the form lays a caption at the top of
// a row taller than the caption itself.
QLabel* caption(const QString& text, const QWidget* field) {
    auto* label = new QLabel(text, field->parentWidget());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The height is read once, here, so the field must already have its contents when the caption
    // is made; later growth is not followed.
    label->setMinimumHeight(field->sizeHint().height());
    return label;
}

}  // namespace

// Label shown and value stored, in combo order: the combo carries no data of its own, so its index
// is the index into this table. The entry without a value must stay first, because load starts
// from index 0 and accept falls back to it.
const std::vector<std::pair<QString, std::optional<QString>>> CustomerDialog::CHANNELS = {
    {QStringLiteral("\u2014 none \u2014"), std::nullopt},
    {QStringLiteral("Text"), QStringLiteral("text")},
    {QStringLiteral("Email"), QStringLiteral("email")},
    {QStringLiteral("Venmo"), QStringLiteral("venmo")},
};

// The dose-free mode is read once, so the set of fields stays fixed for the dialog's life even if
// the setting changes meanwhile.
CustomerDialog::CustomerDialog(db::Connection& conn, std::int64_t person_id, QWidget* parent)
    : QDialog(parent), conn_(conn), person_id_(person_id), dose_free_(dose_free(conn)) {
    const auto person = people::find_person(conn_, person_id_);
    // Thrown before any widget is made: whoever opens the dialog has to handle a client deleted in
    // the meantime.
    if (!person) throw std::out_of_range("This client no longer exists.");
    stored_name_ = person->text_or_empty("name");
    setWindowTitle(QStringLiteral("Edit %1").arg(stored_name_));
    setMinimumWidth(FORM_MIN_WIDTH + 40);

    auto* outer = new QVBoxLayout(this);
    // No side margins here, so the scroll area reaches the dialog's edges; the form and the button
    // row each bring their own 20.
    outer->setContentsMargins(0, 0, 0, 14);
    outer->setSpacing(10);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("customer_form"));
    body->setMinimumWidth(FORM_MIN_WIDTH);
    QFormLayout* form = form_layout(body);
    form->setContentsMargins(20, 14, 20, 8);
    form->setVerticalSpacing(7);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With no horizontal bar, anything wider than the view would be cut off out of reach. The
    // dialog's minimum width therefore has to stay above the form's.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the body. The buttons go into the outer layout instead,
    // so they stay in view while the form scrolls.
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Customer
    form->addRow(section(QStringLiteral("Customer"), body));
    name_ = new QLineEdit(body);
    status_ = new QComboBox(body);
    status_->addItems(CLIENT_STAGES);
    active_since_ = new OptionalDateEdit(QStringLiteral("\u2014 unknown \u2014"), body);
    referred_by_ = person_form::people_picker(conn_, body, person_id_);
    product_ = person_form::product_picker(conn_, body);
    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("Status"), status_);
    form->addRow(QStringLiteral("Active since"), active_since_);
    form->addRow(QStringLiteral("Referred by"), referred_by_);
    form->addRow(QStringLiteral("Peptide"), product_);
    if (!dose_free_) {
        dose_ = number_field(body, MAX_WEEKLY_MG, 2);
        dose_->setSuffix(QStringLiteral(" mg/wk"));
        form->addRow(QStringLiteral("Weekly mg (flat / override)"), dose_);
    }
    // Made after the dose field, above which it never reads.
    kit_tier_ = person_form::kit_tier_picker(body);
    form->addRow(QStringLiteral("Kit tier"), kit_tier_);

    // Ramp schedule: a dose screen, so not in dose-free mode.
    if (!dose_free_) {
        form->addRow(section(QStringLiteral("Ramp schedule (optional)"), body));
        auto* ladder_row = new QWidget(body);
        auto* ladder_layout = new QHBoxLayout(ladder_row);
        ladder_layout->setContentsMargins(0, 0, 0, 0);
        ladder_layout->setSpacing(8);
        ladder_ = new QComboBox(ladder_row);
        ladder_->setMinimumContentsLength(12);
        edit_ladders_ = new QPushButton(QStringLiteral("Edit Ladders\u2026"), ladder_row);
        edit_ladders_->setStyleSheet(BTN_COMPACT);
        // Push buttons in a dialog are auto-default, so without this Enter in a field could open
        // the ladder editor instead of saving.
        edit_ladders_->setAutoDefault(false);
        edit_ladders_->ensurePolished();  // the style sheet's padding counts in its width
        // Keeps the layout from squeezing the button's text; the picker beside it has the stretch
        // and gives way first.
        edit_ladders_->setMinimumWidth(edit_ladders_->sizeHint().width());
        ladder_layout->addWidget(ladder_, 1);
        ladder_layout->addWidget(edit_ladders_);
        ladder_start_ = new OptionalDateEdit(QStringLiteral("\u2014 none \u2014"), body);
        // The button makes this row taller than the others; its caption stays centred on it.
        form->addRow(caption(QStringLiteral("Ramp schedule"), ladder_row), ladder_row);
        form->addRow(QStringLiteral("Ladder start"), ladder_start_);
        connect(edit_ladders_, &QPushButton::clicked, this, guarded(this, [this] { edit_ladders(); }));
    }

    // Supply
    form->addRow(section(QStringLiteral("Supply"), body));
    vials_ = number_field(body, MAX_VIALS, 1);
    last_opened_ = new OptionalDateEdit(QStringLiteral("\u2014 not opened \u2014"), body);
    form->addRow(QStringLiteral("Vials on hand"), vials_);
    form->addRow(QStringLiteral("Last opened"), last_opened_);

    // Referral comp
    form->addRow(section(QStringLiteral("Referral comp"), body));
    commission_ = new QCheckBox(QStringLiteral("Pays a referral commission"), body);
    // The stored percentage has to be passed in here, because load does not set this field.
    commission_pct_ = person_form::commission_field(body, person->opt_real("commission_pct"));
    wholesale_ = new QComboBox(body);
    // The tier travels as item data: load finds the row by it and accept reads it back, so labels
    // can be reworded freely.
    for (const auto& [tier, label] : franchisee::WHOLESALE_TIERS) wholesale_->addItem(label, tier);
    distributor_ = new QCheckBox(QStringLiteral("Distributor (resells to their own buyers)"), body);
    form->addRow(QString(), commission_);
    form->addRow(QStringLiteral("Commission %"), commission_pct_);
    form->addRow(QStringLiteral("Wholesale tier"), wholesale_);
    form->addRow(QString(), distributor_);

    // Contact / delivery
    form->addRow(section(QStringLiteral("Contact / delivery"), body));
    // One object serves the contact fields throughout: it adds their rows here, is filled in load
    // and hands back the entered values in accept.
    contacts_ = std::make_unique<person_form::ContactFields>(body);
    contacts_->add_rows(form);
    channel_ = new QComboBox(body);
    // Added in table order, one item per entry, as the index lookup in load and accept requires.
    for (const auto& [label, stored] : CHANNELS) channel_->addItem(label);
    // Shown only: accept does not pass the contact date to the save.
    last_contacted_ = plain_label(QString(), body);
    last_contacted_->setObjectName(QStringLiteral("last_contacted"));
    last_contacted_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    household_ = new QLineEdit(body);
    household_->setPlaceholderText(QStringLiteral("e.g. share one address/supply with a partner"));
    form->addRow(QStringLiteral("Preferred channel"), channel_);
    // A text as tall as the fields around it, so that it lines up with its caption.
    last_contacted_->setMinimumHeight(household_->sizeHint().height());
    form->addRow(caption(QStringLiteral("Last contacted"), last_contacted_), last_contacted_);
    form->addRow(QStringLiteral("Household"), household_);

    // Stack
    form->addRow(section(QStringLiteral("Stack \u2014 additional peptides"), body));
    // The picker takes a line of its own: product names need the width.
    auto* controls = new QWidget(body);
    auto* controls_layout = new QVBoxLayout(controls);
    controls_layout->setContentsMargins(0, 0, 0, 0);
    controls_layout->setSpacing(6);
    stack_product_ = person_form::product_picker(conn_, controls);
    controls_layout->addWidget(stack_product_);
    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(6);
    if (!dose_free_) {
        stack_dose_ = number_field(controls, MAX_WEEKLY_MG, 2);
        stack_dose_->setPrefix(QStringLiteral("mg "));
        amounts->addWidget(stack_dose_);
    }
    stack_kit_ = person_form::kit_tier_picker(controls);
    stack_vials_ = number_field(controls, MAX_VIALS, 1);
    stack_vials_->setPrefix(QStringLiteral("vials "));
    auto* add = new QPushButton(QStringLiteral("+ Add"), controls);
    auto* remove = new QPushButton(QStringLiteral("Remove"), controls);
    for (QPushButton* b : {add, remove}) {
        b->setStyleSheet(BTN_COMPACT);
        // As with the ladder button, Enter must not add or remove a row.
        b->setAutoDefault(false);
    }
    amounts->addWidget(stack_kit_);
    amounts->addWidget(stack_vials_);
    amounts->addStretch(1);
    amounts->addWidget(add);
    amounts->addWidget(remove);
    controls_layout->addLayout(amounts);
    form->addRow(controls);

    QStringList headers = {QStringLiteral("Peptide"), QStringLiteral("Weekly mg"), QStringLiteral("Kit"),
                           QStringLiteral("Vials")};
    // show_stack drops the same position from its cells. The two must change together, or values
    // land under the wrong headings.
    if (dose_free_) headers.removeAt(1);
    stack_table_ = new QTableWidget(0, static_cast<int>(headers.size()), body);
    stack_table_->setObjectName(QStringLiteral("stack_table"));
    stack_table_->setHorizontalHeaderLabels(headers);
    stack_table_->verticalHeader()->hide();
    stack_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    stack_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Remove works on one row at a time, so no more than one can be selected.
    stack_table_->setSelectionMode(QAbstractItemView::SingleSelection);
    stack_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stack_table_->setFixedHeight(STACK_TABLE_HEIGHT);
    stack_table_->setStyleSheet(FORM_TABLE_STYLE);
    set_empty_text(stack_table_, QStringLiteral("No additional peptides. Pick one above and press + Add."));
    form->addRow(stack_table_);

    // Notes
    form->addRow(section(QStringLiteral("Notes"), body));
    notes_ = new QPlainTextEdit(body);
    notes_->setPlaceholderText(QStringLiteral("Anything worth remembering about this customer\u2026"));
    notes_->setFixedHeight(NOTES_HEIGHT);
    notes_->setStyleSheet(NOTES_EDIT_STYLE);
    form->addRow(notes_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons_->setContentsMargins(20, 0, 20, 0);
    buttons_->button(QDialogButtonBox::Save)->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    add_delete_button(buttons_, [this] { delete_customer(); })->setStyleSheet(BTN_SECONDARY);
    outer->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, guarded(this, [this] { add_stack_entry(); }));
    connect(remove, &QPushButton::clicked, this, guarded(this, [this] { remove_stack_entry(); }));

    // Comes after every field is built, since load writes to them directly. It uses the row read
    // at the top, so the window title and the fields come from the same read.
    load(*person);
    load_stack();
    setMinimumHeight(MIN_HEIGHT);
    // A size hint of 640 opens the dialog at 640, one of 500 at 600. The height is fixed at
    // opening but can be dragged down to the minimum.
    resize(std::max(OPEN_WIDTH, sizeHint().width()), OPEN_HEIGHT);
}

// Fills the form from the person's row. The four stored_ values are set first: the product is what
// accept falls back on when none is picked, and the dose, ladder and ladder start stand in for
// fields that dose-free mode leaves out.
void CustomerDialog::load(const db::Row& p) {
    stored_product_ = p.opt_integer("product_id");
    stored_dose_ = p.opt_real("weekly_dose_mg");
    stored_ladder_ = p.opt_integer("dose_template_id");
    stored_ladder_start_ = p.opt_text("titration_start_date");

    name_->setText(stored_name_);
    person_form::select_text(status_, p.text_or_empty("stage"));
    active_since_->set_iso(p.opt_text("activated_date"));
    person_form::select_id(referred_by_, p.opt_integer("referred_by_person_id"));
    person_form::select_product(conn_, product_, stored_product_);
    if (dose_) dose_->setValue(stored_dose_.value_or(0.0));
    person_form::select_text(kit_tier_, p.text_or_empty("kit_tier"));
    if (ladder_) {
        // The picker is filled and the stored ladder selected in one step, because an id can only
        // be selected once its item is there.
        fill_ladders(stored_ladder_);
        ladder_start_->set_iso(stored_ladder_start_);
    }
    vials_->setValue(p.opt_real("current_vials").value_or(0.0));
    last_opened_->set_iso(p.opt_text("last_opened_date"));
    // A missing value counts as not eligible.
    commission_->setChecked(p.opt_real("commission_eligible").value_or(0.0) != 0.0);
    const auto tier = p.value_or_null("wholesale_tier").as_integer().value_or(0);
    // findData gives -1 for a tier the table does not list, and the first entry is then shown. A
    // missing tier is looked up as 0.
    const int tier_index = wholesale_->findData(static_cast<int>(tier));
    wholesale_->setCurrentIndex(tier_index >= 0 ? tier_index : 0);
    distributor_->setChecked(p.value_or_null("is_distributor").as_real().value_or(0.0) != 0.0);
    contacts_->load(p);
    const auto channel = text::non_blank(p.value_or_null("preferred_channel").as_text());
    // Starts at "none", which stays when the stored channel is blank or matches no entry.
    channel_->setCurrentIndex(0);
    // Case is ignored, so a stored "Venmo" selects the entry whose value is "venmo". Entry 0 has
    // no value and is never compared.
    for (int i = 0; i < static_cast<int>(CHANNELS.size()); ++i)
        if (channel && CHANNELS[static_cast<std::size_t>(i)].second &&
            channel->compare(*CHANNELS[static_cast<std::size_t>(i)].second, Qt::CaseInsensitive) == 0)
            channel_->setCurrentIndex(i);
    // Blank text counts as no contact at all, so it reads "never" in the muted colour and not as
    // an empty line.
    const auto contacted = text::non_blank(p.value_or_null("last_contacted").as_text());
    set_plain_text(last_contacted_, contacted.value_or(QStringLiteral("never")));
    last_contacted_->setStyleSheet(contacted ? QString() : QStringLiteral("color: %1;").arg(MUTED));
    household_->setText(p.value_or_null("household").as_text().value_or(QString()));
    notes_->setPlainText(p.text_or_empty("notes"));
}

// Rebuilds the picker from the database and selects the given ladder. The first item carries no
// id, which is how "no ladder" is told from a real one. It runs on loading and again after the
// ladder editor closes.
void CustomerDialog::fill_ladders(std::optional<std::int64_t> select) {
    ladder_->clear();
    ladder_->addItem(QStringLiteral("\u2014 none (flat rate) \u2014"));
    for (const auto& t : titration::list_templates(conn_)) ladder_->addItem(t.name, QVariant::fromValue<qlonglong>(t.id));
    person_form::select_id(ladder_, select);
}

// Replaces stack_ with the stored rows, dropping any unsaved additions and removals, so it belongs
// only to the opening of the dialog.
void CustomerDialog::load_stack() {
    stack_ = people::stack_items(conn_, person_id_);
    show_stack();
}

// Redraws the whole table from stack_. Table row r is always stack_[r], and remove_stack_entry
// depends on that, so the table must not be sorted or edited on its own.
void CustomerDialog::show_stack() {
    stack_table_->setRowCount(static_cast<int>(stack_.size()));
    for (int r = 0; r < static_cast<int>(stack_.size()); ++r) {
        const StackEntry& e = stack_[static_cast<std::size_t>(r)];
        QStringList cells = {e.code, numbers::qty_text(e.weekly_dose_mg), e.kit_tier, numbers::qty_text(e.vials)};
        if (dose_free_) cells.removeAt(1);
        // The table owns its items: setItem deletes the one it replaces, and a smaller row count
        // deletes the rest.
        for (int c = 0; c < cells.size(); ++c) stack_table_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

// Appends the picked product to stack_ and redraws. Text that matches no product is refused with a
// message, while an empty picker simply does nothing. In dose-free mode there is no dose field,
// and the entry gets a dose of 0.
void CustomerDialog::add_stack_entry() {
    const auto product = picked_id(stack_product_);
    if (refuse_unmatched(this, stack_product_, QStringLiteral("Product"), QStringLiteral("product"))) return;
    if (!product) return;
    stack_.push_back({.product_id = product,
                      .code = person_form::product_code(stack_product_),
                      .weekly_dose_mg = stack_dose_ ? stack_dose_->value() : 0.0,
                      .kit_tier = stack_kit_->currentText(),
                      .vials = stack_vials_->value()});
    show_stack();
}

void CustomerDialog::remove_stack_entry() {
    const int row = stack_table_->currentRow();
    // A table can keep a current row with nothing selected. The selection check stops Remove from
    // deleting a row the operator does not see highlighted.
    if (row < 0 || row >= static_cast<int>(stack_.size()) ||
        !stack_table_->selectionModel()->isRowSelected(row, QModelIndex()))
        return;
    stack_.erase(stack_.begin() + row);
    show_stack();
}

// The current choice is taken before the editor opens, because refilling clears the picker. That
// keeps an unsaved choice rather than going back to the stored ladder. The refill ignores how the
// editor was closed.
void CustomerDialog::edit_ladders() {
    if (!ladder_) return;
    const auto picked = picked_id(ladder_);
    DoseTemplatesDialog dialog(conn_, this);
    dialog.exec();
    fill_ladders(picked);
}

// Checks, gathers and saves the form. Each refusal returns with the dialog still open and nothing
// written.
void CustomerDialog::accept() {
    if (refuse_untyped(this)) return;
    const QString name = name_->text().trimmed();
    // Tested after trimming, so a name of spaces alone is refused and " Ann " is saved as "Ann".
    if (name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Missing"), QStringLiteral("Name is required."));
        return;
    }
    if (refuse_unmatched(this, product_, QStringLiteral("Product"), QStringLiteral("product"))) return;
    const auto picked = picked_id(product_);
    // Dose screens are hidden in dose-free mode: the stored dose and ladder stay as they are.
    const double dose = dose_ ? dose_->value() : stored_dose_.value_or(0.0);
    const auto ladder = ladder_ ? picked_id(ladder_) : stored_ladder_;
    const auto ladder_start = ladder_start_ ? ladder_start_->iso() : stored_ladder_start_;
    // A combo with no current item reports -1; the floor of 0 turns that into "none" instead of an
    // index outside the table.
    const auto channel = CHANNELS[static_cast<std::size_t>(std::max(0, channel_->currentIndex()))].second;

    // The whole record goes in one call, with the full list of additional peptides and not just
    // the changes. An emptied product picker keeps the stored product, so a client's product can
    // be replaced here but not removed.
    people::save_customer(conn_, person_id_,
                          {.name = name,
                           .stage = status_->currentText(),
                           .referred_by = picked_id(referred_by_),
                           .product_id = picked ? picked : stored_product_,
                           .weekly_dose_mg = dose,
                           .kit_tier = kit_tier_->currentText(),
                           .vials = vials_->value(),
                           .last_opened = last_opened_->iso(),
                           .commission_eligible = commission_->isChecked(),
                           .commission_pct = commission_pct_->value(),
                           .wholesale_tier = wholesale_->currentData().toInt(),
                           .distributor = distributor_->isChecked(),
                           .activated = active_since_->iso(),
                           .ladder_id = ladder,
                           .ladder_start = ladder_start,
                           .contacts = contacts_->values(),
                           .channel = channel,
                           .household = text::trimmed_or_none(household_->text()),
                           .notes = text::trimmed_or_none(notes_->toPlainText()),
                           .stack = stack_});
    // Reached only when the save did not throw, so a failed save does not close the dialog as
    // accepted.
    QDialog::accept();
}

// Counts what hangs on the client first, so that the question can name it. Three transactions and
// two inventory events read " Also removes 3 transaction(s) and 2 inventory event(s)."; kinds with
// a count of zero are left out.
void CustomerDialog::delete_customer() {
    const franchisee::PersonDependents deps = franchisee::person_dependents(conn_, person_id_);
    QStringList parts;
    if (deps.txns > 0) parts << QStringLiteral("%1 transaction(s)").arg(deps.txns);
    if (deps.events > 0) parts << QStringLiteral("%1 inventory event(s)").arg(deps.events);
    const QString removes = parts.isEmpty() ? QString() : QStringLiteral(" Also removes ") + parts.join(" and ") + ".";
    const QString downline =
        deps.downline > 0 ? QStringLiteral(" %1 referred client(s) will be detached (not deleted).").arg(deps.downline)
                          : QString();
    // Asks with the stored name, not one typed but unsaved. The three texts are filled in by one
    // arg call, so a "%2" inside a name is not taken for a placeholder.
    if (!confirm(this, QStringLiteral("Delete customer"),
                 QStringLiteral("Delete %1?%2%3 This can't be undone.").arg(stored_name_, removes, downline)))
        return;
    try {
        franchisee::delete_person(conn_, person_id_);
    } catch (const franchisee::PersonInUse& e) {
        // The refusal's own text is shown and the dialog stays open, with the entered values still
        // in place.
        person_form::warn(this, QStringLiteral("Delete customer"), QString::fromUtf8(e.what()));
        return;
    }
    // Closes with the same result as a save, so the result code alone does not tell the caller
    // that the client is gone.
    QDialog::accept();
}

}  // namespace cw::ui

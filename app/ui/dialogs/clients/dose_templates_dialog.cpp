/*
 * Edits dose ladders stored in the database: a list picks a ladder and a table shows its steps as
 * plain text cells. The table's rows belong to the ladder in current_, and flush is the one place
 * that parses them and writes them back. Switching rows, Save Ladder, Duplicate and Close go
 * through it, so edits reach the database without a separate question. Actions that change the set
 * of ladders or a name write to the database first and then call reload, which refills the list
 * and selects a row through select_row. The table and current_ must change together, with flush
 * run before either does.
 */
#include "app/ui/dialogs/clients/dose_templates_dialog.h"

#include "app/core/numbers.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace cw::ui {

namespace {

// Column indexes of the steps table; the header labels in the constructor follow the same order.
constexpr int WEEK_COLUMN = 0;
constexpr int DOSE_COLUMN = 1;
// Weeks between the last step and the one "Add Step" appends.
constexpr int STEP_GAP_WEEKS = 4;

// %1 takes the ink colour, which tells an error from a notice.
const QString STATUS_STYLE = QStringLiteral("font-size: 12px; color: %1;");
// Four buttons share half of the narrowest dialog under the list.
const QString NARROW_PADDING = QStringLiteral("QPushButton { padding: 8px 10px; }");

// A cell as a number: blank reads 0; otherwise the whole text must be a finite number in the C
// locale ("nan", "inf" and "3 wk" are not).
std::optional<double> cell_number(const QTableWidgetItem* item) {
    // A missing item counts as blank, so the result is 0 and not an error. "2.5" gives 2.5; "2,5"
    // gives nothing, because the C locale takes no decimal comma.
    const QString text = item ? item->text().trimmed() : QString();
    if (text.isEmpty()) return 0.0;
    bool ok = false;
    const double value = text.toDouble(&ok);  // QString::toDouble reads the C locale
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString quoted(const QString& text) { return QStringLiteral("\u201c") + text + QStringLiteral("\u201d"); }

}  // namespace

DoseTemplatesDialog::DoseTemplatesDialog(db::Connection& conn, QWidget* parent) : QDialog(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Dose Templates"));
    setMinimumSize(640, 420);
    // Cancel gives no value, while OK on an empty field gives an empty string. The callers stop on
    // both, so a ladder is never created or renamed with a blank name.
    ask_name = [this](const QString& title, const QString& initial) -> std::optional<QString> {
        bool ok = false;
        const QString name =
            QInputDialog::getText(this, title, QStringLiteral("Template name:"), QLineEdit::Normal, initial, &ok);
        if (!ok) return std::nullopt;
        return name;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);

    auto* hint = plain_label(
        QStringLiteral("Each ladder is a list of steps: the week a dose starts (week 1 = the client's titration "
                       "start) and the weekly mg from that week on. Clients, stack peptides, and the dose page all "
                       "draw from these."),
        this);
    hint->setObjectName(QStringLiteral("dialog_hint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(HINT_INK));
    layout->addWidget(hint);

    const auto make_button = [this](const QString& text, const QString& style) {
        auto* b = new QPushButton(text, this);
        b->setStyleSheet(style);
        // Push buttons in a QDialog are auto-default, so without this Enter could press one of
        // them while the person works in the list or the table.
        b->setAutoDefault(false);
        // Kept so that button() can find it by its text.
        buttons_.push_back(b);
        return b;
    };

    auto* halves = new QHBoxLayout;
    halves->setSpacing(16);
    auto* left_half = new QWidget(this);
    auto* left = new QVBoxLayout(left_half);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(8);
    list_ = new QListWidget(left_half);
    list_->setObjectName(QStringLiteral("ladder_list"));
    list_->setStyleSheet(FORM_LIST_STYLE);
    set_empty_text(list_, QStringLiteral("No ladders yet. Make the first one with New."));
    left->addWidget(list_, 1);
    auto* list_buttons = new QHBoxLayout;
    list_buttons->setSpacing(4);
    // The padding rule is appended after the shared style, so it comes later in the sheet.
    const QString narrow = BTN_SECONDARY + NARROW_PADDING;
    QPushButton* add_ladder = make_button(QStringLiteral("New"), narrow);
    QPushButton* rename = make_button(QStringLiteral("Rename"), narrow);
    QPushButton* duplicate = make_button(QStringLiteral("Duplicate"), narrow);
    QPushButton* remove = make_button(QStringLiteral("Delete"), narrow);
    for (QPushButton* b : {add_ladder, rename, duplicate, remove}) list_buttons->addWidget(b);
    list_buttons->addStretch(1);
    left->addLayout(list_buttons);

    auto* right_half = new QWidget(this);
    auto* right = new QVBoxLayout(right_half);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(8);
    table_ = new QTableWidget(0, 2, right_half);
    table_->setObjectName(QStringLiteral("steps_table"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Week Starts"), QStringLiteral("Weekly Dose (mg)")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(WEEK_COLUMN, QHeaderView::ResizeToContents);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setStyleSheet(FORM_TABLE_STYLE);
    set_empty_text(table_, QStringLiteral("No steps. Add the first with Add Step."));
    right->addWidget(table_, 1);
    auto* step_buttons = new QHBoxLayout;
    step_buttons->setSpacing(4);
    QPushButton* add_row = make_button(QStringLiteral("Add Step"), narrow);
    QPushButton* remove_row = make_button(QStringLiteral("Remove Step"), narrow);
    step_buttons->addWidget(add_row);
    step_buttons->addWidget(remove_row);
    step_buttons->addStretch(1);
    right->addLayout(step_buttons);

    // Equal halves: each may shrink to the same width, whatever its buttons' natural width.
    for (QWidget* half : {left_half, right_half}) {
        half->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        halves->addWidget(half, 1);
    }
    layout->addLayout(halves, 1);

    status_ = plain_label(QString(), this);
    status_->setObjectName(QStringLiteral("status_line"));
    status_->setWordWrap(true);
    layout->addWidget(status_);

    QPushButton* close = make_button(QStringLiteral("Close"), BTN_SECONDARY);
    QPushButton* save = make_button(QStringLiteral("Save Ladder"), BTN_PRIMARY);
    layout->addWidget(action_bar({close, save}));

    // Connected before the reload at the end, which is why reload blocks the list's signals while
    // it refills.
    connect(list_, &QListWidget::currentRowChanged, this, guarded(this, [this](int row) { select_row(row); }));
    connect(add_ladder, &QPushButton::clicked, this, guarded(this, [this] { new_ladder(); }));
    connect(rename, &QPushButton::clicked, this, guarded(this, [this] { rename_ladder(); }));
    connect(duplicate, &QPushButton::clicked, this, guarded(this, [this] { duplicate_ladder(); }));
    connect(remove, &QPushButton::clicked, this, guarded(this, [this] { delete_ladder(); }));
    connect(add_row, &QPushButton::clicked, this, guarded(this, [this] { add_step(); }));
    connect(remove_row, &QPushButton::clicked, this, guarded(this, [this] { remove_step(); }));
    connect(close, &QPushButton::clicked, this, guarded(this, [this] { accept(); }));
    connect(save, &QPushButton::clicked, this, guarded(this, [this] { save_ladder(); }));

    // Runs last because it needs the list, the table and the status line to exist.
    reload();
}

// Gives the first button whose text matches exactly, or null when there is none. Close and Save
// Ladder are found too, since make_button registers them as well.
QPushButton* DoseTemplatesDialog::button(const QString& text) const {
    for (QPushButton* b : buttons_)
        if (b->text() == text) return b;
    return nullptr;
}

// Shows the ladder whose id is `select`; without an id, or when that id is no longer listed, the
// first row is taken. Edits still in the table are saved on the way, because select_row flushes
// them to current_ before it switches.
void DoseTemplatesDialog::reload(std::optional<std::int64_t> select) {
    // List rows and ladders_ share one order, so a row number indexes both.
    ladders_ = titration::list_templates(conn_);
    {
        // Refilling is not a selection: nothing is saved or shown until a row is chosen below.
        const QSignalBlocker blocker(list_);
        list_->clear();
        for (const auto& t : ladders_) {
            auto* item = new QListWidgetItem(t.name, list_);
            item->setToolTip(t.name);
        }
    }
    if (ladders_.empty()) {
        // With no ladder left the table has no owner; clearing current_ makes later flushes do
        // nothing.
        current_.reset();
        table_->setRowCount(0);
        return;
    }
    int row = 0;
    for (int i = 0; i < static_cast<int>(ladders_.size()); ++i)
        if (select && ladders_[static_cast<std::size_t>(i)].id == *select) row = i;
    {
        // Blocked so that select_row runs exactly once, through the direct call below. Relying on
        // the signal would miss the case where the current row does not change.
        const QSignalBlocker blocker(list_);
        list_->setCurrentRow(row);
    }
    select_row(row);
}

void DoseTemplatesDialog::select_row(int row) {
    // A refused save shows its reason but does not hold up the switch.
    flush();
    // The list reports row -1 when nothing is current; the ladder shown before then stays as it
    // is.
    if (row < 0 || row >= static_cast<int>(ladders_.size())) return;
    // Read anew and not taken from ladders_: that copy was listed before the flush above, so its
    // steps can be older than what was just written.
    const auto ladder = read_ladder(ladders_[static_cast<std::size_t>(row)].id);
    if (!ladder) {
        current_.reset();
        table_->setRowCount(0);
        return;
    }
    // Set only after the flush. Were it set earlier, the old ladder's rows would be saved under
    // the new id.
    current_ = ladder->id;
    show_steps(ladder->steps);
}

// Fetches all templates and moves the matching one out of that temporary list. No value means that
// the ladder no longer exists.
std::optional<titration::LadderTemplate> DoseTemplatesDialog::read_ladder(std::int64_t id) const {
    for (auto& t : titration::list_templates(conn_))
        if (t.id == id) return std::move(t);
    return std::nullopt;
}

void DoseTemplatesDialog::show_steps(const std::vector<titration::Step>& steps) {
    // Dropping to zero rows first deletes the old items, so no text or selection carries over to
    // the next ladder.
    table_->setRowCount(0);
    table_->setRowCount(static_cast<int>(steps.size()));
    for (int r = 0; r < static_cast<int>(steps.size()); ++r) {
        const auto& s = steps[static_cast<std::size_t>(r)];
        table_->setItem(r, WEEK_COLUMN, new QTableWidgetItem(numbers::qty_text(s.week_start)));
        table_->setItem(r, DOSE_COLUMN, new QTableWidgetItem(numbers::qty_text(s.weekly_dose_mg)));
    }
}

// Turns the table into (week, weekly mg) pairs in row order, without sorting. The first unreadable
// cell throws, so a caller gets the full set of steps or none.
std::vector<std::pair<double, double>> DoseTemplatesDialog::read_steps() const {
    std::vector<std::pair<double, double>> steps;
    for (int r = 0; r < table_->rowCount(); ++r) {
        const QTableWidgetItem* week = table_->item(r, WEEK_COLUMN);
        const QTableWidgetItem* dose = table_->item(r, DOSE_COLUMN);
        // A row without items is skipped, but a row whose items hold blank text is kept and reads
        // as (0, 0).
        if (!week && !dose) continue;
        const auto w = cell_number(week);
        const auto d = cell_number(dose);
        if (!w || !d) {
            // The chosen item can't be null here, because a missing item reads as 0 and never
            // fails. When both cells are bad the week is the one named.
            const QString bad = (!w ? week : dose)->text().trimmed();
            throw std::invalid_argument(
                QStringLiteral("Row %1: %2 is not a number.").arg(r + 1).arg(quoted(bad)).toStdString());
        }
        steps.emplace_back(*w, *d);
    }
    return steps;
}

// Saves the table to current_ and returns whether the caller may go on; with no current ladder
// there is nothing to save and the answer is true. A std::invalid_argument, from parsing or from
// the save, becomes the status line's text. Other exceptions pass through to the caller.
bool DoseTemplatesDialog::flush() {
    if (!current_) return true;
    try {
        // read_steps finishes before save_steps is entered, so an unreadable cell means nothing is
        // written.
        titration::save_steps(conn_, *current_, read_steps());
    } catch (const std::invalid_argument& e) {
        show_error(QString::fromUtf8(e.what()));
        return false;
    }
    clear_status();
    return true;
}

void DoseTemplatesDialog::save_ladder() {
    if (!flush()) return;
    // Shows the steps as stored. This flushes again and so clears the status line, which is why
    // the saved notice comes after it.
    reload(current_);
    show_saved();
}

void DoseTemplatesDialog::accept() {
    // When the save is refused the dialog stays open, with the reason shown and the edits still in
    // the table.
    if (flush()) QDialog::accept();
}

// Gives the new ladder's id, or no value after showing why it was refused; callers reload only
// when they have an id.
std::optional<std::int64_t> DoseTemplatesDialog::create_with(const QString& name,
                                                             const std::vector<std::pair<double, double>>& steps) {
    try {
        return titration::create_template_with_steps(conn_, name, steps);
    } catch (const std::invalid_argument& e) {
        show_error(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

void DoseTemplatesDialog::new_ladder() {
    const auto name = ask_name(QStringLiteral("New Ladder"), QString());
    if (!name || name->trimmed().isEmpty()) return;
    // A new ladder starts with one step: week 1 at 0 mg.
    if (const auto id = create_with(*name, {{1.0, 0.0}})) reload(id);
}

void DoseTemplatesDialog::rename_ladder() {
    if (!current_) return;
    const auto ladder = read_ladder(*current_);
    const auto name = ask_name(QStringLiteral("Rename Ladder"), ladder ? ladder->name : QString());
    // Trimming serves only this test; the name is passed on as typed.
    if (!name || name->trimmed().isEmpty()) return;
    try {
        titration::rename_template(conn_, *current_, *name);
    } catch (const std::invalid_argument& e) {
        show_error(QString::fromUtf8(e.what()));
        return;
    }
    reload(current_);
}

void DoseTemplatesDialog::duplicate_ladder() {
    // Flushed first because the copy is made from the stored ladder, so unsaved edits are
    // included. A refused save stops the copy.
    if (!current_ || !flush()) return;
    const auto ladder = read_ladder(*current_);
    if (!ladder) return;
    std::vector<std::pair<double, double>> steps;
    for (const auto& s : ladder->steps) steps.emplace_back(s.week_start, s.weekly_dose_mg);
    // A ladder without steps is copied with the same starting step that New gives.
    if (steps.empty()) steps.emplace_back(1.0, 0.0);
    if (const auto id = create_with(ladder->name + QStringLiteral(" (copy)"), steps)) reload(id);
}

void DoseTemplatesDialog::delete_ladder() {
    if (!current_) return;
    const auto ladder = read_ladder(*current_);
    const QString name = ladder ? ladder->name : QString();
    const titration::TemplateUsage usage = titration::template_usage(conn_, *current_);
    // With 2 clients, 0 stack peptides and 1 product the sum is 3, so the counts are shown; only
    // when all three are 0 does the other sentence appear.
    const QString detail =
        usage.clients + usage.stack_items + usage.products > 0
            ? QStringLiteral("%1 client(s), %2 stack peptide(s), and %3 product(s) point at it \u2014 they'll fall "
                             "back to flat dose / auto-by-family.")
                  .arg(usage.clients)
                  .arg(usage.stack_items)
                  .arg(usage.products)
            : QStringLiteral("Nothing is assigned to it.");
    if (!confirm(this, QStringLiteral("Delete ladder"),
                 QStringLiteral("Delete %1? %2").arg(quoted(name), detail)))
        return;
    titration::delete_template(conn_, *current_);
    // The deleted ladder's unsaved edits go with it.
    current_.reset();
    reload();
}

void DoseTemplatesDialog::add_step() {
    const int rows = table_->rowCount();
    double previous = 0.0;
    // A blank or unreadable last week leaves `previous` at 0.
    if (rows > 0)
        if (const auto w = cell_number(table_->item(rows - 1, WEEK_COLUMN))) previous = std::trunc(*w);
    // After week 5, or 5.5 cut to 5, the new step starts at week 9. With no rows, or a last week
    // that cuts to 0, it starts at week 1.
    const double week = previous == 0.0 ? 1.0 : previous + STEP_GAP_WEEKS;
    table_->insertRow(rows);
    table_->setItem(rows, WEEK_COLUMN, new QTableWidgetItem(numbers::qty_text(week)));
    auto* dose = new QTableWidgetItem(QStringLiteral("0"));
    table_->setItem(rows, DOSE_COLUMN, dose);
    // Makes the new row current and opens its dose for typing, as the week is already filled in.
    table_->setCurrentItem(dose);
    table_->editItem(dose);
}

void DoseTemplatesDialog::remove_step() {
    const int row = table_->currentRow();
    // The current cell can remain after its row is deselected, so both are checked; otherwise a
    // row that isn't highlighted could be removed. The removal stays in the table until the next
    // flush.
    if (row < 0 || !table_->selectionModel()->isRowSelected(row, QModelIndex())) return;
    table_->removeRow(row);
}

void DoseTemplatesDialog::show_error(const QString& text) {
    status_->setStyleSheet(STATUS_STYLE.arg(ERROR_INK));
    set_plain_text(status_, text);
}

void DoseTemplatesDialog::show_saved() {
    status_->setStyleSheet(STATUS_STYLE.arg(NOTICE_INK));
    set_plain_text(status_, QStringLiteral("Saved \u2713"));
}

void DoseTemplatesDialog::clear_status() { status_->clear(); }

}  // namespace cw::ui

/*
 * Shows the consumables catalogue as a filtered table and runs the actions on its rows. Filter
 * changes and accepted dialogs lead back to refresh(), which reads the database on the calling
 * thread and rebuilds the category list, the low-stock counter and the rows together. The same
 * loop that fills the table fills ids_, so a row number from a double-click or a context menu is
 * turned into a supply id by position. A restock runs in two steps: log_restock() books the
 * expense, and only a saved amount leads on to receive_restock(), which records units and price.
 */
#include "app/ui/pages/inventory/supplies_view.h"

#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/stock/supplies.h"
#include "app/ui/dialogs/inventory/kit_recipe_dialog.h"
#include "app/ui/dialogs/inventory/supply_dialog.h"
#include "app/ui/dialogs/money/txn_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace cw::ui {

namespace {

// First entry of the category box and the word for no category filter: refresh() compares the
// box's text with it and passes no category when they match.
const QString ALL = QStringLiteral("All");
constexpr int SEARCH_WIDTH = 220;
// Upper bound of the units-received box; the whole number entered there becomes a double when it
// is recorded.
constexpr int MAX_UNITS = 1000000;

// What the table says while it lists nothing.
const QString EMPTY = QStringLiteral(
    "Your consumables (syringes, bac water, pads, packaging) are listed here; press Add Supply to add the first one.");
const QString EMPTY_FILTERED = QStringLiteral("No supply matches the search, category or low-stock filter.");

// A column holding only spaces counts as empty and shows the dash. Other text is returned as
// stored, since the trimming serves the test alone.
QString or_dash(const db::Row& row, const char* column) {
    const QString text = row.text_or_empty(QString::fromLatin1(column));
    return text.trimmed().isEmpty() ? DASH : text;
}

// Only a missing value becomes a dash. A stored 0 is a real count and is shown as a figure, so
// "none left" and "not counted" stay apart.
QString count_or_dash(const db::Row& row, const char* column) {
    const auto v = row.opt_real(QString::fromLatin1(column));
    return v ? numbers::qty_text(*v) : DASH;
}

}  // namespace

SuppliesView::SuppliesView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Supplies"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* title = plain_label(QStringLiteral("Supplies"), this);
    title->setObjectName(QStringLiteral("page_title"));
    title->setStyleSheet(PAGE_TITLE_STYLE);
    counter_ = plain_label(QString(), this);
    counter_->setObjectName(QStringLiteral("low_counter"));
    counter_->setStyleSheet(ALERT_COUNTER_STYLE);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(counter_);
    layout->addLayout(header);

    auto* hint = plain_label(
        QStringLiteral("Your restock reference \u2014 consumables with their source and Amazon ASIN. Set a reorder "
                       "point to get a low-stock flag. Double-click to edit; right-click to reorder, log a restock "
                       "expense, or copy the ASIN."),
        this);
    hint->setObjectName(QStringLiteral("page_hint"));
    hint->setStyleSheet(PAGE_HINT_STYLE);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search name / ASIN / source\u2026"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(SEARCH_WIDTH);
    category_ = new QComboBox(this);
    category_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    category_->setMinimumContentsLength(12);
    low_only_ = new QCheckBox(QStringLiteral("Low stock only"), this);
    filters->addWidget(search_);
    filters->addSpacing(8);
    filters->addWidget(new QLabel(QStringLiteral("Category"), this));
    filters->addWidget(category_);
    filters->addSpacing(8);
    filters->addWidget(low_only_);
    filters->addStretch(1);
    layout->addLayout(filters);

    // The order of these headings is repeated in the cell list in refresh(), where columns 5 and
    // up are taken as figures. Adding or moving a column means changing both places.
    table_ = table({"Name", "Category", "Source", "ASIN / code", "Unit", "On hand", "Reorder", "Last $"}, this);
    // The name takes the spare width; the figures keep theirs beside it.
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(table_, 1);

    kit_ = new QPushButton(QStringLiteral("Fulfillment Kit\u2026"), this);
    kit_->setStyleSheet(BTN_GREY);
    add_ = new QPushButton(QStringLiteral("Add Supply"), this);
    add_->setStyleSheet(BTN_PRIMARY);
    layout->addWidget(action_bar({kit_, add_}));

    // Each keystroke, category change or tick runs the whole of refresh(), so the filters need no
    // state beyond the widgets themselves.
    connect(search_, &QLineEdit::textChanged, this, guarded(this, [this](const QString&) { refresh(); }));
    connect(category_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int) { refresh(); }));
    connect(low_only_, &QCheckBox::toggled, this, guarded(this, [this](bool) { refresh(); }));
    connect(table_, &QTableWidget::cellDoubleClicked, this, guarded(this, [this](int row, int) { edit_row(row); }));
    add_row_menu(table_, [this](int row) { return row_menu(row); });
    connect(add_, &QPushButton::clicked, this, guarded(this, [this] { add_supply(); }));
    connect(kit_, &QPushButton::clicked, this, guarded(this, [this] { open_kit_recipe(); }));
    refresh();
}

// Rebuilds everything on the page from the database. It is also the slot of the category box that
// it refills, so the order inside matters: remember the choice, refill the box silently, then read
// the filters back from the widgets.
void SuppliesView::refresh() {
    // The box is still empty on the first call, made by the constructor, and its text is then
    // empty too; that counts as All.
    QString chosen = category_->currentText();
    if (chosen.isEmpty()) chosen = ALL;
    {
        // Clearing and refilling the box changes its current index, and each such change would
        // call refresh() again from inside itself. The blocker ends with this block, so later
        // choices by the user are heard again.
        const QSignalBlocker quiet(category_);
        category_->clear();
        category_->addItem(ALL);
        category_->addItems(supplies::categories(conn_));
        const int index = category_->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A category that no longer exists, say after its last supply was moved to another, is not
        // found (-1), and the page falls back to index 0, which is All.
        category_->setCurrentIndex(index >= 0 ? index : 0);
    }
    // Read back from the box and not taken from the remembered choice, because the fallback above
    // may have changed it.
    const QString category = category_->currentText();
    const QString search = search_->text().trimmed();
    // An empty optional means no filter, so a search of nothing but spaces lists every category
    // match.
    auto rows = supplies::list_supplies(conn_, {.category = category == ALL ? std::nullopt : std::optional(category),
                                                .search = search.isEmpty() ? std::nullopt : std::optional(search)});
    // Counted by a read of its own that takes none of the page's filters, so the counter stays the
    // same while the user narrows the table. With nothing low the label is emptied.
    const auto low = supplies::low_stock(conn_).size();
    set_plain_text(counter_, low > 0 ? QStringLiteral("\u26a0 %1 to reorder").arg(low) : QString());

    // The low-stock filter is applied here to the rows already read, with the same is_low() test
    // that colours them below.
    if (low_only_->isChecked()) std::erase_if(rows, [](const db::Row& r) { return !supplies::is_low(r); });
    const bool filtered = category != ALL || !search.isEmpty() || low_only_->isChecked();
    set_empty_text(table_, filtered ? EMPTY_FILTERED : EMPTY);
    // Must be made while ids_ still describes the old rows, hence before the clear. It is declared
    // outside the fill block, so it is destroyed after the new rows and ids are in place.
    const KeepCurrentRow keep(table_, ids_);
    ids_.clear();
    {
        const TableFill fill(table_);
        table_->setRowCount(static_cast<int>(rows.size()));
        const QBrush alert{QColor(ALERT_INK)};
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const db::Row& s = rows[static_cast<std::size_t>(r)];
            // Pushed in step with the table rows: ids_[r] is the supply shown in row r. Reordering
            // the table without ids_ would make the actions hit the wrong supply.
            ids_.push_back(s.integer("id"));
            const auto price = s.opt_real("last_price");
            // One entry for each heading, in the same order. A last price of 0 shows a dash like a
            // missing one, unlike the two counts, where 0 is shown.
            const QStringList cells = {
                s.text_or_empty("name"),     or_dash(s, "category"),         or_dash(s, "source"),
                or_dash(s, "asin"),          or_dash(s, "unit"),             count_or_dash(s, "qty_on_hand"),
                count_or_dash(s, "reorder_at"), price && *price != 0.0 ? money::usd(*price) : DASH,
            };
            const bool is_low = supplies::is_low(s);
            for (int c = 0; c < cells.size(); ++c) {
                auto* item = new QTableWidgetItem(cells[c]);
                // Columns 5 to 7 are On hand, Reorder and Last $, the figures.
                if (c >= 5) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (is_low) item->setForeground(alert);
                table_->setItem(r, c, item);
            }
        }
    }
}

void SuppliesView::add_supply() {
    SupplyDialog dialog(conn_, this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

// Rows outside ids_ are ignored, so a stale or negative row number does nothing. The id is handed
// to the dialog, which makes it an edit and not an addition.
void SuppliesView::edit_row(int row) {
    if (row < 0 || row >= static_cast<int>(ids_.size())) return;
    SupplyDialog dialog(conn_, this, ids_[static_cast<std::size_t>(row)]);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void SuppliesView::open_kit_recipe() {
    KitRecipeDialog dialog(conn_, this);
    dialog.exec();
    // Refreshes whatever way the dialog was closed; its result is not looked at.
    refresh();
}

// Builds the menu afresh for one row, and the caller owns it. A row out of range or a supply
// deleted meanwhile gives an empty menu, never a null pointer.
std::unique_ptr<QMenu> SuppliesView::row_menu(int row) {
    auto menu = std::make_unique<QMenu>(this);
    if (row < 0 || row >= static_cast<int>(ids_.size())) return menu;
    const std::int64_t id = ids_[static_cast<std::size_t>(row)];
    const auto supply = supplies::get_supply(conn_, id);  // read again: the row may be stale
    if (!supply) return menu;
    const std::optional<QString> link = supplies::reorder_url(*supply);
    const QString asin = supply->text_or_empty("asin").trimmed();

    QAction* reorder = menu->addAction(QStringLiteral("Reorder (open link)\u2026"));
    // Without a link the action is greyed and cannot be triggered, so the empty fallback in the
    // handler below is not reached from the menu.
    reorder->setEnabled(link.has_value());
    connect(reorder, &QAction::triggered, this,
            guarded(this, [this, link] { open_reorder_link(link.value_or(QString())); }));
    connect(menu->addAction(QStringLiteral("Log restock expense\u2026")), &QAction::triggered, this,
            guarded(this, [this, id] { log_restock(id); }));
    QAction* copy = menu->addAction(QStringLiteral("Copy ASIN"));
    copy->setEnabled(!asin.isEmpty());
    connect(copy, &QAction::triggered, this, guarded(this, [asin] { QApplication::clipboard()->setText(asin); }));
    connect(menu->addAction(QStringLiteral("Edit\u2026")), &QAction::triggered, this,
            guarded(this, [this, row] { edit_row(row); }));
    return menu;
}

// The link comes from stored text, so its scheme is checked before the desktop gets it: a file:
// address, for instance, would otherwise open a local file or program. Empty or malformed text
// fails isValid() and ends in the same message.
void SuppliesView::open_reorder_link(const QString& url) {
    const QUrl target(url.trimmed(), QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Reorder link"),
                        QStringLiteral("This supply's reorder link is not a web address (http or https), so it was "
                                       "not opened. Edit the supply to fix it."),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    QDesktopServices::openUrl(target);
}

void SuppliesView::log_restock(std::int64_t supply_id) {
    const auto supply = supplies::get_supply(conn_, supply_id);
    if (!supply) return;
    const QString category = supply->text_or_empty("category").trimmed();
    const auto price = supply->opt_real("last_price");
    // Opens a new expense already filled in: the supply's category, its last price if there is one
    // other than 0, and a description naming it. The user can still change the amount, so what is
    // passed on afterwards is the saved amount and not this price.
    TxnDialog dialog(conn_, this, std::nullopt, QStringLiteral("expense"),
                     category.isEmpty() ? std::nullopt : std::optional(category),
                     price && *price != 0.0 ? price : std::nullopt,
                     QStringLiteral("Restock: ") + supply->text_or_empty("name"));
    // Nothing reaches the stock unless the dialog was accepted and reports an amount.
    if (dialog.exec() != QDialog::Accepted || !dialog.saved_amount()) return;
    receive_restock(supply_id, *dialog.saved_amount());
}

void SuppliesView::receive_restock(std::int64_t supply_id, double amount) {
    // Read again by id, since this method can be called on its own; a supply that is gone ends it
    // before the question is asked.
    const auto supply = supplies::get_supply(conn_, supply_id);
    if (!supply) return;
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("units_received"));
    ask.setWindowTitle(QStringLiteral("Units received"));
    ask.setLabelText(QStringLiteral("How many units of \u201c") + supply->text_or_empty("name") +
                     QStringLiteral("\u201d did you receive?\n(0 to skip)"));
    ask.setInputMode(QInputDialog::IntInput);
    ask.setIntRange(0, MAX_UNITS);
    ask.setIntValue(0);
    // The expense is already booked: a cancelled box still records the price, with 0 units.
    const int units = ask.exec() == QDialog::Accepted ? ask.intValue() : 0;
    // With 5 units and an amount of 40.0 this passes 5.0 and 40.0: the amount is the whole
    // expense, not a price for each unit.
    supplies::receive_stock(conn_, supply_id, static_cast<double>(units), amount);
    refresh();
}

}  // namespace cw::ui

/*
 * Puts the pickers, entry fields and two tables of the backfill page together and turns clicks on
 * them into engine calls. Data comes in one way: refresh() reads everything on a worker and fill()
 * puts the result on screen. An action checks its input, calls the engine on conn_ and ends in
 * refresh(), so the tables show what was stored and not what was typed. The two id vectors run
 * parallel to the table rows, and the double-click handlers find their record through them. The
 * tempo line has two sources, fill() and show_tempo(), and tempo_read_ settles which of them may
 * write last.
 */
#include "app/ui/pages/configure/backfill_tool.h"

#include "app/clients/backfill.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/ui/kit/flow_row.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cw::ui {

namespace {

using numbers::qty_text;

// Added without item data, so it carries no product id. It must stay the first entry of the
// delivery picker, because choose_again() falls back to index 0.
const QString NO_PRODUCT = QStringLiteral("\u2014 No product \u2014");

// Chooses the entry of `id` again when it is still listed, else the first.
void choose_again(QComboBox* combo, std::optional<std::int64_t> id) {
    // findData gives -1 for an id that is no longer listed, and max turns that into 0, the first
    // entry. With ids 7, 9 and 12 listed, 9 selects index 1 and 8 selects index 0.
    combo->setCurrentIndex(id ? std::max(0, combo->findData(QVariant::fromValue(*id))) : 0);
}

// Starts at today, so a count or delivery entered on the same day needs no date picked.
QDateEdit* day_field(QWidget* parent) {
    auto* field = new QDateEdit(dates::today(), parent);
    field->setCalendarPopup(true);
    field->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return field;
}

// Hands the label back so that a label can be made, styled and added to a layout in one
// expression.
QLabel* styled(QLabel* label, const QString& style, bool wrap) {
    label->setStyleSheet(style);
    label->setWordWrap(wrap);
    return label;
}

// The row is made without a parent: the caller must pass it to addLayout, which takes ownership of
// it.
FlowRow* input_row(std::initializer_list<QWidget*> widgets) {
    auto* row = new FlowRow;
    for (QWidget* w : widgets) row->add(w);
    return row;
}

}  // namespace

// Only builds and connects the widgets. The pickers stay empty and the tables without rows until a
// refresh() has read the data.
BackfillTool::BackfillTool(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Backfill & Balances"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);

    layout->addWidget(styled(
        plain_label(QStringLiteral("Adopting a book mid-stream? Set your current on-hand per product (opening balance), "
                                   "and backfill each client's known delivery history to seed reorder forecasting. "
                                   "Backfilled deliveries feed demand only \u2014 they never change your current stock."),
                    this),
        PAGE_BODY_STYLE, true));

    layout->addWidget(loading_line());

    // Opening balances.
    layout->addWidget(
        styled(plain_label(QStringLiteral("Opening balances \u2014 current on-hand per product"), this), SECTION_HEADER, false));
    balance_product_ = searchable(new QComboBox(this));
    balance_product_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    balance_product_->setMinimumContentsLength(28);
    balance_vials_ = number_field(0, 1'000'000, 1, 0, QStringLiteral(" vials"), this);
    as_of_ = day_field(this);
    auto* set_button = new QPushButton(QStringLiteral("Set Opening Balance"), this);
    set_button->setStyleSheet(BTN_PRIMARY);
    auto* balance_row = input_row({balance_product_, balance_vials_, as_of_, set_button});
    layout->addLayout(balance_row);
    balance_table_ = table({QStringLiteral("Product"), QStringLiteral("On-hand (vials)"), QStringLiteral("As of")}, this);
    balance_table_->setMinimumHeight(240);
    set_empty_text(balance_table_, QStringLiteral("No opening balances yet. Choose a product, its vials on hand and the "
                                                  "day counted, then Set Opening Balance."));
    layout->addWidget(balance_table_);

    // Past deliveries.
    layout->addWidget(styled(plain_label(QStringLiteral("Per-client delivery backfill \u2014 seeds forecasting, not stock"), this),
                             SECTION_HEADER, false));
    client_ = new QComboBox(this);
    client_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    client_->setMinimumContentsLength(18);
    delivery_product_ = searchable(new QComboBox(this));
    delivery_product_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    delivery_product_->setMinimumContentsLength(18);
    delivered_ = day_field(this);
    delivery_vials_ = number_field(0, 100'000, 1, 1, QStringLiteral(" vials"), this);
    notes_ = new QLineEdit(this);
    notes_->setPlaceholderText(QStringLiteral("notes (optional)"));
    notes_->setMinimumWidth(120);
    auto* add_button = new QPushButton(QStringLiteral("Add Delivery"), this);
    add_button->setStyleSheet(BTN_PRIMARY);
    auto* delivery_row = input_row({client_, delivery_product_, delivered_, delivery_vials_, notes_, add_button});
    layout->addLayout(delivery_row);
    tempo_ = styled(plain_label(QString(), this), STRONG_TEXT_STYLE, true);
    layout->addWidget(tempo_);
    delivery_table_ = table({QStringLiteral("Client"), QStringLiteral("Product"), QStringLiteral("Delivered"),
                             QStringLiteral("Vials")}, this);
    delivery_table_->setMinimumHeight(220);
    set_empty_text(delivery_table_, QStringLiteral("No backfilled deliveries yet. Choose a client, the day and the vials "
                                                   "delivered, then Add Delivery."));
    layout->addWidget(delivery_table_);
    layout->addStretch(1);

    connect(set_button, &QPushButton::clicked, this, guarded(this, [this] { set_opening_balance(); }));
    connect(add_button, &QPushButton::clicked, this, guarded(this, [this] { add_delivery(); }));
    // The tempo follows the picked client through this signal alone, so code that blocks the
    // signal, as fill() does, has to bring the line up to date itself.
    connect(client_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { show_tempo(); }));
    connect(balance_table_, &QTableWidget::cellDoubleClicked, this,
            guarded(this, [this](int row, int) { clear_opening_balance(row); }));
    connect(delivery_table_, &QTableWidget::cellDoubleClicked, this,
            guarded(this, [this](int row, int) { delete_delivery(row); }));
}

void BackfillTool::refresh() {
    // Taken on the window's thread before the read starts. The worker gets a copy, since it must
    // not touch the combo box, and fill() gets the same value to know whose tempo the result
    // holds.
    const auto client = picked_id(client_);
    load_async(
        conn_, [client](db::Connection& worker) { return backfill::tool_inputs(worker, client); },
        [this, client](const backfill::ToolInputs& in) { fill(in, client); });
}

// Runs on the result of refresh(), in a fixed order: the pickers first, then the tables, and the
// tempo line last because it depends on which client ended up selected.
void BackfillTool::fill(const backfill::ToolInputs& in, std::optional<std::int64_t> client) {

    {
        const QSignalBlocker quiet(balance_product_);
        // Read before clear(), which loses the selection. A product that has left the list gives
        // way to the first one listed.
        const auto keep = picked_id(balance_product_);
        balance_product_->clear();
        add_products(balance_product_, in.products);
        choose_again(balance_product_, keep);
    }
    {
        const QSignalBlocker quiet(delivery_product_);
        const auto keep = picked_id(delivery_product_);
        delivery_product_->clear();
        // Goes in ahead of the products so that it sits at index 0. When the product chosen before
        // is gone, or none was chosen, the picker falls back to this entry and not to some other
        // product.
        delivery_product_->addItem(NO_PRODUCT);
        add_products(delivery_product_, in.products);
        choose_again(delivery_product_, keep);
    }
    {
        // Emptying and refilling the list changes the current index, and each such change would
        // otherwise run show_tempo() and start a read for a client nobody picked.
        const QSignalBlocker quiet(client_);
        client_->clear();
        for (const auto& c : in.clients) client_->addItem(c.name, QVariant::fromValue(c.id));
        choose_again(client_, client);
    }

    // Made while the ids still match the rows on screen, so it has to come before clear(). It
    // lives until the function returns, after the new rows and ids are in place.
    const KeepCurrentRow keep_balance(balance_table_, balance_products_);
    balance_products_.clear();
    {
        const TableFill fill(balance_table_);
        balance_table_->setRowCount(static_cast<int>(in.balances.size()));
        for (int r = 0; r < static_cast<int>(in.balances.size()); ++r) {
            const ledger::OpeningBalance& b = in.balances[static_cast<std::size_t>(r)];
            // Pushed in the same pass that builds row r, so entry r names the product of table row
            // r. clear_opening_balance() relies on this match.
            balance_products_.push_back(b.product_id);
            const QStringList cells = {b.code + QStringLiteral(" \u2014 ") + b.name, qty_text(b.vials), b.event_date};
            for (int c = 0; c < cells.size(); ++c) balance_table_->setItem(r, c, new QTableWidgetItem(cells[c]));
        }
    }

    // Follows the same order as for the balances: the current row is noted first, then the ids are
    // dropped and rebuilt with the rows.
    const KeepCurrentRow keep_delivery(delivery_table_, delivery_ids_);
    delivery_ids_.clear();
    {
        const TableFill fill(delivery_table_);
        delivery_table_->setRowCount(static_cast<int>(in.rows.size()));
        for (int r = 0; r < static_cast<int>(in.rows.size()); ++r) {
            const backfill::BackfillRow& b = in.rows[static_cast<std::size_t>(r)];
            delivery_ids_.push_back(b.id);
            // A delivery may have been stored without a product; its cell then shows a dash.
            const QStringList cells = {b.person_name, b.product_code.value_or(DASH), b.delivered_date, qty_text(b.vials)};
            for (int c = 0; c < cells.size(); ++c) delivery_table_->setItem(r, c, new QTableWidgetItem(cells[c]));
        }
    }

    // The client chosen before may have left the list: the tempo then belongs to the new choice.
    if (picked_id(client_) == client) {
        // Read after any tempo still on its way, so that one must not replace it.
        tempo_read_.drop();
        // With no client picked the line is emptied, so the text for a missing tempo appears only
        // for an actual client.
        set_plain_text(tempo_, client ? backfill::tempo_line(in.tempo) : QString());
    } else {
        // The signal was blocked while the list was rebuilt, so the new selection has not asked
        // for its tempo yet.
        show_tempo();
    }
}

// Empties the line first, then reads the picked client's cadence on a worker. The answer, or the
// error message if the read fails, goes into the same line.
void BackfillTool::show_tempo() {
    const auto client = picked_id(client_);
    // The line never shows another client's tempo while this one's is read.
    set_plain_text(tempo_, QString());
    if (!client) {
        // Without this, a read started for the client picked before could still fill the line that
        // was just emptied.
        tempo_read_.drop();
        return;
    }
    // The id is copied into the worker's function, so a later change of the picker cannot alter
    // which client is being read.
    tempo_read_.start(
        conn_, [person = *client](db::Connection& worker) { return backfill::client_cadence(worker, person); },
        [this](const std::optional<backfill::Tempo>& tempo) { set_plain_text(tempo_, backfill::tempo_line(tempo)); },
        [this](const QString& message) { set_plain_text(tempo_, message); });
}

// Checks the fields, then the product, and writes only when both pass. The write runs on conn_ in
// the calling thread, and the refresh after it reads the stored result back.
void BackfillTool::set_opening_balance() {
    if (refuse_untyped(this)) return;
    const auto product = picked_id(balance_product_);
    if (!product) {
        QMessageBox::warning(this, QStringLiteral("Opening balance"),
                             unpicked_sentence(balance_product_, QStringLiteral("product")));
        return;
    }
    // A count of 0 is accepted here, unlike in add_delivery(). It is the same call
    // clear_opening_balance() makes, except that the date comes from the field.
    ledger::set_opening_balance(conn_, *product, balance_vials_->value(), dates::iso(as_of_->date()));
    refresh();
}

void BackfillTool::clear_opening_balance(int row) {
    // Tested while still signed: a row of -1 cast to size_t would become a huge index. Rows past
    // the end are ignored as well.
    if (row < 0 || row >= static_cast<int>(balance_products_.size())) return;
    if (!confirm(this, QStringLiteral("Clear opening balance"),
                 QStringLiteral("Remove this product's opening balance? Current stock will recompute without it.")))
        return;
    // Clearing has no engine call of its own: it sets the balance to zero, dated today whatever
    // day the old count carried.
    ledger::set_opening_balance(conn_, balance_products_[static_cast<std::size_t>(row)], 0.0, dates::iso(dates::today()));
    refresh();
}

void BackfillTool::add_delivery() {
    if (refuse_untyped(this)) return;
    const auto client = picked_id(client_);
    // Returns without a message when no client is picked or the vials are 0, and nothing is
    // stored.
    if (!client || delivery_vials_->value() <= 0) return;
    // "— No product —" leaves the delivery without one; typed text that names none is refused.
    if (refuse_unmatched(this, delivery_product_, QStringLiteral("Backfilled delivery"), QStringLiteral("product"))) return;
    // Notes made up of spaces only trim to empty and are passed on as no notes at all, not as an
    // empty text.
    const QString notes = notes_->text().trimmed();
    backfill::add_backfill(conn_, {.person_id = *client,
                                   .product_id = picked_id(delivery_product_),
                                   .delivered_date = dates::iso(delivered_->date()),
                                   .vials = delivery_vials_->value(),
                                   .notes = notes.isEmpty() ? std::nullopt : std::optional(notes)});
    // Reached only when add_backfill has returned, so typed notes survive an error thrown by it.
    // Client, product, day and vials stay as they are, ready for the next delivery.
    notes_->clear();
    refresh();
}

// Finds the record by its id in delivery_ids_, not by the texts in the row, so two deliveries that
// look the same stay distinct.
void BackfillTool::delete_delivery(int row) {
    if (row < 0 || row >= static_cast<int>(delivery_ids_.size())) return;
    if (!confirm(this, QStringLiteral("Delete backfilled delivery"),
                 QStringLiteral("Remove this backfilled delivery from the forecasting history?")))
        return;
    backfill::delete_backfill(conn_, delivery_ids_[static_cast<std::size_t>(row)]);
    refresh();
}

}  // namespace cw::ui

/*
 * Edits a consumable supply or creates a new one, depending on whether a supply id was given. The
 * constructor builds one form for both cases, then either loads the stored record and its purchase
 * history or applies the prefill values. After that it starts watching the on-hand field, so that
 * a change made by the operator can be told from the value set by loading. Saving goes through
 * accept, which checks the name, turns zero prices and reorder levels into absent values, and
 * updates or adds the record before closing.
 */
#include "app/ui/dialogs/inventory/supply_dialog.h"

#include "app/books/finance.h"
#include "app/core/money.h"
#include "app/core/rounding.h"
#include "app/stock/supplies.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace cw::ui {

namespace {

// Applies to a name handed in for a new supply; a stored name is loaded uncut.
constexpr int NAME_PREFILL_CHARS = 120;
// Upper bound of the price, on-hand and reorder fields alike. A spin box clamps what it is given,
// so a negative stored count would show as 0.
constexpr double MAX_COUNT = 1000000;

QLineEdit* text_field(const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// Builds a field that runs from 0 to MAX_COUNT. Thousands are grouped when there are decimals, so
// the price is grouped and the whole counts are not.
QDoubleSpinBox* number_field(int decimals, QWidget* parent) {
    auto* field = new QDoubleSpinBox(parent);
    field->setRange(0, MAX_COUNT);
    field->setDecimals(decimals);
    field->setGroupSeparatorShown(decimals > 0);
    return field;
}

}  // namespace

SupplyDialog::SupplyDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> supply_id,
                           std::optional<QString> name, std::optional<QString> category,
                           std::optional<double> last_price)
    : QDialog(parent), conn_(conn), supply_id_(supply_id) {
    setWindowTitle(supply_id_ ? QStringLiteral("Edit supply") : QStringLiteral("Add supply"));
    setMinimumWidth(440);

    auto* layout = dialog_column(this, 10);
    auto* form = form_layout();
    layout->addLayout(form);

    name_ = text_field(QStringLiteral("e.g. 31G 1mL insulin syringes"), this);
    category_ = new QComboBox(this);
    category_->setEditable(true);
    // Without this policy, pressing Enter on a typed category would add it to the drop-down list.
    category_->setInsertPolicy(QComboBox::NoInsert);
    category_->addItems(supplies::category_choices(conn_));
    // Adding items to an empty picker selects the first one. Clearing the index and the text keeps
    // a new supply from silently taking that category.
    category_->setCurrentIndex(-1);
    category_->setEditText(QString());
    source_ = text_field(QStringLiteral("Amazon, Costco, supplier\u2026"), this);
    asin_ = text_field(QStringLiteral("Amazon ASIN / SKU / product code"), this);
    url_ = text_field(QStringLiteral("direct reorder link (optional)"), this);
    unit_ = text_field(QStringLiteral("e.g. box of 100"), this);
    price_ = number_field(2, this);
    price_->setPrefix(QStringLiteral("$ "));
    on_hand_ = number_field(0, this);
    reorder_ = number_field(0, this);
    // The special text replaces the lowest value, 0, which accept writes as no reorder level.
    reorder_->setSpecialValueText(QStringLiteral("\u2014 off \u2014"));
    notes_ = new QPlainTextEdit(this);
    notes_->setMinimumHeight(70);
    notes_->setMaximumHeight(110);

    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("Category"), category_);
    form->addRow(QStringLiteral("Source"), source_);
    form->addRow(QStringLiteral("ASIN / code"), asin_);
    form->addRow(QStringLiteral("Reorder URL"), url_);
    form->addRow(QStringLiteral("Unit"), unit_);
    form->addRow(QStringLiteral("Last price"), price_);
    form->addRow(QStringLiteral("On hand"), on_hand_);
    form->addRow(QStringLiteral("Reorder at"), reorder_);
    form->addRow(QStringLiteral("Notes"), notes_);

    auto* hint = plain_label(QStringLiteral("Amazon: paste the ASIN and the reorder button opens the product page \u2014 "
                                            "no URL needed. Otherwise paste a direct link."),
                             this);
    hint->setObjectName(QStringLiteral("dialog_hint"));
    hint->setStyleSheet(FINE_PRINT_STYLE);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // Loading comes before the history, and a missing record throws here, out of the constructor,
    // so no half-filled dialog comes into being.
    if (supply_id_) {
        load(*supply_id_);
        add_history(*supply_id_, layout);
    } else {
        if (name) name_->setText(name->left(NAME_PREFILL_CHARS));
        if (category) category_->setEditText(*category);
        if (last_price && *last_price != 0.0) price_->setValue(*last_price);
    }
    // Connected after loading on purpose: the setValue in load would otherwise count as an edit,
    // and a fractional stored count would be replaced by its rounded form on save.
    connect(on_hand_, &QDoubleSpinBox::valueChanged, this, [this](double) { on_hand_edited_ = true; });

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    ok->setText(supply_id_ ? QStringLiteral("Save") : QStringLiteral("Add supply"));
    ok->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The wrapped hint is tallest at the narrowest width; no height below that squeezes the rows.
    setMinimumHeight(layout->totalHeightForWidth(minimumWidth()));
}

void SupplyDialog::load(std::int64_t supply_id) {
    const auto s = supplies::get_supply(conn_, supply_id);
    if (!s) throw std::out_of_range("This supply no longer exists.");
    name_->setText(s->text_or_empty("name"));
    category_->setEditText(s->text_or_empty("category"));
    source_->setText(s->text_or_empty("source"));
    asin_->setText(s->text_or_empty("asin"));
    url_->setText(s->text_or_empty("url"));
    unit_->setText(s->text_or_empty("unit"));
    // A missing price shows as 0, and accept turns 0 back into a missing price, so opening and
    // saving leaves it absent.
    price_->setValue(s->opt_real("last_price").value_or(0.0));
    // Kept as an optional, so a count that was never recorded stays unrecorded on an untouched
    // save although the field shows 0.
    stored_on_hand_ = s->opt_real("qty_on_hand");
    // Shown whole, halves to the even count as everywhere else; saved only when changed.
    on_hand_->setValue(round_half_even(stored_on_hand_.value_or(0.0)));
    reorder_->setValue(s->opt_real("reorder_at").value_or(0.0));
    notes_->setPlainText(s->text_or_empty("notes"));
}

// Adds the header and table below the form when purchases exist. Without purchases both pointers
// stay null, so users of their accessors must check for that.
void SupplyDialog::add_history(std::int64_t supply_id, QVBoxLayout* layout) {
    const auto txns = finance::supply_purchases(conn_, supply_id);
    if (txns.empty()) return;
    double total = 0.0;
    // A purchase without an amount adds 0 to the total but still counts as a buy in the header:
    // amounts of 10, none and 5 give 3 buys and a total of 15.
    for (const db::Row& t : txns) total += t.opt_real("amount_usd").value_or(0.0);
    history_header_ = plain_label(QStringLiteral("Purchase history \u2014 %1 buy(s), ").arg(txns.size()) +
                                      money::usd(total) + QStringLiteral(" total"),
                                  this);
    history_header_->setObjectName(QStringLiteral("history_header"));
    history_header_->setStyleSheet(STRONG_TEXT_STYLE);
    history_ = table({"Date", "Amount", "Source / note"}, this);
    history_->setMinimumHeight(120);
    history_->setRowCount(static_cast<int>(txns.size()));
    for (int r = 0; r < static_cast<int>(txns.size()); ++r) {
        const db::Row& t = txns[static_cast<std::size_t>(r)];
        const QString notes = t.text_or_empty("notes").trimmed();
        history_->setItem(r, 0, new QTableWidgetItem(t.text_or_empty("txn_date")));
        auto* amount = new QTableWidgetItem(money::usd(t.opt_real("amount_usd").value_or(0.0)));
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        history_->setItem(r, 1, amount);
        history_->setItem(r, 2, new QTableWidgetItem(notes.isEmpty() ? DASH : notes));
    }
    layout->addWidget(history_header_);
    // The stretch lets the table take spare height when the dialog is enlarged.
    layout->addWidget(history_, 1);
}

// Validates first, writes second and closes last, so each early return leaves the dialog open with
// nothing written.
void SupplyDialog::accept() {
    if (refuse_untyped(this)) return;
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Name"), QStringLiteral("Give the supply a name."));
        return;
    }
    // Text made of spaces alone is saved as an empty string, not as an absent value.
    const auto text = [](const QString& t) { return t.trimmed(); };
    const double price = price_->value();
    const double reorder = reorder_->value();
    // A count left fractional by a packet's draw-down stays as stored unless it was changed here.
    const std::optional<double> on_hand =
        supply_id_ && !on_hand_edited_ ? stored_on_hand_ : std::optional<double>(on_hand_->value());
    // Zero stands for "not set" in the price and reorder fields, so neither can be saved as a
    // literal 0. The on-hand count differs: 0 there is a real count.
    const std::optional<double> last_price = price != 0.0 ? std::optional(price) : std::nullopt;
    const std::optional<double> reorder_at = reorder != 0.0 ? std::optional(reorder) : std::nullopt;
    if (supply_id_) {
        supplies::update_supply(conn_, *supply_id_,
                                {{"name", name},
                                 {"category", text(category_->currentText())},
                                 {"source", text(source_->text())},
                                 {"asin", text(asin_->text())},
                                 {"url", text(url_->text())},
                                 {"unit", text(unit_->text())},
                                 {"last_price", last_price},
                                 {"qty_on_hand", on_hand},
                                 {"reorder_at", reorder_at},
                                 {"notes", text(notes_->toPlainText())}});
        // Set once the update has returned, so saved_id stays empty if the write throws.
        saved_id_ = supply_id_;
    } else {
        // A new supply has no stored count to preserve, so on_hand is the field's value here even
        // when it was never touched, and 0 is recorded as 0.
        saved_id_ = supplies::add_supply(conn_, {.name = name,
                                                 .category = text(category_->currentText()),
                                                 .source = text(source_->text()),
                                                 .asin = text(asin_->text()),
                                                 .url = text(url_->text()),
                                                 .unit = text(unit_->text()),
                                                 .last_price = last_price,
                                                 .qty_on_hand = on_hand,
                                                 .reorder_at = reorder_at,
                                                 .notes = text(notes_->toPlainText())});
    }
    QDialog::accept();
}

}  // namespace cw::ui

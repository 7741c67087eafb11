/*
 * Edits one supplier order, from its header and lines to its fulfilment, and stores it through
 * persist(). lines_ is the working copy of the lines; render() and update_total() draw it and pass
 * the total to the stepper, which holds the fulfilment and payment inputs. save() and
 * draft_message() both go through persist(), after which the dialog edits the stored order. The
 * stage found at opening sets a lock, which unlock() lifts after a confirmation. The constructor
 * has to build, fill and load before it connects the field signals.
 */
#include "app/ui/dialogs/orders/order_dialog.h"

#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/ops/purchasing.h"
#include "app/stock/catalog.h"
#include "app/stock/offerings.h"
#include "app/stock/orders.h"
#include "app/stock/product_records.h"
#include "app/stock/sourcing_comparison.h"
#include "app/stock/supplier_registry.h"
#include "app/stock/suppliers.h"
#include "app/ui/dialogs/orders/fulfillment_stepper.h"
#include "app/ui/dialogs/orders/order_message_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/order_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace cw::ui {

// build() puts these into the combo box first and in this order, so apply_prefill() can use an
// index in this list as a combo box index.
const QStringList OrderDialog::CHANNELS = {"China Warehouse", "US Warehouse", "US Warehouse (single vial)", "Other"};

namespace {

constexpr int SEND_TO_MIN_WIDTH = 360;


// Ids are stored and searched through this one conversion, because findData() compares QVariants
// and their types should match.
QVariant id_data(std::int64_t id) { return QVariant::fromValue<qlonglong>(id); }

}  // namespace

// An id whose order can't be loaded opens the dialog as a new order, since order_id_ is set only
// together with row_. The stepper takes the stored row and the ordered date, so it is made after
// the load, and apply_lock() needs the stepper. The field signals come last, so loading starts no
// repricing by itself and the helpers that must run are called by hand.
OrderDialog::OrderDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> order_id,
                         const std::optional<OrderPrefill>& prefill)
    : QDialog(parent), conn_(conn) {
    std::optional<orders::OrderRecord> stored;
    if (order_id) stored = orders::load_order(conn_, *order_id);
    if (stored) {
        row_ = stored->order;
        order_id_ = order_id;
    }
    if (row_) {
        const QString status = row_->text_or_empty("status");
        // A blank status counts as Draft. The value is kept because save_order() is told what the
        // status was when the dialog opened.
        status_at_opening_ = status.isEmpty() ? QStringLiteral("Draft") : status;
        stage_at_opening_ = orders::fulfillment_stage(*row_);
    }
    // The lock follows the stage worked out from the stored row, not the status text. A stage not
    // listed here leaves level_ at its initial value.
    if (stage_at_opening_ == QLatin1String("Sent") || stage_at_opening_ == QLatin1String("Awaiting payment"))
        level_ = Lock::Sent;
    else if (stage_at_opening_ == QLatin1String("Paid") || stage_at_opening_ == QLatin1String("Shipped") ||
             stage_at_opening_ == QLatin1String("Received"))
        level_ = Lock::Paid;
    setWindowTitle(order_id_ ? QStringLiteral("Order #%1").arg(*order_id_) : QStringLiteral("New order"));
    setMinimumSize(600, 660);
    resize(760, 880);

    build();
    fill_suppliers();
    fill_products();
    // Both branches reach on_supplier_changed(), which writes the send-to line; load_existing()
    // calls it itself.
    if (stored) load_existing(stored->lines);
    else on_supplier_changed();
    // A prefill applies to new orders only, so it can't add lines to a stored one.
    if (!row_ && prefill) apply_prefill(*prefill);

    QDate default_paid = ordered_->date();
    stepper_ = new FulfillmentStepper(conn_, row_, order_id_, status_at_opening_, default_paid,
                                      [this] { draft_message(); }, table_->parentWidget());
    // The cast relies on build() having given the content widget a QVBoxLayout. Appending there
    // puts the steps inside the scroll area, below the total.
    static_cast<QVBoxLayout*>(table_->parentWidget()->layout())->addWidget(stepper_);
    add_buttons();
    render();
    // Prices the entry row again, because lines loaded or prefilled since the first lookup count
    // toward the order size.
    autofill(true);
    apply_lock();
    if (product_->lineEdit()) product_->lineEdit()->setCursorPosition(0);

    connect(supplier_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { on_supplier_changed(); }));
    connect(channel_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { autofill(true); }));
    connect(product_, &QComboBox::currentIndexChanged, this, guarded(this, [this] {
                // A long "code — name" shows from its start, where the code is.
                if (product_->lineEdit()) product_->lineEdit()->setCursorPosition(0);
                autofill(true);
            }));
    // Not forced, so a price the operator typed survives a change of kits; a new product, channel
    // or supplier replaces it.
    connect(kits_, &QSpinBox::valueChanged, this, guarded(this, [this] { autofill(false); }));
    connect(shipping_, &QDoubleSpinBox::valueChanged, this, guarded(this, [this] { update_total(); }));
}

// Makes everything above the steps and connects only the three buttons, as the field signals have
// to wait until the data is loaded. The content sits in a scroll area, and the outer layout keeps
// room below it for the button row.
void OrderDialog::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    outer->setSpacing(10);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 16, 20, 8);
    layout->setSpacing(10);
    outer->addWidget(scrollable(content), 1);

    lock_bar_ = new QFrame(content);
    lock_bar_->setObjectName(QStringLiteral("lock_bar"));
    auto* bar = new QHBoxLayout(lock_bar_);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(10);
    lock_text_ = new QLabel(lock_bar_);
    lock_text_->setTextFormat(Qt::RichText);
    lock_text_->setWordWrap(true);
    unlock_ = new QPushButton(lock_bar_);
    unlock_->setStyleSheet(order_style::BUTTON_GREY);
    unlock_->setAutoDefault(false);
    bar->addWidget(lock_text_, 1);
    bar->addWidget(unlock_, 0, Qt::AlignVCenter);
    // Hidden until apply_lock() finds that the order was sent or paid.
    lock_bar_->setVisible(false);
    layout->addWidget(lock_bar_);

    auto* form = form_layout();
    supplier_ = new QComboBox(content);
    send_to_ = new QLabel(content);
    send_to_->setObjectName(QStringLiteral("send_to_line"));
    send_to_->setTextFormat(Qt::RichText);
    send_to_->setWordWrap(true);
    send_to_->setStyleSheet(order_style::NOTE);
    // A wrapped label's height is reserved for its narrowest width: without a floor the line
    // keeps room for three lines it never uses.
    send_to_->setMinimumWidth(SEND_TO_MIN_WIDTH);
    channel_ = new QComboBox(content);
    channel_->addItems(CHANNELS);
    ordered_ = new QDateEdit(dates::today(), content);
    ordered_->setCalendarPopup(true);
    ordered_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    shipping_ = new QDoubleSpinBox(content);
    shipping_->setRange(0, 100'000);
    shipping_->setDecimals(2);
    shipping_->setPrefix(QStringLiteral("$"));
    // on_supplier_changed() takes 90 as a field nobody has touched, so the two numbers have to
    // change together.
    shipping_->setValue(90);
    notes_ = new QLineEdit(content);
    for (QWidget* w : std::initializer_list<QWidget*>{ordered_, shipping_}) w->setMaximumWidth(200);
    form->addRow(QStringLiteral("Supplier"), supplier_);
    form->addRow(QString(), send_to_);
    form->addRow(QStringLiteral("Channel"), channel_);
    form->addRow(QStringLiteral("Ordered date"), ordered_);
    form->addRow(QStringLiteral("Shipping"), shipping_);
    form->addRow(QStringLiteral("Notes"), notes_);
    layout->addLayout(form);

    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    product_ = searchable(new QComboBox(content));
    product_->setMinimumContentsLength(8);
    product_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    kits_ = new QSpinBox(content);
    // Zero can be entered, but add_line() adds nothing for it.
    kits_->setRange(0, 100'000);
    kits_->setPrefix(QStringLiteral("kits "));
    kits_->setValue(1);
    cost_ = new QDoubleSpinBox(content);
    cost_->setRange(0, 100'000);
    cost_->setDecimals(2);
    cost_->setPrefix(QStringLiteral("$/kit "));
    add_ = new QPushButton(QStringLiteral("+ Add Line"), content);
    add_->setStyleSheet(BTN_SECONDARY);
    remove_ = new QPushButton(QStringLiteral("Remove"), content);
    remove_->setStyleSheet(BTN_SECONDARY);
    // Off so that Enter in a field doesn't press one of them, as it could with a dialog's
    // auto-default buttons.
    for (QPushButton* b : {add_, remove_}) b->setAutoDefault(false);
    // The row fits the dialog's narrowest width; the fields share what is wider by their stretch.
    product_->setMinimumWidth(100);
    kits_->setMinimumWidth(72);
    cost_->setMinimumWidth(96);
    entry->addWidget(product_, 2);
    entry->addWidget(kits_, 1);
    entry->addWidget(cost_, 1);
    entry->addWidget(add_);
    entry->addWidget(remove_);
    layout->addLayout(entry);
    auto* hint = plain_label(QStringLiteral("$/kit auto-fills from the price sheet for the channel + order size; type "
                                            "your own value to override."),
                             content);
    hint->setStyleSheet(order_style::NOTE);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    table_ = new QTableWidget(0, 4, content);
    table_->setHorizontalHeaderLabels({"Product", "Kits", "$/kit", "Line $"});
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setStyleSheet(order_style::LINES_TABLE);
    table_->setMinimumHeight(150);
    table_->setMaximumHeight(220);
    set_empty_text(table_, QStringLiteral("No product lines yet: pick a product, set the kits and press + Add Line."));
    layout->addWidget(table_);
    total_ = plain_label(QString(), content);
    total_->setObjectName(QStringLiteral("total_line"));
    total_->setStyleSheet(order_style::TOTAL_LINE);
    layout->addWidget(total_);

    connect(add_, &QPushButton::clicked, this, guarded(this, [this] { add_line(); }));
    connect(remove_, &QPushButton::clicked, this, guarded(this, [this] { remove_line(); }));
    connect(unlock_, &QPushButton::clicked, this, guarded(this, [this] { unlock(); }));
}

// Whether there is a Delete button is decided once, here: an order first stored while this dialog
// is open gets one when it is opened again.
void OrderDialog::add_buttons() {
    // Made after the steps, so that Tab reaches Save and Cancel after everything above them.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setContentsMargins(20, 0, 20, 0);
    buttons->button(QDialogButtonBox::Save)->setStyleSheet(BTN_PRIMARY);
    buttons->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    if (order_id_) delete_ = add_delete_button(buttons, [this] { delete_order(); });
    // Goes into the outer layout, under the scroll area, so Save and Cancel stay in view while the
    // content scrolls.
    layout()->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, guarded(this, [this] { save(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The first entry carries no id and stands for an order without a supplier.
void OrderDialog::fill_suppliers() {
    supplier_->addItem(QString::fromUtf8("— none —"), QVariant());
    for (const db::Row& s : suppliers::list_suppliers(conn_, true))
        supplier_->addItem(s.text_or_empty("name"), id_data(s.integer("id")));
}

void OrderDialog::fill_products() {
    add_products(product_, products::active_products(conn_));
}

// A channel the list lacks is added rather than dropped, so saving a stored order again keeps its
// channel.
void OrderDialog::select_channel(const QString& channel) {
    int index = channel_->findText(channel);
    if (index < 0) {
        channel_->addItem(channel);
        index = channel_->count() - 1;
    }
    channel_->setCurrentIndex(index);
}

// Needs row_ and filled pickers. on_supplier_changed() runs between the supplier and the channel,
// so the supplier's channels are on offer before the stored one is selected. Because row_ is set,
// it leaves the stored shipping cost alone.
void OrderDialog::load_existing(const std::vector<orders::OrderLine>& lines) {
    const db::Row& r = *row_;
    if (const auto sid = r.opt_integer("supplier_id")) {
        int index = supplier_->findData(id_data(*sid));
        // The list may lack the supplier stored on the order. Adding it keeps the next save from
        // dropping it; if its record can't be found either, the picker stays at none.
        if (index < 0) {
            if (const auto s = suppliers::get_supplier(conn_, *sid)) {
                supplier_->addItem(s->text_or_empty("name"), id_data(*sid));
                index = supplier_->count() - 1;
            }
        }
        if (index >= 0) supplier_->setCurrentIndex(index);
    }
    // A date that is missing or can't be read leaves the field at today, as build() set it.
    if (const auto day = dates::to_date_or_none(r.opt_text("ordered_date"))) ordered_->setDate(*day);
    shipping_->setValue(r.opt_real("shipping_cost").value_or(0.0));
    notes_->setText(r.text_or_empty("notes"));
    on_supplier_changed();
    const QString stored_channel = r.text_or_empty("channel");
    if (!stored_channel.isEmpty()) select_channel(stored_channel);
    else channel_->setCurrentIndex(0);

    // Costs and totals are taken as stored and not worked out again, so opening an order doesn't
    // change its figures. A line without a product code shows a question mark.
    for (const orders::OrderLine& l : lines)
        lines_.push_back({.product_id = l.product_id,
                          .label = l.code.value_or(QStringLiteral("?")),
                          .kits = l.qty_kits,
                          .vials_per_kit = l.vials_per_kit,
                          .cost = l.unit_cost,
                          .total = l.line_total});
}

// The order of the steps matters: on_supplier_changed() may fill in the supplier's shipping cost,
// so the prefill's own is set after it and wins. A channel outside CHANNELS or a supplier missing
// from the list is passed over without a message.
void OrderDialog::apply_prefill(const OrderPrefill& prefill) {
    if (CHANNELS.contains(prefill.channel)) channel_->setCurrentIndex(CHANNELS.indexOf(prefill.channel));
    if (prefill.supplier_id) {
        const int index = supplier_->findData(id_data(*prefill.supplier_id));
        if (index >= 0) {
            supplier_->setCurrentIndex(index);
            on_supplier_changed();
        }
    }
    if (prefill.shipping) shipping_->setValue(*prefill.shipping);
    for (const OrderPrefill::Line& line : prefill.lines) {
        WorkingLine w;
        w.product_id = line.product_id;
        const auto product = products::product_choice(conn_, line.product_id);
        w.label = product && !product->code.isEmpty() ? product->code : QStringLiteral("?");
        w.kits = line.qty_kits;
        w.vials_per_kit = orders::vials_per_kit(line.vials_per_kit);
        w.cost = line.unit_cost;
        // For example, 20 kits at $90 make a line of $1,800.
        w.total = line.qty_kits * line.unit_cost;
        lines_.push_back(w);
    }
}

std::optional<std::int64_t> OrderDialog::selected_supplier() const { return picked_id(supplier_); }
std::optional<std::int64_t> OrderDialog::selected_product() const { return picked_id(product_); }

// Refreshes what depends on the supplier: the send-to line, the channels on offer, the shipping of
// a new order and the entry price. Both ways out run a forced autofill(), so a price typed for the
// previous supplier gives way to a new one if there is one.
void OrderDialog::on_supplier_changed() {
    const auto sid = selected_supplier();
    if (!sid) {
        send_to_->setText(QString::fromUtf8("No supplier assigned — pick one to see where to send the order."));
        autofill(true);
        return;
    }
    const auto label = suppliers::contact_label(suppliers::primary_contact(conn_, *sid));
    if (label && !label->isEmpty())
        send_to_->setText(QStringLiteral("Send to: <b>") + label->toHtmlEscaped() + QStringLiteral("</b>"));
    else
        send_to_->setText(QString::fromUtf8("No contact on file for this supplier — add one in Supply → Suppliers."));
    {
        // Channels are added and not taken away, so those of a supplier picked earlier stay on
        // offer. The block keeps this step from starting autofill() before the shipping below is
        // settled.
        const QSignalBlocker block(channel_);
        for (const QString& c : suppliers::supplier_channels(conn_, *sid))
            if (channel_->findText(c) < 0) channel_->addItem(c);
    }
    // Only for an order that isn't stored yet. The supplier's cost replaces a field at 0 or at the
    // preset 90, and any other amount is left alone: with a supplier at 60, a field showing 90
    // becomes 60, while one showing 75 stays. A supplier cost of 0 or none changes nothing.
    if (!row_) {
        const auto supplier = suppliers::get_supplier(conn_, *sid);
        const double ship = supplier ? supplier->opt_real("ship_cost").value_or(0.0) : 0.0;
        const double now = shipping_->value();
        if (ship != 0 && (now == 0 || now == 90)) {
            // The total is updated by hand, because the signal is blocked here and isn't connected
            // at all while the constructor loads.
            const QSignalBlocker block(shipping_);
            shipping_->setValue(ship);
            update_total();
        }
    }
    autofill(true);
}

// Suggests the entry row's price, from the supplier's offering first and then from the catalogue
// for the channel and order size. The size is the kits being entered plus those of the lines: with
// 20 and 10 kits listed and 5 in the field, the catalogue is asked for 35. Lines already added
// keep their cost.
void OrderDialog::autofill(bool forced) {
    const auto pid = selected_product();
    if (!pid) return;
    double size = kits_->value();
    for (const WorkingLine& w : lines_) size += w.kits;
    const QString channel = channel_->currentText().trimmed();
    std::optional<double> price;
    if (const auto sid = selected_supplier()) price = suppliers::offering_kit_price(conn_, sid, pid, channel);
    if (!price)
        price = catalog::kit_price(channel, product_->itemData(picked_index(product_), PRODUCT_CODE_ROLE).toString(), size);
    // With no price from either source, the field and last_price_ stay as they are.
    if (!price) return;
    const double field = cost_->value();
    // A price counts as the operator's own when it differs from the one last filled in: 115 typed
    // over 120 stays when the kits change. A field at 0 counts as empty and is filled again.
    const bool own = last_price_ && std::abs(field - *last_price_) > 1e-9 && field != 0;
    if (forced || !own) {
        const QSignalBlocker block(cost_);
        cost_->setValue(*price);
        last_price_ = price;
    }
}

// Typed text that matches no product is refused first, while no product or zero kits simply adds
// nothing. A product that is already listed gets a second line; lines aren't merged.
void OrderDialog::add_line() {
    const auto pid = selected_product();
    if (refuse_unmatched(this, product_, QStringLiteral("Product"), QStringLiteral("product"))) return;
    if (!pid || kits_->value() <= 0) return;
    WorkingLine w;
    w.product_id = pid;
    // The picker shows "code — name", and the label keeps the part before the first dash.
    w.label = product_->itemText(picked_index(product_)).section(QString::fromUtf8(" — "), 0, 0);
    w.kits = kits_->value();
    w.vials_per_kit = orders::DEFAULT_VIALS_PER_KIT;
    w.cost = cost_->value();
    w.total = w.kits * w.cost;
    lines_.push_back(w);
    render();
    // The new line raises the order size, so the price for the next one is looked up again: after
    // adding 10 kits with 10 still in the field, the catalogue is asked for 20.
    autofill(true);
}

// The table row serves as the index into lines_, which holds because render() draws the lines in
// their order; sorting the table would break it.
void OrderDialog::remove_line() {
    const int row = table_->currentRow();
    // The current row can outlast the selection, so the selection is checked too and a line that
    // isn't highlighted isn't removed.
    if (row < 0 || row >= static_cast<int>(lines_.size()) || table_->selectedItems().isEmpty()) return;
    lines_.erase(lines_.begin() + row);
    render();
}

// Redraws the whole table from lines_, so it has to run after a line is added or removed. It ends
// in update_total(), which brings the total line and the stepper up to date.
void OrderDialog::render() {
    table_->setRowCount(static_cast<int>(lines_.size()));
    for (int r = 0; r < static_cast<int>(lines_.size()); ++r) {
        const WorkingLine& w = lines_[static_cast<std::size_t>(r)];
        const QStringList cells = {w.label, numbers::qty_text(w.kits), money::usd_whole(w.cost),
                                   money::usd_whole(w.total)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(r, c, item);
        }
    }
    update_total();
}

// Two lines of 10 kits at $90, with ten vials to the kit and $90 shipping, show 200 vials and
// $1,800 + $90 = $1,890.
void OrderDialog::update_total() {
    double lines = 0, vials = 0;
    for (const WorkingLine& w : lines_) {
        lines += w.total;
        vials += w.kits * w.vials_per_kit;
    }
    const double ship = shipping_->value();
    const double grand = lines + ship;
    total_->setText(numbers::qty_text(vials) + QString::fromUtf8(" vials · lines ") + money::usd_whole(lines) +
                    QStringLiteral(" + shipping ") + money::usd_whole(ship) + QStringLiteral(" = Total ") +
                    money::usd_whole(grand));
    // There is no stepper yet while the constructor loads; the render() after its creation gives
    // it the total.
    if (stepper_) stepper_->set_order_total(grand);
}

// level_ is the lock the opening stage asks for, and unlocked_ overrides it without changing it,
// so the bar can still show that the order was locked. The notes stay editable under either lock.
// A sent order keeps its payment fields open, and only a paid one closes them as well.
void OrderDialog::apply_lock() {
    const Lock in_force = unlocked_ ? Lock::None : level_;
    const bool contents = in_force == Lock::None;
    for (QWidget* w : std::initializer_list<QWidget*>{supplier_, channel_, ordered_, shipping_, product_, kits_, cost_,
                                                       add_, remove_})
        w->setEnabled(contents);
    stepper_->set_earlier_enabled(in_force != Lock::Paid);
    if (level_ == Lock::None) {
        lock_bar_->setVisible(false);
        return;
    }
    lock_bar_->setVisible(true);
    if (unlocked_) {
        lock_bar_->setStyleSheet(order_style::LOCK_BAR_UNLOCKED);
        lock_text_->setStyleSheet(order_style::LOCK_TEXT_UNLOCKED);
        lock_text_->setText(QString::fromUtf8("✎ Editing unlocked for this order — changes take effect when you Save."));
        unlock_->setVisible(false);
    } else if (level_ == Lock::Sent) {
        lock_bar_->setStyleSheet(order_style::LOCK_BAR_SENT);
        lock_text_->setStyleSheet(order_style::LOCK_TEXT_SENT);
        lock_text_->setText(QString::fromUtf8("⚠ Already <b>sent</b> to your supplier. Editing what's ordered means "
                                              "your record won't match the message they received."));
        unlock_->setText(QString::fromUtf8("Edit Order Contents…"));
        unlock_->setVisible(true);
    } else {
        lock_bar_->setStyleSheet(order_style::LOCK_BAR_PAID);
        lock_text_->setStyleSheet(order_style::LOCK_TEXT_PAID);
        lock_text_->setText(QString::fromUtf8("🔒 This order is <b>paid</b> — the BTC has been sent. It's locked so "
                                              "your books and Schedule D stay correct. Only reopen if the transaction "
                                              "was completely wrong."));
        unlock_->setText(QString::fromUtf8("Payment Was Wrong — Reopen…"));
        unlock_->setVisible(true);
    }
}

// Lifts the lock for as long as this dialog is open, and declining the question changes nothing.
// Only the fields change here: a recorded payment stays stored until persist() runs, so Cancel
// after reopening leaves it as it was.
void OrderDialog::unlock() {
    if (level_ == Lock::None || unlocked_) return;
    if (level_ == Lock::Paid) {
        if (!confirm(this, QStringLiteral("Reopen a paid order"),
                     QString::fromUtf8(
                         "This order is already paid — the BTC has been sent.\n\nOnly reopen if the transaction was "
                         "completely wrong. Doing so CLEARS the recorded payment (the transaction hash, the cash-books "
                         "COGS entry, and the Schedule D capital-gains disposal) and drops the order back to 'Awaiting "
                         "payment' so you can pay again cleanly.\n\nReopen and clear the payment?")))
            return;
        // Has to come before apply_lock(): once enabled, the paid date and amounts follow "In
        // books", which this call unticks.
        stepper_->reset_payment();
    } else if (!confirm(this, QStringLiteral("Edit a sent order"),
                        QStringLiteral("You've already sent this order to your supplier. Changing what's ordered "
                                       "means your record won't match the message they have.\n\nEdit the order "
                                       "contents anyway?"))) {
        return;
    }
    unlocked_ = true;
    apply_lock();
}

// Gathers the header, the stepper's inputs and lines_ into one draft and hands it to save_order().
// It can throw although the order itself was stored, namely when the books refused the payment, so
// an exception from here doesn't mean that nothing was written.
std::int64_t OrderDialog::persist() {
    purchasing::OrderDraft draft{.order_id = order_id_,
                                 .status_at_opening = status_at_opening_,
                                 .supplier_id = selected_supplier(),
                                 .channel = channel_->currentText(),
                                 .ordered_date = ordered_->date().toString(QStringLiteral("yyyy-MM-dd")),
                                 .shipping_cost = shipping_->value(),
                                 .notes = notes_->text(),
                                 .artifacts = stepper_->captured(),
                                 .books = {.record = stepper_->record_in_books(),
                                           .txn_date = stepper_->paid_date_iso(),
                                           .btc_amount = stepper_->btc_amount(),
                                           .amount_usd = stepper_->usd_amount()}};
    for (const WorkingLine& w : lines_)
        draft.lines.push_back({.product_id = w.product_id,
                               .qty_kits = w.kits,
                               .vials_per_kit = w.vials_per_kit,
                               .unit_cost = w.cost,
                               .line_total = w.total});
    const purchasing::SaveResult saved = purchasing::save_order(conn_, draft);
    // The order is saved: from here on the dialog edits the stored row, also when the books
    // refused, so a second Save updates it rather than adding another order.
    order_id_ = saved.order_id;
    // A set row_ also tells on_supplier_changed() that the order is stored, so a later change of
    // supplier leaves the shipping cost alone.
    if (auto stored = orders::load_order(conn_, saved.order_id)) row_ = std::move(stored->order);
    setWindowTitle(QStringLiteral("Order #%1").arg(saved.order_id));
    stepper_->set_has_books_txn(saved.has_purchase);
    // Thrown only after the id, the title and the stepper match what was stored. save() then
    // doesn't reach accept(), and the dialog stays open for another try.
    if (saved.books_error) throw std::runtime_error(saved.books_error->toStdString());
    return saved.order_id;
}

void OrderDialog::save() {
    if (refuse_untyped(this)) return;
    persist();
    accept();
}

// The stepper's callback. The order is stored first because the message is drafted from its id, so
// this also saves the edits made so far, and Cancel afterwards doesn't take them back. An order
// without lines is turned away before anything is written.
void OrderDialog::draft_message() {
    if (lines_.empty()) {
        QMessageBox::information(this, QStringLiteral("No lines yet"), QStringLiteral("Add at least one product line first."));
        return;
    }
    const std::int64_t id = persist();
    draft_order_message(conn_, this, id);
}

// Does nothing for an order that was not stored yet.
void OrderDialog::delete_order() {
    if (!order_id_) return;
    const std::int64_t id = *order_id_;
    if (!confirm(this, QStringLiteral("Delete order"),
                 QStringLiteral("Delete order #%1 and its lines, restock events, and linked purchase transaction? "
                                "This can't be undone.")
                     .arg(id)))
        return;
    try {
        purchasing::delete_order(conn_, id);
    } catch (const db::Error& e) {
        // Only a foreign key that still points at the order gets the explanation below, and the
        // dialog then stays open; another database error is passed on to the caller.
        if (!e.is_foreign_key()) throw;
        QMessageBox::warning(this, QStringLiteral("Order not deleted"),
                             QString::fromUtf8("Order #%1 can't be deleted: a lab result (or another record) still "
                                               "names it. Unlink or delete that lab result in Sourcing → Lab Results, "
                                               "then try again. Nothing was removed.")
                                 .arg(id));
        return;
    }
    // Closes with the same result as a save, so a caller can't tell the two apart by the result
    // alone and has to read the orders again.
    accept();
}

}  // namespace cw::ui

/*
 * Records a hand-off of vials to a person, or a prepaid sale to be delivered later, and offers
 * labels, a packet tag and a packing slip afterwards. Picking a person or product, or switching
 * between stock and prepaid, starts a background read of the stock outlook and packet recipe; its
 * result is kept in reading_, and the stock line, the Paid box, the packet table and the Deliver
 * button follow from it. Editing vials or price only recomputes from that reading. save() checks
 * the entries, asks about stock and duplicates, records the delivery, reports the outcome and then
 * opens the follow-up windows.
 */
#include "app/ui/dialogs/clients/deliver_dialog.h"

#include "app/books/finance.h"
#include "app/clients/documents.h"
#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/ui/dialogs/clients/person_form.h"
#include "app/ui/dialogs/labels/label_dialog.h"
#include "app/ui/dialogs/money/document_dialog.h"
#include "app/ui/dialogs/sourcing/form_fields.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace cw::ui {

namespace {

constexpr int MIN_WIDTH = 420;
constexpr double MAX_VIALS = 100000.0;
constexpr double MAX_PRICE = 1000000.0;
constexpr int PACKET_MAX_HEIGHT = 150;
// Upper bound for the copies proposed to the label window, however many vials are delivered.
constexpr int MAX_LABEL_COPIES = 100;
// Below this nothing was released.
constexpr double TOLERANCE = 1e-9;

// The order must match the header labels given to the packet table, because these values are used
// directly as column indexes.
enum PacketColumn { ITEM, NEED, ON_HAND };

// Plain text is forced because the message box would otherwise guess the format, and a person's
// name that looks like markup would be rendered instead of shown.
void inform(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The flags are set in full because a new table item is editable by default; only the Need cells
// should accept typing.
QTableWidgetItem* packet_cell(const QString& text, bool editable, bool short_line) {
    auto* item = new QTableWidgetItem(text);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    if (short_line) item->setForeground(QColor(ERROR_INK));
    return item;
}

// Setting a style sheet polishes the label again, so the line is restyled only when it changes.
void set_style(QLabel* line, const QString& style) {
    if (line->styleSheet() != style) line->setStyleSheet(style);
}

// Gives an empty string when nothing was short, which save() relies on to decide whether a warning
// is due. Otherwise the text begins with a blank line so it can be appended to a finished
// sentence, with entries such as "Pads (had 4 of 10)".
QString shortfall_note(const std::vector<fulfillment::Shortfall>& shortfalls) {
    if (shortfalls.empty()) return {};
    QStringList items;
    for (const fulfillment::Shortfall& s : shortfalls)
        items << QStringLiteral("%1 (had %2 of %3)")
                     .arg(s.name, numbers::qty_text(s.got), numbers::qty_text(s.needed));
    return QStringLiteral("\n\n\u26a0 Packet was short on: ") + items.join(QStringLiteral(", ")) +
           QStringLiteral(". Stock drawn down to zero on those \u2014 reorder soon.");
}

}  // namespace

// One label per vial, rounded to a whole number and kept between 1 and 100: 0.4 vials gives 1
// copy, 12 gives 12 and 250 gives 100. A figure that is not finite counts as 1, since converting
// it to int would be undefined.
int DeliverDialog::label_copies(double vials) {
    const double copies = std::isfinite(vials) ? round_half_even(vials) : 1.0;
    return static_cast<int>(std::clamp(copies, 1.0, static_cast<double>(MAX_LABEL_COPIES)));
}

DeliverDialog::DeliverDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> person_id)
    : QDialog(parent), conn_(conn) {
    // Shows a follow-up window modally by default. follow_up() builds those windows as local
    // variables, so whatever is assigned here must be finished with the dialog when it returns.
    run_follow_up = [](QDialog& dialog) { dialog.exec(); };
    people_ = sales::deliver_people(conn_);
    products_ = products::active_products(conn_, products::ProductOrder::ByTier);
    // Read once when the dialog opens. It decides both whether the recipe is fetched and whether
    // the packet rows are shown.
    kits_ = settings::get_int(conn_, QStringLiteral("fulfillment_kits_enabled"), 1) != 0;

    setWindowTitle(QStringLiteral("Deliver / Sell"));
    form_ = dialog_form(this);
    QFormLayout* form = form_;

    person_ = new QComboBox(this);
    // Entries are added in the order of people_, and person() uses the box's index to look up the
    // vector, so neither may be sorted or filtered on its own.
    for (const sales::DeliverPerson& p : people_) person_->addItem(p.name, QVariant::fromValue(p.id));
    product_ = new QComboBox(this);
    add_products(product_, products_);
    searchable(product_);

    stock_line_ = plain_label(QString(), this);
    stock_line_->setStyleSheet(PAGE_NOTE_STYLE);
    stock_line_->setWordWrap(true);

    vials_ = number_field(0.0, MAX_VIALS, 1, 1.0, {}, this);
    price_ = number_field(0.0, MAX_PRICE, 2, 0.0, QStringLiteral(" /vial"), this);
    price_->setPrefix(QStringLiteral("$ "));
    date_ = new QDateEdit(dates::today(), this);
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));

    from_stock_ = new QCheckBox(QStringLiteral("Deliver from stock now"), this);
    from_stock_->setChecked(true);
    paid_ = new QCheckBox(QStringLiteral("Paid now (record the sale)"), this);
    paid_->setChecked(true);
    method_ = new QComboBox(this);
    method_->addItems(finance::METHODS);
    method_->setCurrentIndex(0);

    total_line_ = plain_label(QString(), this);
    total_line_->setStyleSheet(STRONG_TEXT_STYLE + QStringLiteral(" font-size: 14px;"));
    total_line_->setWordWrap(true);

    packet_box_ = new QCheckBox(QStringLiteral("Draw down fulfillment packet (bac water + supplies)"), this);
    packet_box_->setChecked(true);
    packet_hint_ = plain_label(
        QStringLiteral("Packet \u2014 edit a Need to adjust (e.g. 8\u201310 pads); short items show red."), this);
    packet_hint_->setStyleSheet(PAGE_NOTE_STYLE);
    packet_hint_->setWordWrap(true);
    // Three columns, one for each PacketColumn value.
    packet_table_ = new QTableWidget(0, 3, this);
    packet_table_->setHorizontalHeaderLabels(
        {QStringLiteral("Packet item"), QStringLiteral("Need"), QStringLiteral("On hand")});
    packet_table_->setStyleSheet(FORM_TABLE_STYLE);
    packet_table_->verticalHeader()->setVisible(false);
    packet_table_->horizontalHeader()->setSectionResizeMode(ITEM, QHeaderView::Stretch);
    packet_table_->horizontalHeader()->setSectionResizeMode(NEED, QHeaderView::ResizeToContents);
    packet_table_->horizontalHeader()->setSectionResizeMode(ON_HAND, QHeaderView::ResizeToContents);
    packet_table_->setMaximumHeight(PACKET_MAX_HEIGHT);

    labels_ = new QCheckBox(QStringLiteral("Print vial labels after delivering"), this);
    tag_ = new QCheckBox(QStringLiteral("Print a packet tag (D30) after delivering"), this);
    slip_ = new QCheckBox(QStringLiteral("Make a packing slip after delivering"), this);

    form->addRow(QStringLiteral("To"), person_);
    form->addRow(QStringLiteral("Product"), product_);
    form->addRow(QString(), stock_line_);
    form->addRow(QStringLiteral("Vials"), vials_);
    form->addRow(QStringLiteral("Price"), price_);
    form->addRow(QStringLiteral("Date"), date_);
    form->addRow(QString(), from_stock_);
    form->addRow(QString(), paid_);
    form->addRow(QStringLiteral("Method"), method_);
    form->addRow(QString(), total_line_);
    form->addRow(QString(), packet_box_);
    form->addRow(QString(), packet_hint_);
    form->addRow(packet_table_);
    form->addRow(QString(), labels_);
    form->addRow(QString(), tag_);
    form->addRow(QString(), slip_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout()->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &DeliverDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &DeliverDialog::reject);

    // Preselection happens before the signals are connected, so it does not start a read of its
    // own; the sync_person() call at the end of the constructor covers it. An id that is not in
    // the list leaves the first person selected.
    if (person_id) {
        const auto it = std::find_if(people_.begin(), people_.end(),
                                     [&](const sales::DeliverPerson& p) { return p.id == *person_id; });
        if (it != people_.end()) person_->setCurrentIndex(static_cast<int>(it - people_.begin()));
    }

    connect(person_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { sync_person(); }));
    connect(product_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { change_mode(); }));
    connect(vials_, &QDoubleSpinBox::valueChanged, this, guarded(this, [this] { update(); }));
    connect(price_, &QDoubleSpinBox::valueChanged, this, guarded(this, [this] { update(); }));
    // Runs only for a tick made by the operator, as the code's own changes to this box are made
    // with its signals blocked. Clearing paid_from_reading_ lets that choice stand when a pending
    // read arrives. Only the total line is rewritten, so Need figures already typed into the
    // packet table are kept.
    connect(paid_, &QCheckBox::toggled, this, guarded(this, [this] {
                paid_from_reading_ = false;
                method_->setEnabled(paid_->isChecked());
                write_total();
            }));
    connect(from_stock_, &QCheckBox::toggled, this, guarded(this, [this] { change_mode(); }));
    connect(packet_box_, &QCheckBox::toggled, this, guarded(this, [this] { refresh_packet(); }));

    sync_person();
}

// Points into people_, or is null when nothing is selected. Callers must handle null, as the list
// may be empty.
const sales::DeliverPerson* DeliverDialog::person() const {
    const int index = person_->currentIndex();
    return index >= 0 && index < static_cast<int>(people_.size()) ? &people_[static_cast<std::size_t>(index)]
                                                                   : nullptr;
}

// The box's index is also the position in products_, so this holds only while both keep the same
// order. Null means that no listed product is picked.
const products::ProductChoice* DeliverDialog::product() const {
    const int index = picked_index(product_);
    return index >= 0 && index < static_cast<int>(products_.size()) ? &products_[static_cast<std::size_t>(index)]
                                                                     : nullptr;
}

std::optional<std::int64_t> DeliverDialog::product_id() const {
    if (const products::ProductChoice* p = product()) return p->id;
    return std::nullopt;
}

// Moves the product box to the person's own product if they have one and it is still in the active
// list; otherwise the current product stays. The price is filled in before change_mode() so that
// the total written there already uses it.
void DeliverDialog::sync_person() {
    if (const sales::DeliverPerson* p = person(); p && p->product_id) {
        const auto it = std::find_if(products_.begin(), products_.end(),
                                     [&](const products::ProductChoice& c) { return c.id == *p->product_id; });
        if (it != products_.end()) {
            // Without the blocker the new index would trigger change_mode() here, starting a read
            // that the call below would start again.
            const QSignalBlocker quiet(product_);
            product_->setCurrentIndex(static_cast<int>(it - products_.begin()));
        }
    }
    fill_price();
    change_mode();
}

// Sets the price from the person's kit and wholesale tiers. With no person or no product the field
// keeps its figure. Signals are blocked because the caller refreshes the form afterwards.
void DeliverDialog::fill_price() {
    const sales::DeliverPerson* p = person();
    const auto product = product_id();
    if (!p || !product) return;
    const QSignalBlocker quiet(price_);
    price_->setValue(sales::terms_price(conn_, *product, p->kit_tier, p->wholesale_tier));
}

// Resets what depends on the pair of stock mode and product. For a delivery from stock the Paid
// box keeps its present state until show_reading() knows the prepaid vials; in other cases it is
// ticked at once.
void DeliverDialog::change_mode() {
    const bool from_stock = from_stock_->isChecked();
    // Delivering what was already paid for must not charge again; the prepaid vials come
    // with the read of the choice.
    paid_from_reading_ = from_stock && product_id();
    if (!paid_from_reading_) {
        const QSignalBlocker quiet(paid_);
        paid_->setChecked(true);
    }
    // Set by hand because the toggled handler, which normally does this, does not run while the
    // box's signals are blocked.
    method_->setEnabled(paid_->isChecked());
    buttons_->button(QDialogButtonBox::Ok)
        ->setText(from_stock ? QStringLiteral("Deliver") : QStringLiteral("Take Prepaid Sale"));
    // Must come before update(), which reads reading_ and the pending state to choose between
    // figures and the loading text.
    read_choice();
    update();
}

// Clears the old reading first, so figures for the previous choice cannot be shown or judged
// against while the new ones are on their way. A prepaid sale or an empty product needs no stock
// figures, so any read still running is dropped.
void DeliverDialog::read_choice() {
    reading_.reset();
    const auto product = product_id();
    if (!from_stock_->isChecked() || !product) {
        reads_.drop();
        return;
    }
    const sales::DeliverPerson* p = person();
    const std::optional<std::int64_t> person_id = p ? std::optional(p->id) : std::nullopt;
    // Ids and the kit flag are passed by value, so the background work touches no member of the
    // dialog. The recipe is fetched once per choice; quantities for a given vial count are worked
    // out later in fill_packet() without another read.
    reads_.start(
        conn_,
        [person_id, product = *product, kits = kits_](db::Connection& conn) {
            Reading reading{.outlook = sales::deliver_outlook(conn, person_id, product)};
            if (kits) reading.recipe = fulfillment::packet_recipe(conn, product, person_id);
            return reading;
        },
        [this](const Reading& reading) { show_reading(reading); },
        [this](const QString& message) {
            set_plain_text(stock_line_, message);
            set_style(stock_line_, ERROR_NOTE_STYLE);
            update();
        });
}

// Applies the Paid default only if change_mode() left it to the reading and the operator has not
// ticked the box since. With 3 vials prepaid the box is cleared and the method disabled; with none
// it is ticked.
void DeliverDialog::show_reading(const Reading& reading) {
    reading_ = reading;
    if (paid_from_reading_) {
        paid_from_reading_ = false;
        const QSignalBlocker quiet(paid_);
        paid_->setChecked(!(reading.outlook.prepaid > 0.0));
        method_->setEnabled(paid_->isChecked());
    }
    update();
}

// Redraws everything that depends on the current entries and starts no read, so it can run on each
// change of vials or price.
void DeliverDialog::update() {
    const sales::DeliverPerson* p = person();
    const bool chosen = product_id().has_value();
    if (chosen && from_stock_->isChecked()) {
        if (reading_) {
            const sales::DeliverOutlook& outlook = reading_->outlook;
            QString extra;
            // Prepaid vials take precedence over owed ones: someone with both sees only the
            // prepaid note, since that one explains why Paid was cleared.
            if (outlook.prepaid > 0.0)
                extra = QStringLiteral(" \u00b7 %1 already prepaid \u2014 won't re-charge")
                            .arg(numbers::qty_text(outlook.prepaid));
            else if (outlook.owed > 0.0)
                extra = QStringLiteral(" \u00b7 you owe %1 (cleared on deliver)").arg(numbers::qty_text(outlook.owed));
            set_plain_text(stock_line_, QStringLiteral("Available now: %1 vials%2")
                                            .arg(numbers::whole_text(outlook.available_now), extra));
            set_style(stock_line_, PAGE_NOTE_STYLE);
        } else if (reads_.pending()) {
            set_plain_text(stock_line_, Page::LOADING_TEXT);
            set_style(stock_line_, PAGE_NOTE_STYLE);
        }
        // Neither: the read failed, and the line says why.
    } else {
        set_plain_text(stock_line_,
                       chosen ? QStringLiteral("Prepaid sale \u2014 no stock moves now. You'll owe %1 %2 vials to "
                                               "deliver later.")
                                    .arg(p ? p->name : QStringLiteral("them"), numbers::qty_text(vials_->value()))
                              : QString());
        set_style(stock_line_, PAGE_NOTE_STYLE);
    }
    // With no product the line is empty, so its row is hidden.
    form_->setRowVisible(stock_line_, chosen);
    write_total();
    refresh_packet();
    set_ready();
}

// A prepaid sale is ready at once. For a delivery the button stays disabled while the read is
// pending and also after it fails, until a change of choice brings a reading. With no product
// picked it is enabled, and save() gives the warning.
void DeliverDialog::set_ready() {
    // A delivery from stock waits for the stock it is judged against.
    const bool ready = !(from_stock_->isChecked() && product_id()) || reading_.has_value();
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(ready);
}

// Names what OK will record, from the stock and Paid boxes together. For 3 vials at 20 from stock
// the total is 60, as a sale if Paid is ticked and as an unpaid delivery if not.
void DeliverDialog::write_total() {
    const double vials = vials_->value();
    const double price = price_->value();
    QString kind;
    if (from_stock_->isChecked())
        kind = paid_->isChecked() ? QStringLiteral("sale") : QStringLiteral("delivery (unpaid)");
    else
        kind = paid_->isChecked() ? QStringLiteral("prepaid sale") : QStringLiteral("pre-order (unpaid)");
    set_plain_text(total_line_, QStringLiteral("%1 vials \u00d7 %2 = %3 \u00b7 %4")
                                    .arg(numbers::qty_text(vials), money::usd(price), money::usd(vials * price), kind));
}

// Shows or hides the rows that apply only to stock deliveries and rebuilds the packet table from
// the recipe. Need figures typed by hand do not survive a rebuild, since they belonged to the
// earlier vial count.
void DeliverDialog::refresh_packet() {
    const bool from_stock = from_stock_->isChecked();
    const bool on = from_stock && kits_ && packet_box_->isChecked() && product_id();

    form_->setRowVisible(packet_box_, from_stock && kits_);
    form_->setRowVisible(packet_hint_, on);
    form_->setRowVisible(packet_table_, on);
    for (QCheckBox* box : {labels_, tag_, slip_}) form_->setRowVisible(box, from_stock);

    // packet_ and the table rows are emptied together because packet_as_needed() matches them by
    // row number. An empty packet_ also means that nothing is drawn when the packet does not
    // apply.
    packet_.clear();
    packet_table_->setRowCount(0);
    // Until the choice is read its packet is not known.
    if (on && reading_) fill_packet();
    // Rows shown or hidden and lines wrapped change the height the form needs.
    forms::settle_minimum(this, layout(), MIN_WIDTH);
}

// Requires a reading, which refresh_packet() checks before calling. Quantities are scaled from the
// recipe to the vial count now in the field.
void DeliverDialog::fill_packet() {
    packet_ = fulfillment::packet_for(reading_->recipe, vials_->value());
    packet_table_->setRowCount(static_cast<int>(packet_.size()));
    for (int row = 0; row < static_cast<int>(packet_.size()); ++row) {
        const fulfillment::KitLine& line = packet_[static_cast<std::size_t>(row)];
        const bool short_line = line.short_qty > 0.0;
        packet_table_->setItem(row, ITEM, packet_cell(line.name, false, short_line));
        packet_table_->setItem(row, NEED, packet_cell(numbers::qty_text(line.qty), true, short_line));
        packet_table_->setItem(row, ON_HAND, packet_cell(numbers::qty_text(line.on_hand), false, short_line));
    }
    // As tall as its rows up to the cap, so the dialog grows to show the packet.
    const int rows_height = packet_table_->verticalHeader()->defaultSectionSize() * std::max<int>(1, packet_table_->rowCount());
    // With a 25 pixel header, 30 pixel rows and a 1 pixel frame, three rows need 25 + 90 + 2 = 117
    // and the table gets that height; eight rows would need 267 and are held at 150, with the rest
    // reached by scrolling. An empty packet still gets the height of one row.
    const int fit = packet_table_->horizontalHeader()->sizeHint().height() + rows_height + 2 * packet_table_->frameWidth();
    packet_table_->setMinimumHeight(std::min(fit, PACKET_MAX_HEIGHT));
}

// Combines the computed packet with the operator's edits and leaves packet_ itself unchanged. No
// value at all means that a Need was negative, which save() refuses; an empty list only means
// there is no packet. Zero is accepted, for an item left out.
std::optional<std::vector<fulfillment::KitLine>> DeliverDialog::packet_as_needed() const {
    std::vector<fulfillment::KitLine> lines = packet_;
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        fulfillment::KitLine& line = lines[static_cast<std::size_t>(row)];
        const QTableWidgetItem* cell = packet_table_->item(row, NEED);
        const QString text = cell ? cell->text().trimmed() : QString();
        // An untouched cell keeps the computed figure, which its text may show shortened.
        if (text == numbers::qty_text(line.qty)) continue;
        bool ok = false;
        // Parses with a decimal point whatever the system locale, so "1,5" is not a figure here
        // and the computed quantity is kept.
        const double need = text.toDouble(&ok);
        if (!ok || !std::isfinite(need)) continue;  // empty or not a figure: the computed quantity
        if (need < 0.0) return std::nullopt;
        line.qty = need;
    }
    return lines;
}

// OK does not close the dialog by itself; save() closes it once the delivery has gone through, and
// its early returns leave the entries in place for correction.
void DeliverDialog::accept() {
    run_guarded(this, [this] { save(); });
}

// After a delivery was recorded but a later step failed, the dialog stays open. Closing it then
// must still report acceptance, or the caller would take the hand-off as cancelled.
void DeliverDialog::reject() {
    if (recorded_)
        QDialog::accept();
    else
        QDialog::reject();
}

// Accepting and rejecting both end here, so this one place drops a read still running before the
// dialog closes.
void DeliverDialog::done(int result) {
    reads_.drop();
    QDialog::done(result);
}

// The order matters: entries are checked first, then the stock question is asked, and only then is
// anything written. Each refusal before that point returns with the dialog still open.
void DeliverDialog::save() {
    if (refuse_untyped(this)) return;
    // Deliver is disabled meanwhile; the stock question needs the figure the line shows.
    if (from_stock_->isChecked() && product_id() && !reading_) return;
    const sales::DeliverPerson* p = person();
    if (!p) {
        person_form::warn(this, QStringLiteral("Pick a person"), QStringLiteral("Choose who you're selling to."));
        return;
    }
    const products::ProductChoice* chosen = product();
    const double vials = vials_->value();
    // Asked before the general check so that typed text matching no product gets its own message.
    if (refuse_unmatched(this, product_, QStringLiteral("Check entry"), QStringLiteral("product"))) return;
    if (!chosen || vials <= 0.0) {
        person_form::warn(this, QStringLiteral("Check entry"), QStringLiteral("Pick a product and a vial count."));
        return;
    }
    const auto packet = packet_as_needed();
    if (!packet) {
        person_form::warn(this, QStringLiteral("Check entry"),
                          QStringLiteral("A packet Need must be a figure of 0 or more."));
        return;
    }
    const std::int64_t person_id = p->id;
    const QString name = p->name;
    const products::ProductChoice item = *chosen;
    const bool from_stock = from_stock_->isChecked();
    const double price = price_->value();
    const QString day = dates::iso(date_->date());

    // The shelf may not hold what is handed over; the operator decides before anything is written.
    if (from_stock && !person_form::stock_allows(this, reading_->outlook, item.code, name, vials)) return;

    // The first attempt does not allow duplicates, so a repeat is raised as an exception and put
    // to the operator. A lot, a packet and a slip are requested only for a delivery from stock,
    // since their boxes may still be ticked while hidden.
    delivery::Request request{.sale = {.person_id = person_id,
                                       .product_id = item.id,
                                       .vials = vials,
                                       .unit_price = price,
                                       .txn_date = day,
                                       .paid = paid_->isChecked(),
                                       .method = method_->currentText(),
                                       .notes = {},
                                       .deliver_now = from_stock,
                                       .allow_duplicate = false},
                              .want_lot = from_stock && labels_->isChecked(),
                              .packet = from_stock && packet_box_->isChecked() ? *packet
                                                                                : std::vector<fulfillment::KitLine>{},
                              .person_name = name,
                              .slip_line = std::nullopt};
    if (from_stock && slip_->isChecked())
        request.slip_line = documents::DocumentLineInput{
            .description = product_text(item), .sku = item.code, .qty = vials, .unit_price = price};
    const QString vials_text = numbers::qty_text(vials);
    delivery::Outcome done;
    try {
        // The inner block is needed for the second attempt. That call is made inside the duplicate
        // handler, and an exception thrown there would not reach a handler beside it, only one
        // around it. Nested like this, a failure after the sale is handled the same way on either
        // attempt.
        try {
            done = delivery::deliver(conn_, request);
        } catch (const sales::DuplicateDelivery& e) {
            if (!confirm(this, QStringLiteral("Delivery already recorded"),
                         QString::fromUtf8(e.what()) +
                             QStringLiteral("\n\nStock and revenue were already booked for that one. Need labels or a "
                                            "packing slip? Cancel and use Make Label / Documents instead.\n\n"
                                            "Record a SECOND delivery anyway?")))
                return;
            // Set only after the operator has confirmed, and only on this request, so the next
            // delivery is checked again.
            request.sale.allow_duplicate = true;
            done = delivery::deliver(conn_, request);
        }
    } catch (const delivery::AfterSale& e) {
        // The hand-off stands: the failure is said, the labels asked for are still made, and the
        // dialog stays open over a shelf read again.
        recorded_ = true;
        // Any failed step other than the packet is reported as the packing slip.
        const QString step = e.failed == delivery::AfterSale::Step::Packet
                                 ? QStringLiteral("the packet was not drawn")
                                 : QStringLiteral("the packing slip was not saved");
        report_error(this, QStringLiteral("Delivered %1 vials to %2, but %3: %4")
                                   .arg(vials_text, name, step, QString::fromUtf8(e.what())) +
                               shortfall_note(e.done.shortfalls));
        follow_up(item, person_id, vials, e.done);
        // Only the stock figures are read again; going through change_mode() would also reset the
        // operator's Paid choice.
        read_choice();
        update();
        return;
    }
    recorded_ = true;
    const sales::DeliverResult& result = done.sale;
    const QString packet_note = shortfall_note(done.shortfalls);

    // At most one message is shown. A prepaid sale is always confirmed; a delivery is confirmed
    // only if it cleared something owed or the packet ran short. If both happened, the shortage is
    // added to the first message, and a plain delivery closes without a word.
    if (!from_stock)
        inform(this, QStringLiteral("Prepaid sale recorded"),
               QStringLiteral("Recorded a prepaid sale of %1 vials to %2. It now shows in 'Owed to people'; delivering "
                              "from stock later will clear it automatically (and won't re-charge).")
                   .arg(vials_text, name));
    else if (result.released > TOLERANCE)
        inform(this, QStringLiteral("Delivered"),
               QStringLiteral("Delivered %1 vials to %2 and cleared %3 you owed them.")
                       .arg(vials_text, name, numbers::qty_text(result.released)) +
                   packet_note);
    else if (!packet_note.isEmpty())
        person_form::warn(this, QStringLiteral("Delivered \u2014 packet short"),
                          QStringLiteral("Delivered %1 vials to %2.").arg(vials_text, name) + packet_note);

    // The test is needed because follow_up() looks at the label and tag boxes, which can still be
    // ticked while hidden in prepaid mode.
    if (from_stock) follow_up(item, person_id, vials, done);
    QDialog::accept();
}

// Opens the requested windows one after another, each once the one before has returned. The vial
// labels carry the lot from the delivery and one copy per vial within the limits of
// label_copies(); the packet tag is opened without a lot.
void DeliverDialog::follow_up(const products::ProductChoice& item, std::int64_t person_id, double vials,
                              const delivery::Outcome& done) {
    if (labels_->isChecked()) {
        LabelDialog labels(conn_, this, item.id, done.lot, QStringLiteral("niimbot"), person_id, label_copies(vials));
        run_follow_up(labels);
    }
    if (tag_->isChecked()) {
        LabelDialog tag(conn_, this, item.id, std::nullopt, QStringLiteral("d30"), person_id);
        run_follow_up(tag);
    }
    // Goes by the saved slip rather than the checkbox, so no window opens when the slip was asked
    // for but could not be stored.
    if (done.slip_id) {
        DocumentDialog slip(conn_, this, *done.slip_id);
        run_follow_up(slip);
    }
}

}  // namespace cw::ui

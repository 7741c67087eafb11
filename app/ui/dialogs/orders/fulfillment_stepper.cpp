/*
 * Shows a supplier order as six cards, from the sent message to the received package, and works
 * out the current stage from what has been filled in. The constructor builds the widgets, loads
 * the order and its books purchase, and only then connects the signals. Edits to the steps lead to
 * refresh_stage, which hands captured() to orders::fulfillment_stage, restyles the cards and ends
 * in refresh_books for the purchase preview. The form writes nothing to the database itself; its
 * results are read through captured() and the books getters. Average durations come later from a
 * worker and fill the lines that quote them.
 */
#include "app/ui/dialogs/orders/fulfillment_stepper.h"

#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/settings.h"
#include "app/core/text.h"
#include "app/ops/purchasing.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/order_styles.h"
#include "app/ui/kit/web_link.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace cw::ui {

// The first entry is the one selected when an order has no asset or an unknown one. Each entry
// also needs a placeholder in on_asset_changed, where a missing key throws.
const QStringList PAYMENT_ASSETS = {"BTC", "USDC", "USDT", "ETH", "Other"};

namespace {

// The background is transparent so that the card's own style, which changes with its state, shows
// behind the text.
QLabel* hint_label(const QString& text, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setStyleSheet(order_style::NOTE + QStringLiteral(" background: transparent;"));
    label->setWordWrap(true);
    return label;
}

// Starts without text; the caller or a later refresh fills it in.
QLabel* wrapping(QWidget* parent, const QString& style) {
    auto* label = plain_label(QString(), parent);
    label->setStyleSheet(style);
    label->setWordWrap(true);
    return label;
}

QString plural(int n) { return n == 1 ? QString() : QStringLiteral("s"); }

// A segment's line, when the segment has been learned.
std::optional<QString> segment_text(const orders::SegmentSpans& spans, const QString& name, const QString& before,
                                    const QString& after) {
    // An average without any orders behind it counts as not learned. The arg calls apply only to
    // the bracketed part, so a percent sign in before or after is left alone. With an average of 4
    // over 3 orders the ship line reads "Your supplier usually ships ~4 days after payment (3
    // orders)."
    const auto it = spans.find(name);
    if (it == spans.end() || !it->second.avg || it->second.n <= 0) return std::nullopt;
    return before + numbers::whole_text(*it->second.avg) + after + QStringLiteral(" (%1 order%2).").arg(it->second.n).arg(plural(it->second.n));
}

const QString DEFAULT_EXPLORER_KEY = QStringLiteral("explorer_base_url");

// Looks the key up among the default settings, so the fallback stays the same as the seeded value.
// Without such a key the base is empty.
QString seeded_explorer_base() {
    for (const auto& s : settings::DEFAULT_SETTINGS)
        if (DEFAULT_EXPLORER_KEY == QLatin1String(s.key)) return QString::fromUtf8(s.value);
    return QString();
}

// The stored base when it is a web address; anything else (blank, another scheme) is not
// opened, and the seeded base stands in.
QString explorer_base(db::Connection& conn) {
    // The hash is appended to this base with no separator, so a stored base must already end where
    // the hash belongs.
    const QString stored = settings::get_text(conn, DEFAULT_EXPLORER_KEY, QString()).trimmed();
    const QUrl url(stored);
    const QString scheme = url.scheme().toLower();
    // The host is tested as well because a bare scheme with nothing after it can still parse as a
    // URL.
    if (!stored.isEmpty() && url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return stored;
    return seeded_explorer_base();
}

}  // namespace

FulfillmentStepper::FulfillmentStepper(db::Connection& conn, const std::optional<db::Row>& order,
                                       std::optional<std::int64_t> order_id, const QString& status_at_opening,
                                       const QDate& default_paid_date, std::function<void()> draft, QWidget* parent)
    : QWidget(parent), conn_(conn), order_id_(order_id), status_at_opening_(status_at_opening),
      draft_(std::move(draft)) {
    // Has to come first: everything below writes to widgets that build creates.
    build();

    // Without an order, or with a null asset, this is empty and the first asset stays selected.
    const QString stored_asset = order ? order->value_or_null("payment_asset").as_text().value_or(QString()) : QString();
    asset_->setCurrentIndex(0);
    // Case is ignored because payment_asset gives "other" for the entry shown as "Other"; an exact
    // comparison would turn such an order back into the first asset.
    for (int i = 0; i < PAYMENT_ASSETS.size(); ++i)
        if (!stored_asset.isEmpty() && PAYMENT_ASSETS[i].compare(stored_asset.trimmed(), Qt::CaseInsensitive) == 0)
            asset_->setCurrentIndex(i);
    if (order) load(*order);

    // Only an order with an id can have a purchase in the books. When there is one, its date and
    // amounts are shown instead of the order's own paid date and total.
    std::optional<purchasing::OrderPurchase> txn;
    if (order_id_) txn = purchasing::order_purchase(conn_, *order_id_);
    has_books_txn_ = txn.has_value();
    if (txn) {
        in_books_->setChecked(true);
        // A transaction date that cannot be read falls back to the default date, since this field
        // always holds some date.
        if (const auto day = dates::to_date_or_none(txn->txn_date)) paid_->setDate(*day);
        else paid_->setDate(default_paid_date);
        crypto_->setValue(txn->btc_amount.value_or(0.0));
        if (const auto usd = txn->amount_usd) {
            // A booked amount counts as the user's own, so refresh_books does not replace it with
            // the order total.
            usd_->setValue(*usd);
            usd_own_ = true;
        }
    } else {
        // Nothing is booked yet: the paid date comes from the order if it can be read, otherwise
        // from the default.
        std::optional<QDate> paid;
        if (order) paid = dates::to_date_or_none(order->value_or_null("paid_date").as_text().value_or(QString()));
        paid_->setDate(paid.value_or(default_paid_date));
        const bool hashed = !hash_->text().trimmed().isEmpty();
        // The box starts ticked when there is a hash or the order was opened in any status but
        // Draft. A draft without a hash starts unticked.
        in_books_->setChecked(hashed || status_at_opening_ != QLatin1String("Draft"));
    }
    // Called by hand because the toggled signal is not connected yet, and setting an unticked box
    // to unticked would not emit it anyway.
    follow_in_books();

    // Only now: loading the order must not tick anything or mark the USD value as typed.
    auto refresh_books = guarded(this, [this] { this->refresh_books(); });
    auto refresh_stage = guarded(this, [this] { this->refresh_stage(); });
    connect(in_books_, &QCheckBox::toggled, this, guarded(this, [this] {
                follow_in_books();
                this->refresh_books();
            }));
    connect(paid_, &QDateEdit::dateChanged, this, refresh_books);
    connect(crypto_, &QDoubleSpinBox::valueChanged, this, refresh_books);
    // Any change that reaches this handler counts as typed. refresh_books blocks the signal when
    // it writes the order total, so that write does not end up here.
    connect(usd_, &QDoubleSpinBox::valueChanged, this, guarded(this, [this] {
                usd_own_ = true;
                this->refresh_books();
            }));
    connect(asset_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { on_asset_changed(); }));
    connect(wallet_, &QLineEdit::textChanged, this, guarded(this, [this] { check_address(); }));
    connect(hash_, &QLineEdit::textChanged, this, guarded(this, [this] { on_hash_edited(); }));
    connect(sent_, &QDateEdit::dateChanged, this, refresh_stage);
    connect(eta_, &QDateEdit::dateChanged, this, refresh_stage);
    connect(delivered_, &QDateEdit::dateChanged, this, refresh_stage);
    connect(tracking_, &QLineEdit::textChanged, this, refresh_stage);
    // Setting the date emits dateChanged, which refreshes the stage, so the button needs no
    // refresh of its own. The same goes for Received Today.
    connect(mark_sent_, &QPushButton::clicked, this, guarded(this, [this] { sent_->setDate(dates::today()); }));
    connect(received_today_, &QPushButton::clicked, this,
            guarded(this, [this] { delivered_->setDate(dates::today()); }));
    connect(copy_message_, &QPushButton::clicked, this, guarded(this, [this] {
                if (draft_) draft_();
            }));
    // The URL is worked out at the click from the current hash and setting. It is empty when the
    // hash does not pass the check, and then nothing opens.
    connect(explorer_, &QPushButton::clicked, this, guarded(this, [this] {
                const QString url = explorer_url();
                if (!url.isEmpty()) open_web_link(this, url);
            }));
    // Until this is set, refresh_stage and refresh_books return at once. The calls below then fill
    // the texts, checks and stage for the first time.
    attached_ = true;

    // The asset was selected before its signal was connected, so its texts and visible fields are
    // set here.
    on_asset_changed();
    check_hash();
    refresh_stage();

    // Every order's dates are read on a worker: the lines they teach show once they are in.
    spans_read_.start(
        conn_, [](db::Connection& worker) { return orders::fulfillment_spans(worker); },
        [this](const orders::SegmentSpans& spans) {
            // Stored before the two calls because both read spans_: show_segments for the ship and
            // delivery lines, refresh_stage for the payment to delivery line.
            spans_ = spans;
            show_segments();
            this->refresh_stage();
        });
}

// Runs twice: from build, before anything has been read, and again when the worker delivers. A
// segment that has not been learned hides its label, so the card keeps no empty line.
void FulfillmentStepper::show_segments() {
    const auto ship = segment_text(spans_, QStringLiteral("paid_to_shipped"), QStringLiteral("Your supplier usually ships ~"),
                                   QStringLiteral(" days after payment"));
    ship_segment_->setText(ship.value_or(QString()));
    ship_segment_->setVisible(ship.has_value());
    const auto deliver = segment_text(spans_, QStringLiteral("shipped_to_delivered"), QStringLiteral("Then ~"),
                                      QStringLiteral(" days from ship to delivery"));
    delivery_segment_->setText(deliver.value_or(QString()));
    delivery_segment_->setVisible(deliver.has_value());
}

// Only creates and lays out widgets. Signals are connected in the constructor after loading, so
// nothing built here reacts yet.
void FulfillmentStepper::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* heading = plain_label(QStringLiteral("Fulfillment"), this);
    heading->setStyleSheet(order_style::STEPPER_HEADING);
    layout->addWidget(heading);
    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("stage_banner"));
    // Rich text is needed for the bold "Stage:", which is why refresh_stage escapes the stage
    // name.
    banner_->setTextFormat(Qt::RichText);
    banner_->setWordWrap(true);
    banner_->setStyleSheet(order_style::STAGE_BANNER);
    layout->addWidget(banner_);

    const QStringList titles = {QString::fromUtf8("1 · Draft & send"), QString::fromUtf8("2 · Get the wallet address"),
                                QString::fromUtf8("3 · Pay & confirm"), QString::fromUtf8("4 · Expected ship date"),
                                QString::fromUtf8("5 · Tracking"), QString::fromUtf8("6 · Received")};
    std::array<QVBoxLayout*, 6> bodies{};
    // Each card has its mark on the left and its title and body on the right. The cards and marks
    // are kept for restyling, the body layouts only until the end of build. The card at index i
    // stands for the stage at index i in orders::FULFILLMENT_STAGES, so the order of the titles
    // must follow that list.
    for (int i = 0; i < 6; ++i) {
        auto* card = new QFrame(this);
        card->setObjectName(QStringLiteral("step"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto* mark = new QLabel(card);
        mark->setFixedWidth(18);
        mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        row->addWidget(mark, 0, Qt::AlignTop);
        auto* body = new QVBoxLayout;
        body->setSpacing(6);
        auto* title = plain_label(titles[i], card);
        title->setStyleSheet(order_style::STEP_TITLE);
        body->addWidget(title);
        row->addLayout(body, 1);
        layout->addWidget(card);
        cards_[static_cast<std::size_t>(i)] = card;
        marks_[static_cast<std::size_t>(i)] = mark;
        bodies[static_cast<std::size_t>(i)] = body;
    }

    // 1 · Draft & send
    QWidget* c1 = cards_[0];
    bodies[0]->addWidget(hint_label(
        QStringLiteral("Copy this message and paste it to your supplier on Telegram, then mark it sent. The app never "
                       "sends it for you."),
        c1));
    auto* send_row = new QHBoxLayout;
    send_row->setSpacing(8);
    copy_message_ = new QPushButton(QString::fromUtf8("Copy Message…"), c1);
    copy_message_->setStyleSheet(order_style::BUTTON_GREY);
    // Inside a QDialog a push button is auto-default, and Enter in a text field could press it.
    // Turning this off here and on the other buttons keeps Enter from triggering them.
    copy_message_->setAutoDefault(false);
    sent_ = new OptionalDateEdit(QString::fromUtf8("— not sent —"), c1);
    sent_->setMinimumWidth(130);
    mark_sent_ = new QPushButton(QStringLiteral("Mark Sent Today"), c1);
    mark_sent_->setStyleSheet(order_style::BUTTON_GREY);
    mark_sent_->setAutoDefault(false);
    auto* sent_label = plain_label(QStringLiteral("Sent:"), c1);
    sent_label->setStyleSheet(QStringLiteral("background: transparent;"));
    send_row->addWidget(copy_message_);
    send_row->addSpacing(6);
    send_row->addWidget(sent_label);
    send_row->addWidget(sent_);
    send_row->addWidget(mark_sent_);
    send_row->addStretch(1);
    bodies[0]->addLayout(send_row);

    // 2 · Get the wallet address
    QWidget* c2 = cards_[1];
    // Left empty here; on_asset_changed writes the text, since it names the chosen asset.
    wallet_hint_ = hint_label(QString(), c2);
    bodies[1]->addWidget(wallet_hint_);
    wallet_ = new QLineEdit(c2);
    bodies[1]->addWidget(wallet_);
    address_check_ = wrapping(c2, order_style::CHECK_OK);
    bodies[1]->addWidget(address_check_);
    network_ = wrapping(c2, order_style::NETWORK_REMINDER);
    bodies[1]->addWidget(network_);

    // 3 · Pay & confirm
    QWidget* c3 = cards_[2];
    auto* asset_row = new QHBoxLayout;
    auto* paid_with = plain_label(QStringLiteral("Paid with:"), c3);
    paid_with->setStyleSheet(QStringLiteral("background: transparent;"));
    asset_ = new QComboBox(c3);
    // The items keep the order of PAYMENT_ASSETS, so an index into that list can be used to select
    // one, and the item text is what asset_name returns.
    asset_->addItems(PAYMENT_ASSETS);
    asset_row->addWidget(paid_with);
    asset_row->addWidget(asset_);
    asset_row->addStretch(1);
    bodies[2]->addLayout(asset_row);
    pay_hint_ = hint_label(QString(), c3);
    bodies[2]->addWidget(pay_hint_);
    auto* checklist = new QFrame(c3);
    checklist->setObjectName(QStringLiteral("checklist"));
    checklist->setStyleSheet(order_style::CHECKLIST_BOX);
    auto* checks = new QVBoxLayout(checklist);
    checks->setContentsMargins(12, 9, 12, 9);
    checks->setSpacing(3);
    auto* before = plain_label(QStringLiteral("Before you click send"), checklist);
    before->setStyleSheet(order_style::CHECKLIST_HEADING);
    checks->addWidget(before);
    // These boxes are a reminder for the user only. They are not kept or connected, so ticking
    // them neither changes what is captured nor unlocks a field.
    for (const char* item : {"Sending the correct crypto (matches Paid with)",
                             "Correct blockchain network for this address",
                             "Re-read the address against the supplier's message",
                             "Will paste the txid below as my proof"}) {
        auto* box = new QCheckBox(QString::fromUtf8(item), checklist);
        box->setStyleSheet(order_style::CHECKLIST_ITEM);
        checks->addWidget(box);
    }
    bodies[2]->addWidget(checklist);
    hash_ = new QLineEdit(c3);
    hash_->setPlaceholderText(QStringLiteral("Transaction hash / txid (64 hex characters)"));
    bodies[2]->addWidget(hash_);
    hash_check_ = wrapping(c3, order_style::CHECK_OK);
    bodies[2]->addWidget(hash_check_);
    explorer_ = new QPushButton(QString::fromUtf8("Verify On A Block Explorer ↗"), c3);
    explorer_->setStyleSheet(order_style::EXPLORER_BUTTON);
    explorer_->setAutoDefault(false);
    // Hidden until check_hash finds a usable hash and the explorer setting is on.
    explorer_->setVisible(false);
    bodies[2]->addWidget(explorer_, 0, Qt::AlignLeft);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    in_books_ = new QCheckBox(QStringLiteral("Record this purchase in the books (cash basis)"), c3);
    in_books_->setStyleSheet(order_style::CHECK_BOX);
    paid_ = new QDateEdit(c3);
    paid_->setCalendarPopup(true);
    paid_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    crypto_label_ = plain_label(QStringLiteral("BTC spent"), c3);
    crypto_ = new QDoubleSpinBox(c3);
    // Values set from code are held to this range and rounded to the decimals below, just like
    // typed ones: anything over 1000 becomes 1000, and digits beyond the eighth decimal are lost.
    crypto_->setRange(0, 1000);
    crypto_->setDecimals(8);
    crypto_->setSuffix(QStringLiteral(" BTC"));
    usd_ = new QDoubleSpinBox(c3);
    usd_->setRange(0, 10'000'000);
    // An order total written here is rounded to cents, so 1234.567 becomes 1234.57, and that is
    // the value usd_amount returns.
    usd_->setDecimals(2);
    usd_->setPrefix(QStringLiteral("$ "));
    usd_->setGroupSeparatorShown(true);
    // The list type is spelled out because the fields have different pointer types, from which a
    // plain braced list could not be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{paid_, crypto_, usd_}) w->setMinimumWidth(160);
    auto form_label = [c3](const QString& text) {
        auto* l = plain_label(text, c3);
        l->setStyleSheet(QStringLiteral("background: transparent;"));
        return l;
    };
    crypto_label_->setStyleSheet(QStringLiteral("background: transparent;"));
    form->addRow(form_label(QStringLiteral("In books")), in_books_);
    form->addRow(form_label(QStringLiteral("Paid date")), paid_);
    // This label is a member, unlike the others in the form, because on_asset_changed renames it
    // and hides it together with its field.
    form->addRow(crypto_label_, crypto_);
    form->addRow(form_label(QStringLiteral("USD value")), usd_);
    bodies[2]->addLayout(form);
    preview_ = wrapping(c3, order_style::NOTE + QStringLiteral(" background: transparent;"));
    preview_->setObjectName(QStringLiteral("books_preview"));
    bodies[2]->addWidget(preview_);
    auto* funds = wrapping(c3, order_style::FUNDS_NOTE);
    funds->setText(QString::fromUtf8("🔒 The app never touches your funds — you pay from your own wallet. It only "
                                     "drafts, captures, and reassures."));
    bodies[2]->addWidget(funds);
    reassurance_ = wrapping(c3, order_style::REASSURANCE);
    reassurance_->setObjectName(QStringLiteral("reassurance"));
    bodies[2]->addWidget(reassurance_);

    // 4 · Expected ship date
    QWidget* c4 = cards_[3];
    bodies[3]->addWidget(hint_label(QStringLiteral("Your supplier will give an ETA. Capture it here."), c4));
    eta_ = new OptionalDateEdit(QString::fromUtf8("— no ETA yet —"), c4);
    eta_->setMinimumWidth(130);
    bodies[3]->addWidget(eta_, 0, Qt::AlignLeft);
    ship_segment_ = wrapping(c4, order_style::SEGMENT_LINE);
    bodies[3]->addWidget(ship_segment_);

    // 5 · Tracking
    QWidget* c5 = cards_[4];
    bodies[4]->addWidget(hint_label(QStringLiteral("Paste the tracking number once they send it."), c5));
    tracking_ = new QLineEdit(c5);
    tracking_->setPlaceholderText(QStringLiteral("Tracking number"));
    bodies[4]->addWidget(tracking_);
    delivery_segment_ = wrapping(c5, order_style::SEGMENT_LINE);
    bodies[4]->addWidget(delivery_segment_);

    // 6 · Received
    QWidget* c6 = cards_[5];
    bodies[5]->addWidget(hint_label(QString::fromUtf8("Set the delivered date when the package arrives — this restocks "
                                                      "inventory (and books) just like before."),
                                    c6));
    auto* received_row = new QHBoxLayout;
    received_row->setSpacing(8);
    auto* delivered_label = plain_label(QStringLiteral("Delivered:"), c6);
    delivered_label->setStyleSheet(QStringLiteral("background: transparent;"));
    delivered_ = new OptionalDateEdit(QString::fromUtf8("— not received —"), c6);
    delivered_->setMinimumWidth(130);
    received_today_ = new QPushButton(QStringLiteral("Received Today"), c6);
    received_today_->setStyleSheet(order_style::BUTTON_GREY);
    received_today_->setAutoDefault(false);
    received_row->addWidget(delivered_label);
    received_row->addWidget(delivered_);
    received_row->addWidget(received_today_);
    received_row->addStretch(1);
    bodies[5]->addLayout(received_row);

    // The learned segments are read once; their lines do not change while the dialog is open.
    show_segments();
}

// Fills the plain fields of the steps, with null columns read as blank. The asset, the paid date
// and the books fields are left to the constructor, which weighs them against the booked purchase.
// It must run before the hash is looked at there and before the signals are connected.
void FulfillmentStepper::load(const db::Row& order) {
    const auto text = [&](const char* column) {
        return order.value_or_null(QString::fromLatin1(column)).as_text().value_or(QString());
    };
    wallet_->setText(text("wallet_address"));
    hash_->setText(text("payment_hash"));
    sent_->set_iso(text("sent_date"));
    eta_->set_iso(text("expected_ship_date"));
    tracking_->setText(text("tracking_number"));
    delivered_->set_iso(text("delivered_date"));
}

// Decides whether the payment counts as a crypto disposal: only then is the amount field shown,
// and only then does btc_amount return its value.
bool FulfillmentStepper::volatile_asset() const {
    const QString a = asset_name();
    return a == QLatin1String("BTC") || a == QLatin1String("ETH");
}

QString FulfillmentStepper::asset_name() const { return asset_->currentText(); }

// The form in which the asset is captured and passed to the address check: "Other" becomes
// "other", the rest stay as shown.
QString FulfillmentStepper::payment_asset() const {
    const QString a = asset_name();
    return a == QLatin1String("Other") ? QStringLiteral("other") : a;
}

// Rewrites all that depends on the asset: the placeholder, hints, network reminder and amount
// field. The address check, stage and preview then follow, because they depend on it too.
void FulfillmentStepper::on_asset_changed() {
    const QString a = asset_name();
    static const std::map<QString, QString> placeholders = {
        {"BTC", QString::fromUtf8("BTC address (1…, 3…, or bc1…)")},
        {"ETH", QString::fromUtf8("ETH address (0x…)")},
        {"USDC", QString::fromUtf8("USDC address (0x… EVM, T… Tron, or Solana)")},
        {"USDT", QString::fromUtf8("USDT address (0x… EVM, T… Tron, or Solana)")},
        {"Other", QStringLiteral("Payment address")},
    };
    // at() throws for a name without an entry, so an asset added to PAYMENT_ASSETS must be added
    // to this map as well.
    wallet_->setPlaceholderText(placeholders.at(a));
    wallet_hint_->setText(QStringLiteral("Your supplier will reply with a ") +
                          (a == QLatin1String("Other") ? QStringLiteral("payment") : a) +
                          QString::fromUtf8(" address. Paste it here exactly — re-read it against their message. Never "
                                            "send before they give it to you."));
    // The stablecoins get the extra network advice and the hint that no capital gain is recorded.
    const bool stable = a == QLatin1String("USDC") || a == QLatin1String("USDT");
    QString reminder = QString::fromUtf8(
        "⚠ Match the asset AND the network. Send it to the vendor's address for that same asset and network. Wrong "
        "asset or network = funds lost. Do a $1 test send first.");
    if (stable)
        reminder += QString::fromUtf8(" TRC-20 (Tron) is cheapest. Heads up: Coinbase can't send on Tron — use Base or "
                                      "Solana from Coinbase, or a wallet that supports Tron.");
    network_->setText(reminder);
    if (volatile_asset())
        pay_hint_->setText(QStringLiteral("Send the Total in %1 from your own wallet to that address, then paste the "
                                          "transaction hash (txid) here. This also records the crypto disposal for "
                                          "your capital-gains (Schedule D).")
                               .arg(a));
    else if (stable)
        pay_hint_->setText(QStringLiteral("Send the Total in %1 from your own wallet to that address, then paste the "
                                          "transaction hash (txid) here. A stablecoin payment is ~$1 for $1, so it's "
                                          "booked as a cost with no capital-gains event.")
                               .arg(a));
    else
        pay_hint_->setText(QString::fromUtf8("Pay the vendor, then paste the transaction hash or reference here. It's "
                                             "booked as a cost only — no crypto disposal is recorded."));
    // Hiding the field does not clear it. Enter 0.5 under BTC, switch to USDC and back, and 0.5 is
    // there again; in between btc_amount returns 0.
    crypto_label_->setVisible(volatile_asset());
    crypto_->setVisible(volatile_asset());
    if (volatile_asset()) {
        crypto_label_->setText(a + QStringLiteral(" spent"));
        crypto_->setSuffix(QStringLiteral(" ") + a);
    }
    // An address already pasted is judged again, since what is valid depends on the asset.
    check_address();
    refresh_books();
}

// The check gives a verdict and a message; an empty message hides the line. A failed check only
// warns, and the address is still captured as typed.
void FulfillmentStepper::check_address() {
    const orders::CheckResult r = orders::check_crypto_address(wallet_->text(), payment_asset());
    address_check_->setText(r.message);
    address_check_->setStyleSheet(r.ok ? order_style::CHECK_OK : order_style::CHECK_WARN);
    address_check_->setVisible(!r.message.isEmpty());
    refresh_stage();
}

// Without a booked purchase the tick follows the hash: pasting one ticks the box, clearing it
// unticks it, even if the user had set it otherwise. With a booked purchase the tick is left as it
// is, whatever happens to the hash.
void FulfillmentStepper::on_hash_edited() {
    if (!has_books_txn_) in_books_->setChecked(!hash_->text().trimmed().isEmpty());
    check_hash();
    refresh_stage();
}

void FulfillmentStepper::check_hash() {
    const orders::CheckResult r = orders::check_txid(hash_->text());
    hash_check_->setText(r.message);
    hash_check_->setStyleSheet(r.ok ? order_style::CHECK_OK : order_style::CHECK_WARN);
    hash_check_->setVisible(!r.message.isEmpty());
    // The setting is read at every check and counts as off when it is not stored.
    const bool enabled = settings::get_flag(conn_, QStringLiteral("explorer_enabled"), false);
    // Blank text is ruled out separately, so the button does not depend on what the check says
    // about an empty field.
    explorer_->setVisible(enabled && r.ok && !hash_->text().trimmed().isEmpty());
}

// Trims and checks the hash again rather than relying on the button being visible. An empty result
// means there is nothing to open.
QString FulfillmentStepper::explorer_url() const {
    const QString hash = hash_->text().trimmed();
    if (hash.isEmpty() || !orders::check_txid(hash).ok) return QString();
    return explorer_base(conn_) + hash;
}

// Works the stage out afresh from the status the dialog opened with and the current fields, so
// clearing a field can move the stage back as well as forward.
void FulfillmentStepper::refresh_stage() {
    if (!attached_) return;
    stage_ = orders::fulfillment_stage(status_at_opening_, captured());
    // With rank 2, cards 0 and 1 are done, card 2 is current and cards 3 to 5 are pending. A stage
    // missing from the list gives -1, which leaves every card pending.
    const auto rank = orders::FULFILLMENT_STAGES.indexOf(stage_);
    for (int i = 0; i < 6; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        // At the last stage every earlier card is done and the last one stays current.
        const QString state = i < rank ? QStringLiteral("done") : i == rank ? QStringLiteral("current") : QStringLiteral("pending");
        // A style sheet set again re-polishes the card and all it holds, and the stage is asked
        // for again on every keystroke: only a card whose state changed is restyled.
        if (states_[idx] == state) continue;
        states_[idx] = state;
        if (state == QLatin1String("done")) {
            cards_[idx]->setStyleSheet(order_style::STEP_DONE);
            marks_[idx]->setText(QString::fromUtf8("✓"));
            marks_[idx]->setStyleSheet(order_style::MARK_DONE);
        } else if (state == QLatin1String("current")) {
            cards_[idx]->setStyleSheet(order_style::STEP_CURRENT);
            marks_[idx]->setText(QString::fromUtf8("●"));
            marks_[idx]->setStyleSheet(order_style::MARK_CURRENT);
        } else {
            cards_[idx]->setStyleSheet(order_style::STEP_PENDING);
            marks_[idx]->setText(QString::fromUtf8("○"));
            marks_[idx]->setStyleSheet(order_style::MARK_PENDING);
        }
    }
    banner_->setText(QStringLiteral("<b>Stage:</b> ") + stage_.toHtmlEscaped());

    // The average is quoted only with at least one order behind it; until then, and before the
    // worker has delivered, the general text is shown.
    const auto it = spans_.find(QStringLiteral("paid_to_delivered"));
    if (it != spans_.end() && it->second.avg && it->second.n > 0)
        reassurance_->setText(QString::fromUtf8("Your orders typically go payment → delivery in ~") +
                              numbers::whole_text(*it->second.avg) + QStringLiteral(" days (across %1 order%2). Once you've sent it, you wait.")
                                                                .arg(it->second.n)
                                                                .arg(plural(it->second.n)));
    else
        reassurance_->setText(QString::fromUtf8(
            "Once you've paid, the order is in the supplier's hands — you just wait for tracking. After a few orders, "
            "this will show your typical payment → delivery time."));
    // The preview is refreshed here too, so a handler that ends in refresh_stage needs no call of
    // its own.
    refresh_books();
}

// The USD value follows the order total until the user types one. A total going from 500 to 650
// takes the field along; once 620 has been typed, later totals leave it alone.
void FulfillmentStepper::refresh_books() {
    if (!attached_) return;
    if (!usd_own_) {
        // Without the blocker this write would run the valueChanged handler, which marks the value
        // as typed, and the field would stop following the total.
        const QSignalBlocker block(usd_);
        usd_->setValue(total_);
    }
    // Tested only after the USD value has been updated, so the right amount is already there when
    // the box is ticked.
    if (!in_books_->isChecked()) {
        preview_->setText(QStringLiteral("Not recorded in the books."));
        return;
    }
    const QString a = asset_name();
    QString method, tail;
    if (volatile_asset()) {
        method = QStringLiteral("BTC");
        // A zero amount is left out of the preview instead of being shown as a disposal of
        // nothing.
        if (crypto_->value() > 0)
            tail = QString::fromUtf8(" · ") + numbers::qty_text(crypto_->value()) + " " + a +
                   QStringLiteral(" (disposal tracked)");
    } else if (a == QLatin1String("Other")) {
        method = QStringLiteral("other");
    } else {
        method = a;
        tail = QStringLiteral(" (no capital-gains event)");
    }
    // With USDC the line ends in "· USDC (no capital-gains event)."; with Other the tail is empty
    // and it ends in "· other."
    preview_->setText(QStringLiteral("Will record a ") + money::usd(usd_->value()) + QStringLiteral(" purchase (COGS) on ") +
                      paid_->date().toString(QStringLiteral("yyyy-MM-dd")) + QString::fromUtf8(" · ") + method + tail +
                      QStringLiteral("."));
}

// The payment fields can be edited only while the earlier steps are enabled and the box is ticked.
// Disabling them keeps their values.
void FulfillmentStepper::follow_in_books() {
    const bool on = earlier_enabled_ && in_books_->isChecked();
    paid_->setEnabled(on);
    crypto_->setEnabled(on);
    usd_->setEnabled(on);
}

// The total is remembered even when the user has typed a USD value; it is then just not shown.
void FulfillmentStepper::set_order_total(double total) {
    total_ = total;
    refresh_books();
}

// A snapshot of the form, used for the stage as well. Text fields holding only spaces come back as
// no value, so they do not count as a step done.
OrderArtifacts FulfillmentStepper::captured() const {
    OrderArtifacts a;
    a.sent_date = sent_->iso();
    a.wallet_address = text::trimmed_or_none(wallet_->text());
    a.payment_hash = text::trimmed_or_none(hash_->text());
    // The date field can't be empty, so its date is passed on only with a hash. Otherwise every
    // unpaid order would carry a paid date.
    if (a.payment_hash) a.paid_date = paid_date_iso();
    a.expected_ship_date = eta_->iso();
    a.tracking_number = text::trimmed_or_none(tracking_->text());
    a.delivered_date = delivered_->iso();
    a.payment_asset = payment_asset();
    return a;
}

bool FulfillmentStepper::record_in_books() const { return in_books_->isChecked(); }

// Returns the date in the field whether or not there is a hash or a tick, unlike the paid date in
// captured().
QString FulfillmentStepper::paid_date_iso() const { return paid_->date().toString(QStringLiteral("yyyy-MM-dd")); }

// The value of a hidden amount field is held back here, so an amount left over from another asset
// does not get out.
double FulfillmentStepper::btc_amount() const { return volatile_asset() ? crypto_->value() : 0.0; }

// Holds the typed value or the order total even when the box is unticked; record_in_books tells
// whether it is to be used.
double FulfillmentStepper::usd_amount() const { return usd_->value(); }

// Switches the inputs of the first three steps. The ship date, tracking and delivery fields stay
// usable, as does the copy button.
void FulfillmentStepper::set_earlier_enabled(bool enabled) {
    earlier_enabled_ = enabled;
    for (QWidget* w : std::initializer_list<QWidget*>{sent_, mark_sent_, wallet_, hash_, in_books_, asset_})
        w->setEnabled(enabled);
    // The paid date and the amounts go through here because they also depend on the tick; enabling
    // them in the loop would open them on an unticked box.
    follow_in_books();
}

// Clearing the hash unticks the box only when there is no booked purchase, so it is also unticked
// directly. The wallet address, paid date and USD value stay.
void FulfillmentStepper::reset_payment() {
    hash_->clear();
    crypto_->setValue(0.0);
    in_books_->setChecked(false);
}

// Changes only whether later hash edits move the tick; the box itself and the amounts stay as they
// are.
void FulfillmentStepper::set_has_books_txn(bool has) { has_books_txn_ = has; }

}  // namespace cw::ui

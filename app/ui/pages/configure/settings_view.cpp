/*
 * Lays out the Settings page as a column of cards and moves values between their fields and the
 * settings database. The constructor reads one form and builds the cards from it; refresh() reads
 * the ship-to, payment, planning and wholesale values on a worker, and fill() puts them in place
 * with signals blocked where a change would save or preview. Some switches and addresses are
 * stored as soon as they change, while the other cards wait for their Save button. Backup and
 * restore go through questions first and then run as jobs working from file paths. The questions
 * are function members in asks, so another caller can answer them without a dialog.
 */
#include "app/ui/pages/configure/settings_view.h"

#include "app/core/edition.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/settings.h"
#include "app/ops/backup.h"
#include "app/ui/dialogs/inventory/kit_recipe_dialog.h"
#include "app/ui/dialogs/orders/ship_to_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/long_job.h"
#include "app/ui/kit/order_styles.h"
#include "app/ui/kit/restore_job.h"
#include "app/ui/kit/settings_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace cw::ui {

namespace {

// Limits the editor only. A stored rate above it is still listed in full, since displayText()
// formats the model's value and not the field's.
constexpr double RATE_MAX = 1000.0;
constexpr int RATE_COLUMN = 1;
// A longer list scrolls inside the table, whose height fill_planning() fixes from this number.
constexpr int PLANNING_VISIBLE_ROWS = 12;
constexpr int COLUMN_MAX_WIDTH = 900;
const QString RATE_SUFFIX = QStringLiteral(" vials/mo");

// Overwrites a string's characters where it holds the only copy, then empties it: a
// passphrase does not linger in freed memory longer than Qt's own copies make it.
void wipe(QString& secret) {
    // On a shared string, begin() would first make a private copy, and the fill would overwrite
    // that copy and leave the original as it was. A shared string is therefore only let go.
    if (secret.isDetached()) std::fill(secret.begin(), secret.end(), QChar(u'\0'));
    secret.clear();
}

// A passphrase held for one operation, wiped when it goes.
class Secret {
public:
    // Takes the string by value so that a caller can move it in; copying it would leave a second
    // holder of the same characters.
    explicit Secret(QString text) : text_(std::move(text)) {}
    ~Secret() { wipe(text_); }
    // A copy would share its characters with the original, and wipe() overwrites a string only
    // when nothing else shares it.
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The rate column's editor: the field the card promises, 0 to 1,000 with one decimal.
class RateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* field = new QDoubleSpinBox(parent);
        field->setRange(0.0, RATE_MAX);
        field->setDecimals(1);
        field->setSuffix(RATE_SUFFIX);
        field->setFrame(false);
        return field;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* field = static_cast<QDoubleSpinBox*>(editor);
        field->setValue(index.data(Qt::EditRole).toDouble());
        // Remembers what the field settled on, not what the model holds, because setValue() clamps
        // and rounds. A stored 1500 is remembered as 1000, so closing the editor untouched
        // compares 1000 with 1000 and writes nothing.
        field->setProperty("shown", field->value());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* field = static_cast<QDoubleSpinBox*>(editor);
        // Takes in text that is still being typed, so that value() below reflects it.
        field->interpretText();
        // Only a value the operator changed counts as an edit: an untouched rate the field
        // cannot show (above its cap, or with two decimals) stays as stored.
        if (field->value() != field->property("shown").toDouble()) model->setData(index, field->value(), Qt::EditRole);
    }
    // The unit is added for display alone. The model keeps the bare number, which save_profiles()
    // reads back as a double.
    QString displayText(const QVariant& value, const QLocale&) const override {
        return numbers::qty_text(value.toDouble()) + RATE_SUFFIX;
    }
};

QLabel* styled_label(const QString& text, const QString& style, QWidget* parent = nullptr) {
    auto* label = plain_label(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

// Set to rich text because the two wholesale texts shown in these boxes carry HTML tags for bold
// and colour.
QLabel* rich_box(const QString& style, const QString& name) {
    auto* box = new QLabel;
    box->setObjectName(name);
    box->setTextFormat(Qt::RichText);
    box->setWordWrap(true);
    box->setStyleSheet(style);
    return box;
}

QPushButton* button(const QString& text, const QString& style, const QString& name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setStyleSheet(style);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A row holding `widgets` at its left (or right) end.
QHBoxLayout* row_of(std::initializer_list<QWidget*> widgets, bool at_right = false) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    if (at_right) row->addStretch(1);
    for (QWidget* w : widgets) row->addWidget(w);
    if (!at_right) row->addStretch(1);
    return row;
}

// The field is made without a parent. It gets one when the form holding it is added to a card's
// layout, and the card then owns it.
QDoubleSpinBox* number_field(double low, double high, const QString& name, const QString& prefix = {},
                             const QString& suffix = {}) {
    auto* field = new QDoubleSpinBox;
    field->setObjectName(name);
    field->setRange(low, high);
    field->setDecimals(2);
    field->setPrefix(prefix);
    field->setSuffix(suffix);
    field->setMinimumWidth(150);
    field->setMaximumWidth(260);  // a figure needs no more, however wide the card
    return field;
}

QCheckBox* check_box(const QString& text, const QString& name, bool checked = false) {
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

QLineEdit* line(const QString& name, const QString& text = {}) {
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    return edit;
}

// Fixed to US grouping whatever the machine's own locale is, so 12345 reads 12,345.
QString whole_number(qint64 value) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(value); }

void saved(QWidget* parent, const QString& text) { QMessageBox::information(parent, QStringLiteral("Saved"), text); }

}  // namespace

// The C locale keeps the month names English on any machine. Because AP is in the pattern, hh
// counts to twelve, so 15:05 reads 03:05 PM. The word "at" is quoted to keep its letters from
// being read as format codes.
QString snapshot_time(const QDateTime& when, bool in_picker) {
    return QLocale::c().toString(when, in_picker ? QStringLiteral("MMM dd, yyyy  hh:mm AP")
                                                 : QStringLiteral("MMM dd, yyyy 'at' hh:mm AP"));
}

// Writes one entry per tier for the scale it is given, which may be one that has not been saved.
// With a reference price an entry speaks in dollars; without one it gives the percentage off, and
// the closing words say how to get the amounts.
QString wholesale_reference_text(const preferences::WholesaleScale& scale, std::optional<double> reference_price) {
    QStringList entries;
    for (std::size_t i = 0; i < preferences::SCALE.size(); ++i) {
        const double d = scale.discount_pct[i] / 100.0;
        QString entry = QStringLiteral("<b>%1</b> (\u2265%2/mo): ")
                            .arg(QLatin1String(preferences::SCALE[i].name), QString::number(scale.threshold[i]));
        if (reference_price) {
            // For a retail price of 200 and a 25 % discount, d is 0.25: the referrer buys at 150
            // and keeps 50 when selling at 200.
            const double r = *reference_price;
            entry += QStringLiteral("buys TR60 at $%1, keeps $%2/vial if they sell at the $%3 retail")
                         .arg(numbers::whole_text(r * (1.0 - d)), numbers::whole_text(r * d), numbers::whole_text(r));
        } else {
            entry += numbers::whole_text(100.0 * d) + QStringLiteral("% off");
        }
        entries << entry;
    }
    return QStringLiteral("<b>Referrer reference.</b> Graduate a helper to the next tier as their monthly volume "
                          "crosses the threshold. They keep the spread between their wholesale price and whatever "
                          "they choose to charge (selling at full retail = the cut shown).<br>") +
           entries.join(QStringLiteral(" \u00b7 ")) +
           (reference_price ? QStringLiteral(".") : QStringLiteral(" \u2014 set TR60's retail price to compute $ amounts."));
}

// The same monthly figure is worded as a present cost while the program is on and as a possible
// cost while it is off. With no client on a tier the figure is left out and the text says how to
// assign one. The switch comes in as a parameter, so the text can describe a box that has been
// ticked but not saved.
QString wholesale_impact_text(bool enabled, const franchisee::WholesaleImpact& impact) {
    const QString status = enabled ? QStringLiteral("<b style='color:#b45309'>ACTIVE</b> \u2014 trading margin for scale")
                                   : QStringLiteral("<b style='color:#15803d'>OFF</b> \u2014 everyone at retail");
    if (impact.wholesale_clients > 0)
        return QStringLiteral("Status: %1.<br>%2 active client(s) on a wholesale tier. %3 ~<b>%4/mo</b> of margin "
                              "(vs billing them retail).")
            .arg(status, QString::number(impact.wholesale_clients),
                 enabled ? QStringLiteral("This is costing") : QStringLiteral("If turned on this would cost"),
                 money::usd_whole(impact.given_up_per_mo));
    return QStringLiteral("Status: %1.<br>No clients are on a wholesale tier yet \u2014 assign tiers in a customer's "
                          "<i>Referral comp</i> section. Nothing changes until you do, and you can switch the program "
                          "off here anytime.")
        .arg(status);
}

// Sets the questions first, then reads the form and builds the cards in page order. The ship-to,
// explorer, promo feed, planning and wholesale fields get no stored values here; those arrive
// through refresh() and fill().
SettingsView::SettingsView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    // No value means the dialog was cancelled. That differs from an accepted empty answer, which
    // prompt_passphrase() turns away with a message.
    asks.secret = [this](const QString& title, const QString& prompt) -> std::optional<QString> {
        QInputDialog box(this);
        box.setWindowTitle(title);
        box.setLabelText(prompt);
        box.setTextEchoMode(QLineEdit::Password);
        const bool accepted = box.exec() == QDialog::Accepted;
        QString answer = box.textValue();
        // Takes the passphrase out of the dialog's field. wipe() overwrites a string only when it
        // is unshared, so a reference still held by the field would keep it from doing so.
        box.setTextValue(QString());
        if (!accepted) {
            wipe(answer);
            return std::nullopt;
        }
        return answer;
    };
    asks.snapshot = [this](const QStringList& labels) -> std::optional<int> {
        QInputDialog box(this);
        box.setWindowTitle(QStringLiteral("Restore automatic backup"));
        box.setLabelText(QStringLiteral("Choose a snapshot to restore (newest first):"));
        // The list position is returned to restore_snapshot(), so the labels must go in unsorted,
        // in the order they were given.
        box.setComboBoxItems(labels);
        box.setComboBoxEditable(false);
        if (box.exec() != QDialog::Accepted) return std::nullopt;
        // Two snapshots of one minute share a label: the position chosen decides, not the text.
        const auto* picker = box.findChild<QComboBox*>();
        return picker ? picker->currentIndex() : 0;
    };
    asks.save_backup_path = [this](const QString& proposed) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Encrypted Backup"),
                                                          QDir::home().filePath(proposed),
                                                          QStringLiteral("Copperwynde backup (*.copw)"));
        // Qt's file dialogs answer a cancel with an empty path. This question and the two after it
        // turn that into no value, which is what their callers test for.
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    asks.open_backup_path = [this]() -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Choose Backup File"), QString(),
                                                          QStringLiteral("Copperwynde backup (*.copw);;All files (*)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    asks.folder = [this](const QString& start) -> std::optional<QString> {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Choose documents folder"), start);
        if (folder.isEmpty()) return std::nullopt;
        return folder;
    };

    // Read directly on the page's connection, so that the cards built from it start with their
    // values in place. fill() does not touch the business, pricing and documents fields again;
    // they keep this reading and what is typed afterwards.
    const preferences::Form form = preferences::read_form(conn_);

    // The column keeps a readable width on a wide window; the space beyond it stays empty.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    auto* body = new QWidget(this);
    body->setMaximumWidth(COLUMN_MAX_WIDTH);
    outer->addWidget(body, 1);
    outer->addStretch(0);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* title = plain_label(QStringLiteral("Settings"), this);
    title->setObjectName(QStringLiteral("page_title"));
    title->setStyleSheet(PAGE_TITLE_STYLE);
    column->addWidget(title);
    column->addWidget(styled_label(QStringLiteral("Copperwynde %1 \u2014 see Guide \u2192 What's New for the version history")
                                       .arg(QLatin1String(edition::APP_VERSION)),
                                   settings_style::VERSION_LINE, this));
    column->addWidget(loading_line());

    // Dose-free mode.
    auto* dose_card = add_card(column, QStringLiteral("Dose-free mode"));
    // The doubled ampersand shows as a single one; one alone would be taken as the mark of a
    // keyboard shortcut.
    dose_free_ = check_box(QStringLiteral("Reseller mode (vials && cadence only)"),
                           QStringLiteral("dosing_safe"), form.dose_free);
    dose_card->addWidget(dose_free_);
    // Connected after the box has its stored state, so building the page neither writes the
    // setting nor calls on_plan_change.
    connect(dose_free_, &QCheckBox::toggled, this, guarded(this, [this](bool on) {
                settings::set_setting(conn_, QStringLiteral("dosing_safe"), on);
                // Queued: the rebuilt sidebar may replace pages, and this slot must return first.
                QTimer::singleShot(0, this, guarded(this, [this] {
                                       if (on_plan_change) on_plan_change();
                                   }));
            }));

    build_business_card(column, form.business);

    // Ship-to profile.
    auto* shipto_card = add_card(column, QStringLiteral("Ship-to profile"),
                                 QStringLiteral("Your delivery details \u2014 these fill the 'Full Shipping Information' "
                                                "block when you draft a supplier order message."));
    auto* shipto_form = form_layout();
    // The field list supplies the map keys, the labels and the object names. fill() and
    // save_shipto() walk the same map, so a field added to the list needs no further change in
    // this class.
    for (const auto& [key, label] : ShipToDialog::FIELDS) {
        shipto_[key] = line(QStringLiteral("shipto_") + key);
        shipto_form->addRow(label, shipto_[key]);
    }
    shipto_card->addLayout(shipto_form);
    auto* save_shipto_button = button(QStringLiteral("Save Ship-To"), BTN_PRIMARY, QStringLiteral("save_shipto"));
    shipto_card->addLayout(row_of({save_shipto_button}));
    connect(save_shipto_button, &QPushButton::clicked, this, guarded(this, [this] { save_shipto(); }));

    build_payment_card(column, form);

    // Documents folder.
    auto* docs_card = add_card(column, QStringLiteral("Documents folder"),
                               QStringLiteral("The base folder where you keep invoice and receipt files. A "
                                              "transaction's file picker opens here, so linking a file is one click."));
    documents_dir_ = line(QStringLiteral("documents_dir"), form.documents_dir);
    documents_dir_->setPlaceholderText(QStringLiteral("e.g. C:/PeptideInvoices"));
    auto* browse = button(QStringLiteral("Browse\u2026"), BTN_SECONDARY, QStringLiteral("browse_documents"));
    auto* docs_row = new QHBoxLayout;
    docs_row->addWidget(documents_dir_, 1);
    docs_row->addWidget(browse);
    docs_card->addLayout(docs_row);
    // editingFinished comes when Enter is pressed or the field loses focus, so the finished path
    // is stored and not each keystroke.
    connect(documents_dir_, &QLineEdit::editingFinished, this, guarded(this, [this] {
                settings::set_setting(conn_, QStringLiteral("documents_dir"), documents_dir_->text().trimmed());
            }));
    connect(browse, &QPushButton::clicked, this, guarded(this, [this] { browse_documents(); }));

    build_planning_card(column);

    // Fulfilment kits.
    auto* kits_card = add_card(
        column, QStringLiteral("Fulfillment kits"),
        QStringLiteral("A packet of consumables (bac water, syringes, pads, mylar) can go out with each delivery and be "
                       "drawn from your supplies automatically. With the switch off, or with an empty recipe, "
                       "deliveries carry the product only. The editor builds the packet from per-vial, per-order or "
                       "per-shot rates with per-product overrides, or seeds a starter recipe for you to adjust."));
    kits_enabled_ = check_box(QStringLiteral("Attach fulfillment kits to deliveries"),
                              QStringLiteral("fulfillment_kits_enabled"), form.kits_enabled);
    kits_card->addWidget(kits_enabled_);
    auto* edit_kit = button(QStringLiteral("Edit Fulfillment Kit\u2026"), BTN_PRIMARY, QStringLiteral("edit_kit"));
    kits_card->addLayout(row_of({edit_kit}));
    // The switch is stored at once and apart from the recipe, which has its own dialog, so kits
    // can be turned off without losing the recipe.
    connect(kits_enabled_, &QCheckBox::toggled, this, guarded(this, [this](bool on) {
                settings::set_setting(conn_, QStringLiteral("fulfillment_kits_enabled"), on);
            }));
    connect(edit_kit, &QPushButton::clicked, this, guarded(this, [this] {
                KitRecipeDialog dialog(conn_, this);
                dialog.exec();
            }));

    build_pricing_card(column, form.pricing);
    build_wholesale_card(column);
    build_backup_card(column, form.snapshots);
    column->addStretch(1);
}

// Appends a framed card to the column and returns its layout, to which the caller adds fields
// below the heading and text. The page is the card's parent and the card owns the layout, so
// callers have nothing to free.
QVBoxLayout* SettingsView::add_card(QVBoxLayout* column, const QString& heading, const QString& text) {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("settings_card"));
    card->setStyleSheet(settings_style::CARD);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);
    auto* head = plain_label(heading, card);
    head->setObjectName(QStringLiteral("card_heading"));
    head->setStyleSheet(settings_style::CARD_HEADING);
    layout->addWidget(head);
    if (!text.isEmpty()) layout->addWidget(styled_label(text, settings_style::CARD_TEXT, card));
    column->addWidget(card);
    return layout;
}

// Each line's key is both its object name and its place in business_lines_.
// save_business_profile() looks the same keys up with at(), which throws for a missing one, so a
// key must be renamed in both places.
void SettingsView::build_business_card(QVBoxLayout* column, const preferences::BusinessProfile& profile) {
    auto* card = add_card(column, QStringLiteral("Business profile"),
                          QStringLiteral("These details form the sender's block of the invoices, quotes and packing "
                                         "slips you make on the Documents page, with your own branding. They stay "
                                         "on this machine."));
    auto* form = form_layout();
    const auto add_line = [&](const QString& key, const QString& label, const QString& value) {
        business_lines_[key] = line(key, value);
        form->addRow(label, business_lines_[key]);
    };
    // These multi-line fields are returned to be kept in members of their own, because
    // business_lines_ holds line edits.
    const auto add_block = [&](const QString& key, const QString& label, const QString& value) {
        auto* edit = new QPlainTextEdit(value);
        edit->setObjectName(key);
        edit->setFixedHeight(50);
        form->addRow(label, edit);
        return edit;
    };
    add_line(QStringLiteral("biz_name"), QStringLiteral("Business name"), profile.name);
    add_line(QStringLiteral("biz_email"), QStringLiteral("Email"), profile.email);
    add_line(QStringLiteral("biz_phone"), QStringLiteral("Phone"), profile.phone);
    address_ = add_block(QStringLiteral("biz_address"), QStringLiteral("Address"), profile.address);
    payment_ = add_block(QStringLiteral("biz_payment"), QStringLiteral("Payment (pay-to)"), profile.payment);
    add_line(QStringLiteral("doc_number_prefix"), QStringLiteral("Invoice # prefix"), profile.number_prefix);
    add_line(QStringLiteral("doc_default_terms"), QStringLiteral("Default notes"), profile.default_terms);
    card->addLayout(form);
    footer_credit_ = check_box(QStringLiteral("Add a small 'made with Copperwynde' line to documents"),
                               QStringLiteral("doc_footer_credit"), profile.footer_credit);
    card->addWidget(footer_credit_);
    auto* save_button = button(QStringLiteral("Save Business Profile"), BTN_PRIMARY, QStringLiteral("save_business"));
    card->addLayout(row_of({save_button}, true));
    connect(save_button, &QPushButton::clicked, this, guarded(this, [this] { save_business_profile(); }));
}

// The explorer switch, its address and the promo feed are built empty and get their values from
// fill(). The BTC switch takes its value from the form here, before its signal is connected.
void SettingsView::build_payment_card(QVBoxLayout* column, const preferences::Form& form) {
    auto* card = add_card(column, QStringLiteral("Payment verification"),
                          QStringLiteral("Optionally show a link to a block explorer on a paid order, to watch its "
                                         "transaction confirm. Off by default; only the public transaction hash, "
                                         "with no personal information, goes to a read-only explorer."));
    explorer_enabled_ = check_box(QStringLiteral("Show the block-explorer link on paid orders"),
                                  QStringLiteral("explorer_enabled"));
    // One form for the card, so that both addresses' labels share a column.
    auto* form_rows = form_layout();
    form_rows->addRow(explorer_enabled_);
    explorer_url_ = line(QStringLiteral("explorer_base_url"));
    form_rows->addRow(QStringLiteral("Explorer URL"), explorer_url_);
    form_rows->addRow(styled_label(QStringLiteral("The transaction hash is appended to this address. Keep the default "
                                                  "explorer unless you prefer another."),
                                   settings_style::CARD_NOTE));
    btc_autofill_ = check_box(QStringLiteral("Auto-fill USD value from a BTC price lookup"),
                              QStringLiteral("btc_price_autofill"), form.btc_price_autofill);
    form_rows->addRow(btc_autofill_);
    form_rows->addRow(styled_label(QStringLiteral("When on, adding a BTC buy or disposal fills its USD value for its "
                                                  "date from a read-only public price lookup (CoinGecko) that is sent "
                                                  "only the date. Manual entry stays the default, and the fallback "
                                                  "when offline."),
                                   settings_style::CARD_NOTE));
    promo_feed_ = line(QStringLiteral("promo_feed_url"));
    form_rows->addRow(QStringLiteral("Supplier promo feed URL"), promo_feed_);
    card->addLayout(form_rows);

    // The switch and the address are stored together by one function, so either signal saves both
    // as they stand at that moment.
    connect(explorer_enabled_, &QCheckBox::toggled, this, guarded(this, [this] { save_explorer(); }));
    connect(explorer_url_, &QLineEdit::editingFinished, this, guarded(this, [this] { save_explorer(); }));
    connect(btc_autofill_, &QCheckBox::toggled, this, guarded(this, [this](bool on) {
                settings::set_setting(conn_, QStringLiteral("btc_price_autofill"), on);
            }));
    connect(promo_feed_, &QLineEdit::editingFinished, this, guarded(this, [this] {
                settings::set_setting(conn_, QStringLiteral("promo_feed_url"), promo_feed_->text().trimmed());
            }));
}

// Builds the table without rows; the first fill_planning() adds them. Edits stay in the cells
// until the Save button runs save_profiles().
void SettingsView::build_planning_card(QVBoxLayout* column) {
    auto* card = add_card(
        column, QStringLiteral("Demand planning fallback"),
        QStringLiteral("Your temporary assumption of vials per 30 days for each product. The dose-free forecast uses "
                       "it only when neither an explicit time-phased demand model nor enough dated delivery history "
                       "is available; 0 leaves a product to those stronger inputs alone. Double-click a rate to "
                       "change it."));
    planning_ = table({QStringLiteral("Product"), QStringLiteral("Vials / month")});
    planning_->setObjectName(QStringLiteral("planning_rates"));
    // A view does not take ownership of its delegate, so the table is made its parent and deletes
    // it.
    planning_->setItemDelegateForColumn(RATE_COLUMN, new RateDelegate(planning_));
    // These triggers hold for the whole table. The product column stays read-only through the item
    // flags that fill_planning() sets.
    planning_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    planning_->setSelectionBehavior(QAbstractItemView::SelectItems);
    planning_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    planning_->horizontalHeader()->setSectionResizeMode(RATE_COLUMN, QHeaderView::Fixed);
    planning_->setColumnWidth(RATE_COLUMN, 160);
    set_empty_text(planning_, QStringLiteral("Active products are listed here, each with its planning rate."));
    card->addWidget(planning_);
    auto* save_button = button(QStringLiteral("Save Planning Rates"), BTN_PRIMARY, QStringLiteral("save_profiles"));
    card->addLayout(row_of({save_button}));
    connect(save_button, &QPushButton::clicked, this, guarded(this, [this] { save_profiles(); }));
}

void SettingsView::build_pricing_card(QVBoxLayout* column, const preferences::Pricing& pricing) {
    auto* card = add_card(
        column, QStringLiteral("Pricing & landed cost"),
        QStringLiteral("The target margin is the single-vial profit you want over the worst-case landed cost "
                       "(supplier shipping at the supplier's minimum order). It drives the \"Set Unit Price To "
                       "Target Margin\" button and the Margin flags on the Products page. The shipping and add-in "
                       "figures below are only a fallback, used when a product has no supplier offering to price "
                       "against."));
    auto* form = form_layout();
    // The order here must match the values in shown below and the indices save_pricing() uses: 0
    // for a single vial, 1 for a half kit, 2 for a full kit.
    const std::array<std::pair<const char*, const char*>, 3> margins = {{
        {"Target margin (single)", "target_margin"},
        {"Target margin (half kit)", "target_margin_half"},
        {"Target margin (full kit)", "target_margin_full"},
    }};
    const std::array<double, 3> shown = {pricing.margin_unit_pct, pricing.margin_half_pct, pricing.margin_full_pct};
    for (std::size_t i = 0; i < margins.size(); ++i) {
        margins_[i] = number_field(0, 95, QLatin1String(margins[i].second), {}, QStringLiteral(" % of sale"));
        margins_[i]->setValue(shown[i]);
        form->addRow(QLatin1String(margins[i].first), margins_[i]);
    }
    ship_cost_ = number_field(0, 100000, QStringLiteral("ship_cost_per_order"), QStringLiteral("$"));
    ship_cost_->setValue(pricing.ship_cost_per_order);
    form->addRow(QStringLiteral("Fallback shipping / order"), ship_cost_);
    // Starts at 1 where the two cost fields start at 0, so an order size of zero cannot be entered
    // or saved.
    vials_per_order_ = number_field(1, 100000, QStringLiteral("assumed_vials_per_order"), {}, QStringLiteral(" vials"));
    vials_per_order_->setValue(pricing.vials_per_order);
    form->addRow(QStringLiteral("Fallback vials / order"), vials_per_order_);
    addin_cost_ = number_field(0, 100000, QStringLiteral("addin_cost_per_vial"), QStringLiteral("$"));
    addin_cost_->setValue(pricing.addin_cost_per_vial);
    form->addRow(QStringLiteral("Add-in cost / vial"), addin_cost_);
    card->addLayout(form);
    auto* save_button = button(QStringLiteral("Save Pricing Settings"), BTN_PRIMARY, QStringLiteral("save_pricing"));
    card->addLayout(row_of({save_button}));
    connect(save_button, &QPushButton::clicked, this, guarded(this, [this] { save_pricing(); }));
}

// Nothing on this card is stored before save(). Changing the switch, a threshold or a discount
// only redraws the two preview boxes, so the operator can try out a scale first.
void SettingsView::build_wholesale_card(QVBoxLayout* column) {
    auto* card = add_card(column, QStringLiteral("Wholesale referral pricing"),
                          QStringLiteral("Tiered referrers get a discount off retail, so they can mark up on their own "
                                         "terms. The program is off by default; while it is off, any tiers assigned "
                                         "to clients are dormant and everyone is billed at retail."));
    wholesale_enabled_ = check_box(QStringLiteral("Wholesale program ACTIVE"), QStringLiteral("wholesale_enabled"));
    wholesale_enabled_->setStyleSheet(settings_style::STRONG_CHECK);
    card->addWidget(wholesale_enabled_);
    card->addWidget(styled_label(QStringLiteral("Tier \u00b7 graduates at (vials/mo a referrer moves) \u00b7 discount "
                                                "off retail"),
                                 settings_style::SCALE_CAPTION));
    auto* form = form_layout();
    // One row per tier of SCALE, which gives the label and both object names. The same index ties
    // together thresholds_, discounts_ and the arrays of a WholesaleScale, so their order has to
    // stay the same.
    for (std::size_t i = 0; i < preferences::SCALE.size(); ++i) {
        thresholds_[i] = new QSpinBox;
        thresholds_[i]->setObjectName(QLatin1String(preferences::SCALE[i].band_key));
        thresholds_[i]->setRange(0, 100000);
        thresholds_[i]->setPrefix(QStringLiteral("\u2265 "));
        thresholds_[i]->setSuffix(QStringLiteral(" /mo"));
        thresholds_[i]->setMinimumWidth(120);
        // The field clamps to this range. A stored discount of 95 would show as 90, and fill()
        // then computes a new preview because the one it was given belongs to 95.
        discounts_[i] = number_field(0, 90, QLatin1String(preferences::SCALE[i].pct_key), {}, QStringLiteral(" % off"));
        auto* pair = new QHBoxLayout;
        pair->setSpacing(8);
        pair->addWidget(thresholds_[i]);
        pair->addWidget(discounts_[i]);
        pair->addStretch(1);
        form->addRow(QLatin1String(preferences::SCALE[i].name), pair);
        // These run for each change of value, including each step of the arrows, and the preview
        // is computed on the page's own connection.
        connect(thresholds_[i], &QSpinBox::valueChanged, this, guarded(this, [this] { update_previews(); }));
        connect(discounts_[i], &QDoubleSpinBox::valueChanged, this, guarded(this, [this] { update_previews(); }));
    }
    card->addLayout(form);
    reference_ = rich_box(settings_style::REFERENCE_BOX, QStringLiteral("wholesale_reference"));
    impact_ = rich_box(settings_style::IMPACT_BOX, QStringLiteral("wholesale_impact"));
    card->addWidget(reference_);
    card->addWidget(impact_);
    auto* save_button = button(QStringLiteral("Save Wholesale Settings"), BTN_PRIMARY, QStringLiteral("save_wholesale"));
    card->addLayout(row_of({save_button}));
    connect(wholesale_enabled_, &QCheckBox::toggled, this, guarded(this, [this] { update_previews(); }));
    connect(save_button, &QPushButton::clicked, this, guarded(this, [this] { save(); }));
}

// The status line is written once, from the snapshots listed when the page was built.
// restore_snapshot() makes a fresh list when its button is pressed.
void SettingsView::build_backup_card(QVBoxLayout* column, const std::vector<preferences::Snapshot>& snapshots) {
    auto* card = add_card(column, QStringLiteral("Backup & Restore"));
    // The front entry is named as the newest, so the list has to come newest first. front() is
    // reached only in the branch where the list has entries.
    const QString status =
        snapshots.empty()
            ? QStringLiteral("\U0001F6DF Automatic safety net is on: a local snapshot of your data is saved every time "
                             "you open the app, so a loss is recoverable on the next launch.")
            : QStringLiteral("\U0001F6DF Automatic safety net is on: %1 local snapshot(s) kept, newest %2. A fresh "
                             "snapshot is saved every time you open the app, and if your data ever goes missing "
                             "you'll be offered a one-click restore on launch.")
                  .arg(QString::number(snapshots.size()), snapshot_time(snapshots.front().modified));
    safety_net_ = styled_label(status, settings_style::SAFETY_NET_BOX);
    safety_net_->setObjectName(QStringLiteral("safety_net"));
    card->addWidget(safety_net_);
    auto* restore_auto = button(QStringLiteral("Restore Automatic Backup\u2026"), settings_style::BUTTON_LIGHT,
                                QStringLiteral("restore_snapshot"));
    card->addLayout(row_of({restore_auto}));
    card->addWidget(styled_label(QStringLiteral("For off-machine insurance, also make an encrypted, "
                                                "passphrase-protected copy you can keep on an external drive or a "
                                                "cloud folder \u2014 nothing is uploaded anywhere. There is NO "
                                                "passphrase recovery: if you lose it, the backup can't be opened."),
                                 settings_style::CARD_TEXT));
    auto* back_up_button = button(QStringLiteral("Back Up Now (Encrypted)"), BTN_PRIMARY, QStringLiteral("back_up"));
    auto* restore_file = button(QStringLiteral("Restore From File\u2026"), order_style::BUTTON_GREY,
                                QStringLiteral("restore_from_file"));
    card->addLayout(row_of({back_up_button, restore_file}));
    connect(restore_auto, &QPushButton::clicked, this, guarded(this, [this] { restore_snapshot(); }));
    connect(back_up_button, &QPushButton::clicked, this, guarded(this, [this] { back_up(); }));
    connect(restore_file, &QPushButton::clicked, this, guarded(this, [this] { restore_from_file(); }));
}

// The reading function works on the connection it is handed and captures nothing of the page.
// Widgets are touched only in the second function, which receives the finished result.
void SettingsView::refresh() {
    load_async(conn_, [](db::Connection& worker) { return preferences::read_refreshed(worker); },
               [this](const preferences::Refreshed& read) { fill(read); });
}

// Setting a field here must not count as an edit, so fields whose signals save or preview are
// blocked while they are filled. The ship-to fields are connected to nothing and need no block.
// Each block ends with its scope, after which the fields react again.
void SettingsView::fill(const preferences::Refreshed& read) {
    for (const auto& [key, edit] : shipto_) {
        // A key with no stored value empties its field, so text from an earlier fill does not
        // stay.
        const auto it = read.shipto.find(key);
        edit->setText(it == read.shipto.end() ? QString() : it->second);
    }
    {
        // Unblocked, setChecked() would run save_explorer() while the address field still held its
        // old text, and that text would be stored.
        const QSignalBlocker block_box(explorer_enabled_);
        const QSignalBlocker block_url(explorer_url_);
        explorer_enabled_->setChecked(read.explorer_enabled);
        explorer_url_->setText(read.explorer_url);
    }
    {
        const QSignalBlocker block(promo_feed_);
        promo_feed_->setText(read.promo_feed_url);
    }
    fill_planning(read);
    {
        // With live signals each changed field would compute a preview from a scale only partly
        // filled. One preview is shown after the block, when the fields are complete.
        const QSignalBlocker block(wholesale_enabled_);
        wholesale_enabled_->setChecked(read.wholesale.enabled);
        for (std::size_t i = 0; i < preferences::SCALE.size(); ++i) {
            const QSignalBlocker block_threshold(thresholds_[i]);
            const QSignalBlocker block_discount(discounts_[i]);
            // Clamped while the number is still wide and only then narrowed to int, so a very
            // large stored threshold cannot turn into an unrelated value. A stored 250000 shows as
            // 100000.
            thresholds_[i]->setValue(static_cast<int>(std::clamp<long long>(read.wholesale.threshold[i], 0, 100000)));
            discounts_[i]->setValue(read.wholesale.discount_pct[i]);
        }
    }
    // The read previewed the stored scale; a value the fields clamped differs from it.
    if (shown_scale().discount_pct == read.wholesale.discount_pct)
        show_previews(read.preview);
    else
        update_previews();
}

// The first call creates the rows, and later calls only bring new rates into them by product id.
// Both ways end by noting the shown rates in read_rates_, the baseline that save_profiles()
// compares against.
void SettingsView::fill_planning(const preferences::Refreshed& read) {
    const QSignalBlocker block(planning_);
    if (!planning_built_) {
        // The list is fixed by the first read: a product added later shows at the next start.
        const TableFill hold(planning_);
        planning_->setRowCount(static_cast<int>(read.planning.size()));
        for (int r = 0; r < static_cast<int>(read.planning.size()); ++r) {
            const auto& row = read.planning[static_cast<std::size_t>(r)];
            auto* name = new QTableWidgetItem(row.label);
            // The product id travels with the name cell. Later fills and the save find a product
            // through it and do not depend on its row number.
            name->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(row.product_id));
            name->setFlags(name->flags() & ~Qt::ItemIsEditable);
            planning_->setItem(r, 0, name);
            auto* rate = new QTableWidgetItem;
            // Kept as a number under the edit role, which the delegate reads for the editor and
            // the save reads for comparing.
            rate->setData(Qt::EditRole, row.rate);
            rate->setFlags(rate->flags() | Qt::ItemIsEditable);
            rate->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            planning_->setItem(r, RATE_COLUMN, rate);
        }
        planning_built_ = true;
        // Room for one to twelve rows: 5 products give 5, 40 give 12 with the rest scrolled to,
        // and an empty list still gets one row of height. The header and the frame's two edges are
        // added to that.
        const int rows = std::clamp(planning_->rowCount(), 1, PLANNING_VISIBLE_ROWS);
        planning_->setFixedHeight(planning_->horizontalHeader()->sizeHint().height() +
                                  rows * planning_->verticalHeader()->defaultSectionSize() + 2 * planning_->frameWidth());
    } else {
        // A product whose row no longer exists keeps what it shows.
        const TableFill hold(planning_);
        for (int r = 0; r < planning_->rowCount(); ++r) {
            const auto id = planning_->item(r, 0)->data(Qt::UserRole).toLongLong();
            const auto it = read.rate_by_id.find(id);
            if (it != read.rate_by_id.end()) planning_->item(r, RATE_COLUMN)->setData(Qt::EditRole, it->second);
        }
    }
    // Taken from the cells and not from the read, so a row the read had no rate for gets the value
    // it shows as its baseline and does not count as changed in the next save.
    read_rates_.clear();
    for (int r = 0; r < planning_->rowCount(); ++r)
        read_rates_[planning_->item(r, 0)->data(Qt::UserRole).toLongLong()] =
            planning_->item(r, RATE_COLUMN)->data(Qt::EditRole).toDouble();
}

// Gives the scale as the fields show it now, saved or not, and therefore already inside their
// ranges and decimals. The previews and save() both take it from here, so what is previewed is
// what would be stored.
preferences::WholesaleScale SettingsView::shown_scale() const {
    preferences::WholesaleScale scale{.enabled = wholesale_enabled_->isChecked()};
    for (std::size_t i = 0; i < preferences::SCALE.size(); ++i) {
        scale.discount_pct[i] = discounts_[i]->value();
        scale.threshold[i] = thresholds_[i]->value();
    }
    return scale;
}

// Joins the scale in the fields with figures computed beforehand. The caller must pass a preview
// made for the discounts now shown, or the impact text would describe another scale; fill()
// compares the discounts for this reason.
void SettingsView::show_previews(const preferences::WholesalePreview& preview) {
    const auto scale = shown_scale();
    reference_->setText(wholesale_reference_text(scale, preview.reference_price));
    impact_->setText(wholesale_impact_text(scale.enabled, preview.impact));
}

// Only the discounts enter the calculation. The thresholds and the switch affect the wording
// alone, which show_previews() takes from the fields.
void SettingsView::update_previews() { show_previews(preferences::wholesale_preview(conn_, shown_scale().discount_pct)); }

void SettingsView::save_explorer() {
    preferences::save_explorer(conn_, explorer_enabled_->isChecked(), explorer_url_->text());
}

// Writes the whole profile at once, edited or not. The address and payment blocks are read as
// plain text, which keeps their line breaks.
void SettingsView::save_business_profile() {
    preferences::save_business_profile(conn_, {.name = business_lines_.at("biz_name")->text(),
                                               .email = business_lines_.at("biz_email")->text(),
                                               .phone = business_lines_.at("biz_phone")->text(),
                                               .address = address_->toPlainText(),
                                               .payment = payment_->toPlainText(),
                                               .number_prefix = business_lines_.at("doc_number_prefix")->text(),
                                               .default_terms = business_lines_.at("doc_default_terms")->text(),
                                               .footer_credit = footer_credit_->isChecked()});
    saved(this, QStringLiteral("Business profile saved."));
}

void SettingsView::save_shipto() {
    orders::ShipTo shipto;
    // Empty fields are passed on as well, so clearing a field and saving hands the store an empty
    // text for that key.
    for (const auto& [key, edit] : shipto_) shipto[key] = edit->text();
    preferences::save_shipto(conn_, shipto);
    saved(this, QStringLiteral("Ship-to profile saved."));
}

// Sends only the rates that differ from the baseline in read_rates_. A rate that was changed
// elsewhere after the last read, and was not touched here, is therefore not written back with its
// older value.
void SettingsView::save_profiles() {
    std::map<std::int64_t, double> changed;
    for (int r = 0; r < planning_->rowCount(); ++r) {
        const auto id = planning_->item(r, 0)->data(Qt::UserRole).toLongLong();
        const double shown = planning_->item(r, RATE_COLUMN)->data(Qt::EditRole).toDouble();
        const auto it = read_rates_.find(id);
        // An exact comparison of doubles is enough, because the baseline was copied from these
        // same cells: a cell nobody edited holds the identical value. A product without a baseline
        // counts as changed.
        if (it == read_rates_.end() || it->second != shown) changed[id] = shown;
    }
    preferences::save_planning_rates(conn_, changed);
    // The baseline moves only after the store call has returned. If that call throws, the rates
    // still count as changed and the next save sends them again.
    for (const auto& [id, rate] : changed) read_rates_[id] = rate;
    saved(this, QStringLiteral("Planning rates saved \u2014 the dose-free forecast will use them only when stronger "
                               "business inputs are unavailable."));
}

void SettingsView::save_pricing() {
    preferences::save_pricing(conn_, {.margin_unit_pct = margins_[0]->value(),
                                      .margin_half_pct = margins_[1]->value(),
                                      .margin_full_pct = margins_[2]->value(),
                                      .ship_cost_per_order = ship_cost_->value(),
                                      .vials_per_order = vials_per_order_->value(),
                                      .addin_cost_per_vial = addin_cost_->value()});
    saved(this, QStringLiteral("Pricing settings saved \u2014 target margin drives the suggested unit price and the "
                               "Margin flags in Products."));
}

void SettingsView::save() {
    // Read once, so the stored scale and the message about the program being on or off come from
    // the same state.
    const auto scale = shown_scale();
    preferences::save_wholesale(conn_, scale);
    saved(this, scale.enabled ? QStringLiteral("Wholesale settings saved.")
                              : QStringLiteral("Saved \u2014 wholesale program is OFF; all retail."));
    // Computes the figures again once the message is closed, so both boxes follow the fields and
    // the database as they are then.
    update_previews();
}

void SettingsView::browse_documents() {
    // The dialog starts at the folder now in the field, which may have been typed but not yet
    // stored.
    const auto folder = asks.folder(documents_dir_->text().trimmed());
    if (!folder) return;
    documents_dir_->setText(*folder);
    // setText() does not emit editingFinished, so the chosen folder has to be stored here.
    settings::set_setting(conn_, QStringLiteral("documents_dir"), folder->trimmed());
}

// Returns the trimmed passphrase, or nothing after a cancel, an empty entry or two entries that
// differ. Backup and restore both ask through here, so spaces around a passphrase are dropped
// alike on both sides; trimming on one side only would keep a backup from opening. The returned
// text belongs to the caller, which moves it into a Secret.
std::optional<QString> SettingsView::prompt_passphrase(const QString& title, const QString& prompt, bool confirm) {
    auto answer = asks.secret(title, prompt);
    if (!answer) return std::nullopt;
    // Holds the answer as it was typed, spaces included, and passes it through wipe() on each way
    // out of the function.
    Secret typed(std::move(*answer));
    QString first = typed.text().trimmed();
    if (first.isEmpty()) {
        QMessageBox::warning(this, title, QStringLiteral("A passphrase is required."));
        return std::nullopt;
    }
    if (confirm) {
        auto again = asks.secret(title, QStringLiteral("Re-enter the passphrase to confirm:"));
        if (!again) {
            // first is a plain string and not a Secret because it is returned on success, so the
            // exits that fail after this point have to wipe it by hand.
            wipe(first);
            return std::nullopt;
        }
        Secret retyped(std::move(*again));
        if (retyped.text().trimmed() != first) {
            wipe(first);
            // The wording speaks of a backup because back_up() is the one caller that asks for a
            // second entry.
            QMessageBox::warning(this, title, QStringLiteral("The passphrases didn't match. Nothing was backed up."));
            return std::nullopt;
        }
    }
    return first;
}

// Lists the snapshots, asks which one, asks for consent, and only then starts the restore. Leaving
// at any of the questions changes nothing.
void SettingsView::restore_snapshot() {
    // Listed again at each press, so snapshots made or removed since the page was built are taken
    // into account.
    const auto snapshots = preferences::snapshots(conn_.path());
    if (snapshots.empty()) {
        QMessageBox::information(this, QStringLiteral("No automatic backups"),
                                 QStringLiteral("No automatic snapshots have been saved yet."));
        return;
    }
    QStringList labels;
    // One label per snapshot in the same order, so a position in the labels is also the position
    // in snapshots.
    for (const auto& s : snapshots) labels << snapshot_time(s.modified, true);
    const auto chosen = asks.snapshot(labels);
    // The question is a replaceable function, so its answer is checked against the list before it
    // is used as an index.
    if (!chosen || *chosen < 0 || *chosen >= labels.size()) return;
    const auto& snapshot = snapshots[static_cast<std::size_t>(*chosen)];
    const QString label = labels[*chosen];
    if (!confirm(this, QStringLiteral("Restore automatic backup"),
                 QStringLiteral("Replace your current data with the snapshot from %1?\n\nYour current data is copied "
                                "aside first, so this is reversible. The app will need to restart afterward.")
                     .arg(label)))
        return;
    // The work function captures copies of the two paths and nothing of the page or its
    // connection. The texts for the outcome are handed over beside it, and a failure comes back
    // through restore_snapshot_failed().
    run_restore(this, conn_,
                [from = snapshot.path, db_path = conn_.path()](const Progress& progress) {
                    return backup::stage_snapshot_restore(from, db_path, progress);
                },
                {.checking = QString::fromUtf8("Checking the snapshot\u2026"),
                 .done_title = QStringLiteral("Restored"),
                 .told =
                     [](const backup::RestoreResult& result) {
                         QString text = QStringLiteral("Your data was restored from the automatic snapshot.");
                         // A previous file is mentioned only when the result names one, since the
                         // safety copy is optional.
                         if (result.safety_copy)
                             text += QStringLiteral(" Your previous file was saved to:\n") + *result.safety_copy;
                         return text + QStringLiteral("\n\nPlease quit and reopen Copperwynde.");
                     },
                 .failed = [this](const QString& message) { restore_snapshot_failed(message); }});
}

void SettingsView::restore_snapshot_failed(const QString& message) {
    QMessageBox::critical(this, QStringLiteral("Restore failed"), message);
}

// Asks for the passphrase, twice, and then for the target file. A cancel at either point ends the
// function before any job has started.
void SettingsView::back_up() {
    auto passphrase = prompt_passphrase(QStringLiteral("Back Up"),
                                        QStringLiteral("Choose a passphrase to encrypt this backup:"), true);
    if (!passphrase) return;
    // Shared with the worker, so the one copy of the passphrase is wiped once both let go.
    const auto secret = std::make_shared<const Secret>(std::move(*passphrase));
    const auto path = asks.save_backup_path(backup::default_backup_name());
    if (!path) return;
    run_long_job(
        this, {.title = QStringLiteral("Back Up"), .text = QString::fromUtf8("Writing the encrypted backup\u2026")},
        [db_path = conn_.path(), target = *path, secret](const Progress& progress) {
            // Opens a connection of its own from the path, so conn_ stays with the page while the
            // job runs.
            db::Connection worker(db_path);
            return backup::backup_database(worker, target, secret->text(), progress);
        },
        [this](const backup::BackupResult& result) {
            // Whole kilobytes, rounded down but at least 1, so a small file is not reported as 0
            // KB: 500 bytes give 1 and 5000 bytes give 4.
            const qint64 kb = std::max<qint64>(1, result.bytes / 1024);
            QMessageBox::information(this, QStringLiteral("Backup complete"),
                                     QStringLiteral("Encrypted backup written (%1 KB):\n%2\n\nKeep it somewhere safe. "
                                                    "Without the passphrase it can't be opened \u2014 and there is no "
                                                    "recovery.")
                                         .arg(whole_number(kb), result.path));
        },
        [this](const QString& message) { QMessageBox::warning(this, QStringLiteral("Backup failed"), message); });
}

// Asks for consent before the file and the passphrase. Each of the three steps can be cancelled,
// and the restore starts only when all have been answered.
void SettingsView::restore_from_file() {
    if (!confirm(this, QStringLiteral("Restore from backup"),
                 QStringLiteral("This replaces your current data with the backup's contents.\n\nYour current database "
                                "is copied aside first (a .pre-restore file), so this is reversible. You'll need to "
                                "restart the app afterward.\n\nContinue?")))
        return;
    const auto path = asks.open_backup_path();
    if (!path) return;
    // Asked once, unlike in back_up(): this passphrase already exists and is not being chosen
    // here.
    auto passphrase = prompt_passphrase(QStringLiteral("Restore"), QStringLiteral("Enter the backup's passphrase:"), false);
    if (!passphrase) return;
    const auto secret = std::make_shared<const Secret>(std::move(*passphrase));
    // Differs from the snapshot restore in needing the passphrase. The work function holds it
    // through the shared pointer, so it stays available after this function has returned.
    run_restore(this, conn_,
                [from = *path, db_path = conn_.path(), secret](const Progress& progress) {
                    return backup::stage_restore(from, db_path, secret->text(), progress);
                },
                {.checking = QString::fromUtf8("Checking the backup\u2026"),
                 .done_title = QStringLiteral("Restore complete"),
                 .told =
                     [](const backup::RestoreResult& result) {
                         QString text = QStringLiteral("Data restored to:\n") + result.restored_to;
                         if (result.safety_copy)
                             text += QStringLiteral("\n\nYour previous data was saved to:\n") + *result.safety_copy;
                         return text + QStringLiteral("\n\nPlease quit and reopen the app to load the restored data.");
                     },
                 .failed = [this](const QString& message) { restore_from_file_failed(message); }});
}

void SettingsView::restore_from_file_failed(const QString& message) {
    QMessageBox::warning(this, QStringLiteral("Restore failed"), message);
}

}  // namespace cw::ui

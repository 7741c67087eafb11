/*
 * Lets the operator pick a catalogue entry, a tier and a sell price, and inserts the result as a
 * product. Each pick runs item_changed(), which works out the cost per vial, asks the price index
 * for a suggestion and refreshes the sell field and the information line. The last suggestion is
 * remembered in auto_value_, so a price typed by the operator can be told from one filled in here.
 * accept() looks the entry up again by its code, derives cost and strength from it, and closes the
 * dialog only when the insert gives an id.
 */
#include "app/ui/dialogs/sourcing/add_from_catalog_dialog.h"

#include "app/clients/franchisee.h"
#include "app/stock/catalog.h"
#include "app/stock/product_records.h"
#include "app/ui/dialogs/sourcing/form_fields.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace cw::ui {

namespace {

constexpr int DEFAULT_TIER = 2;  // Offered
constexpr double VIALS_PER_CATALOG_KIT = 10.0;

// The entry's cost per vial: its China single-kit price (the US one when it has no China
// list) over ten vials; 0 when that price is missing or 0.
double catalog_cost(const catalog::Entry& entry) {
    // A China list is used even when its single-kit price is missing, so the result is then 0 and
    // not the US price. A single kit at 60 gives 60 / 10 = 6 per vial.
    auto it = entry.channels.find(QStringLiteral("China"));
    if (it == entry.channels.end()) it = entry.channels.find(QStringLiteral("US"));
    if (it == entry.channels.end()) return 0.0;
    const catalog::Price single = it->second[0];
    return single && *single != 0.0 ? *single / VIALS_PER_CATALOG_KIT : 0.0;
}

}  // namespace

namespace detail {

double strength_from_spec(const QString& spec) {
    const QString s = spec.trimmed().toLower();
    // Only the text before the first "mg" counts: " 5 MG" becomes "5 mg", whose left part "5"
    // gives 5. A bare "mg" leaves an empty text, which does not convert, and gives 0.
    const qsizetype at = s.indexOf(QStringLiteral("mg"));
    if (at < 0) return 0.0;
    bool ok = false;
    const double v = s.left(at).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

}  // namespace detail

AddFromCatalogDialog::AddFromCatalogDialog(db::Connection& conn, QWidget* parent) : QDialog(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Add product from catalog"));
    setMinimumWidth(440);

    auto* layout = dialog_column(this);
    auto* form = form_layout();
    layout->addLayout(form);

    item_ = new QComboBox(this);
    item_->setMinimumContentsLength(28);
    item_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Each item carries its code as data, and lookups go by that code, so the shown text can
    // change freely.
    for (const auto& [code, entry] : catalog::CATALOG)
        item_->addItem(code + QStringLiteral(" \u2014 ") + entry.name + " (" + entry.spec + ")", code);
    searchable(item_);

    tier_ = new QComboBox(this);
    // The tier number travels as item data; accept() saves that number, not the label or the
    // position in the list.
    for (const auto& [number, label] : TIER_LABEL) tier_->addItem(label, number);
    tier_->setCurrentIndex(tier_->findData(DEFAULT_TIER));

    sell_ = forms::money_field(100000, QStringLiteral("$"), this, QStringLiteral("\u2014 set later \u2014"));

    info_ = forms::hint_label(QString(), MUTED, 12, this);
    info_->setObjectName(QStringLiteral("catalog_info"));

    form->addRow(QStringLiteral("Catalog item"), item_);
    form->addRow(QStringLiteral("Tier"), tier_);
    form->addRow(QStringLiteral("Sell $/vial"), sell_);
    form->addRow(info_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("Add Product"));
    ok->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout->addStretch(1);
    layout->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the picker is filled, so adding the items does not run item_changed() before
    // the other fields exist. The direct call below then does the first fill.
    connect(item_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int) { item_changed(); }));

    item_changed();
    // The information line changes with the pick; room for three lines keeps any of them whole.
    info_->setMinimumHeight(3 * info_->fontMetrics().lineSpacing());
    forms::settle_minimum(this, layout, 440);
}

// Goes through picked_index() instead of the combo's own current index; a negative result means
// that no entry is picked.
std::optional<QString> AddFromCatalogDialog::current_code() const {
    const int index = picked_index(item_);
    if (index < 0) return std::nullopt;
    return item_->itemData(index).toString();
}

void AddFromCatalogDialog::item_changed() {
    const std::optional<QString> code = current_code();
    // Without a known entry the price and the information line keep what they showed before.
    if (!code) return;
    const auto it = catalog::CATALOG.find(*code);
    if (it == catalog::CATALOG.end()) return;
    const catalog::Entry& entry = it->second;

    const double cost = catalog_cost(entry);
    const std::optional<double> multiple = franchisee::price_index_multiple(conn_);
    const double suggestion = franchisee::indexed_price(conn_, cost);

    const double field = sell_->value();
    // The price counts as the operator's own when it differs from the last suggestion and is not
    // 0. After a suggestion of 40, a typed 45 survives the next pick, while a field set to 0 takes
    // the new suggestion. Before the first suggestion auto_value_ is empty and nothing counts as
    // overridden.
    const bool overridden = auto_value_ && std::abs(field - *auto_value_) > 1e-9 && field != 0.0;
    if (suggestion != 0.0 && !overridden) {
        // The field emits no valueChanged for this fill.
        const QSignalBlocker quiet(sell_);
        sell_->setValue(suggestion);
        auto_value_ = suggestion;
    }

    QString info = entry.name + " " + entry.spec + QStringLiteral(" \u00b7 cost ~") + QStringLiteral("$") +
                   QString::number(cost, 'f', 2) + QStringLiteral("/vial (kit \u00f7 10). ");
    // The multiple only decides which sentence ends the line; the suggestion itself was already
    // computed above. It is shown here without decimals, though the field receives the unrounded
    // value.
    if (multiple)
        info += QStringLiteral("TR60 index \u00d7") + QString::number(*multiple, 'f', 1) + QStringLiteral(" \u2192 suggested $") +
                QString::number(suggestion, 'f', 0) + QStringLiteral("/vial (editable)");
    else
        info += QStringLiteral("Set TR60's cost + price to enable the price index.");
    set_plain_text(info_, info);
}

void AddFromCatalogDialog::accept() {
    // A true result ends the attempt here, before anything is read from the fields or stored.
    if (refuse_untyped(this)) return;
    const std::optional<QString> code = current_code();
    // No pick and a code that the catalogue does not hold both end at end(), so one warning serves
    // both.
    const auto it = code ? catalog::CATALOG.find(*code) : catalog::CATALOG.end();
    if (it == catalog::CATALOG.end()) {
        QMessageBox::warning(this, QStringLiteral("Pick one"), QStringLiteral("Choose a catalog item."));
        return;
    }
    const catalog::Entry& entry = it->second;
    const std::optional<std::int64_t> id = products::add_product(conn_, {.code = *code,
                                                                         .name = entry.name,
                                                                         .strength_mg = detail::strength_from_spec(entry.spec),
                                                                         .cost_per_vial = catalog_cost(entry),
                                                                         .price_unit = sell_->value(),
                                                                         .tier = tier_->currentData().toLongLong()});
    // No id means the product was not added; the dialog stays open so that another entry can be
    // picked.
    if (!id) {
        QMessageBox::warning(this, QStringLiteral("Exists"), *code + QStringLiteral(" is already a product."));
        return;
    }
    // Set before the base call, because QDialog::accept() emits the signals whose receivers may
    // read saved_id().
    saved_id_ = id;
    // The qualified name is needed: a plain accept() would call this override again.
    QDialog::accept();
}

}  // namespace cw::ui

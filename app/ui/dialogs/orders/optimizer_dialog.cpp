/*
 * Prices a range of kit sizes for one product, marks the best one and turns it into a new purchase
 * order. A changed input runs recalculate(), which prices the options from the chosen supplier's
 * plan or the built-in catalogue, fills the table and keeps the choice in rec_. Picking a product
 * goes through seed_demand() first, which replaces the weekly demand. prefill() reads rec_, plan_
 * and the pickers without recalculating, so recalculate() has to have run for the inputs as they
 * stand. create_order() hands that prefill to an OrderDialog and closes this dialog once that one
 * is accepted.
 */
#include "app/ui/dialogs/orders/optimizer_dialog.h"

#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/stock/catalog.h"
#include "app/stock/product_records.h"
#include "app/stock/supplier_registry.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/order_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace cw::ui {

// prefill() hands the chosen text to OrderDialog, which passes over a channel its own CHANNELS
// lacks, so a new entry here has to be listed there too.
const QStringList OptimizerDialog::CHANNELS = {"China Warehouse", "US Warehouse"};

namespace {

// Looked up by code twice: to keep this product out of the picker and to add it as the second line
// of the order.
const QString BAC_CODE = QStringLiteral("BA10");
constexpr double BAC_VIALS_PER_KIT = 10.0;
constexpr double DEFAULT_SHIP_COST = 90.0;

// Turns the optimizer's labels into table text: "tier-20" loses its first five characters and
// becomes "Reach 20+", and a label of neither kind is shown unchanged.
QString option_label(const QString& label) {
    if (label == QLatin1String("cover")) return QStringLiteral("Cover need");
    if (label.startsWith(QLatin1String("tier-"))) return QStringLiteral("Reach ") + label.mid(5) + QStringLiteral("+");
    return label;
}

}  // namespace

// The signals are connected only after the pickers are filled, so filling them starts no
// recalculation. The monthly usage is read once here, so a change to it while the dialog is open
// doesn't reach the demand it seeds.
OptimizerDialog::OptimizerDialog(db::Connection& conn, QWidget* parent) : QDialog(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Suggest order"));
    setMinimumWidth(560);
    resize(720, 560);
    monthly_ = franchisee::monthly_vials_by_product(conn_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);
    auto* form = form_layout();
    product_ = searchable(new QComboBox(this));
    product_->setMinimumContentsLength(20);
    std::vector<products::ProductChoice> offered = products::active_products(conn_);
    // prefill() adds this product by itself, sized from the vials ordered, so it isn't offered for
    // optimizing.
    std::erase_if(offered, [](const products::ProductChoice& p) { return p.code == BAC_CODE; });
    add_products(product_, offered);
    supplier_ = new QComboBox(this);
    // The invalid QVariant is what selected_supplier() reads as no supplier, which sends
    // recalculate() to the catalogue.
    supplier_->addItem(QString::fromUtf8("— catalog prices —"), QVariant());
    for (const db::Row& s : suppliers::list_suppliers(conn_, true))
        supplier_->addItem(s.text_or_empty("name"), QVariant::fromValue<qlonglong>(s.integer("id")));
    channel_ = new QComboBox(this);
    channel_->addItems(CHANNELS);
    weekly_ = new QDoubleSpinBox(this);
    weekly_->setRange(0, 100'000);
    weekly_->setDecimals(1);
    weekly_->setSuffix(QStringLiteral(" vials/wk"));
    cover_ = new QSpinBox(this);
    cover_->setRange(1, 104);
    cover_->setValue(8);
    cover_->setSuffix(QStringLiteral(" wk target"));
    max_ = new QSpinBox(this);
    max_->setRange(1, 104);
    max_->setValue(26);
    max_->setSuffix(QStringLiteral(" wk max"));
    for (QWidget* w : std::initializer_list<QWidget*>{weekly_, cover_, max_}) w->setMaximumWidth(200);
    form->addRow(QStringLiteral("Product"), product_);
    form->addRow(QStringLiteral("Supplier"), supplier_);
    form->addRow(QStringLiteral("Channel"), channel_);
    form->addRow(QStringLiteral("Weekly demand"), weekly_);
    form->addRow(QStringLiteral("Cover at least"), cover_);
    form->addRow(QStringLiteral("Don't exceed"), max_);
    layout->addLayout(form);

    table_ = new QTableWidget(0, 6, this);
    table_->setHorizontalHeaderLabels({"Option", "Kits", "$/kit", "Total", "Landed $/vial", "Covers"});
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The longest heading keeps its whole text at the narrowest width.
    table_->horizontalHeader()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    table_->setStyleSheet(order_style::LINES_TABLE);
    table_->setMinimumHeight(130);
    set_empty_text(table_, QStringLiteral("The order sizes to compare appear here once the product has a price: pick "
                                          "a supplier that carries it, or catalog prices."));
    layout->addWidget(table_, 1);

    rec_label_ = new QLabel(this);
    rec_label_->setObjectName(QStringLiteral("recommendation"));
    rec_label_->setTextFormat(Qt::RichText);
    rec_label_->setWordWrap(true);
    rec_label_->setStyleSheet(order_style::RECOMMENDATION);
    rec_label_->setMinimumHeight(64);
    rec_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(rec_label_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    create_ = new QPushButton(QString::fromUtf8("Create This Order →"), this);
    create_->setStyleSheet(BTN_PRIMARY);
    // Buttons in a QDialog are auto-default unless told otherwise; off, Enter in a field can't
    // press this one.
    create_->setAutoDefault(false);
    create_->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setStyleSheet(order_style::BUTTON_GREY);
    close->setAutoDefault(false);
    buttons->addWidget(create_);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(create_, &QPushButton::clicked, this, guarded(this, [this] { create_order(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto recalc = guarded(this, [this] { recalculate(); });
    connect(product_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { seed_demand(); }));
    // The index can stay where it was while text is typed, so the typing itself has to trigger the
    // check that the text still names a product. lineEdit() is null on a combo box that isn't
    // editable, so searchable() must have run before.
    connect(product_->lineEdit(), &QLineEdit::textEdited, this, guarded(this, [this] { recalculate(); }));
    connect(supplier_, &QComboBox::currentIndexChanged, this, recalc);
    connect(channel_, &QComboBox::currentIndexChanged, this, recalc);
    connect(weekly_, &QDoubleSpinBox::valueChanged, this, recalc);
    connect(cover_, &QSpinBox::valueChanged, this, recalc);
    connect(max_, &QSpinBox::valueChanged, this, recalc);

    // No height below what the form, the table's first rows and a wrapped recommendation need.
    setMinimumHeight(layout->totalHeightForWidth(minimumWidth()));
    // Makes the first recalculation, and comes last because that writes to the table, the label
    // and the button.
    seed_demand();
}

std::optional<std::int64_t> OptimizerDialog::selected_supplier() const {
    const QVariant data = supplier_->currentData();
    if (!data.isValid() || data.isNull()) return std::nullopt;
    return data.toLongLong();
}

// Converts monthly vials to a week at 30.4 days to the month: 100 vials give 100 × 7 / 30.4 =
// 23.03, shown as 23.0. A product missing from monthly_ gets 0, and a demand typed for the
// previous product is replaced. Text that names no product leaves the demand alone.
void OptimizerDialog::seed_demand() {
    const int index = picked_index(product_);
    if (index < 0) return;
    const auto it = monthly_.find(product_->itemData(index).toLongLong());
    const double monthly = it == monthly_.end() ? 0.0 : it->second;
    {
        // Blocked so that the new value doesn't run recalculate() through valueChanged. The call
        // below runs it once, also when the value stayed the same and no signal would have come.
        const QSignalBlocker block(weekly_);
        weekly_->setValue(round_half_even(monthly * 7.0 / 30.4, 1));
    }
    recalculate();
}

// Multiplies the ordered vials by the ratio and rounds up to whole kits of ten: 25 bac vials make
// 3 kits. A result of 0 kits makes prefill() leave out the second line.
std::int64_t OptimizerDialog::bac_kits(std::int64_t vials) const {
    const double bac_vials = static_cast<double>(vials) * franchisee::bac_ratio(conn_);
    // Written as a negated test so that NaN, which fails the comparison, ends here too instead of
    // reaching the integer cast.
    if (!(bac_vials > 0)) return 0;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(bac_vials / BAC_VIALS_PER_KIT)));
}

// The three steps belong together: prefill() gives nothing without rec_, so the button must not
// stay enabled. The label reads rich text, so names put into the sentence need escaping.
void OptimizerDialog::no_recommendation(const QString& text) {
    rec_.reset();
    rec_label_->setText(text);
    create_->setEnabled(false);
}

// Rebuilds the result from the current inputs: check the product, price the options, choose one,
// then write the table and the sentence. The early exits go through no_recommendation(), except
// with an empty product list, where the button is still disabled from the constructor.
void OptimizerDialog::recalculate() {
    if (product_->count() == 0) return;
    // Typed text that names no product leaves no recommendation of the product picked before.
    const int index = picked_index(product_);
    if (index < 0) {
        no_recommendation(unpicked_sentence(product_, QStringLiteral("product")));
        return;
    }
    const QString code = product_->itemData(index, PRODUCT_CODE_ROLE).toString();
    const std::int64_t product_id = product_->itemData(index).toLongLong();
    const QString channel = channel_->currentText();
    const double weekly = weekly_->value();
    // Vials the order has to cover: 23.0 a week for 8 weeks make 184. The week limit in max_ plays
    // no part here and is applied by choose() below.
    const double demand = weekly * cover_->value();
    const double ship_setting = settings::get_real(conn_, QStringLiteral("ship_cost_per_order"), DEFAULT_SHIP_COST);

    std::vector<optimizer::OrderOption> opts;
    const auto sid = selected_supplier();
    if (sid) {
        // Kept as a member because prefill() takes the shipping and the kit size from the same
        // plan that priced the options.
        plan_ = suppliers::offering_price_plan(conn_, *sid, product_id);
        if (!plan_) {
            table_->setRowCount(0);
            no_recommendation(supplier_->currentText().toHtmlEscaped() + QStringLiteral(" doesn't carry ") +
                              code.toHtmlEscaped() +
                              QStringLiteral(". Pick another supplier, or use catalog prices."));
            return;
        }
        source_ = supplier_->currentText();
        // A shipping cost of 0 in the plan counts as not set and falls back to the setting.
        // prefill() repeats this rule, and the two must agree or the order would open with another
        // shipping cost than the one compared here.
        opts = optimizer::options(demand, channel, code, plan_->price_fn,
                                  {.shipping = plan_->ship != 0 ? plan_->ship : ship_setting,
                                   .vials_per_kit = plan_->kit_size,
                                   .weekly_demand_vials = weekly,
                                   .thresholds = plan_->thresholds});
    } else {
        // Without this, the plan of a supplier chosen before would still give prefill() its
        // shipping and kit size.
        plan_.reset();
        source_ = channel;
        opts = optimizer::options(demand, channel, code, catalog::kit_price,
                                  {.shipping = ship_setting, .weekly_demand_vials = weekly});
    }
    // The choice carries the option and the basis it was made on; the basis selects the explaining
    // sentence further down.
    const auto chosen = optimizer::choose(opts, static_cast<double>(max_->value()));
    rec_.reset();
    if (chosen) rec_ = chosen->option;

    table_->setRowCount(static_cast<int>(opts.size()));
    for (int r = 0; r < static_cast<int>(opts.size()); ++r) {
        const optimizer::OrderOption& o = opts[static_cast<std::size_t>(r)];
        // Inside the loop this hides the optional of the same name. The row is recognised by its
        // kit count, so options with equal counts would all be marked.
        const bool chosen = rec_ && rec_->kits == o.kits;
        // A coverage that is missing or 0 shows as a dash.
        const QString covers = o.coverage_weeks && *o.coverage_weeks != 0
                                   ? numbers::whole_text(*o.coverage_weeks) + QStringLiteral(" wk")
                                   : QString::fromUtf8("—");
        const QStringList cells = {option_label(o.label), QString::number(o.kits), money::usd_whole(o.price_per_kit),
                                   money::usd_whole(o.total), money::usd(o.landed_per_vial), covers};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (chosen) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
                item->setForeground(order_style::recommended_row());
            }
            // The table takes ownership of the item and deletes the one it replaces.
            table_->setItem(r, c, item);
        }
    }

    if (opts.empty() || !rec_) {
        no_recommendation(QStringLiteral("No price for ") + code.toHtmlEscaped() + QStringLiteral(" from ") +
                          source_.toHtmlEscaped() + QStringLiteral("."));
        return;
    }
    create_->setEnabled(true);
    const optimizer::OrderOption& rec = *rec_;
    const QString cover = rec.coverage_weeks ? QStringLiteral(", covers ~") + numbers::whole_text(*rec.coverage_weeks) + QStringLiteral(" weeks")
                                             : QString();
    // The shelf limit only holds a size back when the demand gives it a coverage.
    QString rule;
    // A choice made on neither of these two bases gets no extra sentence.
    if (chosen->basis == optimizer::Basis::NoDemand)
        rule = QStringLiteral(" No demand known: the lowest landed cost among all sizes; the %1-week limit needs a "
                              "demand to apply.")
                   .arg(max_->value());
    else if (chosen->basis == optimizer::Basis::NoneFits)
        rule = QStringLiteral(" Every size outlasts the %1-week limit: the lowest landed cost among all sizes.")
                   .arg(max_->value());
    QString saving;
    // The saving is measured against the "cover" option: $5.00 a vial there and $4.50 for a choice
    // of 300 vials give $0.50 a vial and $150 on the order. A choice with the same kit count gets
    // no sentence, and a difference below zero is shown as 0.
    const auto cover_opt = std::find_if(opts.begin(), opts.end(), [](const auto& o) { return o.label == QLatin1String("cover"); });
    if (cover_opt != opts.end() && cover_opt->kits != rec.kits) {
        const double delta = std::max(0.0, cover_opt->landed_per_vial - rec.landed_per_vial);
        saving = QStringLiteral(" Stretching from %1 to %2 kits hits a price break and saves <b>")
                     .arg(cover_opt->kits)
                     .arg(rec.kits) +
                 money::usd(delta) + QStringLiteral("/vial</b> (") + money::usd_whole(delta * static_cast<double>(rec.vials)) +
                 QStringLiteral(" on the order).");
    }
    const QString bac = QStringLiteral("Also order <b>~%1 BA10 bac-water kit(s)</b> to ").arg(bac_kits(rec.vials)) +
                        (dose_free(conn_) ? QStringLiteral("pair with") : QStringLiteral("reconstitute")) +
                        QStringLiteral(" those %1 vials.").arg(rec.vials);
    // The code and the source are escaped because a name with & or < in it would otherwise be read
    // as markup.
    rec_label_->setText(QStringLiteral("<b>Order %1 kits of ").arg(rec.kits) + code.toHtmlEscaped() +
                        QStringLiteral("</b> via ") + source_.toHtmlEscaped() + QString::fromUtf8(" — landed <b>") +
                        money::usd(rec.landed_per_vial) + QStringLiteral("/vial</b> (") + money::usd_whole(rec.total) +
                        QStringLiteral(" total") + cover + QStringLiteral(").") + rule + saving + QStringLiteral(" ") + bac);
}

// Gives the recommended product as the first line and the bac water as the second, which is left
// out if no product has that code or no kits are needed. Without a plan, as with catalogue prices,
// the first line takes ten vials per kit.
std::optional<OrderPrefill> OptimizerDialog::prefill() const {
    if (!rec_ || picked_index(product_) < 0) return std::nullopt;
    const double ship_setting = settings::get_real(conn_, QStringLiteral("ship_cost_per_order"), DEFAULT_SHIP_COST);
    OrderPrefill p;
    p.channel = channel_->currentText();
    p.supplier_id = selected_supplier();
    p.shipping = plan_ && plan_->ship != 0 ? plan_->ship : ship_setting;
    p.lines.push_back({.product_id = product_->currentData().toLongLong(),
                       .qty_kits = static_cast<double>(rec_->kits),
                       .unit_cost = rec_->price_per_kit,
                       .vials_per_kit = plan_ ? plan_->kit_size : 10.0});
    const auto bac = products::product_by_code(conn_, BAC_CODE);
    const std::int64_t kits = bac_kits(rec_->vials);
    // This line is priced from the catalogue for the channel even when a supplier is chosen, and
    // opens at $0 if the catalogue has no price.
    if (bac && kits > 0)
        p.lines.push_back({.product_id = bac->id,
                           .qty_kits = static_cast<double>(kits),
                           .unit_cost = catalog::kit_price(p.channel, BAC_CODE, static_cast<double>(kits)).value_or(0.0)});
    return p;
}

// No order id is passed, so the other dialog opens as a new order. If it is cancelled, this one
// stays open with its inputs and another size can be tried.
void OptimizerDialog::create_order() {
    if (refuse_untyped(this)) return;
    const auto p = prefill();
    if (!p) return;
    OrderDialog dialog(conn_, this, std::nullopt, *p);
    if (dialog.exec() == QDialog::Accepted) accept();
}

}  // namespace cw::ui

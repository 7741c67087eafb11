/*
 * Builds a row of inputs, four result cards and a summary, and keeps the results in step with the
 * inputs. Every change ends in recompute, which reads the widgets afresh, so no copy of the inputs
 * is held. A preset takes a detour: it only sets the strength field, whose own signal then brings
 * about the recompute. As an example, 60 mg in 3 mL gives 20 mg/mL, so 10 mg is 0.5 mL, or 50
 * units on a syringe marked 100 units per mL, and the vial holds 6 such draws.
 */
#include "app/ui/pages/setup/calculator_view.h"

#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/model/reconstitution.h"
#include "app/stock/product_records.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace cw::ui {

namespace {

using numbers::qty_text;
using numbers::whole_text;

// Adds the tags without escaping the text, so it is meant for figures and units, not for text that
// may contain markup.
QString bold(const QString& text) { return QStringLiteral("<b>") + text + QStringLiteral("</b>"); }

// Shared by the input row and the summary panel so that both look alike. The parent owns the
// frame.
QFrame* card_frame(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(PAGE_CARD_STYLE);
    return card;
}

}  // namespace

// The connection is used only here, to read the presets, and is not kept.
CalculatorView::CalculatorView(db::Connection& conn, QWidget* parent) : Page(parent) {
    setAccessibleName(QStringLiteral("Peptide Calculator"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(14);
    add_page_heading(layout, QStringLiteral("Peptide Calculator"),
                     QStringLiteral("Reconstitution \u2014 concentration, how much to draw, and the units on a syringe."));

    auto* inputs = card_frame(this);
    // Captions on one line and fields on the next, so every caption and field lines up.
    auto* grid = new QGridLayout(inputs);
    grid->setContentsMargins(14, 14, 14, 16);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int column = 0;
    // Each call fills one column, with the caption in row 0 and the field in row 1, so the order
    // of the calls below is the order on screen.
    auto add_input = [&](const QString& caption, QWidget* field, int stretch) {
        auto* label = plain_label(caption.toUpper(), inputs);
        label->setStyleSheet(FORM_SECTION_STYLE);
        grid->addWidget(label, 0, column);
        // A field's own minimum allows its largest figure in full; the row shares out the
        // width instead, so six fields fit beside each other in the narrowest window.
        field->setMinimumWidth(72);
        grid->addWidget(field, 1, column);
        // The column advances here, after its last use. An earlier increment would put the caption
        // and its field in different columns.
        grid->setColumnStretch(column++, stretch);
    };

    preset_ = new QComboBox(inputs);
    // Long product names would otherwise widen the row past the narrowest window.
    preset_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    preset_->addItem(QStringLiteral("Custom"));
    // Every product adds one item and one strength, even when it has no strength. Skipping either
    // would shift the pairing that apply_preset relies on.
    for (const products::ProductStrength& p : products::active_product_strengths(conn)) {
        preset_->addItem(product_text(p.product));
        preset_strengths_.push_back(p.strength_mg);
    }
    strength_ = number_field(0, 100000, 2, 60, QStringLiteral(" mg"), inputs);
    water_ = number_field(0, 100, 1, 3.0, QStringLiteral(" mL"), inputs);
    water_->setSingleStep(0.5);
    amount_ = number_field(0, 100000, 2, 10, {}, inputs);
    amount_unit_ = new QComboBox(inputs);
    // The order matters: recompute takes index 1 to mean mcg.
    amount_unit_->addItems({QStringLiteral("mg"), QStringLiteral("mcg")});
    syringe_ = new QComboBox(inputs);
    // Items follow the order of SYRINGES, so the chosen index picks the syringe directly.
    for (const reconstitution::Syringe& s : reconstitution::SYRINGES) syringe_->addItem(QString::fromUtf8(s.name));

    add_input(QStringLiteral("Product preset"), preset_, 2);
    add_input(QStringLiteral("Vial strength"), strength_, 1);
    add_input(QStringLiteral("BAC water"), water_, 1);
    add_input(QStringLiteral("Amount"), amount_, 1);
    add_input(QStringLiteral("Amount unit"), amount_unit_, 1);
    add_input(QStringLiteral("Syringe"), syringe_, 1);
    layout->addWidget(inputs);

    auto* card_row = new QHBoxLayout;
    card_row->setSpacing(10);
    // recompute fills the cards by position, so this order must match the one used there.
    for (const char* title : {"Concentration", "Draw volume", "Syringe units / draw", "Draws per vial"}) {
        cards_.push_back(new StatCard(QString::fromUtf8(title), DASH, this));
        card_row->addWidget(cards_.back(), 1);
    }
    layout->addLayout(card_row);

    auto* panel = card_frame(this);
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(18, 16, 18, 16);
    summary_ = new QLabel(panel);
    summary_->setObjectName(QStringLiteral("calculator_summary"));
    summary_->setTextFormat(Qt::RichText);
    summary_->setWordWrap(true);
    summary_->setStyleSheet(QStringLiteral("font-size: 14px; line-height: 150%; color: %1;").arg(INK));
    panel_layout->addWidget(summary_);
    layout->addWidget(panel);
    layout->addStretch(1);

    // Connected only after everything is built. Adding the first item to an empty combo box
    // already changes its index, and an earlier connection would run recompute before the cards
    // and summary exist.
    connect(preset_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int i) { apply_preset(i); }));
    for (QDoubleSpinBox* field : {strength_, water_, amount_})
        connect(field, &QDoubleSpinBox::valueChanged, this, guarded(this, [this] { recompute(); }));
    for (QComboBox* choice : {amount_unit_, syringe_})
        connect(choice, &QComboBox::currentIndexChanged, this, guarded(this, [this] { recompute(); }));
    // No signal has fired since the connections were made, so the starting figures have to be
    // worked out here.
    recompute();
}

void CalculatorView::refresh() { recompute(); }

void CalculatorView::apply_preset(int index) {
    // Index 0 is "Custom" and -1 means no choice; both leave the strength alone. Item 3 reads
    // entry 2, as "Custom" has no entry.
    if (index < 1 || index > static_cast<int>(preset_strengths_.size())) return;
    const std::optional<double> strength = preset_strengths_[static_cast<std::size_t>(index - 1)];
    // A missing or zero strength keeps the figure already in the field. If the value is the same
    // as before, the field sends no signal, and the results are still right.
    if (strength && *strength != 0.0) strength_->setValue(*strength);  // recomputes
}

void CalculatorView::recompute() {
    // With nothing selected the index is -1, which is raised to 0 to get the first syringe.
    const reconstitution::Syringe& syringe =
        reconstitution::SYRINGES.at(static_cast<std::size_t>(std::max(0, syringe_->currentIndex())));
    const bool in_mcg = amount_unit_->currentIndex() == 1;
    // The arithmetic runs in mg, so 250 mcg goes in as 0.25. Switching the unit does not convert
    // the typed figure: 10 mg becomes 10 mcg.
    const double amount_mg = in_mcg ? reconstitution::mcg_to_mg(amount_->value()) : amount_->value();
    const reconstitution::Reconstitution r =
        reconstitution::reconstitute(strength_->value(), water_->value(), amount_mg, syringe.units_per_ml);

    // A concentration of zero means there is nothing to show. Cards and summary are both reset, so
    // that figures from earlier inputs do not linger.
    if (r.concentration_mg_ml == 0.0) {
        for (StatCard* card : cards_) card->set(DASH);
        summary_->setText(QStringLiteral("Enter a vial strength and BAC water volume to see results."));
        return;
    }
    // These two texts serve both the cards and the summary, so the two places always show the same
    // rounding.
    const QString concentration = qty_text(r.concentration_mg_ml) + QStringLiteral(" mg/mL");
    const QString volume = money::fixed(r.draw_volume_ml, 2) + QStringLiteral(" mL");
    cards_[0]->set(concentration);
    cards_[1]->set(volume);
    cards_[2]->set(whole_text(r.syringe_units) + QStringLiteral(" u"));
    cards_[3]->set(qty_text(r.doses_per_vial));

    // Shows the amount in the unit the user chose, not the converted mg.
    const QString amount = qty_text(amount_->value()) + (in_mcg ? QStringLiteral(" mcg") : QStringLiteral(" mg"));
    const QStringList lines = {
        QStringLiteral("Reconstitute the ") + qty_text(r.strength_mg) + QStringLiteral(" mg vial with ") +
            bold(qty_text(r.bac_water_ml) + QStringLiteral(" mL")) + QStringLiteral(" BAC water \u2192 ") +
            bold(concentration) + QStringLiteral("."),
        QStringLiteral("For ") + amount + QStringLiteral(", draw ") +
            bold(whole_text(r.syringe_units) + QStringLiteral(" units")) + QStringLiteral(" (") + bold(volume) +
            QStringLiteral(") on a ") + QString::fromUtf8(syringe.name) + QStringLiteral(" syringe."),
        QStringLiteral("The vial yields ") + bold(qty_text(r.doses_per_vial) + QStringLiteral(" draws")) +
            QStringLiteral(" (") + qty_text(r.mg_per_unit) + QStringLiteral(" mg per unit, ") +
            whole_text(r.total_units_per_vial) + QStringLiteral(" units total)."),
    };
    summary_->setText(lines.join(QStringLiteral("<br>")));
}

}  // namespace cw::ui

/*
 * Turns one tax year of the books into an estimate that the operator adjusts through five inputs.
 * The constructor builds the inputs and the result panel, connects each input to recompute() and
 * runs it once, so the panel starts filled. recompute() reads all the inputs afresh, passes them
 * to tax::year_estimate and hands the answer to result_html(), which only formats it. The
 * connection is held by reference and must outlive the dialog.
 */
#include "app/ui/dialogs/money/estimated_tax_dialog.h"

#include "app/books/tax.h"
#include "app/core/money.h"
#include "app/core/rounding.h"
#include "app/ui/dialogs/money/tax_form.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/tax_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>


namespace cw::ui {

namespace {

// Each entry shows its label and carries the rate as item data, so recompute() reads a number
// without parsing text: picking "22%" yields 0.22. `start` must match a label in `choices`;
// otherwise findText gives -1, nothing is selected and the rate reads as 0.
template <std::size_t N>
QComboBox* rate_picker(const std::array<RateChoice, N>& choices, const char* start, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    for (const RateChoice& c : choices) combo->addItem(QString::fromUtf8(c.label), c.rate);
    combo->setCurrentIndex(combo->findText(QString::fromUtf8(start)));
    return combo;
}

// The panel's rich text. Every inserted value is a figure this dialog formatted, so nothing
// here needs escaping.
QString result_html(const tax::YearEstimate& y, int harbor_pct) {
    const auto& e = y.estimate;
    const auto whole = [](double v) { return money::usd_whole(v); };
    QString html = QStringLiteral("<b>From your %1 books:</b> net profit %2 \u00b7 short-term gains %3 \u00b7 "
                                  "long-term gains %4<br><br>")
                       .arg(y.books.year, whole(y.books.net_profit), whole(y.short_term_gain), whole(y.long_term_gain));
    html += QStringLiteral("Self-employment tax: <b>%1</b><br>Income tax: <b>%2</b><br>")
                .arg(whole(e.se_tax), whole(e.income_tax));
    html += QStringLiteral("<span style=\"font-size: 16px; font-weight: bold;\">Estimated total: %1</span><br>")
                .arg(whole(e.total_tax));
    // `harbor_pct` is the whole number from the spin box, such as 110, while the estimate itself
    // was computed with 1.1. The amount is optional and reads "not set" when the estimate has
    // none.
    html += QStringLiteral("Safe harbor (last yr &times; %1%): %2<br><br>")
                .arg(harbor_pct)
                .arg(e.safe_harbor ? whole(*e.safe_harbor) : QStringLiteral("not set"));
    // set_aside_pct is a fraction: 0.25 becomes 25.0 and reads "25.0% of every sale". When it is
    // absent, DASH replaces the whole phrase, not just the number.
    const QString share = e.set_aside_pct
                              ? QString::number(round_half_even(*e.set_aside_pct * 100.0, 1), 'f', 1) +
                                    QStringLiteral("% of every sale")
                              : DASH;
    html += QStringLiteral("<b>Set aside %1.</b><br>").arg(share);
    html += QStringLiteral("Pay by each 1040-ES deadline (the lower of total &divide; 4 or safe harbor &divide; 4):");
    // The due dates side by side, each over its payment, so the panel stays short.
    QString dues, payments;
    // Both rows grow in the same pass, which keeps each date in the same column as its payment.
    // The payment is the one per_quarter figure, repeated under every date.
    for (const QString& due : e.quarters) {
        dues += QStringLiteral("<td style=\"padding-right: 22px;\">%1</td>").arg(due);
        payments += QStringLiteral("<td style=\"padding-right: 22px;\"><b>%1</b></td>").arg(whole(e.per_quarter));
    }
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\"><tr>%1</tr><tr>%2</tr></table>").arg(dues, payments);
    return html;
}

}  // namespace

EstimatedTaxDialog::EstimatedTaxDialog(db::Connection& conn, QWidget* parent) : QDialog(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Estimated quarterly tax"));
    setMinimumSize(560, 600);

    QVBoxLayout* column = dialog_column(this, 12);
    column->addWidget(hint_paragraph(
        QStringLiteral("Estimate what to set aside for taxes from your own books \u2014 self-employment tax, income tax, "
                       "and tax on realized crypto gains. Adjust the rates to your situation. Nothing is sent; this is "
                       "a planning guide, not tax advice."),
        this));

    QFormLayout* form = form_layout();
    year_ = tax_year_field(this);
    rate_ = rate_picker(RATE_CHOICES, "12%", this);
    ltcg_ = rate_picker(LTCG_CHOICES, "15%", this);
    prior_ = number_field(0, 100'000'000, 2, 0, {}, this);
    prior_->setPrefix(QStringLiteral("$ "));
    // Qt shows this text instead of the prefix and number while the field is at its minimum, 0,
    // the value recompute() treats as no prior tax.
    prior_->setSpecialValueText(QStringLiteral("\u2014 none \u2014"));
    harbor_ = new QSpinBox(this);
    harbor_->setRange(100, 110);
    harbor_->setValue(110);
    harbor_->setSuffix(QStringLiteral(" %"));
    form->addRow(QStringLiteral("Tax year"), year_);
    form->addRow(QStringLiteral("Your income-tax rate (marginal)"), rate_);
    form->addRow(QStringLiteral("Long-term crypto rate"), ltcg_);
    form->addRow(QStringLiteral("Last year's total tax (safe harbor)"), prior_);
    form->addRow(QStringLiteral("Safe-harbor %"), harbor_);
    column->addLayout(form);

    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("tax_result"));
    result_->setTextFormat(Qt::RichText);
    result_->setWordWrap(true);
    result_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    result_->setStyleSheet(tax_style::RESULT_PANEL);
    // The stretch of 1 gives the panel the spare height; its top alignment keeps the text from
    // floating to the middle.
    column->addWidget(result_, 1);

    auto* note = plain_label(QStringLiteral("General estimate, federal only \u2014 no state or sales tax, and it assumes "
                                            "a sole-proprietor Schedule C. Confirm with a CPA before you pay."),
                             this);
    note->setWordWrap(true);
    note->setStyleSheet(FINE_PRINT_STYLE);
    column->addWidget(note);

    column->addWidget(close_bar(this));

    // The signals are connected after the starting values are set and result_ exists, so building
    // the form triggers no early recompute(). The explicit run at the end then fills the panel.
    const auto again = [this] { recompute(); };
    connect(year_, &QSpinBox::valueChanged, this, guarded(this, again));
    connect(rate_, &QComboBox::currentIndexChanged, this, guarded(this, again));
    connect(ltcg_, &QComboBox::currentIndexChanged, this, guarded(this, again));
    connect(prior_, &QDoubleSpinBox::valueChanged, this, guarded(this, again));
    connect(harbor_, &QSpinBox::valueChanged, this, guarded(this, again));
    run_guarded(this, again);
}

void EstimatedTaxDialog::recompute() {
    // A typed 0 and an untouched field look the same here, so both travel as nullopt rather than
    // as a prior tax of zero.
    const double prior = prior_->value();
    // The rates and the safe-harbor factor go in as fractions. Dividing by 100.0 matters: 105
    // gives 1.05, where integer division would give 1.
    const auto year = tax::year_estimate(conn_, {.year = tax::tax_year(year_->value()),
                                                 .income_tax_rate = rate_->currentData().toDouble(),
                                                 .ltcg_rate = ltcg_->currentData().toDouble(),
                                                 .prior_year_tax = prior == 0.0 ? std::nullopt : std::optional(prior),
                                                 .safe_harbor_pct = harbor_->value() / 100.0});
    result_->setText(result_html(year, harbor_->value()));
}

}  // namespace cw::ui

/*
 * Keeps one group-buy campaign: a form to edit it, cards and a summary of its progress, and a
 * table of clients to nudge. The constructor reads the product and channel choices and shows the
 * state without a campaign. After that refresh() reads the stored campaign through a worker
 * connection, and fill() either loads it into the form and the progress widgets or shows the empty
 * state. save() writes the form and then refreshes, so what appears is what was stored. The
 * product picker and product_ids_ are used by the same index and must stay in step.
 */
#include "app/ui/pages/clients/group_buy_view.h"

#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/stock/product_records.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/group_buy_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace cw::ui {

namespace {

// Serves as the page heading, the accessible name and the title of the warnings from save().
const QString TITLE = QStringLiteral("Group Buy");
const QString NO_CAMPAIGN_SUMMARY =
    QStringLiteral("Set a threshold and deadline above, then Save Campaign to see progress.");
// Limits both what can be typed into the threshold field and what load_form() puts there from a
// stored campaign.
constexpr int MAX_THRESHOLD = 100'000;
constexpr int DEFAULT_THRESHOLD = 10;
constexpr int DEFAULT_DEADLINE_DAYS = 14;

QString escaped(const QString& text) { return text.toHtmlEscaped(); }
// Digits need no escaping; this overload lets the summary wrap figures and texts in the same way.
QString escaped(std::int64_t figure) { return QString::number(figure); }

// A column that yields no text reads as an empty string, so callers test for emptiness and not for
// null.
QString text_of(const db::Row& row, const char* column) {
    return row.value_or_null(QString::fromLatin1(column)).as_text().value_or(QString());
}

QTableWidgetItem* cell(const QString& text) { return new QTableWidgetItem(text); }

}  // namespace

// Returns rich text, so the texts taken from data go through escaped(): a reward such as "<5 kits"
// is shown as typed and not read as a tag. With 7 kits committed, a threshold of 10 and a
// percentage of 70 it begins "7 of 10 kits committed (70%)."
QString order_summary_html(const groupbuy::CampaignProgress& p, const db::Row& campaign) {
    // Built by concatenation, never by arg(): a value holding "%1" must stay as written.
    QString html = QStringLiteral("<b>") + escaped(p.committed_kits) + QStringLiteral(" of ") + escaped(p.threshold) +
                   QStringLiteral(" kits</b> committed (") + escaped(numbers::whole_text(p.pct)) +
                   QStringLiteral("%). ");
    // Without an order option there is no price to quote, so a plain sentence takes the place of
    // the order advice.
    if (p.best_option) {
        const optimizer::OrderOption& o = *p.best_option;
        html += QStringLiteral("To reach the floor, order <b>") + escaped(o.kits) + QStringLiteral(" kit(s)</b> of ") +
                escaped(p.product_code.value_or(QString())) + QStringLiteral(" from ") +
                escaped(groupbuy::campaign_channel(campaign)) + QStringLiteral(" \u2014 landed <b>") +
                escaped(money::usd(o.landed_per_vial)) + QStringLiteral("/vial</b> (") +
                escaped(money::usd_whole(o.total)) + QStringLiteral(" total incl. shipping).");
    } else {
        html += QStringLiteral("No catalog price for this product on the campaign channel.");
    }
    // Trimming serves only the test: a reward of nothing but spaces adds no line, while other text
    // is printed as stored.
    const QString reward = text_of(campaign, "reward_note");
    if (!reward.trimmed().isEmpty())
        html += QStringLiteral("<br>Reward at ") + escaped(p.threshold) + QStringLiteral(" kits: <b>") +
                escaped(reward) + QStringLiteral("</b>.");
    return html;
}

// The choices are read directly on the page's own connection, so the pickers are filled before the
// first refresh. The stored campaign itself is not read here.
GroupBuyView::GroupBuyView(db::Connection& conn, std::function<void(const QString&)> navigate, QWidget* parent)
    : Page(parent), conn_(conn), navigate_(std::move(navigate)) {
    setAccessibleName(TITLE);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(16);
    add_page_heading(layout, TITLE,
                     QStringLiteral("Aggregate your clients' demand to clear a supplier's group-buy kit minimum "
                                    "before its deadline \u2014 and capture the reward."));

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("group_buy_form"));
    card->setStyleSheet(group_buy_style::FORM_CARD);
    // Two columns of three fields: one column of six stretched over a wide window reads as
    // six long bars.
    auto* columns = new QHBoxLayout(card);
    columns->setContentsMargins(18, 16, 18, 16);
    columns->setSpacing(24);
    QFormLayout* campaign = form_layout();
    QFormLayout* terms = form_layout();
    for (QFormLayout* form : {campaign, terms}) {
        form->setVerticalSpacing(10);
        columns->addLayout(form, 1);
    }

    name_ = new QLineEdit(card);
    name_->setPlaceholderText(QStringLiteral("e.g. July Tirzepatide group buy"));
    product_ = new QComboBox(card);
    const std::vector<products::ProductChoice> choices = groupbuy::campaign_products(conn_);
    add_products(product_, choices);
    // Entry i of this list is the id behind item i of the picker. save() goes from index to id and
    // load_form() from id to index, so a change in the order or number of items in one must be
    // made in the other.
    for (const products::ProductChoice& p : choices) product_ids_.push_back(p.id);
    searchable(product_);
    channel_ = new QComboBox(card);
    reload_channels(groupbuy::available_channels(conn_));
    threshold_ = new QSpinBox(card);
    // The lower bound of 1 means the form cannot save a threshold of zero.
    threshold_->setRange(1, MAX_THRESHOLD);
    threshold_->setSuffix(QStringLiteral(" kits"));
    threshold_->setValue(DEFAULT_THRESHOLD);
    deadline_ = new QDateEdit(card);
    deadline_->setCalendarPopup(true);
    deadline_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // A page opened on 1 July proposes 15 July. The proposal stays until the operator changes it
    // or a stored campaign brings its own date.
    deadline_->setDate(dates::today().addDays(DEFAULT_DEADLINE_DAYS));
    reward_ = new QLineEdit(card);
    reward_->setPlaceholderText(QStringLiteral("e.g. free COA at 10 kits"));

    // Works on a copy of the card's palette; Base is the role entry fields use for their
    // background.
    QPalette fill = card->palette();
    fill.setColor(QPalette::Base, QColor(group_buy_style::FIELD_FILL));
    for (QWidget* field : std::initializer_list<QWidget*>{name_, product_, channel_, threshold_, deadline_, reward_}) {
        field->setPalette(fill);
        QFont font = field->font();
        font.setPixelSize(14);
        field->setFont(font);
        field->setMinimumHeight(30);
    }
    campaign->addRow(QStringLiteral("Campaign name"), name_);
    campaign->addRow(QStringLiteral("Product"), product_);
    campaign->addRow(QStringLiteral("Supplier channel"), channel_);
    terms->addRow(QStringLiteral("Kit threshold"), threshold_);
    terms->addRow(QStringLiteral("Deadline"), deadline_);
    terms->addRow(QStringLiteral("Reward"), reward_);
    layout->addWidget(card);

    nudge_button_ = new QPushButton(QStringLiteral("Nudge in Campaigns"));
    nudge_button_->setStyleSheet(BTN_SECONDARY);
    // The callback may be empty, and calling an empty std::function throws, so it is tested first.
    connect(nudge_button_, &QPushButton::clicked, this, guarded(this, [this] {
                if (navigate_) navigate_(QStringLiteral("Campaigns"));
            }));
    save_ = new QPushButton(QStringLiteral("Save Campaign"));
    save_->setStyleSheet(BTN_PRIMARY);
    connect(save_, &QPushButton::clicked, this, guarded(this, [this] { save(); }));
    layout->addWidget(action_bar({nudge_button_, save_}));
    layout->addWidget(loading_line());

    auto* cards = new QHBoxLayout;
    cards->setSpacing(8);
    committed_ = new StatCard(QStringLiteral("Committed / threshold"));
    gap_ = new StatCard(QStringLiteral("Gap to threshold"));
    days_ = new StatCard(QStringLiteral("Days left"));
    status_ = new StatCard(QStringLiteral("Status"));
    for (StatCard* c : {committed_, gap_, days_, status_}) cards->addWidget(c, 1);
    layout->addLayout(cards);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("order_summary"));
    // Set explicitly because the summary is HTML, which is also why order_summary_html() escapes
    // its values.
    summary_->setTextFormat(Qt::RichText);
    summary_->setWordWrap(true);
    summary_->setStyleSheet(group_buy_style::SUMMARY_BOX);
    layout->addWidget(summary_);

    auto* heading = plain_label(QStringLiteral("Clients to nudge"), this);
    heading->setStyleSheet(group_buy_style::TABLE_HEADING);
    layout->addWidget(heading);
    table_ = table({"Client", "Kits", "Reorder by", "Days left", "Urgency"}, this);
    set_empty_text(table_, QStringLiteral("Clients of the campaign's product appear here as their supply runs "
                                          "down, most urgent first."));
    layout->addWidget(table_, 1);

    // Gives the cards, the summary and the table a defined content until the first read arrives.
    show_no_campaign();
}

// The reading step captures nothing, so it cannot touch the page; the widgets change only in
// fill().
void GroupBuyView::refresh() {
    load_async(conn_, [](db::Connection& worker) { return groupbuy::readout(worker); },
               [this](const groupbuy::Readout& readout) { fill(readout); });
}

// Runs its checks before anything is written and stops at the first that fails. The write goes
// through the page's own connection, and the closing refresh brings back the stored campaign with
// its progress.
void GroupBuyView::save() {
    if (refuse_untyped(this)) return;
    // Tested before the picker, so that with no products at all the operator is told to add one
    // and not to pick one.
    if (product_ids_.empty()) {
        QMessageBox::warning(this, TITLE, QStringLiteral("Add a product first (Products tab)."));
        return;
    }
    const int index = picked_index(product_);
    // A negative index means the picker holds no product; it has to be caught here because the
    // index is used on product_ids_ below.
    if (index < 0) {
        QMessageBox::warning(this, TITLE, unpicked_sentence(product_, QStringLiteral("product")));
        return;
    }
    // A name left blank or made only of spaces is stored as "Group buy".
    const QString name = name_->text().trimmed();
    groupbuy::save_campaign(conn_, {.name = name.isEmpty() ? QStringLiteral("Group buy") : name,
                                    .product_id = product_ids_[static_cast<std::size_t>(index)],
                                    .kit_threshold = threshold_->value(),
                                    .deadline = dates::iso(deadline_->date()),
                                    .reward_note = reward_->text().trimmed(),
                                    .channel = channel_->currentText()});
    refresh();
}

// The channels come first because reloading clears the picker, which would drop a channel that
// load_form() had added for the campaign. Both the campaign and its progress are needed; if either
// is absent the empty state is shown and the other form fields keep their contents.
void GroupBuyView::fill(const groupbuy::Readout& readout) {
    reload_channels(readout.channels);
    if (!readout.campaign || !readout.progress) {
        show_no_campaign();
        return;
    }
    load_form(*readout.campaign);
    show_progress(*readout.progress, *readout.campaign);
}

// Replaces the list but keeps the choice by its text, not its position: with B chosen from A, B, a
// new list of B, C still shows B, now at index 0. If the old text is gone, the first channel
// becomes current. Signals are blocked while the list is rebuilt.
void GroupBuyView::reload_channels(const std::vector<QString>& channels) {
    const QSignalBlocker quiet(channel_);
    const QString previous = channel_->currentText();
    channel_->clear();
    for (const QString& channel : channels) channel_->addItem(channel);
    if (const int kept = channel_->findText(previous); kept >= 0) channel_->setCurrentIndex(kept);
}

// Overwrites the form with the stored campaign, so edits that were not saved are replaced on each
// refresh that finds one. A product, channel or deadline that cannot be used leaves its field as
// it was, while the name and the reward are set even when empty.
void GroupBuyView::load_form(const db::Row& campaign) {
    name_->setText(text_of(campaign, "name"));
    if (const auto id = campaign.value_or_null(QStringLiteral("product_id")).as_integer()) {
        const auto at = std::find(product_ids_.begin(), product_ids_.end(), *id);
        // The product may not be among those read when the page was built; the picker then keeps
        // its current item.
        if (at != product_ids_.end()) product_->setCurrentIndex(static_cast<int>(at - product_ids_.begin()));
    }
    if (const QString channel = text_of(campaign, "channel"); !channel.isEmpty()) {
        // A campaign can name a channel that is not in the current list. Adding it keeps the
        // stored choice visible, and saving again does not switch it to another channel.
        if (channel_->findText(channel) < 0) channel_->addItem(channel);
        channel_->setCurrentIndex(channel_->findText(channel));
    }
    const std::int64_t threshold = groupbuy::campaign_threshold(campaign);
    // Fits the stored figure to the field: 0 becomes 1 and 250,000 becomes 100,000. The upper
    // limit is applied in 64 bits, before the cast, so a huge value cannot wrap into a wrong int.
    threshold_->setValue(threshold == 0 ? 1 : static_cast<int>(std::min<std::int64_t>(threshold, MAX_THRESHOLD)));
    if (const auto deadline = dates::to_date_or_none(campaign.value_or_null(QStringLiteral("deadline")).as_text()))
        deadline_->setDate(*deadline);
    reward_->setText(text_of(campaign, "reward_note"));
}

// Spreads one progress reading over the cards, the summary and the table. The figures are taken as
// given and not worked out again here.
void GroupBuyView::show_progress(const groupbuy::CampaignProgress& p, const db::Row& campaign) {
    committed_->set(QString::number(p.committed_kits) + QStringLiteral(" / ") + QString::number(p.threshold),
                    QColor(INK));
    if (p.gap > 0) gap_->set(QString::number(p.gap) + QStringLiteral(" kits"), QColor(ERROR_INK));
    else gap_->set(QStringLiteral("reached \u2713"), QColor(SUCCESS_INK));
    // Zero days left is still in the normal ink; only a deadline that has passed, such as -1,
    // turns to the error ink. Without a day count the card shows the dash.
    if (p.days_left) days_->set(QString::number(*p.days_left), QColor(*p.days_left < 0 ? ERROR_INK : INK));
    else days_->set(DASH, QColor(INK));
    // The reached threshold is tested first, so a campaign that has its kits is never called
    // behind, whatever on_track says.
    if (p.gap == 0) status_->set(QStringLiteral("threshold met"), QColor(SUCCESS_INK));
    else if (p.on_track) status_->set(QStringLiteral("on track"), QColor(SUCCESS_INK));
    else status_->set(QStringLiteral("behind"), QColor(FLAG_INK));
    summary_->setText(order_summary_html(p, campaign));

    // The old items are dropped, then the row count follows the new list. Rows keep the order of
    // the nudge list; nothing is sorted here.
    table_->clearContents();
    const TableFill filling(table_);
    table_->setRowCount(static_cast<int>(p.nudge.size()));
    for (int r = 0; r < static_cast<int>(p.nudge.size()); ++r) {
        const groupbuy::NudgeClient& n = p.nudge[static_cast<std::size_t>(r)];
        table_->setItem(r, 0, cell(n.name));
        table_->setItem(r, 1, cell(QString::number(n.kits)));
        // An invalid date means there is no reorder day to show, so the cell gets the dash.
        table_->setItem(r, 2, cell(n.reorder_date.isValid() ? dates::iso(n.reorder_date) : DASH));
        table_->setItem(r, 3, cell(QString::number(n.days_until_runout)));
        table_->setItem(r, 4, urgency_item(n.urgency));
    }
}

// Resets the progress widgets only. The form is left alone, so what the operator has begun to
// enter for a first campaign stays.
void GroupBuyView::show_no_campaign() {
    committed_->set(DASH + QStringLiteral(" / ") + DASH, QColor(INK));
    gap_->set(DASH, QColor(INK));
    days_->set(DASH, QColor(INK));
    status_->set(QStringLiteral("No campaign"), QColor(MUTED));
    summary_->setText(NO_CAMPAIGN_SUMMARY);
    // Removes the rows together with their items, so no clients of an earlier campaign stay
    // listed.
    table_->setRowCount(0);
}

}  // namespace cw::ui

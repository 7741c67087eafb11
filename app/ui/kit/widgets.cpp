#include "app/ui/kit/widgets.h"

#include "app/core/dates.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cw::ui {

namespace {

constexpr int MAX_VISIBLE_ITEMS = 18;

// Qt's earliest editable date: no real entry is ever this old.
const QDate EMPTY_DATE(100, 1, 1);

}  // namespace

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    set_plain_text(label, text);
    return label;
}

void set_plain_text(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QLabel* add_page_heading(QVBoxLayout* column, const QString& title, const QString& hint) {
    QWidget* page = column->parentWidget();
    QLabel* heading = plain_label(title, page);
    heading->setObjectName(QStringLiteral("page_title"));
    heading->setStyleSheet(PAGE_TITLE_STYLE);
    column->addWidget(heading);
    QLabel* below = plain_label(hint, page);
    below->setObjectName(QStringLiteral("page_hint"));
    below->setStyleSheet(PAGE_HINT_STYLE);
    below->setWordWrap(true);
    column->addWidget(below);
    return below;
}

QComboBox* searchable(QComboBox* combo) {
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(MAX_VISIBLE_ITEMS);

    auto* completer = new QCompleter(combo->model(), combo);
    completer->setCompletionColumn(combo->modelColumn());
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setMaxVisibleItems(MAX_VISIBLE_ITEMS);
    combo->setCompleter(completer);

    QLineEdit* edit = combo->lineEdit();
    edit->setClearButtonEnabled(true);
    edit->setPlaceholderText(QStringLiteral("Type to search\u2026"));

    // Runs after the combo box's own handling, which selects an item the text names exactly.
    QObject::connect(edit, &QLineEdit::editingFinished, combo, guarded(combo, [combo, completer] {
        if (completer->popup() && completer->popup()->isVisible()) return;  // a pick is under way
        const QString text = combo->lineEdit()->text();
        if (text == combo->itemText(combo->currentIndex())) return;
        if (combo->findText(text, Qt::MatchFixedString) >= 0) return;
        combo->setEditText(combo->currentIndex() >= 0 ? combo->itemText(combo->currentIndex()) : QString());
    }));
    return combo;
}

StatCard::StatCard(const QString& title, const QString& value, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("StatCard"));
    setStyleSheet(STAT_CARD_STYLE);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 13, 16, 14);

    auto* heading = plain_label(title, this);
    heading->setObjectName(QStringLiteral("StatCardTitle"));
    heading->setStyleSheet(STAT_TITLE_STYLE);
    layout->addWidget(heading);

    value_ = plain_label(value, this);
    value_->setObjectName(QStringLiteral("StatCardValue"));
    value_->setStyleSheet(stat_value_style(QColor(NAVY)));
    layout->addWidget(value_);
}

void StatCard::set(const QString& value, std::optional<QColor> colour) {
    value_->setText(value);
    if (colour) value_->setStyleSheet(stat_value_style(*colour));
}

QTableWidget* table(const QStringList& headers) {
    auto* t = new QTableWidget(0, static_cast<int>(headers.size()));
    t->setHorizontalHeaderLabels(headers);
    style_table(t);
    return t;
}

void style_table(QTableView* t) {
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->setAlternatingRowColors(true);
    t->setWordWrap(false);
    t->setTextElideMode(Qt::ElideRight);
    t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView* header = t->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setResizeContentsPrecision(20);
    header->setMinimumSectionSize(56);
    header->setMaximumSectionSize(280);
    header->setStretchLastSection(true);

    t->setStyleSheet(TABLE_STYLE);
}

TableFill::TableFill(QTableWidget* table) : table_(table), updates_(table->updatesEnabled()) {
    QHeaderView* header = table_->horizontalHeader();
    for (int c = 0; c < header->count(); ++c) modes_.push_back(static_cast<int>(header->sectionResizeMode(c)));
    table_->setUpdatesEnabled(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
}

TableFill::~TableFill() {
    QHeaderView* header = table_->horizontalHeader();
    for (int c = 0; c < static_cast<int>(modes_.size()) && c < header->count(); ++c)
        header->setSectionResizeMode(c, static_cast<QHeaderView::ResizeMode>(modes_[static_cast<std::size_t>(c)]));
    table_->setUpdatesEnabled(updates_);
}

QFormLayout* form_layout(QWidget* parent) {
    auto* form = parent ? new QFormLayout(parent) : new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    return form;
}

QScrollArea* scrollable(QWidget* widget) {
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("scroll_wrapper"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(widget);
    // setWidget turns the page's own fill on; the area's background shows through instead.
    // A style sheet rather than the palette: inside a styled ancestor (a slot's tabs) Qt
    // replaces the palette of the viewport when it polishes it.
    widget->setAutoFillBackground(false);
    area->setStyleSheet(SCROLL_WRAPPER_STYLE);
    return area;
}

bool confirm(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QFrame* action_bar(const std::vector<QPushButton*>& buttons) {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("ActionBar"));
    bar->setStyleSheet(ACTION_BAR_STYLE);
    auto* layout = new QHBoxLayout(bar);
    layout->addStretch(1);
    for (QPushButton* button : buttons) layout->addWidget(button);
    return bar;
}

QPushButton* add_delete_button(QDialogButtonBox* box, std::function<void()> handler) {
    QPushButton* button = box->addButton(QStringLiteral("Delete"), QDialogButtonBox::DestructiveRole);
    QObject::connect(button, &QPushButton::clicked, button, guarded(button, [handler = std::move(handler)] {
        if (handler) handler();
    }));
    return button;
}

OptionalDateEdit::OptionalDateEdit(const QString& placeholder, QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(EMPTY_DATE);
    setSpecialValueText(placeholder);
    setDate(minimumDate());
    // The pop-up syncs itself to the field's date just before it shows; the filter then
    // turns an empty field's calendar to today.
    calendarWidget()->window()->installEventFilter(this);
}

std::optional<QString> OptionalDateEdit::iso() const {
    if (date() == minimumDate()) return std::nullopt;
    return dates::iso(date());
}

void OptionalDateEdit::set_iso(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) {
        setDate(minimumDate());
        return;
    }
    const std::optional<QDate> day = dates::to_date_or_none(text->trimmed());
    if (!day || !day->isValid() || *day <= minimumDate() || *day > maximumDate()) return;
    setDate(*day);
}

void OptionalDateEdit::stepBy(int steps) {
    if (date() == minimumDate()) {
        setDate(dates::today());
        return;
    }
    QDateEdit::stepBy(steps);
}

bool OptionalDateEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && date() == minimumDate()) {
        QCalendarWidget* calendar = calendarWidget();
        // Without the blocker the pop-up would take "today" as a pick and fill the field.
        const QSignalBlocker blocker(calendar);
        const QDate today = dates::today();
        calendar->setSelectedDate(today);
        calendar->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
}

}  // namespace cw::ui

/*
 * Builds the parts that pages and dialogs are assembled from: plain-text labels, styled tables,
 * forms, scrolling pages, product pickers and an optional date field. Behaviour added to an
 * existing table, such as its empty sentence or its row menu, lives in a helper object the table
 * owns, so it goes when the table goes. Some calls belong together: scrolling_sections lays out a
 * page before pin_actions adds the foot, and a combo from searchable is read through picked_index
 * or picked_id, because its current index can differ from the text typed into it.
 */
#include "app/ui/kit/widgets.h"

#include "app/core/dates.h"
#include "app/stock/product_records.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QCalendarWidget>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace cw::ui {

namespace {

constexpr int MAX_VISIBLE_ITEMS = 18;

// Qt's earliest editable date: no real entry is ever this old.
const QDate EMPTY_DATE(100, 1, 1);

// The sentence over an empty table: a label on the viewport, as large as the viewport, shown
// only while the model has no rows. It holds the label and the model by guarded pointers: while
// a table is torn down its model still reports a reset after the view has gone.
class EmptyText : public QObject {
public:
    // set_empty_text and hold_empty_texts find the helper by this name and cast the result without
    // a check, so no other object may carry it.
    static inline const QString NAME = QStringLiteral("cw_empty_text");

    // The model is taken once, here: give the view its model first, because one set later is not
    // followed.
    EmptyText(QAbstractItemView* view, const QString& text) : QObject(view), model_(view->model()) {
        setObjectName(NAME);
        label_ = plain_label(text, view->viewport());
        label_->setObjectName(QStringLiteral("empty_text"));
        label_->setStyleSheet(PAGE_NOTE_STYLE);
        label_->setAlignment(Qt::AlignCenter);
        label_->setWordWrap(true);
        label_->setContentsMargins(24, 16, 24, 16);
        // The label covers the whole viewport, so without this it would take the clicks meant for
        // the table.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        view->viewport()->installEventFilter(this);
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model_, signal, this, [this] { update(); });
        connect(model_, &QAbstractItemModel::modelReset, this, [this] { update(); });
        connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { update(); });
        update();
    }
    void set_text(const QString& text) {
        if (label_) label_->setText(text);
    }
    // While held, the sentence stays hidden even with no rows; releasing it checks the row count
    // again.
    void hold(bool held) {
        held_ = held;
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && label_ && watched == label_->parentWidget())
            label_->resize(label_->parentWidget()->size());
        // The resize is only observed: returning true would keep it from the viewport itself.
        return false;
    }

private:
    void update() {
        if (!label_ || !model_) return;
        label_->resize(label_->parentWidget()->size());
        label_->setVisible(!held_ && model_->rowCount() == 0);
    }

    QPointer<QAbstractItemModel> model_;
    QPointer<QLabel> label_;
    bool held_ = false;
};

}  // namespace

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    set_plain_text(label, text);
    return label;
}

// The format is fixed because a label left to detect it would render text that looks like markup,
// such as a name containing <b>, instead of showing it.
void set_plain_text(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

// The column must already belong to the page, which becomes the parent of both labels. The hint
// label is returned so that the caller can change its text later.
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
    // Making the combo editable creates its line edit, so this comes before the completer and the
    // lineEdit calls below.
    combo->setEditable(true);
    // Return on unknown text must not add that text to the list as a new item.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(MAX_VISIBLE_ITEMS);

    // The completer shares the combo's model, so items added later are found too. Matching
    // anywhere and ignoring case, "bc" finds "ABC-1".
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

    return combo;
}

// Resolves what the line shows, since typing can leave the old current index in place. The current
// item is tried first to settle duplicates: with the same label at 2 and 5 and 5 current, the
// result is 5, where findText would give 2. Otherwise the whole text must match an item, ignoring
// case; blank or unknown text gives -1.
int picked_index(const QComboBox* combo) {
    if (!combo->isEditable() || !combo->lineEdit()) return combo->currentIndex();
    const QString text = combo->lineEdit()->text().trimmed();
    const int current = combo->currentIndex();
    if (current >= 0 && text == combo->itemText(current).trimmed()) return current;
    if (text.isEmpty()) return -1;
    return combo->findText(text, Qt::MatchFixedString);
}

// An item without data under `role` gives the same empty result as no pick, so a caller that must
// tell unknown text from a blank asks typed_unmatched as well.
std::optional<std::int64_t> picked_id(const QComboBox* combo, int role) {
    const int index = picked_index(combo);
    if (index < 0) return std::nullopt;
    const QVariant data = combo->itemData(index, role);
    if (!data.isValid() || data.isNull()) return std::nullopt;
    return data.toLongLong();
}

// True for text that names no item, false for a blank: with only "Acme" listed, "acm" is unmatched
// while "acme" is a pick.
bool typed_unmatched(const QComboBox* combo) {
    return combo->isEditable() && combo->lineEdit() && picked_index(combo) < 0 &&
           !combo->lineEdit()->text().trimmed().isEmpty();
}

// Returns true after warning, which tells the caller to stop. A blank line passes, so a required
// choice needs its own check.
bool refuse_unmatched(QWidget* parent, const QComboBox* combo, const QString& title, const QString& noun) {
    if (!typed_unmatched(combo)) return false;
    QMessageBox box(QMessageBox::Warning, title, unpicked_sentence(combo, noun), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return true;
}

QString unpicked_sentence(const QComboBox* combo, const QString& noun) {
    const QString typed = combo->lineEdit() ? combo->lineEdit()->text().trimmed() : QString();
    if (typed.isEmpty()) return QStringLiteral("Pick a %1 from the list.").arg(noun);
    // Both values go in through one arg call, so a "%1" typed by the operator stays text and is
    // not replaced.
    return QStringLiteral("No %1 is called \u201c%2\u201d: pick one from the list.").arg(noun, typed);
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

// Without a colour the value keeps the one last set; it does not return to the NAVY of the
// constructor.
void StatCard::set(const QString& value, std::optional<QColor> colour) {
    value_->setText(value);
    if (colour) value_->setStyleSheet(stat_value_style(*colour));
}

QTableWidget* table(const QStringList& headers, QWidget* parent) {
    auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    t->setHorizontalHeaderLabels(headers);
    style_table(t);
    return t;
}

// A key missing from the map is drawn in the secondary ink instead of failing.
QString urgency_colour(const QString& urgency) {
    const auto colour = URGENCY_COLOR.find(urgency);
    return colour == URGENCY_COLOR.end() ? INK_SOFT : colour->second;
}

// Works on a copy, because replace changes the string it is called on.
QString urgency_text(const QString& urgency) { return QString(urgency).replace(QLatin1Char('_'), QLatin1Char(' ')); }

QTableWidgetItem* urgency_item(const QString& urgency) {
    auto* item = new QTableWidgetItem(urgency_text(urgency));
    item->setForeground(QBrush(QColor(urgency_colour(urgency))));
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    return item;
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
    // Widths are measured from a limited number of rows, which keeps long tables quick; a wide
    // value far down may therefore be elided.
    header->setResizeContentsPrecision(20);
    header->setMinimumSectionSize(56);
    header->setMaximumSectionSize(280);
    header->setStretchLastSection(true);

    t->setStyleSheet(TABLE_STYLE);
}

// Stops painting and content measuring while rows are filled in, since columns sized to their
// contents would be measured again as cells change. Each column's mode is remembered for the
// destructor, so the table must outlive this object.
TableFill::TableFill(QTableWidget* table) : table_(table), updates_(table->updatesEnabled()) {
    QHeaderView* header = table_->horizontalHeader();
    for (int c = 0; c < header->count(); ++c) modes_.push_back(static_cast<int>(header->sectionResizeMode(c)));
    table_->setUpdatesEnabled(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
}

TableFill::~TableFill() {
    QHeaderView* header = table_->horizontalHeader();
    // The columns may have changed meanwhile: with 5 modes saved and 3 columns left, 3 are
    // restored, and columns beyond the saved ones keep the mode they have.
    for (int c = 0; c < static_cast<int>(modes_.size()) && c < header->count(); ++c)
        header->setSectionResizeMode(c, static_cast<QHeaderView::ResizeMode>(modes_[static_cast<std::size_t>(c)]));
    // Puts back the saved state rather than plain true, so a fill nested in another leaves updates
    // off until the outer one ends.
    table_->setUpdatesEnabled(updates_);
}

QVBoxLayout* dialog_column(QWidget* dialog, int spacing) {
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(spacing);
    return layout;
}

// The form is made without a parent because dialog_column installs the dialog's own layout;
// addLayout then hands the form over to it.
QFormLayout* dialog_form(QWidget* dialog) {
    QFormLayout* form = form_layout();
    dialog_column(dialog)->addLayout(form);
    return form;
}

QString product_text(const products::ProductChoice& product) {
    return product.code + QStringLiteral(" \u2014 ") + product.name;
}

// Appends to what the combo already holds. The id goes in the default user role as a 64-bit
// number, the form picked_id reads back, and an empty `text` falls back to product_text.
void add_products(QComboBox* combo, const std::vector<products::ProductChoice>& list,
                  const std::function<QString(const products::ProductChoice&)>& text) {
    for (const products::ProductChoice& p : list) {
        combo->addItem(text ? text(p) : product_text(p), QVariant::fromValue<qlonglong>(p.id));
        // addItem has just appended the product, so the last index is its own.
        combo->setItemData(combo->count() - 1, p.code, PRODUCT_CODE_ROLE);
    }
}

namespace {

// A row menu asked for from the keyboard (the Menu key, which the platform sends as a context
// menu event, or Shift+F10) opens on the current row, where the keyboard is.
class KeyboardRowMenu : public QObject {
public:
    KeyboardRowMenu(QTableView* table, std::function<void(int row, const QPoint& at)> open)
        : QObject(table), table_(table), open_(std::move(open)) {
        table->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != table_) return false;
        // A context menu event from the mouse is let through to the table's own signal. The
        // modifiers must be exactly Shift, so Ctrl+Shift+F10 does not count.
        const bool asked =
            (event->type() == QEvent::ContextMenu &&
             static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) ||
            (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F10 &&
             static_cast<QKeyEvent*>(event)->modifiers() == Qt::ShiftModifier);
        if (!asked) return false;
        open_on_current_row();
        // Taken even when the table has no row to open on, so the request does not go on to the
        // table's own handling.
        return true;
    }

private:
    void open_on_current_row() {
        QModelIndex index = table_->currentIndex();
        // With no current cell the menu opens on the first row; an empty table opens none.
        if (!index.isValid() && table_->model() && table_->model()->rowCount() > 0)
            index = table_->model()->index(0, 0);
        if (!index.isValid()) return;
        table_->scrollTo(index);
        const QRect cell = table_->visualRect(index);
        // visualRect answers in viewport coordinates, as `open` expects; the menu drops from the
        // cell's lower left corner.
        open_(index.row(), QPoint(cell.left(), cell.bottom()));
    }

    QTableView* table_;
    std::function<void(int row, const QPoint& at)> open_;
};

}  // namespace

// `make` builds a fresh menu at each request and may return null for a row that has none. The menu
// is destroyed once exec returns, so nothing may keep a pointer to it.
void add_row_menu(QTableView* table, std::function<std::unique_ptr<QMenu>(int row)> make) {
    // One opening for the pointer and the keyboard alike; `at` is in the viewport's coordinates.
    std::function<void(int, const QPoint&)> open =
        guarded(table, [table, make = std::move(make)](int row, const QPoint& at) {
            // The menu's row alone: Shift, held for Shift+F10, must not stretch the selection to it.
            const QModelIndex current = table->currentIndex();
            const QModelIndex cell = table->model()->index(row, current.row() == row ? current.column() : 0);
            // The row becomes current and selected before `make` runs, so code that reads the
            // selection sees the same row as the argument.
            table->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            if (const std::unique_ptr<QMenu> menu = make(row)) menu->exec(table->viewport()->mapToGlobal(at));
        });
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table, &QWidget::customContextMenuRequested, table, [table, open](const QPoint& pos) {
        const QModelIndex index = table->indexAt(pos);
        // A click below the last row hits no cell and opens nothing.
        if (index.isValid()) open(index.row(), pos);
    });
    new KeyboardRowMenu(table, open);
}

namespace {

// A widget with a focus proxy hands its focus on, so it is not a stop itself; the proxy is counted
// where the walk meets it.
bool takes_tab(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// The widgets a layout item holds, nested layouts included, in the layout's order.
void widgets_of(QLayoutItem* item, std::vector<QWidget*>& out) {
    // A form row has no item for a role it does not use, and itemAt then gives null.
    if (!item) return;
    if (QWidget* w = item->widget()) {
        out.push_back(w);
    } else if (QLayout* inner = item->layout()) {
        for (int i = 0; i < inner->count(); ++i) widgets_of(inner->itemAt(i), out);
    }
}

// The Tab stops `part` holds, itself included, in the order of the focus chain.
std::vector<QWidget*> tab_stops(QWidget* part) {
    // The focus chain is a ring through the whole window, so the walk goes once round from `part`
    // and keeps only what lies inside it.
    std::vector<QWidget*> stops;
    QWidget* w = part;
    do {
        if ((w == part || part->isAncestorOf(w)) && takes_tab(w)) stops.push_back(w);
        w = w->nextInFocusChain();
    } while (w && w != part);
    return stops;
}

}  // namespace

// Chains the stops of `part` behind `previous` and returns the last one for the next call. After
// A, a part holding B and C sets A to B, then B to C, and returns C. A part without stops returns
// the point reached so far.
QWidget* tab_after(QWidget* previous, QWidget* part) {
    // After a row or panel (no control itself) means after the last control it holds.
    if (previous && !takes_tab(previous))
        if (const std::vector<QWidget*> held = tab_stops(previous); !held.empty()) previous = held.back();
    // The list of stops is complete before the loop begins, so setTabOrder can rearrange the chain
    // without disturbing the walk.
    for (QWidget* control : tab_stops(part)) {
        if (previous) QWidget::setTabOrder(previous, control);
        previous = control;
    }
    return previous;
}

// Call it once the rows are in place: rows added later are not covered. Carrying `previous` across
// the rows joins them into one sequence, starting from the form's first stop.
void tab_in_form_order(QFormLayout* form) {
    QWidget* previous = nullptr;
    for (int row = 0; row < form->rowCount(); ++row) {
        std::vector<QWidget*> parts;
        for (QFormLayout::ItemRole role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
            widgets_of(form->itemAt(row, role), parts);
        for (QWidget* part : parts) previous = tab_after(previous, part);
    }
}

void set_empty_text(QAbstractItemView* table, const QString& text) {
    // A second call only changes the sentence. Another helper would lay a second label over the
    // first.
    if (auto* existing = table->findChild<QObject*>(EmptyText::NAME, Qt::FindDirectChildrenOnly)) {
        static_cast<EmptyText*>(existing)->set_text(text);
        return;
    }
    new EmptyText(table, text);
}

// The search goes through all levels below `root`, so it reaches a helper held by `root` itself as
// well as those of nested tables.
void hold_empty_texts(QWidget* root, bool held) {
    for (QObject* o : root->findChildren<QObject*>(EmptyText::NAME)) static_cast<EmptyText*>(o)->hold(held);
}

QFormLayout* form_layout(QWidget* parent) {
    auto* form = parent ? new QFormLayout(parent) : new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    return form;
}

// The order of the setters matters. Decimals come first because the range and value are rounded to
// them: with the default 2, 0.128 would become 0.13. The range precedes the value because the
// default maximum of 99.99 would cut 250 down. A value outside min to max is clamped. The C locale
// keeps the decimal point whatever the system's language.
QDoubleSpinBox* number_field(double min, double max, int decimals, double value, const QString& suffix,
                             QWidget* parent) {
    auto* field = new QDoubleSpinBox(parent);
    field->setLocale(QLocale::c());
    field->setDecimals(decimals);
    field->setRange(min, max);
    field->setValue(value);
    field->setSuffix(suffix);
    return field;
}

QScrollArea* scrollable(QWidget* widget, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(QStringLiteral("scroll_wrapper"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // A style sheet rather than the palette: inside a styled ancestor (a slot's tabs) Qt
    // replaces the palette of the viewport when it polishes it. Set before the widget goes in:
    // a sheet set on the area afterwards restyles every widget of the page once more, which
    // on a page of many styled cards and tables took as long as making the page.
    area->setStyleSheet(SCROLL_WRAPPER_STYLE);
    area->setWidget(widget);
    // setWidget turns the page's own fill on; the area's background shows through instead.
    widget->setAutoFillBackground(false);
    return area;
}

bool confirm(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    // Return and Escape both answer No, so only a deliberate Yes gives true.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QFrame* action_bar(const std::vector<QPushButton*>& buttons) {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("ActionBar"));
    bar->setStyleSheet(ACTION_BAR_STYLE);
    auto* layout = new QHBoxLayout(bar);
    // The stretch comes before the buttons and pushes them to the right, in the order given.
    layout->addStretch(1);
    for (QPushButton* button : buttons) layout->addWidget(button);
    return bar;
}

// Returns the layout inside the scroll area, not the page's own, so what the caller adds scrolls.
// The page must not have a layout yet.
QVBoxLayout* scrolling_sections(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* sections = new QWidget(page);
    sections->setObjectName(QStringLiteral("page_sections"));
    auto* layout = new QVBoxLayout(sections);
    // No bottom margin here: the foot added by pin_actions brings its own.
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, 0);
    outer->addWidget(scrollable(sections, page), 1);
    return layout;
}

void pin_actions(QWidget* page, QFrame* actions) {
    auto* outer = qobject_cast<QVBoxLayout*>(page->layout());
    // The check sees only the layout's type, so a page with some other vertical layout passes and
    // gets the foot at its end.
    if (!outer) throw std::logic_error("pin_actions needs a page laid out by scrolling_sections");
    auto* foot = new QWidget(page);
    auto* layout = new QVBoxLayout(foot);
    layout->setContentsMargins(PAGE_MARGIN, 0, PAGE_MARGIN, PAGE_MARGIN);
    layout->addWidget(actions);
    // Added beside the scroll area and without stretch, the foot keeps its height and stays in
    // view while the sections scroll.
    outer->addWidget(foot);
}

// The destructive role neither accepts nor rejects the dialog, so the handler has to close it
// where that is wanted.
QPushButton* add_delete_button(QDialogButtonBox* box, std::function<void()> handler) {
    QPushButton* button = box->addButton(QStringLiteral("Delete"), QDialogButtonBox::DestructiveRole);
    QObject::connect(button, &QPushButton::clicked, button, guarded(button, [handler = std::move(handler)] {
        if (handler) handler();
    }));
    return button;
}

// The minimum date stands for "no date": Qt shows the placeholder in its place, and the methods
// below test for it.
OptionalDateEdit::OptionalDateEdit(const QString& placeholder, QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(EMPTY_DATE);
    setSpecialValueText(placeholder);
    setDate(minimumDate());
    // The pop-up syncs itself to the field's date just before it shows; a filter on it then
    // turns an empty field's calendar to today. The calendar is made only when the field is
    // first pressed (the pop-up opens from a mouse press or a key): made here, a dialog of a
    // few date fields spent a large share of its opening building calendars never shown.
    installEventFilter(this);
}

std::optional<QString> OptionalDateEdit::iso() const {
    if (date() == minimumDate()) return std::nullopt;
    return dates::iso(date());
}

// Blank text empties the field, while unreadable or out-of-range text leaves it as it was. The
// minimum date is refused too, because 0100-01-01 would then read as empty.
void OptionalDateEdit::set_iso(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) {
        setDate(minimumDate());
        return;
    }
    const std::optional<QDate> day = dates::to_date_or_none(text->trimmed());
    if (!day || !day->isValid() || *day <= minimumDate() || *day > maximumDate()) return;
    setDate(*day);
}

// From an empty field either direction lands on today, not a day beside it; stepping from the
// minimum would give a date in the year 100.
void OptionalDateEdit::stepBy(int steps) {
    if (date() == minimumDate()) {
        setDate(dates::today());
        return;
    }
    QDateEdit::stepBy(steps);
}

bool OptionalDateEdit::focusNextPrevChild(bool next) {
    // QDateTimeEdit would move to the next section of the placeholder, which has none, and
    // keep the focus.
    if (date() == minimumDate()) return QWidget::focusNextPrevChild(next);
    return QDateEdit::focusNextPrevChild(next);
}

bool OptionalDateEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
            // The filter moves from the field to the pop-up on the first press or key, so this
            // branch runs once. It sees the event before the field does, so the pop-up is already
            // watched when it first shows.
            removeEventFilter(this);
            calendarWidget()->window()->installEventFilter(this);
        }
        return QDateEdit::eventFilter(watched, event);
    }
    // Only an empty field is redirected to today; one with a date opens on that date.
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

// Small widgets shared by every page and dialog, so the interface looks and behaves alike.
// Texts that come from the database or from outside are shown as plain text: a label never
// guesses whether a product name or a note is rich text.
#pragma once

#include <QColor>
#include <QDateEdit>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <vector>

class QAbstractItemView;
class QTableView;
class QComboBox;
class QDoubleSpinBox;
class QDialogButtonBox;
class QMenu;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableView;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;

class QFormLayout;

namespace cw::products {
struct ProductChoice;
}

namespace cw::ui {

// A label that shows `text` as plain text.
QLabel* plain_label(const QString& text, QWidget* parent = nullptr);
// Sets a label's text as plain text.
void set_plain_text(QLabel* label, const QString& text);

// Adds a page's title ("page_title") and its wrapped hint below it ("page_hint") to the page's
// column, both on the column's widget, and returns the hint.
QLabel* add_page_heading(QVBoxLayout* column, const QString& title, const QString& hint = {});

// Makes a filled combo box a type-to-search picker and returns it: editable, never adding
// typed text as an item, at most 18 items shown at a time, a pop-up of the items containing
// the typed text anywhere (any case). Typed text stays as typed: read the pick with
// picked_index or picked_id, never with the combo box's current item.
QComboBox* searchable(QComboBox* combo);
// The item a picker names. For a searchable one, the item whose text its line shows: the
// current item's, else any item's (letter case aside); -1 when the text names none, so that
// typed text is never read as the item picked before. For any other picker, its current item.
int picked_index(const QComboBox* combo);
// The whole-number id stored with the item picked_index names (under `role`); none for no
// item or an item without one.
std::optional<std::int64_t> picked_id(const QComboBox* combo, int role = Qt::UserRole);
// True when the picker's line holds text that names no item.
bool typed_unmatched(const QComboBox* combo);
// The refusal for a picker that names no item: "Pick a <noun> from the list." when its line is
// empty, else "No <noun> is called “<text>”: pick one from the list."
QString unpicked_sentence(const QComboBox* combo, const QString& noun);
// When the picker's line holds text that names no item, warns over `parent` with `title` and
// unpicked_sentence (as plain text: the text is what was typed) and returns true.
bool refuse_unmatched(QWidget* parent, const QComboBox* combo, const QString& title, const QString& noun);

// A card showing a title over a large value.
class StatCard : public QFrame {
    Q_OBJECT
public:
    explicit StatCard(const QString& title, const QString& value = QStringLiteral("\u2014"),
                      QWidget* parent = nullptr);
    // Replaces the value; a colour given here is kept for later values too.
    void set(const QString& value, std::optional<QColor> colour = {});

private:
    QLabel* value_ = nullptr;
};

// What a cell, card or line shows for a figure or text that is absent.
inline const QString DASH = QStringLiteral("\u2014");

// A new read-only table with these columns and no rows: whole-row selection, alternating
// rows, columns sized to their contents within 56..280 px, the last column stretching. Made
// inside `parent` when given, so it is styled once where it will stay.
QTableWidget* table(const QStringList& headers, QWidget* parent = nullptr);
// Gives a view over a model the look and behaviour of `table`'s tables.
void style_table(QTableView* view);

// A table cell naming a reorder urgency ('due_now' …): underscores shown as blanks, in bold, in
// its URGENCY_COLOR (INK_SOFT for a value without one).
QTableWidgetItem* urgency_item(const QString& urgency);
// The colour and the text such a cell shows, for a view over a model.
QString urgency_colour(const QString& urgency);
QString urgency_text(const QString& urgency);

// Held while a table's cells are set: a shown table whose columns size to their contents
// re-measures them on every cell set, which turns a fill of a few hundred rows into seconds.
// While it lives the table neither repaints nor re-measures; on destruction every column's
// resize mode comes back, so the columns are measured once.
class TableFill {
public:
    explicit TableFill(QTableWidget* table);
    ~TableFill();
    TableFill(const TableFill&) = delete;
    TableFill& operator=(const TableFill&) = delete;

private:
    QTableWidget* table_;
    std::vector<int> modes_;  // QHeaderView::ResizeMode of each column
    bool updates_;
};

// The column every dialog lays itself out in: 20 px margins (16 at the foot) and `spacing`
// between its parts.
QVBoxLayout* dialog_column(QWidget* dialog, int spacing = 12);
// A dialog's column holding one form (form_layout) as its first part; returns the form.
QFormLayout* dialog_form(QWidget* dialog);

// A new form layout as every dialog lays its fields out: fields growing to the width, labels
// right-aligned, 12 px between label and field and 8 px between rows.
QFormLayout* form_layout(QWidget* parent = nullptr);

// The role of a product picker's items that holds the product's code.
constexpr int PRODUCT_CODE_ROLE = Qt::UserRole + 1;
// How pickers and the stock panel name a product: "<code> — <name>".
QString product_text(const products::ProductChoice& product);
// Appends one item per product: its text (product_text unless `text` is given), its id as the
// item's data and its code in PRODUCT_CODE_ROLE.
void add_products(QComboBox* combo, const std::vector<products::ProductChoice>& list,
                  const std::function<QString(const products::ProductChoice&)>& text = {});

// Puts the controls `part` holds (itself included) into the Tab order right after `previous`
// (after the last control `previous` holds when it is a row or panel that takes no focus
// itself), in the order they had among themselves, and returns the last of them (`previous`
// when `part` holds none). Without `previous` the first of them stays where it is and the others follow
// it. For a control made after the ones it reads before (a row added later, a field made
// after the dialog's buttons).
QWidget* tab_after(QWidget* previous, QWidget* part);
// Orders the Tab stops of a form's rows as the rows read, each row's label side first.
void tab_in_form_order(QFormLayout* form);

// Gives a table a right-click menu per row: the row under the pointer is selected and the menu
// `make` returns for it is shown there (and deleted once closed). Nothing opens over a blank
// part of the table. The Menu key and Shift+F10 open it on the current row (the first when
// there is none), selecting it. An error thrown while making or running it is shown, guarded.
void add_row_menu(QTableView* table, std::function<std::unique_ptr<QMenu>(int row)> make);

// Shows `text` as one quiet, centred sentence over a table while it holds no rows: what would
// be listed and how to add the first one.
void set_empty_text(QAbstractItemView* table, const QString& text);
// Keeps every such sentence under `root` hidden while `held` (a page whose rows are still on
// their way is not empty); released, each shows again while its table has no rows.
void hold_empty_texts(QWidget* root, bool held);

// A figure field from `min` to `max` with `decimals` decimals, starting at `value`, with
// `suffix` after the figure. It writes and reads its figure with a '.' whatever the machine's
// locale, as the page's own texts print figures.
QDoubleSpinBox* number_field(double min, double max, int decimals, double value, const QString& suffix = {},
                             QWidget* parent = nullptr);

// A frameless scroll area holding `widget` at the area's full width, scrolling vertically.
// Made inside `parent` when given: a page styles once as it goes in, where a wrapper moved
// into its place afterwards would restyle every widget of the page again.
QScrollArea* scrollable(QWidget* widget, QWidget* parent = nullptr);

// A Yes/No question with No as the default; true only when Yes was pressed.
bool confirm(QWidget* parent, const QString& title, const QString& text);

// A bar for a page's main actions at its foot, right-aligning the buttons in order.
QFrame* action_bar(const std::vector<QPushButton*>& buttons);
// Lays `page` out as sections that scroll, within the page's margins, over a foot that stays
// in view whatever the window's height: returns the sections' layout. `pin_actions` puts the
// page's action bar in that foot, so a long page never hides or cuts its main actions.
QVBoxLayout* scrolling_sections(QWidget* page);
void pin_actions(QWidget* page, QFrame* actions);

// Adds a "Delete" button in the destructive role that calls `handler` when pressed, guarded:
// an error the handler throws is shown over the dialog (guard.h) and goes no further.
QPushButton* add_delete_button(QDialogButtonBox* box, std::function<void()> handler);

// A date field that may be empty. The editor's minimum date stands for "empty" and shows the
// placeholder; the minimum is set far before any real entry.
class OptionalDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit OptionalDateEdit(const QString& placeholder = QStringLiteral("\u2014 none \u2014"),
                              QWidget* parent = nullptr);

    // 'YYYY-MM-DD', or nothing when empty.
    std::optional<QString> iso() const;
    // Nothing or a blank text empties the field; a 'YYYY-MM-DD' date fills it; any other
    // text (30 February included) leaves the field as it was.
    void set_iso(const std::optional<QString>& text);

    // Stepping an empty field (arrow keys, wheel) starts from today, not from the minimum.
    void stepBy(int steps) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // An empty field has no sections to step through: Tab and Shift+Tab leave it.
    bool focusNextPrevChild(bool next) override;
};

}  // namespace cw::ui

// What the operator works with stays in view: a dialog within the screen, the control with the
// focus within the scroll area that holds it, and a picker within the width of its row however
// long the names it lists.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAbstractItemView;
class QApplication;
class QVBoxLayout;
class QWidget;

namespace cw::ui {

// A picker is as wide as its longest item up to this many characters; past that it keeps this
// width and its line elides what it shows.
constexpr int PICKER_MOST_CHARS = 32;

// Installs the rules for every window of the application, present and future:
// - a dialog, as it shows, is made no larger than its screen's available area (its frame
//   included) and moved inside it; a form that needs more height scrolls inside the dialog
//   (`scrolling_body`), so its buttons stay on the screen;
// - a control that takes the focus other than by a click (Tab, Shift+Tab, a shortcut, a dialog
//   opening on it) is scrolled into view in every scroll area that holds it;
// - a combo box (a picker) never grows past PICKER_MOST_CHARS characters for a long item, so a
//   long name cannot push the fields beside it out of the window.
void install_view_rules(QApplication& app);

// Makes a shown or showing window no larger than its screen's available area, its frame
// included, and moves it inside that area.
void fit_to_screen(QWidget* window);

// Held while a page refills a table after an edit: the row the operator was on, known by the id
// `id_of` gives a row (none for a row without one), is current again once the fill is done,
// wherever it moved, and selected again when it was; nothing is picked when it is gone. The
// ids are read through `id_of` both before the fill (the rows shown) and after it (the rows
// filled), so it reads the page's own list of ids or the model's rows.
class KeepCurrentRow {
public:
    KeepCurrentRow(QAbstractItemView* view, std::function<std::optional<std::int64_t>(int row)> id_of);
    // Over a page's list of the ids of its rows, in row order, which the fill refills.
    KeepCurrentRow(QAbstractItemView* view, const std::vector<std::int64_t>& ids);
    ~KeepCurrentRow();
    KeepCurrentRow(const KeepCurrentRow&) = delete;
    KeepCurrentRow& operator=(const KeepCurrentRow&) = delete;

private:
    QAbstractItemView* view_;
    std::function<std::optional<std::int64_t>(int row)> id_of_;
    std::optional<std::int64_t> id_;
    int column_ = 0;
    bool selected_ = false;
};

// The part of a dialog's column (`dialog_column`) that scrolls, for a form that may be taller
// than the screen: a frameless area taking the column's spare height, asking for its form's
// whole size (so the dialog opens at that size where the screen has room), never scrolling
// sideways. Returns the layout of the scrolled part, which gets the form; what the dialog adds
// to `column` after it (its buttons) stays below the area, in view.
QVBoxLayout* scrolling_body(QVBoxLayout* column);

}  // namespace cw::ui

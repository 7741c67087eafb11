// The one way an operator's action, a refresh or a callback is kept from throwing into Qt's
// event loop. Every handler the kit, the shell, the pages and the dialogs connect goes
// through `guarded`:
//
//     connect(button, &QPushButton::clicked, this, guarded(this, [this] { save(); }));
//
// An exception that leaves the handler is shown to the operator as its plain-text sentence
// in a warning box over the anchor's window (one box per window: a later failure replaces
// the text instead of stacking boxes) and logged; the program carries on.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <concepts>
#include <functional>
#include <utility>

namespace cw::ui {

// The warning box's object name, so a window's box can be found again.
inline constexpr const char* ERROR_BOX_NAME = "error_box";

// Runs `fn` now. An exception leaving it is reported over `anchor`'s window (a box of its
// own when `anchor` is nullptr or gone), after `lead_in` when one is given, and goes no
// further; a cancel (cw::Cancelled) is no failure and is not reported. Returns whether `fn`
// finished without throwing.
bool run_guarded(QWidget* anchor, const std::function<void()>& fn, const QString& lead_in = {});

// Reports `sentence` as run_guarded does for a caught exception.
void report_error(QWidget* anchor, const QString& sentence, const QString& lead_in = {});

// `fn` as a callable for connect (or any callback) that runs it under run_guarded. It takes
// the arguments `fn` takes, so it connects to any signal `fn` could.
template <typename Fn>
auto guarded(QWidget* anchor, Fn fn) {
    return [anchor = QPointer<QWidget>(anchor), fn = std::move(fn)](auto&&... args) mutable -> void
               requires std::invocable<Fn&, decltype(args)...>
    {
        run_guarded(anchor.data(), [&] { std::invoke(fn, std::forward<decltype(args)>(args)...); });
    };
}

}  // namespace cw::ui

// What every page of the window is: a widget the shell shows and brings up to date, and the
// one way a page reads the database off the GUI thread.
#pragma once

#include "app/core/db.h"
#include "app/core/progress.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QLabel;
class QTimer;

namespace cw::ui {

class Task;

class Page : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~Page() override;

    // The text of the loading line while a read is on its way.
    static const QString LOADING_TEXT;
    // How long a read may take before the loading line says so. A quicker read never shows
    // the line: showing and hiding it would lay the whole page out twice for nothing.
    static constexpr int LOADING_DELAY_MS = 200;

    // Brings what the page shows up to date from the database. The window calls it each time
    // the page is shown; a page that shows no data (the Guide) keeps this one, which does
    // nothing. It may throw: the caller shows the error and carries on.
    virtual void refresh();

    // The quiet line that says "Loading…" while a read of load_async is on its way (once it
    // has taken LOADING_DELAY_MS, or at once where the line already shows an error), and the
    // read's error sentence when it failed; hidden otherwise. Made on the first call: a page
    // that loads on a worker places it in its layout once, in its constructor.
    QLabel* loading_line();
    // True while a read of load_async is on its way whose result will be shown.
    bool loading() const { return waiting_; }

protected:
    // Runs `read` on a worker thread over that thread's own connection to the file `conn` was
    // opened on, and hands its result to `fill` on the GUI thread. The worker's connection is
    // kept for its next read (so what engines keep on a connection is reused) until the file
    // is replaced; whatever a read leaves open is rolled back, so it holds no lock between
    // reads. The page keeps showing its
    // frame (with whatever it last filled) and the loading line until then.
    //
    // Only the newest read counts: a result that arrives after the page asked again (a later
    // load_async, as after a write made from the page) is dropped, and so is every result for
    // a page that has been destroyed. The older read is cancelled too: it never begins if it
    // has not yet, and a read that takes `(db::Connection&, const cw::Progress&)` and polls
    // the token stops at its next step. A read that throws shows its sentence on the loading
    // line instead of calling `fill`; nothing reaches the event loop.
    //
    // `read` must capture nothing of the page and no GUI-thread connection: copy what it needs
    // (a product id, a day) into it. `fill` runs on the GUI thread and may use the page.
    template <typename Read, typename Fill>
    void load_async(const db::Connection& conn, Read read, Fill fill) {
        auto result = std::make_shared<std::optional<load_result_t<Read>>>();
        start_load(
            conn.path(),
            [read = std::move(read), result](db::Connection& worker, const Progress& progress) mutable {
                result->emplace(call_read(read, worker, progress));
            },
            [fill = std::move(fill), result] { fill(**result); });
    }

private:
    template <typename Read>
    static auto call_read(Read& read, db::Connection& conn, const Progress& progress) {
        if constexpr (std::is_invocable_v<Read&, db::Connection&, const Progress&>)
            return read(conn, progress);
        else
            return read(conn);
    }
    template <typename Read>
    using load_result_t =
        decltype(call_read(std::declval<Read&>(), std::declval<db::Connection&>(), std::declval<const Progress&>()));

    void start_load(const QString& path, std::function<void(db::Connection&, const Progress&)> read,
                    std::function<void()> fill);
    void show_loading_state(const QString& text, const QString& style);

    QLabel* loading_line_ = nullptr;
    // Runs out LOADING_DELAY_MS after a read was asked for; made with the first read.
    QTimer* loading_delay_ = nullptr;
    // Counts the reads asked for; a result carries the count of its read and is shown only
    // while that is still the newest.
    std::uint64_t generation_ = 0;
    bool waiting_ = false;
    // The newest read while it is on its way, cancelled when a newer one is asked for.
    QPointer<Task> load_task_;
};

// Calls the page's refresh(); an error it throws is shown to the operator over the page's
// window and logged (see guard.h), so it never reaches the event loop. Nothing for nullptr.
void refresh_guarded(Page* page);

}  // namespace cw::ui

// What every page of the window is: a widget the shell shows and brings up to date, and the
// one way a page reads the database off the GUI thread.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/reads.h"

#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class QTimer;

namespace cw::ui {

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
    bool loading() const { return reads_.pending(); }

protected:
    // Runs `read` on a reader thread and hands its result to `fill` on the GUI thread, as
    // NewestRead does (reads.h): only the newest read counts, and nothing reaches a page that
    // has been destroyed. The page keeps showing its frame (with whatever it last filled) and
    // the loading line until then; a read that throws shows its sentence on the loading line
    // instead of calling `fill`.
    //
    // `read` must capture nothing of the page and no GUI-thread connection: copy what it needs
    // (a product id, a day) into it. `fill` runs on the GUI thread and may use the page.
    template <typename Read, typename Fill>
    void load_async(const db::Connection& conn, Read read, Fill fill) {
        begin_load();
        reads_.start(
            conn, std::move(read), [this, fill = std::move(fill)](auto& result) { loaded([&] { fill(result); }); },
            [this](const QString& message) { load_failed(message); });
    }

private:
    void begin_load();
    void loaded(const std::function<void()>& fill);
    void load_failed(const QString& message);
    void show_loading_state(const QString& text, const QString& style);

    QLabel* loading_line_ = nullptr;
    // Runs out LOADING_DELAY_MS after a read was asked for; made with the first read.
    QTimer* loading_delay_ = nullptr;
    NewestRead reads_{this};
};

// Calls the page's refresh(); an error it throws is shown to the operator over the page's
// window and logged (see guard.h), so it never reaches the event loop. Nothing for nullptr.
void refresh_guarded(Page* page);

}  // namespace cw::ui

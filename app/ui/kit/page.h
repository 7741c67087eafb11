// What every page of the window is: a widget the shell shows and brings up to date.
#pragma once

#include <QWidget>

namespace cw::ui {

class Page : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Brings what the page shows up to date from the database. The window calls it each time
    // the page is shown; a page that shows no data (the Guide) keeps this one, which does
    // nothing. It may throw: the caller shows the error and carries on.
    virtual void refresh();
};

// Calls the page's refresh(); an error it throws is shown to the operator over the page's
// window and logged (see guard.h), so it never reaches the event loop. Nothing for nullptr.
void refresh_guarded(Page* page);

}  // namespace cw::ui

// The "Guide" page: a read-only tour of the program in the sidebar's groups, with its
// contents and the version history. One text browser that scrolls by itself, filled once.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/page.h"

class QTextBrowser;
class QUrl;

namespace cw::ui {

class GuideView : public Page {
    Q_OBJECT
public:
    // Reads nothing: the guide is the same on every database and in either mode.
    explicit GuideView(QWidget* parent = nullptr);

    QTextBrowser* browser() const { return browser_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit_padding();
    // A link inside the page jumps to its section; a link that leads outside goes to the
    // desktop's browser through the kit's one opener.
    void follow(const QUrl& url);

    QTextBrowser* browser_ = nullptr;
};

}  // namespace cw::ui

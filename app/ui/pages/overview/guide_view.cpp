#include "app/ui/pages/overview/guide_view.h"

#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/web_link.h"
#include "app/ui/pages/overview/guide_sections.h"

#include <QEvent>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace cw::ui {

namespace {

constexpr int TOP_PADDING = 28;     // above the first line and below the last
constexpr int SIDE_PADDING = 44;    // at least, either side of the text
constexpr int READING_WIDTH = 780;  // the widest the lines grow

}  // namespace

GuideView::GuideView(QWidget* parent) : Page(parent) {
    setAccessibleName(QStringLiteral("Guide"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("guide"));
    browser_->setStyleSheet(QStringLiteral("QTextBrowser#guide { background: %1; border: none; }").arg(SURFACE));
    browser_->setOpenLinks(false);
    browser_->setHtml(guide::page_html());
    fit_padding();
    browser_->viewport()->installEventFilter(this);
    layout->addWidget(browser_);
    connect(browser_, &QTextBrowser::anchorClicked, this, guarded(this, [this](const QUrl& url) { follow(url); }));
}

bool GuideView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == browser_->viewport() && event->type() == QEvent::Resize) fit_padding();
    return Page::eventFilter(watched, event);
}

// The padding belongs to the document, so it scrolls with the text and the scroll bar keeps to
// the page's edge. On a wide window the sides grow so that lines keep a readable length.
void GuideView::fit_padding() {
    const int side = std::max(SIDE_PADDING, (browser_->viewport()->width() - READING_WIDTH) / 2);
    QTextFrame* root = browser_->document()->rootFrame();
    QTextFrameFormat padding = root->frameFormat();
    if (padding.topMargin() == TOP_PADDING && padding.leftMargin() == side) return;
    padding.setTopMargin(TOP_PADDING);
    padding.setBottomMargin(TOP_PADDING);
    padding.setLeftMargin(side);
    padding.setRightMargin(side);
    root->setFrameFormat(padding);
}

void GuideView::follow(const QUrl& url) {
    if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
        browser_->scrollToAnchor(url.fragment());
        return;
    }
    open_web_link(this, url.toString());
}

}  // namespace cw::ui

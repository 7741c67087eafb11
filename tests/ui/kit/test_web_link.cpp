/*
 * Checks which links reach the desktop. A recording object takes over Qt's URL handling for five
 * schemes, so a link that gets through lands in a list instead of starting a program. The list is
 * compared once at the end and so covers the accepted link and the four refused ones together.
 */
#include "app/ui/kit/web_link.h"

#include "support/box_answers.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace web_link_tests {

using namespace cw;

namespace {

// Stands in for the desktop's browser: records every link handed over.
class Browser : public QObject {
    Q_OBJECT
public:
    Browser() {
        // The refused schemes are registered too, so that one let through by mistake would show up
        // in the list.
        for (const char* scheme : {"http", "https", "file", "javascript", "ftp"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~Browser() override {
        // Handlers belong to the whole application and would otherwise still point at this object
        // after it is gone.
        for (const char* scheme : {"http", "https", "file", "javascript", "ftp"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

}  // namespace

TEST(WebLink, OnlyAWebAddressReachesTheDesktopAndAnyOtherIsRefusedWithASentence) {
    Browser browser;
    QWidget parent;
    {
        test::BoxAnswers boxes({});
        // The blanks around the address are dropped: the list at the end holds it without them.
        EXPECT_TRUE(ui::open_web_link(&parent, " https://verify.example/b1 "));
        EXPECT_TRUE(boxes.seen().empty());
    }
    for (const char* link : {"javascript:alert(1)", "file:///etc/passwd", "ftp://lab.example/x", "verify.example"}) {
        SCOPED_TRACE(link);
        test::BoxAnswers boxes({"OK"});
        EXPECT_FALSE(ui::open_web_link(&parent, link));
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].text, "This link is not a web address (http or https), so it was not opened.");
    }
    EXPECT_EQ(browser.opened, QStringList{"https://verify.example/b1"});
}

}  // namespace web_link_tests

#include "test_web_link.moc"

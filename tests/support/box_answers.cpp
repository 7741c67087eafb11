/*
 * Checks every 10 ms for an active message box, records its contents, then clicks the next queued
 * button or sends Escape. This works while the tested call is blocked because QMessageBox::exec()
 * runs an event loop of its own, in which the timer still fires.
 */
#include "support/box_answers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace cw::test {

BoxAnswers::BoxAnswers(QStringList presses) : presses_(std::move(presses)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(10);
}

BoxAnswers::~BoxAnswers() { timer_.stop(); }

void BoxAnswers::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A box can stay up for several ticks, and last_ keeps it from being recorded and answered
    // twice. As a QPointer it turns null when the box is destroyed, so a later box at the same
    // address still counts as new.
    if (!box || !box->isVisible() || box == last_) return;
    last_ = box;

    SeenBox s;
    s.icon = box->icon();
    s.title = box->windowTitle();
    s.text = box->text();
    s.informative = box->informativeText();
    s.format = box->textFormat();
    auto label = [](const QAbstractButton* b) { return b ? QString(b->text()).remove('&') : QString(); };
    for (QAbstractButton* b : box->buttons()) s.buttons << label(b);
    s.default_button = label(box->defaultButton());
    s.escape_button = label(box->escapeButton());
    // Stored before any press, since a press can close the box.
    seen_.push_back(s);

    if (presses_.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Escape);
        return;
    }
    const QString press = presses_.takeFirst();
    for (QAbstractButton* b : box->buttons()) {
        if (QString(b->text()).remove('&') == press) {
            b->click();
            return;
        }
    }
    QTest::keyClick(box, Qt::Key_Escape);  // no such button: seen() tells the test
}

}  // namespace cw::test

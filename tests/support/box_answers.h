// Answers the real message boxes a call shows, in order, by pressing the button of a given text
// (mnemonic marks aside),
// and keeps what each box said: lets a test run code that calls QMessageBox::exec() unattended.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace cw::test {

struct SeenBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString informative;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;  // texts without their mnemonic marks, as are the two below
    QString default_button;
    QString escape_button;
};

class BoxAnswers {
public:
    // A box beyond the last press is closed with Escape (and kept), so a test never hangs.
    explicit BoxAnswers(QStringList presses);
    ~BoxAnswers();
    BoxAnswers(const BoxAnswers&) = delete;
    BoxAnswers& operator=(const BoxAnswers&) = delete;

    const std::vector<SeenBox>& seen() const { return seen_; }
    // The presses no box asked for.
    QStringList unused() const { return presses_; }

private:
    void poll();

    QStringList presses_;
    std::vector<SeenBox> seen_;
    QPointer<QMessageBox> last_;
    QTimer timer_;
};

}  // namespace cw::test

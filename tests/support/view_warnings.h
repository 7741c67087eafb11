// Catches the warnings Qt's item views print, such as a delegate handing the view an editor
// that is not its own ("QAbstractItemView::commitData called with an editor that does not
// belong to this view"), which tell of a keyboard event taken by the wrong hands.
#pragma once

#include <QStringList>
#include <QtGlobal>

namespace cw::test {

// While it lives, keeps every warning naming QAbstractItemView; the others pass on as before.
// One at a time.
class ViewWarnings {
public:
    ViewWarnings();
    ~ViewWarnings();
    ViewWarnings(const ViewWarnings&) = delete;
    ViewWarnings& operator=(const ViewWarnings&) = delete;

    // The warnings caught, joined by "; "; empty when there were none.
    QString joined() const { return texts_.join(QStringLiteral("; ")); }

private:
    QStringList texts_;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace cw::test

/*
 * Qt's message handler is a plain function with no object of its own, so the living ViewWarnings
 * is reached through file-level pointers.
 */
#include "support/view_warnings.h"

#include <QString>

namespace cw::test {

namespace {

QStringList* caught = nullptr;
QtMessageHandler passed_on = nullptr;

void keep(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (caught && type == QtWarningMsg && text.contains(QLatin1String("QAbstractItemView"))) {
        caught->append(text);
        return;
    }
    if (passed_on) passed_on(type, context, text);
}

}  // namespace

ViewWarnings::ViewWarnings() {
    caught = &texts_;
    previous_ = qInstallMessageHandler(keep);
    passed_on = previous_;
}

ViewWarnings::~ViewWarnings() {
    // The handler is restored first, so `keep` is out of use when its pointers are cleared.
    qInstallMessageHandler(previous_);
    caught = nullptr;
    passed_on = nullptr;
}

}  // namespace cw::test

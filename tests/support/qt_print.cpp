/*
 * Prints a QString as UTF-8 between quotes, so blanks show.
 */
#include "support/qt_print.h"

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

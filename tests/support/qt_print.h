// Readable failure messages for Qt's strings: GoogleTest finds this printer by argument-dependent
// lookup in every suite that includes it.
#pragma once

#include <QString>

#include <ostream>

void PrintTo(const QString& s, std::ostream* os);

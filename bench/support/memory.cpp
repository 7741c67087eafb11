/*
 * Reads and resets the process's memory figures through Linux's /proc files.
 */
#include "support/memory.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstring>

namespace cw::bench {

// Matching the name together with its colon keeps a field from matching a longer one that starts
// alike. The kernel's kB become MiB, so 20480 gives 20.0.
double status_mib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return std::nan("");
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ')[0].toDouble() / 1024.0;
    return std::nan("");
}

bool reset_peak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace cw::bench

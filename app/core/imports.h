// One row of an import's dry run: what importing one input row will do, shown to the operator
// before anything is written. Each import carries its own plan for the rows it can import.
#pragma once

#include <QString>

#include <optional>

namespace cw::imports {

inline const QString STATUS_READY = QStringLiteral("ready");
inline const QString STATUS_ERROR = QStringLiteral("error");
inline const QString STATUS_SKIP = QStringLiteral("skip");  // already present: nothing to import

template <typename Plan>
struct PreviewRow {
    int line = 0;         // the input row's number, from 1
    QString status{};     // STATUS_READY, STATUS_ERROR or STATUS_SKIP
    QString key{};        // the code or name the row resolves to; empty when there is none
    QString action{};     // what importing the row will do; empty for an error row
    QString message{};    // a sentence for the operator
    std::optional<Plan> data{};  // the plan the import carries out; none for an error row

    bool ready() const { return status == STATUS_READY; }
};

}  // namespace cw::imports

// The add/edit form of one cash-basis transaction. Until the form itself is built, it opens
// with its prefill and says it is not available yet, saving nothing; callers construct and run
// it as they will the finished dialog.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

namespace cw::ui {

class TxnDialog : public QDialog {
    Q_OBJECT
public:
    explicit TxnDialog(db::Connection& conn, QWidget* parent = nullptr,
                       std::optional<std::int64_t> txn_id = std::nullopt, std::optional<QString> kind = std::nullopt,
                       std::optional<QString> category = std::nullopt, std::optional<double> amount = std::nullopt,
                       std::optional<QString> notes = std::nullopt);

    // The amount saved in dollars; nothing until the dialog has saved.
    std::optional<double> saved_amount() const { return saved_amount_; }

    // What the dialog was opened with.
    const std::optional<QString>& kind() const { return kind_; }
    const std::optional<QString>& category() const { return category_; }
    const std::optional<double>& amount() const { return amount_; }
    const std::optional<QString>& notes() const { return notes_; }

private:
    db::Connection& conn_;
    std::optional<QString> kind_, category_;
    std::optional<double> amount_;
    std::optional<QString> notes_;
    std::optional<double> saved_amount_;
};

}  // namespace cw::ui

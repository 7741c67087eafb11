// The "Make Label" dialog for vial labels and packet tags. Until the label dialog itself is
// built, it opens with what it was asked to label and says it is not available yet; callers
// construct and run it as they will the finished dialog.
#pragma once

#include "app/core/db.h"
#include "app/stock/fifo.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

namespace cw::ui {

class LabelDialog : public QDialog {
    Q_OBJECT
public:
    // `lot` is an on-shelf lot of the product; `target` 'niimbot' (vial label) or 'd30'
    // (packet tag); `copies` 1 to 100.
    explicit LabelDialog(db::Connection& conn, QWidget* parent = nullptr,
                         std::optional<std::int64_t> product_id = std::nullopt,
                         std::optional<fifo::SourceLot> lot = std::nullopt,
                         std::optional<QString> target = std::nullopt,
                         std::optional<std::int64_t> person_id = std::nullopt,
                         std::optional<int> copies = std::nullopt);

    std::optional<std::int64_t> product_id() const { return product_id_; }
    const std::optional<fifo::SourceLot>& lot() const { return lot_; }

private:
    db::Connection& conn_;
    std::optional<std::int64_t> product_id_;
    std::optional<fifo::SourceLot> lot_;
};

}  // namespace cw::ui

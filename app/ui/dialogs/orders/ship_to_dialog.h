// The operator's ship-to profile: the address block of every supplier order message.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <map>
#include <utility>
#include <vector>

class QLineEdit;

namespace cw::ui {

class ShipToDialog : public QDialog {
    Q_OBJECT
public:
    // Key and label of each field, in order; the setting is "shipto_" + key. The Settings page
    // builds its ship-to card from the same table.
    static const std::vector<std::pair<QString, QString>> FIELDS;

    explicit ShipToDialog(db::Connection& conn, QWidget* parent = nullptr);

    QLineEdit* field(const QString& key) const;
    // Stores every field trimmed (blank as the empty text) and closes accepted.
    void save();

private:
    db::Connection& conn_;
    std::map<QString, QLineEdit*> edits_;
};

}  // namespace cw::ui

#include "app/ui/dialogs/sourcing/form_fields.h"

#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QVariant>

namespace cw::ui::forms {

QDoubleSpinBox* money_field(double max, const QString& prefix, QWidget* parent, const QString& unset) {
    auto* field = new QDoubleSpinBox(parent);
    field->setRange(0, max);
    field->setDecimals(2);
    field->setPrefix(prefix);
    if (!unset.isEmpty()) field->setSpecialValueText(unset);
    return field;
}

QSpinBox* count_field(int min, int max, const QString& suffix, QWidget* parent, const QString& unset) {
    auto* field = new QSpinBox(parent);
    field->setRange(min, max);
    field->setSuffix(suffix);
    if (!unset.isEmpty()) field->setSpecialValueText(unset);
    return field;
}

QLabel* hint_label(const QString& text, const QString& colour, int px, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: %1px; color: %2;").arg(px).arg(colour));
    return label;
}

QLabel* form_header(const QString& text, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 700; color: %1; margin-top: 6px;").arg(INK));
    return label;
}

QString product_choice(const QString& name, const QString& code) { return name + QStringLiteral("  (") + code + ")"; }

void fill_active_products(db::Connection& conn, QComboBox* combo) {
    for (const db::Row& p :
         conn.query(QStringLiteral("SELECT id, code, name FROM product WHERE active = 1 ORDER BY name, id")))
        combo->addItem(product_choice(p.text_or_empty("name"), p.text_or_empty("code")),
                       QVariant::fromValue<qlonglong>(p.integer("id")));
    searchable(combo);
}

QString lead_span(long long min, long long max) {
    if (min == max) return QString::number(min) + "d";
    return QString::number(min) + QStringLiteral("\u2013") + QString::number(max) + "d";
}

std::optional<std::int64_t> selected_id(const QComboBox* combo) {
    if (combo->currentIndex() < 0) return std::nullopt;
    const QVariant data = combo->currentData();
    if (!data.isValid() || data.isNull()) return std::nullopt;
    return data.toLongLong();
}

bool select_id(QComboBox* combo, std::int64_t id) {
    const int index = combo->findData(QVariant::fromValue<qlonglong>(id));
    if (index < 0) return false;
    combo->setCurrentIndex(index);
    return true;
}

}  // namespace cw::ui::forms

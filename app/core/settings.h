// The settings store: one text value per key in the `setting` table.
#pragma once

#include "app/core/db.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace cw::settings {

enum class Cast { Real, Integer, Text };

struct SeededSetting {
    const char* key;
    const char* value;
    const char* label;
};

// Inserted when missing at creation and at every migration; never overwrite a stored value.
extern const std::vector<SeededSetting> DEFAULT_SETTINGS;

// The stored value converted by `cast`. A missing key or a NULL value returns `fallback`
// itself (not cast); a failed conversion returns the stored text unchanged. Conversions
// read the whole text (surrounding blanks ignored) in the C locale, so "90.0" fails an
// integer cast.
QVariant get_setting(db::Connection& conn, const QString& key, const QVariant& fallback = {},
                     Cast cast = Cast::Real);

// Typed reads for callers that need a value of one type: `fallback` also stands in
// when the stored text does not convert. For get_real that includes "nan" and "inf":
// no setting is meant to be one, and every figure computed from it would be.
double get_real(db::Connection& conn, const QString& key, double fallback);
long long get_int(db::Connection& conn, const QString& key, long long fallback);
// The stored text, or `fallback` when missing or NULL (a stored empty text is a value).
QString get_text(db::Connection& conn, const QString& key, const QString& fallback = {});
bool get_flag(db::Connection& conn, const QString& key, bool fallback);

// Upsert of the value's text form (the label of an existing row stays), then commit.
void set_setting(db::Connection& conn, const QString& key, const QString& value);
void set_setting(db::Connection& conn, const QString& key, const char* value);
void set_setting(db::Connection& conn, const QString& key, long long value);
void set_setting(db::Connection& conn, const QString& key, int value);
void set_setting(db::Connection& conn, const QString& key, double value);
void set_setting(db::Connection& conn, const QString& key, bool value);

// The shortest text that reads back to the same real, always with a fractional part ("90.0").
QString real_text(double value);

void seed_settings(db::Connection& conn);
// The same seeding, offered on its own.
void ensure_settings(db::Connection& conn);

// Whether dose-free mode is on, read afresh from `dosing_safe` on every call: off when the
// setting is missing, blank or a number equal to 0 ("0", "0.0"); on for any other number and
// for any other text (an unreadable flag errs towards hiding dose figures). The one rule the
// engines and the window both follow.
bool dose_free(db::Connection& conn);

}  // namespace cw::settings

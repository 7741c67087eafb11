/*
 * Turns text into calendar dates and back, does day and month arithmetic, and answers what day it
 * is. Stored text goes through one strict parser: to_date throws on a malformed date,
 * to_date_or_none gives none, and StoredDate keeps the text so that the error comes only when the
 * date is asked for. Text in looser forms goes through to_iso, which tries the ISO 8601 shapes,
 * then the numeric forms of the chosen day order, then spelled month names, and accepts a result
 * only if it is a real day in years 1 to 9999. The current day is process-wide state that a
 * FixedToday object overrides while it lives.
 */
#include "app/core/dates.h"

#include "app/core/rounding.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace cw::dates {

namespace {

// Read in place, digit by digit: the engines parse a date or two per client row. `at(i)` is
// the i-th unit of a text of `size` units (UTF-16 or UTF-8: the ten read are ASCII or no date).
template <typename At>
std::optional<QDate> parse_iso_units(qsizetype size, const At& at) {
    // The size test comes first because the lambda reads without a bounds check. Whatever follows
    // the tenth unit is ignored, so "2024-03-05T10:00" reads as 5 March 2024.
    if (size < 10 || at(4) != u'-' || at(7) != u'-') return std::nullopt;
    const auto number = [&at](int from, int digits) -> std::optional<int> {
        int n = 0;
        for (int i = from; i < from + digits; ++i) {
            const char16_t c = at(i);
            if (c < u'0' || c > u'9') return std::nullopt;
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (!year || !month || !day) return std::nullopt;
    QDate d(*year, *month, *day);
    // Digits in the right places are not enough: "2023-02-29" gets this far and is refused here.
    if (!d.isValid()) return std::nullopt;
    return d;
}

std::optional<QDate> parse_iso(const QString& text) {
    return parse_iso_units(text.size(), [&text](int i) { return static_cast<char16_t>(text[i].unicode()); });
}

std::optional<QDate> parse_iso(std::string_view utf8) {
    // Widened through unsigned char, so a byte of 0x80 or above becomes a value no digit or dash
    // can equal, whether or not char is signed.
    return parse_iso_units(static_cast<qsizetype>(utf8.size()),
                           [utf8](int i) { return static_cast<char16_t>(static_cast<unsigned char>(utf8[i])); });
}

}  // namespace

// Empty text means no date, while other text must begin with a valid ISO date or the call throws.
std::optional<QDate> to_date(const QString& value) {
    if (value.isEmpty()) return std::nullopt;
    auto d = parse_iso(value);
    if (!d) throw std::invalid_argument(("Invalid date: '" + value + "'").toStdString());
    return d;
}

std::optional<QDate> to_date(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    return to_date(*value);
}

std::optional<QDate> to_date(const db::Value& value) {
    if (value.is_null()) return std::nullopt;
    return to_date(value.as_text());
}

// Never throws for a malformed date: the result holds either the date or the offending text, and
// neither for empty input. That lets a row be loaded whole and fail only where its date is used.
StoredDate StoredDate::of(std::string_view utf8) {
    StoredDate out;
    if (utf8.empty()) return out;
    if (const auto d = parse_iso(utf8)) out.date_ = *d;
    else out.bad_ = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return out;
}

StoredDate StoredDate::of(const std::optional<QString>& text) {
    StoredDate out;
    if (!text || text->isEmpty()) return out;
    if (const auto d = parse_iso(*text)) out.date_ = *d;
    else out.bad_ = *text;
    return out;
}

std::optional<QDate> StoredDate::get() const {
    if (date_.isValid()) return date_;
    if (bad_.isEmpty()) return std::nullopt;
    return to_date(bad_);  // throws, naming the text
}

// Malformed text and missing text look the same to the caller; use to_date where the difference
// matters.
std::optional<QDate> to_date_or_none(const std::optional<QString>& value) {
    if (!value || value->isEmpty()) return std::nullopt;
    return parse_iso(*value);
}

std::optional<QDate> to_date_or_none(std::string_view utf8) {
    if (utf8.empty()) return std::nullopt;
    return parse_iso(utf8);
}

namespace {

// The common exit of the lenient readers for a year, month and day: a day such as 31 February
// gives none instead of rolling over into March.
std::optional<QString> iso_if_valid(int year, int month, int day) {
    const QDate d(year, month, day);
    if (!in_iso_range(d)) return std::nullopt;
    return iso(d);
}

// The day of ISO week `week` (1..53) and weekday `weekday` (1 Monday..7) of `year`; none when
// the year has no such week.
std::optional<QString> iso_week_day(int year, int week, int weekday) {
    if (week < 1 || week > 53 || weekday < 1 || weekday > 7) return std::nullopt;
    // 4 January always lies in ISO week 1, so stepping back to that week's Monday gives the origin
    // to count from. For 2024-W10-2, 4 January is a Thursday, the offset is 1 - 4 + 63 + 1 = 61
    // days, and the result is 2024-03-05.
    const QDate jan4(year, 1, 4);
    if (!jan4.isValid()) return std::nullopt;
    const QDate day = jan4.addDays(1 - jan4.dayOfWeek() + (week - 1) * 7 + (weekday - 1));
    int week_year = 0;
    // Catches week 53 of a year with only 52: 2023-W53-1 lands on 2024-01-01, which is week 1 of
    // 2024, and is refused.
    if (day.weekNumber(&week_year) != week || week_year != year || !in_iso_range(day)) return std::nullopt;
    return iso(day);
}

// The first ten characters as an ISO 8601 date: extended, basic or week form.
std::optional<QString> iso_8601_head(const QString& text) {
    static const QRegularExpression extended(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    static const QRegularExpression basic(QStringLiteral("^([0-9]{4})([0-9]{2})([0-9]{2})(?:$|[T ])"));
    static const QRegularExpression week(QStringLiteral("^([0-9]{4})-?W([0-9]{2})(?:-?([1-7]))?(?:$|[T ])"));
    const QString head = text.left(10);
    if (auto m = extended.match(head); m.hasMatch())
        return iso_if_valid(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (auto m = basic.match(head); m.hasMatch())
        return iso_if_valid(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (auto m = week.match(head); m.hasMatch()) {
        // The dashes go together: 'YYYY-Www-D' or 'YYYYWwwD', never one of them alone.
        const bool dashed = head[4] == '-';
        // A week without a weekday stands for its Monday.
        const int weekday = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
        // Where a dash before the weekday would sit: index 8 in "2024-W10-2", index 7 in
        // "2024W10-2". The second is refused, because its first dash is missing.
        const qsizetype day_at = dashed ? 8 : 7;
        if (!m.captured(3).isEmpty() && (head[day_at] == '-') != dashed) return std::nullopt;
        return iso_week_day(m.captured(1).toInt(), m.captured(2).toInt(), weekday);
    }
    return std::nullopt;
}

// A two-digit year as people mean it: 69..99 in the 1900s, 00..68 in the 2000s.
int full_year(int two_digits) { return two_digits >= 69 ? 1900 + two_digits : 2000 + two_digits; }

enum class Part { Month, Day, Year4, Year2 };
struct Form {
    QChar separator;
    std::array<Part, 3> parts;
};

// Reads a word as one particular form, or gives none so that the caller can try the next.
std::optional<QString> read_form(const QString& word, const Form& form) {
    const QStringList fields = word.split(form.separator);
    if (fields.size() != 3) return std::nullopt;
    int year = 0, month = 0, day = 0;
    for (int i = 0; i < 3; ++i) {
        const QString& f = fields[i];
        // Years need their exact width, which keeps the two-digit and four-digit forms apart; a
        // month or day may have one digit or two.
        const qsizetype want_min = form.parts[i] == Part::Year4 ? 4 : form.parts[i] == Part::Year2 ? 2 : 1;
        const qsizetype want_max = form.parts[i] == Part::Year4 ? 4 : 2;
        if (f.size() < want_min || f.size() > want_max) return std::nullopt;
        for (QChar c : f)
            if (c < '0' || c > '9') return std::nullopt;
        const int n = f.toInt();
        switch (form.parts[i]) {
            case Part::Month: month = n; break;
            case Part::Day: day = n; break;
            case Part::Year4: year = n; break;
            case Part::Year2: year = full_year(n); break;
        }
    }
    return iso_if_valid(year, month, day);
}

// Accepts the full English month name or its first three letters in any case, as in "Mar 5, 2024";
// other abbreviations such as "Sept" give none.
std::optional<QString> month_name_form(const QString& text) {
    static const QRegularExpression spelled(QStringLiteral("^([A-Za-z]+)\\s+([0-9]{1,2}),\\s*([0-9]{4})$"));
    static const QStringList names{"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};
    const auto m = spelled.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QString name = m.captured(1).toLower();
    for (int i = 0; i < names.size(); ++i)
        if (name == names[i] || name == names[i].left(3))
            return iso_if_valid(m.captured(3).toInt(), i + 1, m.captured(2).toInt());
    return std::nullopt;
}

}  // namespace

std::optional<QString> to_iso(const QString& text, DayOrder order) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    if (auto d = iso_8601_head(t)) return d;

    using enum Part;
    // Order decides ambiguous text: "03/04/2024" is 4 March here, since the first form that yields
    // a real date wins. "25/12/2024" fails as month 25 and is picked up by the last form as 25
    // December.
    static const std::array<Form, 5> month_first{{{'/', {Month, Day, Year4}},
                                                  {'/', {Month, Day, Year2}},
                                                  {'-', {Year4, Month, Day}},
                                                  {'-', {Month, Day, Year4}},
                                                  {'/', {Day, Month, Year4}}}};
    // There is no month-first fallback in this list, so "12/25/2024" gives none. The year-first
    // form takes unpadded text such as "2024-3-5", which the ISO shapes miss.
    static const std::array<Form, 4> day_first{{{'/', {Day, Month, Year4}},
                                                {'/', {Day, Month, Year2}},
                                                {'-', {Year4, Month, Day}},
                                                {'-', {Day, Month, Year4}}}};
    // Cuts off a time of day, so "3/5/2024 14:30" is matched as "3/5/2024". The month name form
    // below gets the whole text instead, as it contains spaces itself.
    qsizetype cut = t.size();
    for (qsizetype i = 0; i < t.size(); ++i)
        if (t[i].isSpace() || t[i] == 'T') {
            cut = i;
            break;
        }
    const QString word = t.left(cut);
    if (order == DayOrder::MonthFirst) {
        for (const Form& f : month_first)
            if (auto d = read_form(word, f)) return d;
    } else {
        for (const Form& f : day_first)
            if (auto d = read_form(word, f)) return d;
    }
    return month_name_form(t);
}

long long whole_days(double days) {
    // Tested before the clamp, which would let a NaN through to the integer cast and turn an
    // infinity into an ordinary bound.
    if (!std::isfinite(days)) throw std::invalid_argument("Invalid number of days.");
    // Resolve to microseconds first (what a day count can mean), then drop the fraction
    // of a day, counting down as the calendar does for negative spans.
    // Bounded first, so neither the product nor the cast below can leave the range of its type.
    const double bounded = std::clamp(days, -static_cast<double>(MAX_WHOLE_DAYS), static_cast<double>(MAX_WHOLE_DAYS));
    // Rounding first absorbs floating-point error: 2.999999999999 days is under a tenth of a
    // microsecond short of 3 and counts as 3. The floor then takes -0.5 to -1, not 0.
    double micros = round_half_even(bounded * 86400e6, 0);
    return static_cast<long long>(std::floor(micros / 86400e6));
}

bool in_iso_range(const QDate& date) {
    // On the day number: the year is a calendar computation, and the planning asks this of
    // every runout it dates.
    static const qint64 first = QDate(1, 1, 1).toJulianDay(), last = QDate(9999, 12, 31).toJulianDay();
    const qint64 day = date.toJulianDay();
    return date.isValid() && day >= first && day <= last;
}

QDate add_days(const QDate& date, double days) { return date.addDays(whole_days(days)); }

QString iso(const QDate& date) {
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    // Written by hand: Qt formats through a printf, which was most of a table fill of dates.
    if (!date.isValid() || year < 0 || year > 9999) return date.toString(Qt::ISODate);
    const char text[10] = {static_cast<char>('0' + year / 1000),     static_cast<char>('0' + year / 100 % 10),
                           static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10),
                           '-',                                      static_cast<char>('0' + month / 10),
                           static_cast<char>('0' + month % 10),      '-',
                           static_cast<char>('0' + day / 10),        static_cast<char>('0' + day % 10)};
    // The length is passed because the array has no terminating zero.
    return QString::fromLatin1(text, 10);
}

namespace {
// The fixed day as a Julian day number, 0 when the local clock applies. Atomic because
// workers read the date too.
std::atomic<long long> fixed_julian{0};
}  // namespace

QDate today() {
    // Loaded once, so the test and the use see the same value even if another thread changes it in
    // between.
    const long long fixed = fixed_julian.load();
    return fixed != 0 ? QDate::fromJulianDay(fixed) : QDate::currentDate();
}

QDate today_or(const std::optional<QDate>& today) { return today ? *today : dates::today(); }

// Takes effect for all threads at once. The value it replaces is remembered, so fixed days can be
// nested.
FixedToday::FixedToday(const QDate& day) : previous_(fixed_julian.exchange(day.toJulianDay())) {}

// Restores what was in force at construction, so nested objects must be destroyed in reverse order
// of creation.
FixedToday::~FixedToday() { fixed_julian.store(previous_); }

QString month_label(const QDate& date) {
    return QStringLiteral("%1-%2").arg(date.year(), 4, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0'));
}

std::optional<QString> add_months(const QString& label, long long months) {
    static const QRegularExpression shape(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    const auto match = shape.match(label);
    if (!match.hasMatch() || months > 120000 || months < -120000) return std::nullopt;
    const long long month = match.captured(2).toLongLong();
    if (month < 1 || month > 12) return std::nullopt;
    // Floor division keeps the year right on either side of January.
    const long long index = month + months - 1;
    // Integer division truncates toward zero, so negative indexes are rounded down by hand. For
    // "2024-01" and -1 the index is -1, the shift is -1 year and the new month is -1 + 12 + 1 =
    // 12, giving "2023-12".
    const long long year_shift = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const long long year = match.captured(1).toLongLong() + year_shift;
    if (year < 1 || year > 9999) return std::nullopt;
    const long long new_month = index - year_shift * 12 + 1;
    return QStringLiteral("%1-%2").arg(year, 4, 10, QLatin1Char('0')).arg(new_month, 2, 10, QLatin1Char('0'));
}

QDate add_months(const QDate& day, int months) {
    const long long index = static_cast<long long>(day.year()) * 12 + (day.month() - 1) + months;
    const long long year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const int month = static_cast<int>(index - year * 12) + 1;
    const QDate first(static_cast<int>(year), month, 1);
    // The day is held to the length of the target month: 31 January 2024 plus one month is 29
    // February 2024. Adding the months back therefore need not return the starting day.
    return QDate(static_cast<int>(year), month, std::min(day.day(), first.daysInMonth()));
}

// Labels run from the oldest month to the current one, and a count below 1 still gives the current
// month. Three months in March 2024 give "2024-01", "2024-02", "2024-03".
std::vector<QString> month_window(int months, const QDate& today) {
    const int n = std::max(months, 1);
    const QString current = month_label(today);
    std::vector<QString> out;
    out.reserve(static_cast<std::size_t>(n));
    // A month that add_months cannot label, such as one before year 1, is replaced by the current
    // label, so the window keeps its length but may repeat that label.
    for (int k = n - 1; k >= 0; --k) out.push_back(add_months(current, -k).value_or(current));
    return out;
}

}  // namespace cw::dates

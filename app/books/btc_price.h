// Optional look-ups of the BTC price in USD from the public price service, which needs no key
// and no account: the price on a day, to fill in the USD value of a buy or a spend, and the
// price now, to value what is held. Manual entry stays the default and the fallback: a request
// carries nothing but a day (or nothing, for the price now), and every failure on the way (no
// network, a refused connection, an HTTP error such as rate limiting, the time limit, a body
// that is no JSON price) is "no price", never an exception.
//
// The look-ups block for up to their time limit and touch neither the database nor a widget,
// so callers run them on a worker (`run_async`); `price_autofill_on` reads the database and
// runs on the thread that owns the connection.
#pragma once

#include "app/core/db.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace cw::btc_price {

// The service's base address built into the program (CMake's CW_BTC_PRICE_BASE).
QString default_base();

// Where a look-up goes and how long it may take. Tests point `base` at a local server.
struct Service {
    QString base = default_base();  // the two request paths are appended to its path
    std::chrono::milliseconds timeout{6'000};
};

// A reply beyond this size holds no price.
inline constexpr qint64 MAX_REPLY_BYTES = 256 * 1024;

// The day as the service's history request writes it, 'dd-mm-yyyy'. A text counts by its first
// ten characters read as 'YYYY-MM-DD'; an empty text, one that does not read so, an invalid date
// and a date-time without a valid date give none (and no request is sent).
std::optional<QString> service_day(const QString& day);
std::optional<QString> service_day(const QDate& day);
std::optional<QString> service_day(const QDateTime& moment);

// The price a reply body holds: UTF-8 JSON whose value at market_data.current_price.usd
// (history) or bitcoin.usd (now) is a number, or a text that reads as one, that is finite and
// above 0. Any other body gives none.
std::optional<double> history_price(const QByteArray& body);
std::optional<double> current_price(const QByteArray& body);

// USD per BTC on `day`, or none.
std::optional<double> spot_on(const QString& day, const Service& service = {});
std::optional<double> spot_on(const QDate& day, const Service& service = {});
// USD per BTC now, or none.
std::optional<double> spot_now(const Service& service = {});
// The USD value of `btc_amount` BTC on `day`, rounded half to even to cents; none without a
// price, and for an amount that is not a finite number above 0 (no request is sent then).
std::optional<double> usd_value(double btc_amount, const QString& day, const Service& service = {});

// Whether the operator switched the look-up on (setting `btc_price_autofill` a whole number
// other than 0; missing, empty or not a whole number is off). Read afresh at every call.
bool price_autofill_on(db::Connection& conn);

}  // namespace cw::btc_price

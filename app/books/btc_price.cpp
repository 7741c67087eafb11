/*
 * Turns a day, or the present moment, into one GET request and reads a single USD price out of the
 * JSON reply. Each spot look-up builds its query, hands it to fetch and passes the body to the
 * reader that knows its key path; usd_value then multiplies a day's price by an amount. An empty
 * optional from a failed stage goes straight up to the caller. The look-ups do not consult the
 * autofill setting themselves.
 */
#include "app/books/btc_price.h"

#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/net/http.h"

#include <endpoints_baked.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <exception>
#include <initializer_list>

namespace cw::btc_price {

namespace {

const QString AUTOFILL_KEY = QStringLiteral("btc_price_autofill");

// A day given as text: its first ten characters as 'YYYY-MM-DD' (so a date-time's text counts
// as its date); the null date when they do not read so.
QDate date_of(const QString& day) {
    // Cutting to ten characters first lets '2026-03-05T14:30' read as 5 March 2026, while
    // '05/03/2026' gives the null date.
    return day.isEmpty() ? QDate() : QDate::fromString(day.left(10), QStringLiteral("yyyy-MM-dd"));
}

// A price as the service may write it: a JSON number, or a text that reads as one.
std::optional<double> price_of(const QJsonValue& value) {
    double price = 0;
    if (value.isDouble()) {
        price = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        price = value.toString().trimmed().toDouble(&ok);
        if (!ok) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // A text such as 'nan' or 'inf' converts with ok set, so the number itself still has to be
    // tested.
    if (!std::isfinite(price) || price <= 0) return std::nullopt;
    return price;
}

// The value under `keys`, one object inside the other, from a UTF-8 JSON body.
std::optional<double> price_at(const QByteArray& body, std::initializer_list<const char*> keys) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    // decode() works lazily: storing its result in a QString runs the conversion, so hasError()
    // must be asked after this line.
    const QString text = utf8.decode(body);
    if (utf8.hasError()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    QJsonValue value = doc.object();
    for (const char* key : keys) {
        // Each step down needs an object to look in. A missing key yields an undefined value,
        // which fails here on the next round or, after the last key, in price_of.
        if (!value.isObject()) return std::nullopt;
        value = value.toObject().value(QLatin1String(key));
    }
    return price_of(value);
}

// One GET of `path` under the service's base with only `Accept: application/json`; the body of
// a 2xx reply, or none for every failure.
std::optional<QByteArray> fetch(const Service& service, const QString& path, const QUrlQuery& query) {
    QUrl url(service.base.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || service.timeout.count() <= 0) return std::nullopt;
    // setPath replaces the whole path, so a prefix in the base is carried over by hand: '/proxy/'
    // loses its slash and becomes '/proxy/api/v3/simple/price', without a double slash.
    QString base_path = url.path();
    while (base_path.endsWith(QLatin1Char('/'))) base_path.chop(1);
    url.setPath(base_path + path);
    url.setQuery(query);
    try {
        const net::Outcome outcome = net::get({.url = url,
                                               .headers = {{"Accept", "application/json"}},
                                               .timeout = service.timeout,
                                               .max_bytes = MAX_REPLY_BYTES});
        if (!outcome.reply || outcome.reply->status < 200 || outcome.reply->status >= 300) return std::nullopt;
        return outcome.reply->body;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

QString default_base() { return QString::fromUtf8(endpoints_baked::BTC_PRICE_BASE); }

std::optional<QString> service_day(const QDate& day) {
    if (!day.isValid()) return std::nullopt;
    return day.toString(QStringLiteral("dd-MM-yyyy"));
}

// Takes the date on the moment's own clock; nothing is converted to UTC first.
std::optional<QString> service_day(const QDateTime& moment) { return service_day(moment.date()); }

std::optional<QString> service_day(const QString& day) { return service_day(date_of(day)); }

std::optional<double> history_price(const QByteArray& body) {
    return price_at(body, {"market_data", "current_price", "usd"});
}

std::optional<double> current_price(const QByteArray& body) { return price_at(body, {"bitcoin", "usd"}); }

std::optional<double> spot_on(const QDate& day, const Service& service) {
    const std::optional<QString> written = service_day(day);
    if (!written) return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("date"), *written);
    query.addQueryItem(QStringLiteral("localization"), QStringLiteral("false"));
    const auto body = fetch(service, QStringLiteral("/api/v3/coins/bitcoin/history"), query);
    return body ? history_price(*body) : std::nullopt;
}

std::optional<double> spot_on(const QString& day, const Service& service) { return spot_on(date_of(day), service); }

std::optional<double> spot_now(const Service& service) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("ids"), QStringLiteral("bitcoin"));
    query.addQueryItem(QStringLiteral("vs_currencies"), QStringLiteral("usd"));
    const auto body = fetch(service, QStringLiteral("/api/v3/simple/price"), query);
    return body ? current_price(*body) : std::nullopt;
}

std::optional<double> usd_value(double btc_amount, const QString& day, const Service& service) {
    // NaN compares false with `<= 0`, so the finite test is needed beside it.
    if (!std::isfinite(btc_amount) || btc_amount <= 0) return std::nullopt;
    const std::optional<double> price = spot_on(day, service);
    if (!price) return std::nullopt;
    // For example, 0.015 BTC at 64250.40 is 963.756, which becomes 963.76. Two finite factors can
    // still overflow to infinity, hence the second finite test below.
    const double value = round_cents(*price * btc_amount);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

bool price_autofill_on(db::Connection& conn) { return settings::get_int(conn, AUTOFILL_KEY, 0) != 0; }

}  // namespace cw::btc_price

// The built-in price list of kits on the two warehouse channels, so that an order can be
// priced, an order size suggested and a product added before the operator has entered any
// supplier offering. The tables are part of the build: nothing edits them at run time, and
// nothing here touches the database.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>

namespace cw::catalog {

// A price in US dollars per kit (10 vials); nothing for a blank price.
using Price = std::optional<double>;
// The prices of one channel for orders of 1+, 20+ and 50+ kits, in that order; no price is
// higher than the one before it.
using Triple = std::array<Price, 3>;

struct Entry {
    QString name{};
    QString spec{};                       // the vial's content: a number and "mg", "ml" or "iu"
    std::map<QString, Triple> channels{};  // catalogue channel key ("China", "US") to prices
};

// Purchase-order channel label to catalogue channel key.
extern const std::map<QString, QString> CHANNEL_MAP;
// Product code to the catalogue code it is priced under.
extern const std::map<QString, QString> ALIASES;
// Product code (case-sensitive) to its entry, in ascending character-code order.
extern const std::map<QString, Entry> CATALOG;

// The shape of every price function the kit-order optimizer accepts: the price of one kit
// in dollars for (channel label, product code, kits), or nothing when that product cannot be
// priced at that size on that channel. It has no other effect.
using PriceFn = std::function<std::optional<double>(const QString& channel, const QString& code, double kits)>;

// The catalogue price of one kit at an order of `kits` kits: the 50+ price from 50 kits,
// the 20+ price from 20, else the 1+ price; a blank price falls back to the 20+ and then the
// 1+ price (a blank 1+ price to the 20+ price). Nothing for a channel without catalogue
// prices, an unknown code, or a product not sold on the channel. A `PriceFn`.
std::optional<double> kit_price(const QString& channel, const QString& code, double kits = 1);

}  // namespace cw::catalog

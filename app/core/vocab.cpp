/*
 * Defines the shared word lists, filled during static initialisation, so a static initialiser in
 * another source file must not count on them.
 */
#include "app/core/vocab.h"

namespace cw::vocab {

const QStringList KINDS{"sale", "purchase", "expense"};
const QStringList METHODS{"BTC", "cash", "Venmo", "Cash App", "Zelle", "PayPal", "other"};
// Each name is spelled exactly as in METHODS.
const QStringList PROCESSORS_1099K{"Venmo", "Cash App", "PayPal"};
const QStringList EXPENSE_CATEGORIES{
    "supplies",      "packaging",        "shipping/postage",       "labels",
    "BAC water",     "syringes",         "equipment",              "office supplies",
    "phone/internet", "rent/utilities",  "software/subscriptions", "advertising",
    "bank/BTC fees", "sales tax",        "travel/mileage",         "other"};

}  // namespace cw::vocab

// Vocabularies that more than one domain offers or checks against, kept in a leaf so that
// a picker in one domain never makes it depend on another domain's engine.
#pragma once

#include <QStringList>

namespace cw::vocab {

extern const QStringList KINDS;               // 'sale', 'purchase', 'expense'
extern const QStringList METHODS;             // payment methods, in the order pickers offer them
extern const QStringList PROCESSORS_1099K;    // the METHODS entries that issue a 1099-K
extern const QStringList EXPENSE_CATEGORIES;  // the 16 expense categories of the books

}  // namespace cw::vocab

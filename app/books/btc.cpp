#include "app/books/btc.h"

namespace cw::btc {

ImportCounts import_from_books(db::Connection&) { return {}; }

}  // namespace cw::btc

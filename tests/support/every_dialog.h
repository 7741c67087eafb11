// Every dialog of the application, made over a small book of its own, for the suites that
// check something of each (the Tab order, the fit on a small screen).
#pragma once

#include "app/core/db.h"
#include "app/net/credentials.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace cw::test {

// The rows the dialogs open on: one product, supplier, prospect and client, written into
// `conn` and committed, and an empty secret store for the scan log.
struct DialogBook {
    explicit DialogBook(db::Connection& conn);
    db::Connection& conn;
    std::int64_t product;
    std::int64_t supplier;
    std::int64_t prospect;
    std::int64_t client;
    net::MemoryStore store;
};

using DialogMaker = std::function<std::unique_ptr<QWidget>()>;

// Each dialog by the name the suites report it under, with what makes it over `book`.
std::vector<std::pair<const char*, DialogMaker>> every_dialog(DialogBook& book);

}  // namespace cw::test

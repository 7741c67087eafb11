// The write a page's visit follows in the benchmarks: another connection records one delivery,
// and in turn books one transaction or sets one setting, as the window's own dialogs or a second
// window would. After it no connection may answer from what it kept of the ledger, and the
// books or the settings changed too, so what a page shows next is a real read.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace cw::bench {

class OtherWrites {
public:
    // A connection of its own to the file at `path`, delivering to its last active client with a
    // product (a benchmark's own delivery goes to the first, and a second delivery on the same
    // day would be refused as a repeat). Throws std::runtime_error when the file has none.
    explicit OtherWrites(const QString& path);

    // One write, committed: a delivery of one vial from stock (unpaid, so it books no sale), then
    // on even calls an expense booked, on odd calls a setting changed.
    void next();
    // The writes made so far.
    long long count() const { return writes_; }

private:
    std::unique_ptr<db::Connection> conn_;
    std::int64_t person_ = 0, product_ = 0;
    long long writes_ = 0;
};

}  // namespace cw::bench

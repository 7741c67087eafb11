// PendingRead on a real database file: only the newest read is shown, whichever reports first;
// a finished or destroyed dialog gets nothing; an action waiting with then() runs once, after
// the newest read is shown, and never after a failure.
#include "app/ui/kit/pending_read.h"
#include "app/ui/kit/workers.h"

#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QCoreApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pending_read_tests {

using namespace cw;

namespace {

using test::Gate;

class PendingReadTest : public ::testing::Test {
protected:
    test::TempDb db;
    QDialog dialog;
    ui::PendingRead read{&dialog};
    std::vector<int> shown;     // every result shown, in turn
    std::vector<QString> said;  // every failure's sentence

    // A read answering `value` (from the worker's own connection), held at `gate` when given.
    void ask(int value, std::shared_ptr<Gate> gate = nullptr, bool fail = false) {
        read.start(
            db.conn(),
            [value, gate, fail](db::Connection& worker) {
                const auto suppliers = worker.scalar("SELECT COUNT(*) FROM supplier")->as_integer();
                if (gate) gate->arrive();
                if (fail) throw std::invalid_argument("The ledger could not be read.");
                return value + static_cast<int>(*suppliers);
            },
            [this](int value) { shown.push_back(value); }, [this](const QString& message) { said.push_back(message); });
    }
};

}  // namespace

// Whether the older read reports after the newer one or before it, only the newer is shown.
TEST_F(PendingReadTest, OnlyTheNewestReadIsShownWhicheverReportsFirst) {
    for (const bool older_last : {true, false}) {
        SCOPED_TRACE(older_last ? "the older reports last" : "the older reports first");
        shown.clear();
        auto older = std::make_shared<Gate>();
        auto newer = std::make_shared<Gate>();
        ask(1, older);
        older->reached.wait();  // running, so asking again cannot stop it from reporting
        ask(2, newer);
        EXPECT_TRUE(read.pending());
        newer->reached.wait();
        (older_last ? newer : older)->open.set_value();
        test::wait_for_workers(1);
        EXPECT_EQ(shown, older_last ? std::vector<int>{2} : std::vector<int>{});
        (older_last ? older : newer)->open.set_value();
        test::wait_for_workers();
        EXPECT_EQ(shown, std::vector<int>{2});
        EXPECT_FALSE(read.pending());
    }
}

// A dialog closed while its read runs gets nothing, and what waited for the figure is dropped.
TEST_F(PendingReadTest, AFinishedDialogGetsNothing) {
    for (const int result : {static_cast<int>(QDialog::Rejected), static_cast<int>(QDialog::Accepted)}) {
        auto gate = std::make_shared<Gate>();
        bool went_on = false;
        ask(1, gate);
        read.then([&] { went_on = true; });
        gate->reached.wait();
        dialog.done(result);
        EXPECT_FALSE(read.pending());
        gate->open.set_value();
        test::wait_for_workers();
        EXPECT_TRUE(shown.empty());
        EXPECT_FALSE(went_on);
    }
}

// Whether only the pending read goes (its owner lives on) or both go, a late report reaches
// nothing.
TEST_F(PendingReadTest, ADestroyedReadOrOwnerGetsNothing) {
    for (const bool owner_too : {false, true}) {
        SCOPED_TRACE(owner_too ? "the owner destroyed too" : "the owner lives on");
        auto owner = std::make_unique<QDialog>();
        auto own = std::make_unique<ui::PendingRead>(owner.get());
        auto gate = std::make_shared<Gate>();
        bool got = false;
        own->start(
            db.conn(),
            [gate](db::Connection&) {
                gate->arrive();
                return 1;
            },
            [&](int) { got = true; });
        gate->reached.wait();
        own.reset();
        if (owner_too) owner.reset();
        gate->open.set_value();
        test::wait_for_workers();
        EXPECT_FALSE(got);
        if (owner) owner->reject();  // a finish after the read has gone touches nothing
    }
}

// then() runs at once without a read on its way, else once after the newest read is shown
// (the last call waiting); after a failure it never runs and the sentence is told instead.
TEST_F(PendingReadTest, ThenRunsOnceAfterTheNewestFigureAndNeverAfterAFailure) {
    std::vector<int> seen_then;
    read.then([&] { seen_then.push_back(-1); });
    EXPECT_EQ(seen_then, std::vector<int>{-1});

    seen_then.clear();
    ask(1);
    read.then([&] { seen_then.push_back(100); });
    ask(2);
    read.then([&] { seen_then.push_back(shown.empty() ? 0 : shown.back()); });
    test::wait_for_workers();
    EXPECT_EQ(shown, std::vector<int>{2});
    EXPECT_EQ(seen_then, std::vector<int>{2});

    seen_then.clear();
    ask(3, nullptr, true);
    read.then([&] { seen_then.push_back(3); });
    test::wait_for_workers();
    EXPECT_EQ(shown, std::vector<int>{2});
    EXPECT_TRUE(seen_then.empty());
    EXPECT_EQ(said, std::vector<QString>{"The ledger could not be read."});
    EXPECT_FALSE(read.pending());
}

// A read dropped before a worker took it never runs: dropping cancels it, whether by drop(), by
// the dialog's finish or by the end of the PendingRead.
TEST_F(PendingReadTest, ADroppedReadIsCancelledAndNeverBegins) {
    using Drop = std::function<void(std::unique_ptr<ui::PendingRead>&, QDialog&)>;
    const std::vector<std::pair<const char*, Drop>> drops = {
        {"drop()", [](std::unique_ptr<ui::PendingRead>& r, QDialog&) { r->drop(); }},
        {"the dialog finished", [](std::unique_ptr<ui::PendingRead>&, QDialog& d) { d.reject(); }},
        {"the read destroyed", [](std::unique_ptr<ui::PendingRead>& r, QDialog&) { r.reset(); }},
    };
    for (const auto& [how, drop] : drops) {
        SCOPED_TRACE(how);
        QDialog owner;
        auto own = std::make_unique<ui::PendingRead>(&owner);
        // Both read threads held, so the read waits for one.
        QObject holder;
        const std::vector<std::shared_ptr<Gate>> held = {std::make_shared<Gate>(), std::make_shared<Gate>()};
        for (const auto& gate : held)
            ui::start_worker_read(&holder, db.path(), [gate](db::Connection&, const Progress&) { gate->arrive(); }, {}, {});
        for (const auto& gate : held) gate->reached.wait();
        auto runs = std::make_shared<std::atomic<int>>(0);
        bool got = false;
        own->start(
            db.conn(),
            [runs](db::Connection&) {
                ++*runs;
                return 1;
            },
            [&](int) { got = true; });
        drop(own, owner);
        for (const auto& gate : held) gate->open.set_value();
        test::wait_for_workers();
        EXPECT_EQ(runs->load(), 0);
        EXPECT_FALSE(got);
    }
}

// A superseded read that fails says nothing, whether it fails before the newer read reports or
// after: only the newest read's outcome is told.
TEST_F(PendingReadTest, ASupersededReadsFailureStaysSilent) {
    for (const bool older_last : {true, false}) {
        SCOPED_TRACE(older_last ? "the older fails last" : "the older fails first");
        shown.clear();
        said.clear();
        auto older = std::make_shared<Gate>();
        auto newer = std::make_shared<Gate>();
        ask(1, older, true);
        older->reached.wait();  // running, so asking again cannot stop it from reporting
        ask(2, newer);
        newer->reached.wait();
        (older_last ? newer : older)->open.set_value();
        test::wait_for_workers(1);
        EXPECT_TRUE(said.empty());
        EXPECT_EQ(read.pending(), !older_last);
        (older_last ? older : newer)->open.set_value();
        test::wait_for_workers();
        EXPECT_TRUE(said.empty());
        EXPECT_EQ(shown, std::vector<int>{2});
        EXPECT_FALSE(read.pending());
    }
}

// A read held in one long statement, which polls no token, is interrupted when the quit
// cancels it: the quit returns, and nothing is shown or said.
TEST_F(PendingReadTest, TheQuitInterruptsAReadInsideOneStatement) {
    auto gate = std::make_shared<Gate>();
    gate->open.set_value();  // arriving only says so
    read.start(
        db.conn(),
        [gate](db::Connection& worker) {
            gate->arrive();
            // Counts for ever: only an interrupt ends it.
            return worker.scalar("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                                 "SELECT COUNT(*) FROM n")
                ->as_integer()
                .value_or(0);
        },
        [this](std::int64_t) { shown.push_back(1); }, [this](const QString& message) { said.push_back(message); });
    gate->reached.wait();
    ui::stop_running_work();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(said.empty());
}

}  // namespace pending_read_tests

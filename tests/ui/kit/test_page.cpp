// Page::load_async on a real database file: the loading line, only the newest read shown, a
// destroyed page left alone, a write from the page never undone by a late read, and a read's
// error shown on the line.
#include "app/ui/kit/page.h"

#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace page_tests {

using namespace cw;

namespace {

using test::Gate;

// A read that polls its token until it is cancelled (for at most a minute), counting its runs.
struct PollingRead {
    std::promise<void> started;
    std::shared_future<void> began = started.get_future().share();
    std::atomic<int> runs{0};
    std::atomic<bool> saw_cancel{false};
};

// A page that shows how many suppliers there are, read on a worker. Its read counts first and
// then waits at its gate, so a held read has let go of the file while it waits.
class SupplierCountPage : public ui::Page {
    Q_OBJECT
public:
    SupplierCountPage(db::Connection& conn, std::shared_ptr<std::vector<std::int64_t>> fills)
        : conn_(conn), fills_(std::move(fills)) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(loading_line());
        count_ = new QLabel(this);
        layout->addWidget(count_);
    }

    // A read that waits at its gate, then fails.
    void load_failing_late(std::shared_ptr<Gate> gate) {
        load_async(
            conn_,
            [gate](db::Connection&) -> std::int64_t {
                gate->arrive();
                throw std::invalid_argument("The ledger could not be read.");
            },
            [this](std::int64_t& n) { fills_->push_back(n); });
    }

    // `stray_write`: the read also writes a row it never commits.
    void load(std::shared_ptr<Gate> gate = nullptr, bool fail = false, bool stray_write = false) {
        load_async(
            conn_,
            [gate, fail, stray_write](db::Connection& worker) {
                if (fail) throw std::invalid_argument("The ledger could not be read.");
                const std::int64_t n = *worker.scalar("SELECT COUNT(*) FROM supplier")->as_integer();
                if (stray_write) test::insert_row(worker, "supplier", {{"name", "Stray"}, {"active", 1}});
                if (gate) gate->arrive();
                return n;
            },
            [this](std::int64_t& n) {
                fills_->push_back(n);
                count_->setText(QString::number(n));
            });
    }

    void load_polling(std::shared_ptr<PollingRead> state) {
        load_async(
            conn_,
            [state](db::Connection&, const Progress& progress) -> std::int64_t {
                if (state->runs++ == 0) state->started.set_value();
                const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                try {
                    for (std::int64_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
                        progress.step(i, 0);
                        std::this_thread::yield();
                    }
                } catch (const Cancelled&) {
                    state->saw_cancel = true;
                    throw;
                }
                return -1;
            },
            [this](std::int64_t& n) { fills_->push_back(n); });
    }

    // What a button of the page would do: write through the page's connection, then refresh.
    void add_supplier() {
        test::insert_row(conn_, "supplier", {{"name", "Northwind"}, {"active", 1}});
        conn_.commit();
        load();
    }

    QString shown() const { return count_->text(); }

private:
    db::Connection& conn_;
    std::shared_ptr<std::vector<std::int64_t>> fills_;
    QLabel* count_ = nullptr;
};

class PageLoadTest : public ::testing::Test {
protected:
    test::TempDb db;
    std::shared_ptr<std::vector<std::int64_t>> fills = std::make_shared<std::vector<std::int64_t>>();
};

}  // namespace

// A read that is slow to come says so on the line after a moment; a quick one never shows it.
TEST_F(PageLoadTest, TheLoadingLineShowsUntilTheResultFillsThePage) {
    SupplierCountPage page(db.conn(), fills);
    EXPECT_TRUE(page.loading_line()->isHidden());
    auto gate = std::make_shared<Gate>();
    page.load(gate);
    EXPECT_TRUE(page.loading_line()->isHidden());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.loading_line()->isHidden(); }, 10000));
    EXPECT_EQ(page.loading_line()->text(), ui::Page::LOADING_TEXT);
    EXPECT_EQ(page.loading_line()->text(), QString::fromUtf8("Loading\u2026"));
    EXPECT_EQ(page.loading_line()->styleSheet(), ui::PAGE_NOTE_STYLE);
    EXPECT_TRUE(page.loading());
    EXPECT_TRUE(fills->empty());

    gate->open.set_value();
    test::wait_for_workers();
    EXPECT_EQ(*fills, std::vector<std::int64_t>{0});
    EXPECT_EQ(page.shown(), QString("0"));
    EXPECT_TRUE(page.loading_line()->isHidden());
    EXPECT_FALSE(page.loading());

    // Once the line is down, a read that comes quickly leaves it down past the delay.
    page.load();
    test::wait_for_workers();
    QTest::qWait(ui::Page::LOADING_DELAY_MS + 50);
    EXPECT_TRUE(page.loading_line()->isHidden());
    EXPECT_EQ(*fills, (std::vector<std::int64_t>{0, 0}));
}

// A table whose rows are on their way is not empty: its sentence waits for the result.
TEST_F(PageLoadTest, AnEmptyTableSaysSoOnlyOnceItsReadHasCome) {
    SupplierCountPage page(db.conn(), fills);
    QTableWidget* table = ui::table({"Supplier"});
    page.layout()->addWidget(table);
    ui::set_empty_text(table, "No suppliers yet.");
    auto* note = table->findChild<QLabel*>("empty_text");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isHidden());

    auto gate = std::make_shared<Gate>();
    page.load(gate);
    EXPECT_TRUE(note->isHidden());
    gate->open.set_value();
    test::wait_for_workers();
    EXPECT_FALSE(note->isHidden());
}

TEST_F(PageLoadTest, ASecondRefreshBeforeTheFirstResultDropsTheFirst) {
    SupplierCountPage page(db.conn(), fills);
    auto first = std::make_shared<Gate>();
    page.load(first);
    // Running, not merely queued: a read superseded before it begins never runs at all.
    first->reached.wait();
    test::insert_row(db.conn(), "supplier", {{"name", "Acme"}, {"active", 1}});
    db.conn().commit();
    page.load();
    test::wait_for_workers(1);
    EXPECT_EQ(*fills, std::vector<std::int64_t>{1});
    EXPECT_TRUE(page.loading_line()->isHidden());

    first->open.set_value();  // the older read reports last
    test::wait_for_workers();
    EXPECT_EQ(*fills, std::vector<std::int64_t>{1});
    EXPECT_EQ(page.shown(), QString("1"));
}

// The older read is cancelled, not run to its end: one that polls stops at its next step, and
// one still waiting for a thread never begins.
TEST_F(PageLoadTest, ASupersededReadIsCancelled) {
    SupplierCountPage page(db.conn(), fills);
    auto polling = std::make_shared<PollingRead>();
    page.load_polling(polling);
    ASSERT_EQ(polling->began.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    page.load();
    test::wait_for_workers();
    EXPECT_TRUE(polling->saw_cancel);
    EXPECT_EQ(*fills, std::vector<std::int64_t>{0});

    // Both read threads held by other pages, so the next read waits for one.
    auto fills_elsewhere = std::make_shared<std::vector<std::int64_t>>();
    SupplierCountPage second(db.conn(), fills_elsewhere), third(db.conn(), fills_elsewhere);
    auto gate = std::make_shared<Gate>();
    second.load(gate);
    third.load(gate);
    auto waiting = std::make_shared<PollingRead>();
    page.load_polling(waiting);
    page.load();
    gate->open.set_value();
    test::wait_for_workers();
    EXPECT_EQ(waiting->runs.load(), 0);
    EXPECT_EQ(*fills, (std::vector<std::int64_t>{0, 0}));
}

// A superseded read that fails says nothing on the line, whether it fails before the newer read
// fills the page or after.
TEST_F(PageLoadTest, ASupersededReadsFailureStaysOffTheLine) {
    for (const bool older_last : {true, false}) {
        SCOPED_TRACE(older_last ? "the older fails last" : "the older fails first");
        SupplierCountPage page(db.conn(), fills);
        fills->clear();
        auto older = std::make_shared<Gate>();
        auto newer = std::make_shared<Gate>();
        page.load_failing_late(older);
        older->reached.wait();  // running, so the next load cannot cancel it unbegun
        page.load(newer);
        newer->reached.wait();
        (older_last ? newer : older)->open.set_value();
        test::wait_for_workers(1);
        EXPECT_NE(page.loading_line()->text(), QString("The ledger could not be read."));
        EXPECT_EQ(page.loading(), !older_last);
        (older_last ? older : newer)->open.set_value();
        test::wait_for_workers();
        EXPECT_EQ(*fills, std::vector<std::int64_t>{0});
        EXPECT_TRUE(page.loading_line()->isHidden());
        EXPECT_FALSE(page.loading());
    }
}

TEST_F(PageLoadTest, APageDestroyedBeforeItsResultGetsNothing) {
    auto page = std::make_unique<SupplierCountPage>(db.conn(), fills);
    auto gate = std::make_shared<Gate>();
    page->load(gate);
    page.reset();
    gate->open.set_value();
    test::wait_for_workers();
    EXPECT_TRUE(fills->empty());
}

TEST_F(PageLoadTest, AWriteFromThePageIsNotUndoneByALateResult) {
    SupplierCountPage page(db.conn(), fills);
    auto gate = std::make_shared<Gate>();
    page.load(gate);  // counts 0 (or 1, should the write come first), then waits
    gate->reached.wait();  // running, so the read after the write does not cancel it unbegun
    page.add_supplier();  // writes at once, then reads again
    test::wait_for_workers(1);
    EXPECT_EQ(page.shown(), QString("1"));

    gate->open.set_value();
    test::wait_for_workers();
    EXPECT_EQ(*fills, std::vector<std::int64_t>{1});
    EXPECT_EQ(page.shown(), QString("1"));
    EXPECT_EQ(*db.conn().scalar("SELECT COUNT(*) FROM supplier")->as_integer(), 1);
}

TEST_F(PageLoadTest, AFailedReadShowsItsSentenceOnTheLineAndFillsNothing) {
    SupplierCountPage page(db.conn(), fills);
    page.load(nullptr, true);
    test::wait_for_workers();
    EXPECT_TRUE(fills->empty());
    EXPECT_FALSE(page.loading_line()->isHidden());
    EXPECT_EQ(page.loading_line()->text(), QString("The ledger could not be read."));
    EXPECT_EQ(page.loading_line()->styleSheet(), ui::ERROR_NOTE_STYLE);
    EXPECT_FALSE(page.loading());

    page.load();  // the line already up says so at once, and the read that succeeds clears it
    EXPECT_EQ(page.loading_line()->text(), ui::Page::LOADING_TEXT);
    EXPECT_EQ(page.loading_line()->styleSheet(), ui::PAGE_NOTE_STYLE);
    test::wait_for_workers();
    EXPECT_TRUE(page.loading_line()->isHidden());
    EXPECT_EQ(*fills, std::vector<std::int64_t>{0});
}

// The worker's connection is kept from one read to the next: it must still see every commit
// made elsewhere, never hold a lock a read left open, and follow the file when a restore
// renames another one into its place.
TEST_F(PageLoadTest, AKeptWorkerConnectionSeesWritesHoldsNoLockAndFollowsAReplacedFile) {
    SupplierCountPage page(db.conn(), fills);
    page.load();
    test::wait_for_workers();
    page.add_supplier();
    test::wait_for_workers();
    EXPECT_EQ(page.shown(), QString("1"));

    page.load(nullptr, false, true);
    test::wait_for_workers();
    EXPECT_EQ(page.shown(), QString("1"));
    page.add_supplier();  // would wait out the busy time-out and fail if the stray write held the file
    test::wait_for_workers();
    EXPECT_EQ(page.shown(), QString("2"));
    EXPECT_EQ(*db.conn().scalar("SELECT COUNT(*) FROM supplier WHERE name = 'Stray'")->as_integer(), 0);

    test::TempDb other;
    for (const char* name : {"A", "B", "C"}) test::insert_row(other.conn(), "supplier", {{"name", name}, {"active", 1}});
    other.conn().commit();
    const QString incoming = db.dir() + "/incoming.db";
    ASSERT_TRUE(QFile::copy(other.path(), incoming));
    ASSERT_EQ(std::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(db.path()).constData()), 0);
    page.load();
    test::wait_for_workers();
    EXPECT_EQ(page.shown(), QString("3"));
}

}  // namespace page_tests

#include "test_page.moc"

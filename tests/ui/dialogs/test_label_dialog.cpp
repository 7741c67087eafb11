// The "Make Label" dialog on a real database file, printing to simulated printers.
#include "app/clients/dosepage.h"
#include "app/core/settings.h"
#include "app/devices/phomemo.h"
#include "app/stock/label_log.h"
#include "app/ui/dialogs/labels/label_dialog.h"

#include "support/long_jobs.h"
#include "support/box_answers.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/export_checks.h"
#include "support/page_loads.h"
#include "support/sim_d30.h"
#include "support/sim_m2.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <mutex>

namespace label_dialog_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

// The simulated scan reports this address, so the tests look for it in the printer pick, the saved
// setting and the recorded connects.
const QString M2_ADDRESS = QStringLiteral("AA:BB:CC:DD:EE:01");
const QString D30_ADDRESS = QStringLiteral("AA:BB:CC:DD:EE:30");

// What the simulated printers saw, kept past the worker that made them.
struct Seen {
    // A transport may be destroyed on a worker thread, so its destructor adds to the record under
    // this lock. The tests read the record after waiting for the workers.
    std::mutex lock;
    int scans = 0;
    QStringList connects;
    // Gets one entry per destroyed transport, holding how many writes it took. A transport that
    // only scanned still adds its entry, while `connects` grows only when an address was
    // connected.
    std::vector<std::size_t> writes;
};

// Copies its base's record into `Seen` as it is destroyed. The job owns the transport, so a test
// has no pointer to ask afterwards. The derived destructor body runs before the base is torn down,
// so the record can still be read there.
class SeenM2 : public test::SimM2 {
public:
    SeenM2(test::SimM2Behaviour b, Seen& seen) : SimM2(std::move(b)), seen_(seen) {}
    ~SeenM2() override {
        const std::lock_guard hold(seen_.lock);
        // A scan shows by its non-zero duration, so one transport adds at most one to the count
        // however often it scanned.
        if (scan_duration().count() > 0) ++seen_.scans;
        if (!connected_address().isEmpty()) seen_.connects << connected_address();
        seen_.writes.push_back(writes().size());
    }

private:
    Seen& seen_;
};

// Works as `SeenM2` does, but counts no scans: the D30 test starts from a saved address and checks
// the writes.
class SeenD30 : public test::SimD30 {
public:
    SeenD30(test::SimD30Behaviour b, Seen& seen) : SimD30(std::move(b)), seen_(seen) {}
    ~SeenD30() override {
        const std::lock_guard hold(seen_.lock);
        if (!connected_address().isEmpty()) seen_.connects << connected_address();
        seen_.writes.push_back(writes().size());
    }

private:
    Seen& seen_;
};

// Gives each test its own database, the record of what its printers saw, and switches that steer
// the simulations. The helpers insert rows on the test's connection, and `wire` points a dialog's
// hooks at the fixture. The hooks hold `this` and the transports hold a reference to `seen`, so
// all transports must be gone before the fixture is; printing tests therefore wait for the workers
// before they end.
class LabelDialogTest : public ::testing::Test {
protected:
    test::TempDb db;
    // Bound to `db` in its initializer, so it must stay declared after it.
    db::Connection& c = db.conn();
    Seen seen;
    // Read each time a transport is made, so a test can change it between two prints of the same
    // dialog.
    std::optional<QString> m2_fails;  // the next M2 connects fail with this
    bool m2_in_reach = true;          // whether a scan hears the M2
    bool pick_cancelled = false;
    QStringList picks_offered;

    // Uses the name as the code too, so names must differ within a test that adds several
    // products. An empty `mg` is stored as NULL, which is a different case from a strength of 0.
    // Nothing is committed here.
    Id product(const QString& name, std::optional<double> mg = 10.0, const QString& qr = {}) {
        c.exec("INSERT INTO product(code, name, strength_mg, label_qr, active) VALUES(?, ?, ?, ?, 1)",
               {name, name, mg ? db::Value(*mg) : db::Value(), qr});
        return c.last_insert_id();
    }
    Id order() {
        c.exec("INSERT INTO purchase_order(channel, status, ordered_date) VALUES('W', 'Received', '2026-03-01')");
        return c.last_insert_id();
    }
    // Adds a restock event, whose id is what the dialog and the print log know the lot by. A
    // missing batch or order is stored as NULL. Create the product and order first: the commit
    // here makes their rows visible to the worker as well.
    Id lot(Id p, const QString& day, double vials, std::optional<QString> batch = {}, std::optional<Id> po = {}) {
        c.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, source_label, qty_in, batch_lot, "
               "order_id) VALUES(?, ?, 'restock', 'Supplier', ?, ?, ?)",
               {day, p, vials, batch ? db::Value(*batch) : db::Value(), po ? db::Value(*po) : db::Value()});
        const Id id = c.last_insert_id();
        c.commit();  // the dialog reads the lots on a worker's connection
        return id;
    }
    Id person() {
        c.exec("INSERT INTO person(name, stage) VALUES('Ari', 'active')");
        return c.last_insert_id();
    }
    // Finds the lot on the test's own connection, for tests that hand the dialog its lot instead
    // of waiting for the worker's read.
    fifo::SourceLot shelf_lot(Id p, Id event) {
        for (const auto& l : fifo::on_hand_source_lots(c, p))
            if (l.event_id == event) return l;
        // `ADD_FAILURE` marks the test failed and carries on. A fatal assertion would not compile
        // here, because it returns without a value.
        ADD_FAILURE() << "no such lot";
        return {};
    }

    // The dialog answering its printer pick with the first printer and printing to simulations.
    void wire(ui::LabelDialog& d) {
        // Runs when a scan has found printers. It keeps the offered texts for the test to check,
        // then answers with index 0, or with nothing to stand for a cancelled pick.
        d.pick_printer = [this](const QStringList& items) -> std::optional<int> {
            picks_offered = items;
            return pick_cancelled ? std::nullopt : std::optional(0);
        };
        d.reveal = [](const QString&) {};
        // Builds a fresh simulation for each call from the fixture's current switches. Any target
        // other than "d30" gets an M2.
        d.make_transport = [this](const QString& target) -> std::unique_ptr<ble::Transport> {
            if (target == "d30")
                return std::make_unique<SeenD30>(
                    test::SimD30Behaviour{.services = test::d30_services(),
                                          .sightings = {{.address = D30_ADDRESS, .local_name = "D30"}}},
                    seen);
            return std::make_unique<SeenM2>(
                test::SimM2Behaviour{.connect_error = m2_fails,
                                     .sightings = m2_in_reach ? std::vector<ble::Sighting>{{.address = M2_ADDRESS,
                                                                                           .local_name = "M2-H"}}
                                                              : std::vector<ble::Sighting>{}},
                seen);
        };
    }
    // The lots on the shelf, read on a worker, shown.
    static void lots_in() { test::wait_for_workers(); }
    // Waits twice because the result of one worker can start another: a first print scans, asks
    // for the printer and only then sends. The second wait covers the work that the first one's
    // results began.
    static void settle() {
        test::wait_for_workers();
        test::wait_for_workers();
    }
    QString setting(const char* key) { return settings::get_text(c, key); }
    int log_rows() { return test::row_count(c, "label_print"); }
};

}  // namespace

// ---------------------------------------------------------------- the form

TEST_F(LabelDialogTest, StrengthReadsInItsShortestFormWithMg) {
    // A strength of zero and a missing strength both leave the field empty, so a label never reads
    // "0 MG".
    const struct {
        std::optional<double> mg;
        QString text;
    } cases[] = {{60.0, "60 MG"}, {0.5, "0.5 MG"}, {2.5, "2.5 MG"}, {0.0, ""}, {std::nullopt, ""}};
    int n = 0;
    for (const auto& k : cases) {
        ui::LabelDialog d(c, nullptr, product(QString("P%1").arg(++n), k.mg));
        // The -1 only marks the missing strength in a failure message; no case uses it as a value.
        EXPECT_EQ(d.field("strength")->text(), k.text) << (k.mg ? *k.mg : -1);
    }
}

// Without a given count the lot's vials decide: 7.5 gives 8 and 2.5 gives 2, each going to the
// even neighbour. 0.5 would round to 0 and is raised to 1, and 250 is held at 100. A given count
// wins over the lot's 3 vials but keeps the same range, so 150 becomes 100, 0 becomes 1 and 5
// stays 5.
TEST_F(LabelDialogTest, CopiesFollowTheLotRoundedHalfToEvenAndCappedAt100) {
    const struct {
        double vials;
        std::optional<int> given;
        int copies;
    } cases[] = {{7.5, {}, 8}, {2.5, {}, 2}, {0.5, {}, 1}, {250, {}, 100}, {3, 150, 100}, {3, 0, 1}, {3, 5, 5}};
    int n = 0;
    for (const auto& k : cases) {
        const Id p = product(QString("P%1").arg(++n));
        const Id in = lot(p, "2026-03-02", k.vials);
        // The arguments after the product are the lot, the target, the client and the copies. An
        // empty lot leaves the choice to the dialog, once its read arrives.
        ui::LabelDialog d(c, nullptr, p, std::nullopt, std::nullopt, std::nullopt, k.given);
        lots_in();
        EXPECT_EQ(d.copies_field()->value(), k.copies) << k.vials;
        EXPECT_EQ(d.current_lot()->event_id, in);
    }
}

// Entry 0 is the manual label and the lots follow, oldest first. The first lot has a batch and 10
// logged labels, the second has neither, so the dialog opens on the second and the test then moves
// to each of the other entries.
TEST_F(LabelDialogTest, TheLotPickerNamesEachLotAndTheBatchFieldFollowsThePick) {
    const Id p = product("TIRZEPATIDE", 60.0);
    const Id po = order();
    const Id first = lot(p, "2026-03-02", 8, QString("B-0412"), po);
    const Id second = lot(p, "2026-03-05", 4, std::nullopt, po);
    labels::log_label_print(c, {.product_id = p, .lot_event_id = first, .copies = 10});
    ui::LabelDialog d(c, nullptr, p);
    lots_in();
    QComboBox* lots = d.lot_picker();
    ASSERT_NE(lots, nullptr);
    ASSERT_EQ(lots->count(), 3);
    EXPECT_EQ(lots->itemText(0), "Manual (no lot)");
    EXPECT_EQ(lots->itemText(1), QString("2026-03-02 \u00b7 B-0412 \u00b7 PO#%1 \u00b7 8 on hand \u00b7 \u2713 10 labeled")
                                     .arg(po));
    EXPECT_EQ(d.current_lot()->event_id, second) << "the oldest lot without labels";
    // A lot without a batch number is named by its order and the day it was received.
    EXPECT_EQ(d.field("batch")->text(), QString("PO#%1 rec 2026-03-05").arg(po));
    EXPECT_EQ(d.windowTitle(), "Make Label \u2014 lot from 2026-03-05");
    EXPECT_EQ(d.status_line()->text(), "");

    lots->setCurrentIndex(1);
    EXPECT_EQ(d.field("batch")->text(), "B-0412");
    // The count was 4 from the second lot. Nobody has touched it, so the pick replaces it with the
    // first lot's 8.
    EXPECT_EQ(d.copies_field()->value(), 8) << "copies follow the lot until changed";
    EXPECT_EQ(d.status_line()->text(),
              "Heads up: 10 label(s) were already printed for this lot \u2014 reprint only if you mean to.");
    // Changing the count by hand breaks its link to the lot, so the switch to manual below leaves
    // it at 3.
    d.copies_field()->setValue(3);
    lots->setCurrentIndex(0);
    // The batch text came from the lot, so it goes when the lot does.
    EXPECT_EQ(d.field("batch")->text(), "");
    EXPECT_FALSE(d.current_lot());
    EXPECT_EQ(d.windowTitle(), "Make Label");
    EXPECT_EQ(d.copies_field()->value(), 3);
    EXPECT_EQ(d.status_line()->text(), "");
}

// First only the oldest of three lots has labels, so the dialog opens on the next one, at index 2
// because index 0 is the manual entry. Once all three have labels it falls back to the oldest.
TEST_F(LabelDialogTest, OpensOnTheOldestUnlabelledLotOrElseTheOldest) {
    const Id p = product("P");
    const Id a = lot(p, "2026-01-01", 5), b = lot(p, "2026-02-01", 5), third = lot(p, "2026-03-01", 5);
    labels::log_label_print(c, {.product_id = p, .lot_event_id = a, .copies = 5});
    {
        ui::LabelDialog d(c, nullptr, p);
        lots_in();
        EXPECT_EQ(d.current_lot()->event_id, b);
        EXPECT_EQ(d.lot_picker()->currentIndex(), 2);
        EXPECT_EQ(d.status_line()->text(), "");
    }
    // One logged copy is enough to count a lot of 5 vials as labelled; the number of labels is not
    // compared with the vials.
    for (Id labelled : {b, third}) labels::log_label_print(c, {.product_id = p, .lot_event_id = labelled, .copies = 1});
    ui::LabelDialog d(c, nullptr, p);
    lots_in();
    EXPECT_EQ(d.current_lot()->event_id, a);
    EXPECT_EQ(d.status_line()->text(), "") << "no warning until the operator picks";
}

// The lots are a walk of the ledger, read on a worker: the list waits for them, and the lot
// they choose fills the form as they arrive.
TEST_F(LabelDialogTest, TheLotListFillsWhenItsReadArrives) {
    const Id p = product("TIRZEPATIDE", 60.0);
    const Id po = order();
    const Id in = lot(p, "2026-03-02", 6, QString("B-0412"), po);
    // Tied to the lot through the order id, so the certificate picker can follow the lot when it
    // arrives.
    c.exec("INSERT INTO coa(product_id, order_id, batch_lot, purity, doc_url, test_date, active) VALUES"
           "(?, ?, 'B-0412', '99.2%', 'https://lab.example/b', '2026-01-10', 1)",
           {p, po});
    ui::LabelDialog d(c, nullptr, p);
    ASSERT_NE(d.lot_picker(), nullptr);
    // The worker's result reaches the form only when the test waits for it, so these checks see
    // the dialog as it first opens: the picker disabled with just its manual entry, no batch and
    // one copy.
    EXPECT_TRUE(d.reading_lots());
    EXPECT_FALSE(d.lot_picker()->isEnabled());
    EXPECT_EQ(d.lot_picker()->count(), 1);
    EXPECT_FALSE(d.current_lot());
    EXPECT_EQ(d.field("batch")->text(), "");
    EXPECT_EQ(d.copies_field()->value(), 1);
    EXPECT_EQ(d.windowTitle(), "Make Label");

    lots_in();
    EXPECT_FALSE(d.reading_lots());
    EXPECT_TRUE(d.lot_picker()->isEnabled());
    EXPECT_EQ(d.lot_picker()->count(), 2);
    EXPECT_EQ(d.lot_picker()->currentIndex(), 1);
    ASSERT_TRUE(d.current_lot());
    EXPECT_EQ(d.current_lot()->event_id, in);
    EXPECT_EQ(d.field("batch")->text(), "B-0412");
    // Nobody changed the starting count of 1, so the arriving lot's 6 vials replace it.
    EXPECT_EQ(d.copies_field()->value(), 6);
    EXPECT_EQ(d.windowTitle(), "Make Label \u2014 lot from 2026-03-02");
    EXPECT_EQ(d.coa_picker()->currentIndex(), 1) << "the certificate of the lot's order";
    EXPECT_EQ(d.field("purity")->text(), "99.2%");
    EXPECT_EQ(d.status_line()->text(), "");
}

// Each block does something different between opening the dialog and the arrival of its lots. What
// was typed stays, what nobody touched follows the lot, and a closed dialog takes nothing in.
TEST_F(LabelDialogTest, WhatHappensMeanwhileDecidesWhatTheArrivingLotsChange) {
    const Id p = product("TIRZEPATIDE", 60.0);
    const Id in = lot(p, "2026-03-02", 6, QString("B-0412"));
    {  // no lots on the shelf: the row goes
        const Id bare = product("BARE");
        ui::LabelDialog d(c, nullptr, bare);
        // The picker exists until the read shows there is nothing to pick. After that the accessor
        // returns null, so code that holds on to the pointer must ask for it again.
        ASSERT_NE(d.lot_picker(), nullptr);
        lots_in();
        EXPECT_EQ(d.lot_picker(), nullptr);
        EXPECT_FALSE(d.row_shown(d.lot_picker()));
    }
    {  // a batch typed meanwhile keeps the label manual
        ui::LabelDialog d(c, nullptr, p);
        d.field("batch")->setText("MY-BATCH");
        lots_in();
        // The lot is still listed for picking; only the automatic choice is held back, because
        // choosing it would overwrite the typed batch.
        EXPECT_EQ(d.lot_picker()->count(), 2);
        EXPECT_EQ(d.lot_picker()->currentIndex(), 0);
        EXPECT_FALSE(d.current_lot());
        EXPECT_EQ(d.field("batch")->text(), "MY-BATCH");
    }
    {  // copies typed meanwhile are kept
        ui::LabelDialog d(c, nullptr, p);
        // The lot has 6 vials, so a count still at 2 afterwards shows that the typed number won
        // while the lot itself was chosen.
        d.copies_field()->setValue(2);
        lots_in();
        EXPECT_EQ(d.current_lot()->event_id, in);
        EXPECT_EQ(d.copies_field()->value(), 2);
    }
    {  // tag lines the target filled take in the lot; typed ones are kept
        ui::LabelDialog tag(c, nullptr, p, std::nullopt, QString("d30"));
        ui::LabelDialog typed(c, nullptr, p, std::nullopt, QString("d30"));
        // With no expiry typed and no lot read yet, the third line has nothing to be built from.
        EXPECT_EQ(tag.tag_line(2)->text(), "");
        typed.tag_line(2)->setText("MINE");
        // One wait serves both dialogs, whose reads were started side by side.
        lots_in();
        EXPECT_EQ(tag.tag_line(0)->text(), "TIRZEPATIDE 60 MG");
        EXPECT_EQ(tag.tag_line(2)->text(), "LOT B-0412");
        EXPECT_EQ(typed.tag_line(2)->text(), "MINE");
    }
    {  // a dialog closed before the lots arrive gets nothing
        // The dialog is closed but not destroyed, so its fields can still be read after the
        // workers finish. The picker keeps only its manual entry.
        ui::LabelDialog d(c, nullptr, p);
        d.close_button()->click();
        lots_in();
        EXPECT_EQ(d.lot_picker()->count(), 1);
        EXPECT_FALSE(d.current_lot());
        EXPECT_EQ(d.field("batch")->text(), "");
    }
}

// The lot carries no batch, so only its order can lead to a certificate. The picker lists the
// newest test first, which puts B-2 at index 1 and the matching B-1 at index 2.
TEST_F(LabelDialogTest, TheCertificateOfTheLotsOrderFillsQrAndPurity) {
    const Id p = product("P");
    const Id po = order(), other = order();
    c.exec("INSERT INTO coa(product_id, order_id, batch_lot, purity, doc_url, test_date, active) VALUES"
           "(?, ?, 'B-1', '99.1%', 'https://lab.example/b1', '2026-01-10', 1),"
           "(?, ?, 'B-2', '99.4%', '', '2026-02-10', 1)",
           {p, po, p, other});
    // The lot is passed in, so the form is already filled when the constructor returns and no wait
    // is needed.
    ui::LabelDialog d(c, nullptr, p, shelf_lot(p, lot(p, "2026-03-01", 4, std::nullopt, po)));
    ASSERT_NE(d.coa_picker(), nullptr);
    EXPECT_EQ(d.coa_picker()->itemText(0), "\u2014 fill QR + purity from a CoA \u2014");
    EXPECT_EQ(d.coa_picker()->itemText(1), "batch B-2 \u00b7 99.4% \u00b7 2026-02-10");
    EXPECT_EQ(d.coa_picker()->currentIndex(), 2);
    EXPECT_EQ(d.field("qr")->text(), "https://lab.example/b1");
    EXPECT_EQ(d.field("purity")->text(), "99.1%");
    d.coa_picker()->setCurrentIndex(1);  // no link: only Purity changes
    EXPECT_EQ(d.field("qr")->text(), "https://lab.example/b1");
    EXPECT_EQ(d.field("purity")->text(), "99.4%");
    // Going back to the prompt entry clears nothing: Purity keeps the value the last certificate
    // gave it.
    d.coa_picker()->setCurrentIndex(0);
    EXPECT_EQ(d.field("purity")->text(), "99.4%");
}

// An empty purity falls back to its default text, an unknown style to the first entry and a
// resolution of 250 to 300. No label brand is stored, so the business name fills that field.
TEST_F(LabelDialogTest, RememberedTextsAndChoicesWithEmptyOrUnknownValuesOpenWithTheirDefaults) {
    settings::set_setting(c, "label_purity", "");
    settings::set_setting(c, "label_default_style", "no-such-style");
    settings::set_setting(c, "label_dpi", "250");
    settings::set_setting(c, "biz_name", "ACME");
    ui::LabelDialog d(c);
    EXPECT_EQ(d.field("purity")->text(), "\u2265 99%");
    EXPECT_EQ(d.field("brand")->text(), "ACME");
    EXPECT_EQ(d.field("descriptor")->text(), "Injection, USP");
    EXPECT_EQ(d.field("qr")->text(), "") << "no product, no link";
    EXPECT_EQ(d.style_picker()->currentIndex(), 0);
    EXPECT_EQ(d.dpi_picker()->currentData().toInt(), 300);
    // Both pickers depend on a product, so without one they are null rather than empty.
    EXPECT_EQ(d.lot_picker(), nullptr);
    EXPECT_EQ(d.coa_picker(), nullptr);
    EXPECT_EQ(d.print_button()->text(), "Print to M2");
    EXPECT_FALSE(d.preview()->pixmap().isNull());
    EXPECT_EQ(d.preview()->pixmap().width(), 288);
}

// On a screen of scale 2 the preview is drawn in the screen's own pixels, twice as many each
// way and marked with the ratio, so the window never stretches it soft. The case runs again in
// a process of its own, the suite's program under that scale.
TEST_F(LabelDialogTest, ThePreviewIsDrawnInTheScreensPixelsAtAScaleOf2) {
    // Must match this test's own name exactly, or the child process would run no test.
    const char* self = "--gtest_filter=LabelDialogTest.ThePreviewIsDrawnInTheScreensPixelsAtAScaleOf2";
    // Qt takes the scale factor when the application object is created, so it cannot be changed
    // inside the running suite. The variable also ends the recursion: the child finds "2" and goes
    // on to the real checks.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != QLatin1String("2")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(self)});
        // Allows two minutes, in milliseconds.
        ASSERT_TRUE(child.waitForFinished(120'000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // An exit code of 0 could also come from a run whose filter matched nothing, so the output
        // must say that one test passed.
        EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test."))) << out.toStdString();
        return;
    }
    const Id p = product("TIRZEPATIDE", 60.0);
    ui::LabelDialog d(c, nullptr, p);
    // Shown first, because the preview's pixel ratio belongs to the screen its window is on.
    d.show();
    ASSERT_DOUBLE_EQ(d.preview()->devicePixelRatioF(), 2.0);
    for (int target : {0, 1}) {  // the vial label, then the packet tag
        d.target_picker()->setCurrentIndex(target);
        const QPixmap shown = d.preview()->pixmap();
        ASSERT_FALSE(shown.isNull());
        EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), 2.0) << target;
        // 576 real pixels at a ratio of 2 make the same 288 logical pixels as on a plain screen.
        EXPECT_EQ(shown.width(), 2 * 288) << target;
        EXPECT_DOUBLE_EQ(shown.deviceIndependentSize().width(), 288.0) << target;
        // The box holds the preview at its logical size.
        EXPECT_GE(d.preview()->height(), static_cast<int>(shown.deviceIndependentSize().height())) << target;
        // Would fail if the box were sized from the pixmap's raw pixel height, which is twice its
        // logical height.
        EXPECT_LT(d.preview()->height(), shown.height()) << target;
    }
}

TEST_F(LabelDialogTest, TheTagTargetPrefillsItsLinesOnceAndShowsItsOwnRows) {
    settings::set_setting(c, "label_brand", "ACME");
    const Id p = product("TIRZEPATIDE", 60.0);
    ui::LabelDialog d(c, nullptr, p, shelf_lot(p, lot(p, "2026-03-01", 4, QString("B-0412"))));
    // Typed before the switch to the tag, because the tag lines are built from the form at that
    // moment.
    d.field("exp")->setText("11/2026");
    d.target_picker()->setCurrentIndex(1);
    EXPECT_EQ(d.tag_line(0)->text(), "TIRZEPATIDE 60 MG");
    EXPECT_EQ(d.tag_line(1)->text(), "ACME");
    EXPECT_EQ(d.tag_line(2)->text(), "EXP 11/2026   LOT B-0412");
    EXPECT_EQ(d.print_button()->text(), "Print to D30");
    EXPECT_EQ(d.png_button()->text(), "Export PNG");
    EXPECT_EQ(d.size_picker()->currentData().toString(), "40x12");
    EXPECT_TRUE(d.row_shown(d.border_picker()));
    EXPECT_FALSE(d.row_shown(d.style_picker()));
    EXPECT_FALSE(d.row_shown(d.field("name")));
    // Empties one line while the other two keep their text. The next switch to the tag then finds
    // lines in use and fills none of them, so this one stays empty.
    d.tag_line(1)->setText("");
    d.target_picker()->setCurrentIndex(0);
    // Each target has its own list of sizes, so switching also swaps the choice, 40x12 for the tag
    // and 40x20 for the vial label.
    EXPECT_EQ(d.size_picker()->currentData().toString(), "40x20");
    d.target_picker()->setCurrentIndex(1);
    EXPECT_EQ(d.tag_line(1)->text(), "") << "lines that hold anything are kept";
    EXPECT_EQ(d.tag_line(0)->text(), "TIRZEPATIDE 60 MG");
}

// Covers the order of choice for the link: the product's stored one first, then one built from the
// client's code, and an empty field in dose-free mode.
TEST_F(LabelDialogTest, TheQrLinkIsTheStoredOneElseTheClientsDoseLinkElseEmptyWhenDoseFree) {
    const Id stored = product("A", 10.0, "https://example.com/a");
    const Id plain = product("B");
    const Id ari = person();
    EXPECT_EQ(ui::LabelDialog(c, nullptr, stored, {}, {}, ari).field("qr")->text(), "https://example.com/a");
    const QString link = ui::LabelDialog(c, nullptr, plain, {}, {}, ari).field("qr")->text();
    // The client was inserted without a code, so finding one here shows that opening the dialog
    // wrote it to the database.
    const QString code = c.query_one("SELECT scan_code FROM person WHERE id = ?", {ari})->text("scan_code");
    EXPECT_EQ(code.size(), 8) << "minted when the dialog opened";
    EXPECT_TRUE(link.startsWith(QString::fromUtf8(dosepage::DOSE_PAGE_BASE)));
    EXPECT_TRUE(link.endsWith("?p=B&c=" + code)) << link.toStdString();

    // Saved back as empty text, so no client's code lands on the product.
    ui::LabelDialog d(c, nullptr, plain, {}, {}, ari);
    d.reveal = [](const QString&) {};
    // No path means the save was cancelled. The form's texts are stored before the path is asked
    // for, which is why the checks below find them in the database.
    d.ask_save_path = [](auto&&...) { return std::nullopt; };
    d.field("disc1")->setText("Lab use");
    d.png_button()->click();
    EXPECT_EQ(c.query_one("SELECT label_qr FROM product WHERE id = ?", {plain})->value("label_qr").as_text(), "");
    EXPECT_EQ(setting("label_disc1"), "Lab use") << "saved though the export was cancelled";

    settings::set_setting(c, "dosing_safe", "1");
    EXPECT_EQ(ui::LabelDialog(c, nullptr, plain, {}, {}, ari).field("qr")->text(), "");
}

// ---------------------------------------------------------------- printing

TEST_F(LabelDialogTest, TheFirstM2PrintScansAndRemembersThePrinterTheNextGoesStraightToItAFailureForgetsIt) {
    const Id p = product("P");
    const Id in = lot(p, "2026-03-01", 20, QString("B-0412"));
    ui::LabelDialog d(c, nullptr, p);
    lots_in();
    wire(d);
    d.copies_field()->setValue(5);
    d.print_button()->click();
    // Checked before any waiting, while the job is still under way. The button comes back once the
    // result is in.
    EXPECT_FALSE(d.print_button()->isEnabled());
    settle();
    EXPECT_EQ(picks_offered, QStringList{"M2-H \u2014 " + M2_ADDRESS});
    EXPECT_EQ(setting("niimbot_address"), M2_ADDRESS);
    EXPECT_EQ(d.status_line()->text(), "Sent to the printer \u2713");
    EXPECT_TRUE(d.print_button()->isEnabled());
    auto row = c.query_one("SELECT product_id, lot_event_id, batch, copies, target FROM label_print");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->integer("product_id"), p);
    EXPECT_EQ(row->integer("lot_event_id"), in);
    EXPECT_EQ(row->text("batch"), "B-0412");
    EXPECT_EQ(row->real("copies"), 5.0);
    EXPECT_EQ(row->text("target"), "niimbot");
    EXPECT_TRUE(d.lot_picker()->itemText(1).endsWith(" \u00b7 \u2713 5 labeled"));

    d.copies_field()->setValue(3);
    d.print_button()->click();
    settle();
    EXPECT_EQ(seen.scans, 1) << "the second print goes straight to the printer";
    EXPECT_EQ(seen.connects, (QStringList{M2_ADDRESS, M2_ADDRESS}));
    // The log adds up both prints, 5 and 3 copies, while the picker's text still shows the 5 from
    // the first.
    EXPECT_EQ(labels::lot_print_counts(c, p).at(in), 8.0);
    EXPECT_TRUE(d.lot_picker()->itemText(1).endsWith(" \u00b7 \u2713 5 labeled")) << "the mark is not refreshed";

    m2_fails = "Bluetooth is switched off.";
    d.print_button()->click();
    settle();
    EXPECT_EQ(setting("niimbot_address"), "");
    EXPECT_EQ(d.status_line()->text(),
              "Print failed: Bluetooth is switched off. Cleared the saved printer \u2014 retry to re-scan.");
    // The failed print adds no row, so the count stays at the two that went through.
    EXPECT_EQ(log_rows(), 2);
    m2_fails.reset();
    d.print_button()->click();
    settle();
    EXPECT_EQ(seen.scans, 2) << "the next print scans again";
    EXPECT_EQ(log_rows(), 3);
}

// Nothing in reach is reported as an error in red, but a cancelled pick is the operator's choice
// and leaves the status line empty. Neither saves an address, logs a print or connects.
TEST_F(LabelDialogTest, AScanThatFindsNothingSaysSoAndACancelledPickStoresNothing) {
    ui::LabelDialog d(c, nullptr, product("P"));
    wire(d);
    m2_in_reach = false;
    d.print_button()->click();
    settle();
    EXPECT_EQ(d.status_line()->text(), "No printer found \u2014 turn the M2 on, keep it close, and retry.");
    EXPECT_TRUE(d.status_line()->styleSheet().contains("#b91c1c"));
    EXPECT_TRUE(d.print_button()->isEnabled());
    m2_in_reach = true;
    pick_cancelled = true;
    d.print_button()->click();
    settle();
    EXPECT_EQ(picks_offered.size(), 1);
    EXPECT_EQ(d.status_line()->text(), "");
    EXPECT_EQ(setting("niimbot_address"), "");
    EXPECT_EQ(log_rows(), 0);
    EXPECT_TRUE(seen.connects.isEmpty());
}

TEST_F(LabelDialogTest, SeveralTagsGoAsOneJobLoggedForTheD30WithoutMarkingTheLot) {
    // With an address already saved the print needs no scan and no pick.
    settings::set_setting(c, "d30_address", D30_ADDRESS);
    const Id p = product("P");
    const Id in = lot(p, "2026-03-01", 20);
    ui::LabelDialog d(c, nullptr, p, std::nullopt, QString("d30"));
    lots_in();
    wire(d);
    d.copies_field()->setValue(3);
    const QString entry = d.lot_picker()->itemText(1);
    d.print_button()->click();
    EXPECT_EQ(d.status_line()->text(), "Sending 102 chunks (3 tag(s)) to the D30\u2026");
    settle();
    // The single entry shows that one transport carried all three tags; a job per tag would have
    // left three entries.
    EXPECT_EQ(seen.writes, std::vector<std::size_t>{102});
    auto row = c.query_one("SELECT lot_event_id, copies, target FROM label_print");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->integer("lot_event_id"), in);
    EXPECT_EQ(row->real("copies"), 3.0);
    EXPECT_EQ(row->text("target"), "d30");
    // The log row names the lot, yet the picker's text is the same as before the print, unlike
    // after an M2 print.
    EXPECT_EQ(d.lot_picker()->itemText(1), entry);
    EXPECT_EQ(setting("label_target"), "d30");
}

TEST_F(LabelDialogTest, APrintThatReportsAfterTheDialogClosedIsStillLogged) {
    settings::set_setting(c, "niimbot_address", M2_ADDRESS);
    const Id p = product("P");
    const Id in = lot(p, "2026-03-01", 4, QString("B-9"));
    {
        ui::LabelDialog d(c, nullptr, p);
        lots_in();
        wire(d);
        d.print_button()->click();
        // Closes the dialog with the print still under way, and the end of the block destroys it.
        // The log row must therefore be written without the dialog's help.
        d.close_button()->click();
    }
    settle();
    auto row = c.query_one("SELECT lot_event_id, batch, copies, target FROM label_print");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->integer("lot_event_id"), in);
    EXPECT_EQ(row->text("batch"), "B-9");
    EXPECT_EQ(row->real("copies"), 4.0);
}

// ---------------------------------------------------------------- export

TEST_F(LabelDialogTest, ExportsProposeNamesWithoutFoldersAndOnlyAWrittenFileClosesTheDialog) {
    const struct {
        QString product;
        bool tag;
        int size;
        // A space or a slash in the product name becomes a hyphen, so the name cannot point into a
        // folder. An empty name becomes "label", and the size is added at the end.
        QString png;
    } names[] = {{"TIRZEPATIDE 10", false, 1, "TIRZEPATIDE-10-40x30.png"},
                 {"BPC/TB 10", false, 0, "BPC-TB-10-40x20.png"},
                 {"", false, 0, "label-40x20.png"}};
    for (const auto& k : names) {
        ui::LabelDialog d(c);
        d.field("name")->setText(k.product);
        d.size_picker()->setCurrentIndex(k.size);
        EXPECT_EQ(d.default_name("png"), k.png);
    }
    ui::LabelDialog tag(c, nullptr, std::nullopt, std::nullopt, QString("d30"));
    EXPECT_EQ(tag.default_name("pdf"), "label-40x12.pdf");

    const struct {
        bool tag;
        bool pdf;
    } exports[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& k : exports) {
        SCOPED_TRACE(std::to_string(k.tag) + std::to_string(k.pdf));
        ui::LabelDialog d(c, nullptr, std::nullopt, std::nullopt, QString(k.tag ? "d30" : "niimbot"));
        QStringList revealed, proposed;
        // The folder does not exist, so the first export fails. The hook below reads `path` by
        // reference, so changing it later sends the second click to a writable place.
        QString path = db.dir() + "/missing/folder/out";
        d.reveal = [&](const QString& p) { revealed << p; };
        d.ask_save_path = [&](const QString&, const QString& name, const QString&) -> std::optional<QString> {
            proposed << name;
            return path;
        };
        QPushButton* button = k.pdf ? d.pdf_button() : d.png_button();
        button->click();
        test::wait_for_workers();
        EXPECT_EQ(d.status_line()->text(), QString("Could not write the %1 to %2")
                                               .arg(k.pdf ? "PDF" : "PNG", QDir::toNativeSeparators(path)));
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_TRUE(revealed.isEmpty());

        path = db.dir() + "/out";
        // Must exist before the click, because it answers the message box that a successful export
        // opens.
        test::BoxAnswers boxes({"OK"});
        button->click();
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Exported");
        // Only a PNG reports its pixels. The 40 by 20 mm label at 300 dpi is 40 / 25.4 × 300 = 472
        // wide and 236 high, and the 40 by 12 mm tag is 320 by 96, or 8 pixels a millimetre.
        EXPECT_TRUE(boxes.seen()[0].text.startsWith(k.pdf ? "Saved to:\n" : (k.tag ? "Saved 320\u00d796px to:\n"
                                                                                    : "Saved 472\u00d7236px to:\n")))
            << boxes.seen()[0].text.toStdString();
        EXPECT_EQ(revealed, QStringList{path});
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // Every round uses the same path, so the file must go before the next one.
        EXPECT_TRUE(QFile::remove(path));
    }
}

// A label or tag PDF or PNG cancelled from its progress dialog writes nothing, leaves an earlier
// file as it was and keeps the dialog open; the export after it reads back.
TEST_F(LabelDialogTest, ACancelledExportLeavesTheChosenNameAsItWas) {
    // Runs both targets in both formats, each with a dialog and a job of its own.
    for (const bool tag : {false, true}) {
        for (const bool pdf : {false, true}) {
            SCOPED_TRACE(std::to_string(tag) + std::to_string(pdf));
            ui::LabelDialog d(c, nullptr, std::nullopt, std::nullopt, QString(tag ? "d30" : "niimbot"));
            const QString path = db.dir() + (pdf ? "/cancelled-label.pdf" : "/cancelled-label.png");
            d.reveal = [](const QString&) {};
            d.ask_save_path = [&](const QString&, const QString&, const QString&) -> std::optional<QString> {
                return path;
            };
            QPushButton* button = pdf ? d.pdf_button() : d.png_button();
            // The helper gets the click as a function, so that it can start the export itself and
            // cancel it.
            EXPECT_TRUE(test::cancelled_job_leaves_path_alone(d, path, [&] { button->click(); }));
            EXPECT_NE(d.result(), QDialog::Accepted);

            // The same dialog exports again, which shows that a cancelled job leaves it usable.
            // The box is answered here because this export succeeds.
            test::BoxAnswers boxes({"OK"});
            button->click();
            test::wait_for_workers();
            EXPECT_EQ(d.result(), QDialog::Accepted);
            if (pdf) {
                // A readable PDF with one page shows the file was completed, for the label and the
                // tag alike.
                EXPECT_EQ(test::pdf_page_texts(path).size(), 1);
            } else {
                const QImage written(path, "png");
                EXPECT_EQ(written.size(), tag ? QSize(320, 96) : QSize(472, 236));
            }
            EXPECT_TRUE(QFile::remove(path));
        }
    }
}

}  // namespace label_dialog_tests

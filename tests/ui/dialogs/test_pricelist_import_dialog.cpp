/*
 * Runs the price list import dialog against a temporary database, from reading files through the
 * preview to the import and its results. A World supplies one supplier with one existing offering
 * and writes the list files. Reading, previewing and importing finish in the background, so a test
 * calls load() or settled() before it looks at the table, the summary or the database. Message
 * boxes get scripted answers, which must be in place before the action that opens them. Connection
 * hooks make a worker fail or wait at a chosen statement, to test rollback and cancelling.
 */
#include "app/ui/dialogs/sourcing/pricelist_import_dialog.h"

#include "app/stock/offerings.h"
#include "app/stock/pricelist_images.h"
#include "app/ui/kit/workers.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/qt_print.h"
#include "support/temp_db.h"

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <ostream>

namespace pricelist_import_dialog_tests {

using namespace cw;
using ui::PriceListImportDialog;
using Id = std::int64_t;

namespace {

// Members initialise in order: the rows need c, and the offering needs the ids of the supplier and
// product above it. That offering is on EU Warehouse, so a TR60 row imported without a channel
// adds an offering, while one imported for EU Warehouse updates it.
struct World {
    test::TempDb t;
    db::Connection& c = t.conn();
    QTemporaryDir dir;
    Id supplier = test::insert_row(c, "supplier", {{"name", "Northwind Peptides"}});
    Id tr60 = test::insert_row(c, "product", {{"code", "TR60"}, {"name", "Tirzepatide"}, {"active", 1}});
    Id offering = test::insert_row(c, "supplier_product", {{"supplier_id", supplier}, {"product_id", tr60},
                                                           {"cost_full_kit", 950}, {"channel", "EU Warehouse"}});
    // Workers use connections of their own, which would not see rows left uncommitted here.
    World() { c.commit(); }

    // Takes raw bytes so that a test can write text that isn't valid UTF-8. The file is flushed
    // and closed as f leaves scope, before the caller loads it, and is deleted with dir.
    QString file(const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // An update of TR60, a new product and a line without a price.
    QString three_rows() {
        return file("list.csv",
                    "Code,Product,Specification,Price\n"
                    "tr60,Tirzepatide,60mg*10vials,\"$1,250\"\n"
                    "ADX10,Adamax,10mg*10vials,$300\n"
                    "BAD1,Broken,5mg*10vials,call us\n");
    }
    // A NULL or non-integer result becomes -1, which no expected count can match by accident.
    std::int64_t count(const char* sql) { return c.scalar(QString::fromLatin1(sql))->as_integer().value_or(-1); }
};

// An upper limit for a hung worker; the waits end as soon as their condition holds.
constexpr int DEADLINE_MS = 20000;

// Waits until the dialog has no work under way or waiting for typing to pause, and every
// worker has reported.
bool settled(PriceListImportDialog& d) {
    // Found by object name, so the name has to match the one set in the dialog.
    const auto* typing = d.findChild<QTimer*>(QStringLiteral("channel_typing_timer"));
    // All three conditions are needed. Between the last keystroke and the preview the dialog isn't
    // busy, yet the timer still runs, and a worker may be pending whose result hasn't been
    // delivered. qWaitFor() processes events meanwhile, which lets those results arrive.
    return QTest::qWaitFor(
        [&] { return !d.busy() && !typing->isActive() && ui::detail::pending_count() == 0; }, DEADLINE_MS);
}

void load(PriceListImportDialog& d, const QStringList& paths) {
    d.load_files(paths);
    // A fatal failure here leaves the helper, not the test that called it.
    ASSERT_TRUE(settled(d));
}

int rows(PriceListImportDialog& d) { return d.rows_model()->rowCount(); }

QString cell(PriceListImportDialog& d, int row, int col) {
    // A missing row gives a readable mismatch instead of an empty text that could pass for a blank
    // cell.
    if (row >= rows(d)) return QStringLiteral("<none>");
    return d.rows_model()->index(row, col).data().toString();
}

QString ink(PriceListImportDialog& d, int row, int col) {
    // A cell without a colour of its own gives a default brush, which reads as black, "#000000".
    return qvariant_cast<QBrush>(d.rows_model()->index(row, col).data(Qt::ForegroundRole)).color().name();
}

bool editable(PriceListImportDialog& d, int row, int col) {
    return d.rows_model()->flags(d.rows_model()->index(row, col)) & Qt::ItemIsEditable;
}

void type_into(PriceListImportDialog& d, int row, int col, const QString& text) {
    // Goes through the model's edit role, as an edit made in the table does.
    d.rows_model()->setData(d.rows_model()->index(row, col), text);
}

// A worker connection hook that fails the `nth` statement beginning with `prefix`.
std::function<void(db::Connection&)> fail_at(const QString& prefix, int nth) {
    return [prefix, nth](db::Connection& c) {
        // The counter lives inside the lambda, so counting starts afresh for each connection the
        // hook is given. With nth = 2 the first matching statement runs and the second throws.
        c.before_statement = [prefix, nth, seen = 0](const QString& sql) mutable {
            if (sql.startsWith(prefix) && ++seen == nth) throw test::InjectedFailure();
        };
    };
}

// Holds a worker at its first write until released (at the latest when this goes), so a
// test can act while it waits.
class HeldAtFirstWrite {
public:
    // If an assertion ends the test early, this still frees the worker, which would otherwise wait
    // for good.
    ~HeldAtFirstWrite() { release(); }

    std::function<void(db::Connection&)> hook() const {
        // The lambda shares ownership of the state, so a worker that is still waking up can use it
        // after this object is gone.
        return [state = state_](db::Connection& c) {
            c.before_statement = [state](const QString& sql) {
                // exchange() returns the old value, so the first INSERT finds false and waits,
                // while later ones find true and pass. Other statements are never held.
                if (!sql.startsWith(QLatin1String("INSERT")) || state->reached.exchange(true)) return;
                state->released.wait();
            };
        };
    }
    // Keeps the event loop running while it waits, so the dialog can go on handling its own
    // events.
    bool wait_reached() const { return QTest::qWaitFor([&] { return state_->reached.load(); }, DEADLINE_MS); }
    void release() {
        // A promise can be fulfilled once and throws on a second try. The flag lets a test release
        // early and the destructor call this again.
        if (!let_go_) state_->go.set_value();
        let_go_ = true;
    }

private:
    struct State {
        std::atomic<bool> reached{false};
        std::promise<void> go;
        // Initialised from go, so it must stay declared after it.
        std::shared_future<void> released = go.get_future().share();
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool let_go_ = false;
};

}  // namespace

TEST(PriceListImportDialog, OpensEmptyWithItsTexts) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    EXPECT_EQ(d.windowTitle(), "Import price list");
    EXPECT_GE(d.minimumWidth(), 720);
    EXPECT_GE(d.minimumHeight(), 520);
    EXPECT_EQ(d.summary_label()->text(), "No file chosen.");
    EXPECT_FALSE(d.import_button()->isEnabled());
    EXPECT_EQ(d.import_button()->text(), "Import");
    EXPECT_TRUE(d.price_picker()->isHidden());
    EXPECT_TRUE(d.price_label()->isHidden());
    EXPECT_TRUE(d.create_box()->isChecked());
    EXPECT_EQ(d.create_box()->text(), "Create new products not in the catalog");
    EXPECT_EQ(d.choose_button()->text(), QStringLiteral("Choose File\u2026"));
    // One more than the known channels, for the blank first entry that stands for no channel.
    ASSERT_EQ(d.channel_picker()->count(), suppliers::CHANNELS.size() + 1);
    EXPECT_EQ(d.channel_picker()->itemText(0), "");
    EXPECT_EQ(d.channel_picker()->itemText(1), suppliers::CHANNELS.front());
    EXPECT_TRUE(d.channel_picker()->isEditable());
    // The hint mentions images only where text recognition is available, so the expected text
    // depends on the machine.
    const QString images = pricelist::ocr_available() ? QStringLiteral(" or photos/scans (JPG/PNG)") : QString();
    EXPECT_EQ(d.hint_label()->text(),
              "Choose the supplier's CSV, PDF" + images +
                  " (columns: Code, Product, Specification, Price). Select several images at once if the list spans "
                  "a stack. Everything imports as offerings for this supplier; review below, then Apply.");
    const auto labels = d.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == QStringLiteral("Import price list \u2014 Northwind Peptides");
    }));
    QStringList headers;
    for (int c = 0; c < d.rows_model()->columnCount(); ++c)
        headers << d.rows_model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"Code", "Product", "Spec", "Kit $", "Action"}));
    EXPECT_EQ(d.rows_table()->model(), d.rows_model());
    EXPECT_TRUE(d.progress_bar()->isHidden());
    EXPECT_EQ(d.cancel_button()->text(), "Cancel");
}

TEST(PriceListImportDialog, PreviewsAThreeRowListAndImportsIt) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    load(d, {w.three_rows()});
    // A new product counts both as a ready offering and as a new product: TR60 and ADX10 make 2
    // offerings, ADX10 is the 1 new product, and BAD1 is the error.
    EXPECT_EQ(d.summary_label()->text(), QStringLiteral("2 offering(s) ready \u00b7 1 new product(s) \u00b7 1 error(s)"));
    ASSERT_EQ(rows(d), 3);
    EXPECT_EQ(cell(d, 0, 0), "TR60");
    EXPECT_EQ(cell(d, 0, 3), "$1,250");
    EXPECT_EQ(cell(d, 0, 4), "Add offering");  // the supplier has TR60 only on another channel
    EXPECT_EQ(cell(d, 1, 4), "Add product + offering");
    EXPECT_EQ(ink(d, 1, 4), "#a16207");
    EXPECT_NE(ink(d, 1, 0), "#a16207");
    EXPECT_EQ(cell(d, 2, 0), "BAD1");
    EXPECT_EQ(cell(d, 2, 3), QStringLiteral("\u2014"));
    EXPECT_EQ(cell(d, 2, 4), "Missing or invalid price.");
    for (int c = 0; c < 5; ++c) EXPECT_EQ(ink(d, 2, c), "#b91c1c") << c;
    EXPECT_EQ(d.rows_model()->index(0, 3).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    // The price per vial comes from the specification: $1,250 over 10 vials is $125.00. The
    // brackets show the code as read and the catalogue code it matched.
    EXPECT_EQ(d.rows_model()->index(0, 4).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Tirzepatide \u00b7 60mg*10vials \u00b7 $125.00/vial  [tr60 \u2192 TR60]"));
    EXPECT_TRUE(editable(d, 0, 0));
    EXPECT_TRUE(editable(d, 0, 1));
    EXPECT_FALSE(editable(d, 0, 2));
    EXPECT_FALSE(editable(d, 0, 4));
    EXPECT_TRUE(d.import_button()->isEnabled());
    EXPECT_TRUE(d.price_picker()->isHidden());  // one price per row

    // Typing the channel the supplier already uses turns the add into an update, previewed
    // once when typing pauses.
    QSignalSpy previews(d.rows_model(), &QAbstractItemModel::modelReset);
    for (const char* typed : {"E", "EU Ware", "EU Warehous", "EU Warehouse"})
        d.channel_picker()->lineEdit()->setText(QString::fromLatin1(typed));
    // Four texts have been set, but no events have run since, so the old preview must still be
    // showing.
    EXPECT_EQ(cell(d, 0, 4), "Add offering");
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(previews.count(), 1);
    EXPECT_EQ(cell(d, 0, 4), "Update offering");

    test::BoxAnswers boxes({"OK"});
    d.import_button()->click();
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Imported");
    EXPECT_EQ(boxes.seen()[0].text, "Imported 2 offering(s); created 1 new product(s).");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_product"), 2);
    // TR60 went from 950 to 1,250, which logs one price change. ADX10 is a first price and logs
    // none.
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_price_change"), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM product WHERE code = 'ADX10'"), 1);
}

TEST(PriceListImportDialog, UntickingCreateTurnsNewProductsIntoErrors) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    load(d, {w.file("new.csv", "Code,Product,Specification,Price\nADX10,Adamax,10mg*10vials,300\n")});
    EXPECT_TRUE(d.import_button()->isEnabled());
    // Previews the rows already read again under the new setting; ticking the box once more brings
    // the product back without reloading the file.
    d.create_box()->setChecked(false);
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d.summary_label()->text(), QStringLiteral("0 offering(s) ready \u00b7 0 new product(s) \u00b7 1 error(s)"));
    EXPECT_EQ(cell(d, 0, 4), "'ADX10' isn't in your catalog. Enable 'create new products' or add it first.");
    EXPECT_EQ(ink(d, 0, 4), "#b91c1c");
    EXPECT_FALSE(d.import_button()->isEnabled());
    d.create_box()->setChecked(true);
    ASSERT_TRUE(settled(d));
    EXPECT_TRUE(d.import_button()->isEnabled());
}

TEST(PriceListImportDialog, AnEditedCodeCountsFromThePreviewImportRuns) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    load(d, {w.file("misread.csv", "Code,Product,Specification,Price\nTRG0,Tirzepatide,60mg*10vials,900\n")});
    EXPECT_EQ(cell(d, 0, 4), "Add product + offering");
    // The record gets the trimmed code while the cell keeps the text as typed.
    type_into(d, 0, 0, QStringLiteral(" TR60 "));
    EXPECT_EQ(d.records()[0].code, "TR60");
    EXPECT_EQ(cell(d, 0, 0), " TR60 ");
    // Not previewed again yet: the summary and the action still tell the misread code.
    EXPECT_EQ(d.summary_label()->text(), QStringLiteral("1 offering(s) ready \u00b7 1 new product(s) \u00b7 0 error(s)"));
    EXPECT_EQ(cell(d, 0, 4), "Add product + offering");

    test::BoxAnswers boxes({"OK"});
    // The import has to work from the edited record. Running the preview on screen would create a
    // TRG0 product and report 1 new product.
    d.import_button()->click();
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text, "Imported 1 offering(s); created 0 new product(s).");
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM product"), 1);
    // In a fresh database TR60 has id 1. No channel was picked, so the new offering has a NULL
    // channel and sits beside the EU Warehouse one.
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_product WHERE product_id = 1 AND channel IS NULL"), 1);
}

TEST(PriceListImportDialog, ReadErrorsAndEmptyFilesKeepThePreviousList) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    load(d, {w.three_rows()});
    const QString summary = d.summary_label()->text();
    {
        test::BoxAnswers boxes({"OK"});
        // The byte 0xFF never occurs in valid UTF-8, so the file can't be decoded.
        load(d, {w.file("bad.csv", "Code,Price\nA,\xFF\n")});
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.seen()[0].title, "Could not read file");
        EXPECT_TRUE(boxes.seen()[0].text.contains("bad.csv")) << boxes.seen()[0].text.toStdString();
    }
    {
        test::BoxAnswers boxes({"OK"});
        // This file can be read but holds no rows, so it gets a different notice from the
        // unreadable one.
        load(d, {w.file("empty.csv", "\n")});
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Nothing found");
        EXPECT_EQ(boxes.seen()[0].text, "No price rows were found in the selected file(s).");
    }
    // Both failed loads must leave the earlier list ready to import, not a cleared table.
    EXPECT_EQ(d.summary_label()->text(), summary);
    EXPECT_EQ(rows(d), 3);
    EXPECT_EQ(d.records().size(), 3u);
}

TEST(PriceListImportDialog, AFailedImportWarnsAndKeepsTheDialogAndTheDatabase) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    load(d, {w.three_rows()});
    // Without a channel both good rows are inserts. The first goes through and the second throws,
    // so the import must roll back work it has already done.
    d.on_worker_connection = fail_at("INSERT INTO supplier_product", 2);
    test::BoxAnswers boxes({"OK"});
    test::expect_unchanged(w.t, [&] {
        d.import_button()->click();
        ASSERT_TRUE(settled(d));
    });
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen()[0].title, "Import failed");
    EXPECT_EQ(boxes.seen()[0].text, "Nothing was imported: injected failure");
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(rows(d), 3);
    // The list stays loaded and the button enabled, so the operator can try again.
    EXPECT_TRUE(d.import_button()->isEnabled());
}

TEST(PriceListImportDialog, ALongListFillsTheModelAndImports) {
    World w;
    QByteArray csv = "Code,Product,Specification,Price\n";
    constexpr int N = 5000;
    for (int i = 1; i <= N; ++i) csv += "L" + QByteArray::number(i) + ",Item " + QByteArray::number(i) + ",5mg*10vials,40\n";
    PriceListImportDialog d(w.c, w.supplier);
    load(d, {w.file("long.csv", csv)});
    ASSERT_EQ(rows(d), N);
    EXPECT_EQ(cell(d, N - 1, 0), "L5000");
    EXPECT_EQ(cell(d, N - 1, 1), "Item 5000");
    EXPECT_EQ(cell(d, N - 1, 3), "$40");
    EXPECT_EQ(d.summary_label()->text(), QStringLiteral("5000 offering(s) ready \u00b7 5000 new product(s) \u00b7 0 error(s)"));
    test::BoxAnswers boxes({"OK"});
    d.import_button()->click();
    // The click returns while the import is still running, so the busy state can be seen before
    // any events are processed.
    EXPECT_TRUE(d.busy());
    EXPECT_FALSE(d.progress_bar()->isHidden());
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text, "Imported 5000 offering(s); created 5000 new product(s).");
    // The extra one is the offering that World starts with.
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_product"), N + 1);
}

TEST(PriceListImportDialog, CancelDuringAnImportWritesNothing) {
    // Cancel, and closing the dialog (which cancels too), while the worker is at its first write.
    const std::vector<std::pair<const char*, std::function<void(std::unique_ptr<PriceListImportDialog>&)>>> cases = {
        {"Cancel", [](auto& d) { d->cancel_button()->click(); }},
        {"closed", [](auto& d) { d.reset(); }},
    };
    for (const auto& [name, act] : cases) {
        World w;
        // Held by pointer so that the closing case can destroy the dialog in the middle of an
        // import.
        auto d = std::make_unique<PriceListImportDialog>(w.c, w.supplier);
        load(*d, {w.three_rows()});
        // Declared after the dialog and the World, so it is destroyed first. If an assertion
        // fails, the worker is released before the dialog and database go away.
        HeldAtFirstWrite held;
        d->on_worker_connection = held.hook();
        QSignalSpy finished(d.get(), &QDialog::finished);
        test::expect_unchanged(w.t, [&] {
            d->import_button()->click();
            // Ensures that the worker is inside the import and about to write, so the cancel can't
            // arrive before the work has begun.
            ASSERT_TRUE(held.wait_reached()) << name;
            EXPECT_TRUE(d->busy());
            EXPECT_FALSE(d->progress_bar()->isHidden());
            EXPECT_FALSE(d->import_button()->isEnabled());
            EXPECT_FALSE(d->channel_picker()->isEnabled());
            act(d);
            // Released after the cancel, so the worker wakes with its insert still to do and must
            // notice the cancel before committing.
            held.release();
            // Waits on the worker count alone, because in the closing case there is no dialog left
            // to ask.
            ASSERT_TRUE(QTest::qWaitFor([] { return ui::detail::pending_count() == 0; }, DEADLINE_MS)) << name;
        });
        // The closing case ends here; the checks below need a living dialog.
        if (!d) continue;
        EXPECT_FALSE(d->busy());
        EXPECT_EQ(finished.count(), 0);  // Cancel stopped the work, not the dialog
        EXPECT_TRUE(d->progress_bar()->isHidden());
        EXPECT_TRUE(d->import_button()->isEnabled());
        EXPECT_EQ(rows(*d), 3);
    }
}

TEST(PriceListImportDialog, PriceColumnPickerForAPhotographedList) {
    if (!pricelist::ocr_available()) GTEST_SKIP() << "no on-device text recogniser here";
    World w;
    const QString path = w.dir.filePath("list.png");
    {
        // Three price columns give the picker three choices. The last row has a price in the first
        // of them alone, to test what a missing tier does.
        const std::vector<QStringList> rows = {{"Code", "Product", "Spec", "1-9", "10+", "50+"},
                                               {"H17", "Selank", "5mg*10vials", "$40", "$36", "$33"},
                                               {"H28", "Semax", "10mg*10vials", "$70", "$63", "$59"},
                                               {"H35", "Retatrutide", "20mg*10vials", "$160", "", ""}};
        const int widths[] = {140, 260, 280, 140, 140, 140};
        // The table fits with a margin: the columns add up to 1,100 pixels from x = 20, and four
        // rows of 70 from y = 20 end at 300.
        QImage image(1180, 330, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(28);
        p.setFont(font);
        p.setPen(QPen(Qt::black, 2));
        for (int r = 0; r < 4; ++r) {
            int x = 20;
            for (int c = 0; c < 6; ++c) {
                const QRect box(x, 20 + 70 * r, widths[c], 70);
                p.drawRect(box);
                p.drawText(box.adjusted(12, 0, -12, 0), Qt::AlignVCenter, rows[r][c]);
                x += widths[c];
            }
        }
        // Painting must be finished before the image is saved.
        p.end();
        ASSERT_TRUE(image.save(path));
    }
    PriceListImportDialog d(w.c, w.supplier);
    load(d, {path});
    ASSERT_EQ(rows(d), 3);
    EXPECT_FALSE(d.price_picker()->isHidden());
    EXPECT_FALSE(d.price_label()->isHidden());
    ASSERT_EQ(d.price_picker()->count(), 3);
    EXPECT_EQ(d.price_picker()->itemText(2), "Tier 3");
    EXPECT_EQ(cell(d, 0, 3), "$40");
    // Index 2 is the third price column, headed 50+, so H17 goes from $40 to $33 without the image
    // being loaded again.
    d.price_picker()->setCurrentIndex(2);
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(cell(d, 0, 3), "$33");
    EXPECT_EQ(cell(d, 1, 3), "$59");
    EXPECT_EQ(cell(d, 2, 3), "$160");  // the row's last column
}

}  // namespace pricelist_import_dialog_tests

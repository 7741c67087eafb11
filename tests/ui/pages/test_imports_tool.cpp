// The CSV Import tool of the Configure page as a real widget over a real database: files read
// strictly, the preview's summary and rows, the import's boxes and a saved template.
#include "app/clients/demand_plans.h"
#include "app/ops/setup_import.h"
#include "app/ui/pages/configure/imports_tool.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/long_jobs.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QBrush>
#include <QTableView>

#include <gtest/gtest.h>

namespace imports_tool_tests {

using namespace cw;
using ui::ImportsTool;

namespace {

class ImportsToolTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& conn = db.conn();
    std::int64_t product = 0;

    void SetUp() override {
        product = test::insert_row(conn, "product", {{"code", "SKU-001"}, {"name", "Sample"}, {"active", 1}});
        conn.commit();
    }

    QString write_file(const QString& name, const QByteArray& bytes) {
        const QString path = db.dir() + '/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QStringList row_texts(const QTableView* t, int row) {
        QStringList out;
        for (int c = 0; c < t->model()->columnCount(); ++c) out << t->model()->index(row, c).data().toString();
        return out;
    }
    static int rows(const QTableView* t) { return t->model()->rowCount(); }
    static QColor ink(const QTableView* t, int row, int column) {
        return t->model()->index(row, column).data(Qt::ForegroundRole).value<QBrush>().color();
    }

    static void choose(ImportsTool& tool, const QString& kind) {
        tool.kind_picker()->setCurrentIndex(tool.kind_picker()->findData(kind));
    }
};

const QString PLANNING = QStringLiteral("planning");

}  // namespace

TEST_F(ImportsToolTest, StartsOnTheFirstDatasetWithNothingLoaded) {
    ImportsTool tool(conn);
    EXPECT_EQ(tool.kind_picker()->count(), 7);
    EXPECT_EQ(tool.kind_picker()->currentText(), "Clients / Book of Business");
    EXPECT_GE(tool.kind_picker()->minimumWidth(), 250);
    EXPECT_EQ(tool.description()->text(), setup_import::KIND_DESCRIPTIONS.at("clients"));
    EXPECT_EQ(tool.source_line()->text(), "No CSV selected.");
    EXPECT_EQ(tool.summary()->text(), "Choose a CSV to preview it before importing.");
    EXPECT_FALSE(tool.import_button()->isEnabled());
    EXPECT_TRUE(tool.source_line()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QStringList headers;
    for (int c = 0; c < tool.preview_table()->model()->columnCount(); ++c)
        headers << tool.preview_table()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"CSV row", "Status", "Record", "Action / issue"}));
}

// A file that is not UTF-8 is refused in a box before any preview; the tool stays as it was.
TEST_F(ImportsToolTest, AFileThatIsNotUtf8IsRefused) {
    ImportsTool tool(conn);
    choose(tool, PLANNING);
    const QString path = write_file("latin1.csv", "product_code,planning_vials_30_days\nSKU-001,4\nCaf\xe9,2\n");
    test::BoxAnswers boxes({"OK"});
    tool.ask_csv_path = [&] { return std::optional<QString>(path); };
    tool.choose_csv();
    test::wait_for_workers();  // the file is read on a worker
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen()[0].title, "Could not read CSV");
    EXPECT_FALSE(boxes.seen()[0].text.isEmpty());
    EXPECT_EQ(tool.source_line()->text(), "No CSV selected.");
    EXPECT_EQ(tool.summary()->text(), "Choose a CSV to preview it before importing.");
    EXPECT_FALSE(tool.shown_preview());

    // A cancelled dialog does nothing either.
    tool.ask_csv_path = [] { return std::optional<QString>(); };
    tool.choose_csv();
    EXPECT_EQ(boxes.seen().size(), 1u);
}

// A byte-order mark and every kind of line end read; the summary and the rows say what an
// import would do, and choosing another dataset forgets the file.
TEST_F(ImportsToolTest, APreviewShowsItsSummaryAndRows) {
    ImportsTool tool(conn);
    choose(tool, PLANNING);
    const QString path = write_file("rates.csv", "\xef\xbb\xbfproduct_code,planning_vials_30_days\r\nSKU-001,4\r,2\nNOPE,1\n");
    tool.load_file(path);
    EXPECT_FALSE(tool.import_button()->isEnabled()) << "nothing to import while the file is checked";
    test::wait_for_workers();
    EXPECT_EQ(tool.source_line()->text(), path);
    EXPECT_EQ(tool.summary()->text(),
              QString::fromUtf8("1 ready · 2 errors · 0 already present / skipped. Only rows marked Ready will be imported."));
    EXPECT_TRUE(tool.summary()->styleSheet().contains("#0f172a"));
    const QTableView* t = tool.preview_table();
    ASSERT_EQ(rows(t), 3);
    EXPECT_EQ(row_texts(t, 0), (QStringList{"2", "Ready", "SKU-001",
                                            QString::fromUtf8("Set planning rate to 4 vials / 30 days — "
                                                              "Operator-provided planning input.")}));
    EXPECT_EQ(row_texts(t, 1), (QStringList{"3", "Error", QString::fromUtf8("—"), "Product code is required."}));
    EXPECT_EQ(row_texts(t, 2)[0], "4");
    EXPECT_EQ(ink(t, 0, 1), QColor("#15803d"));
    EXPECT_EQ(ink(t, 1, 1), QColor("#b91c1c"));
    EXPECT_TRUE(tool.import_button()->isEnabled());

    // A file refused as a whole says why in red, with an empty table and no import.
    tool.load_text("sku,strength\nSKU-001,5\n");
    EXPECT_EQ(tool.summary()->text(),
              "Cannot import: Dose, treatment, protocol, and administration fields are not accepted: strength  "
              "Missing required column: planning_vials_30_days.");
    EXPECT_TRUE(tool.summary()->styleSheet().contains("#b91c1c"));
    EXPECT_EQ(rows(t), 0);
    EXPECT_FALSE(tool.import_button()->isEnabled());
    EXPECT_EQ(tool.source_line()->text(), "CSV preview");

    tool.load_text("product_code,planning_vials_30_days\nSKU-001,4\n");
    choose(tool, "inventory");
    EXPECT_EQ(tool.description()->text(), setup_import::KIND_DESCRIPTIONS.at("inventory"));
    EXPECT_EQ(tool.source_line()->text(), "No CSV selected.");
    EXPECT_EQ(tool.summary()->text(), "Choose a CSV to preview it before importing.");
    EXPECT_EQ(rows(t), 0);
    EXPECT_FALSE(tool.import_button()->isEnabled());

    // A file still being checked when another dataset is chosen is never shown.
    choose(tool, PLANNING);
    tool.load_file(path);
    choose(tool, "inventory");
    test::wait_for_workers();
    EXPECT_EQ(tool.source_line()->text(), "No CSV selected.");
    EXPECT_EQ(tool.summary()->text(), "Choose a CSV to preview it before importing.");
    EXPECT_EQ(rows(t), 0);
}

// The import says what it wrote and previews the file again; a failed import says that
// nothing was written and keeps the preview as it was.
TEST_F(ImportsToolTest, TheImportBoxesSayWhatHappened) {
    ImportsTool tool(conn);
    choose(tool, PLANNING);
    tool.load_text("product_code,planning_vials_30_days\nSKU-001,4\nNOPE,1\n");
    {
        tool.on_worker_connection = [](db::Connection& c) {
            c.before_statement = [](const QString& sql) {
                if (sql.startsWith("UPDATE product")) throw test::InjectedFailure();
            };
        };
        test::BoxAnswers boxes({"OK"});
        tool.import_button()->click();
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.seen()[0].title, "Import failed");
        EXPECT_EQ(boxes.seen()[0].text,
                  "No rows were imported. The database rolled back the entire batch.\n\ninjected failure");
    }
    EXPECT_EQ(demand_plans::get_profile(conn, product), 0.0);
    EXPECT_EQ(rows(tool.preview_table()), 2);
    EXPECT_TRUE(tool.import_button()->isEnabled());

    tool.on_worker_connection = nullptr;
    test::BoxAnswers boxes({"OK"});
    tool.import_button()->click();
    test::wait_for_workers();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.seen()[0].title, "Import complete");
    EXPECT_EQ(boxes.seen()[0].text, "Imported 1 row(s). Skipped 0 duplicate row(s). 1 invalid row(s) were left out.");
    test::wait_for_workers();  // the preview again
    EXPECT_EQ(demand_plans::get_profile(conn, product), 4.0);
    EXPECT_EQ(rows(tool.preview_table()), 2);  // previewed again
    EXPECT_EQ(tool.source_line()->text(), "CSV preview");
}

// The import runs as a long job that holds the window; cancelled from its dialog it writes
// nothing and says nothing, and the import after it goes through.
TEST_F(ImportsToolTest, ACancelledImportLeavesTheDatabaseAsItWas) {
    ImportsTool tool(conn);
    tool.show();
    choose(tool, PLANNING);
    tool.load_text("product_code,planning_vials_30_days\nSKU-001,4\n");
    const QString before = test::dump(conn);
    const auto boxes = test::start_and_cancel_long_job(tool, [&] { tool.import_button()->click(); });
    EXPECT_TRUE(boxes.empty());
    test::expect_same(db, before);

    test::BoxAnswers answers({"OK"});
    tool.import_button()->click();
    test::wait_for_workers();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Import complete");
    EXPECT_EQ(demand_plans::get_profile(conn, product), 4.0);
}

// A template is written as its exact bytes under the suggested name; a path that cannot be
// written is said in a box.
TEST_F(ImportsToolTest, ASavedTemplateHoldsTheTemplateBytes) {
    ImportsTool tool(conn);
    choose(tool, PLANNING);
    QString suggested;
    const QString path = db.dir() + "/rates-template.csv";
    tool.ask_template_path = [&](const QString& name) {
        suggested = name;
        return std::optional<QString>(path);
    };
    {
        test::BoxAnswers boxes({"OK"});
        tool.save_template();
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Template saved");
        EXPECT_EQ(boxes.seen()[0].text, "Saved rates-template.csv.");
    }
    EXPECT_EQ(suggested, "copperwynde-planning-template.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("product_code,planning_vials_30_days\nSKU-001,4\n"));

    tool.ask_template_path = [&](const QString&) { return std::optional<QString>(db.dir() + "/missing/x.csv"); };
    test::BoxAnswers boxes({"OK"});
    tool.save_template();
    test::wait_for_workers();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen()[0].title, "Could not save template");
    EXPECT_FALSE(boxes.seen()[0].text.isEmpty());
}

// A template save cancelled from its progress dialog leaves no file, or the earlier one as it
// was, and says nothing; the save after it reads back.
TEST_F(ImportsToolTest, ACancelledTemplateSaveLeavesTheChosenNameAsItWas) {
    ImportsTool tool(conn);
    choose(tool, PLANNING);
    const QString path = db.dir() + "/template.csv";
    tool.ask_template_path = [&](const QString&) { return std::optional<QString>(path); };
    EXPECT_TRUE(test::cancelled_job_leaves_path_alone(tool, path, [&] { tool.save_template(); }));

    test::BoxAnswers boxes({"OK"});
    tool.save_template();
    test::wait_for_workers();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text, "Saved template.csv.");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), setup_import::template_text(PLANNING).toUtf8());
}

}  // namespace imports_tool_tests

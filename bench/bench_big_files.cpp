// Big outside files in the window, on files this benchmark makes: a 50 MB payment statement
// (408,844 rows) read, listed and booked through the real "Import payments from CSV" dialog, and
// a 100,000-row client file read, previewed and imported through the real onboarding tab, each
// on a new database, with a 10 ms heartbeat running. Goals (goals::BIG_FILE_*): the window's
// thread never busy more than 100 ms from opening to closing; the peak resident memory added
// at most 8x the file's size; resident memory, once the dialog or tab is closed and its rows
// let go, within 10 % of what it was before it opened.
#include "support/goals.h"
#include "support/judge.h"
#include "support/memory.h"
#include "support/window_clock.h"

#include "app/core/memory.h"
#include "app/core/schema.h"
#include "app/ui/dialogs/money/csv_import_dialog.h"
#include "app/ui/pages/configure/imports_tool.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace cw;

namespace {

constexpr int STATEMENT_ROWS = 408'844;
constexpr int CLIENT_ROWS = 100'000;

// Writes `rows` lines made by `line` after `header` at `path`; its size in bytes.
qint64 write_csv(const QString& path, const QByteArray& header, int rows, const std::function<QByteArray(int)>& line) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 0;
    f.write(header);
    QByteArray block;
    for (int r = 0; r < rows; ++r) {
        block += line(r);
        if (block.size() > (1 << 20)) {
            f.write(block);
            block.clear();
        }
    }
    f.write(block);
    return f.size();
}

// A Venmo statement of about 128 bytes a row: money received and paid out, a few pending.
qint64 make_statement(const QString& path) {
    return write_csv(path, "Account Statement - (@Copper-Works),,,,,,,,\n,ID,Datetime,Type,Status,Note,From,To,Amount (total)\n",
                     STATEMENT_ROWS, [](int r) {
                         const bool in = r % 3 != 0;
                         return QStringLiteral(",%1,2025-%2-%3T14:22:31,Payment,%4,Order %5 kit and bac water refill,%6,%7,%8 $%9.00\n")
                             .arg(90'000'000 + r)
                             .arg(1 + r % 12, 2, 10, QLatin1Char('0'))
                             .arg(1 + r % 28, 2, 10, QLatin1Char('0'))
                             .arg(r % 50 == 0 ? QStringLiteral("Pending") : QStringLiteral("Complete"))
                             .arg(r)
                             .arg(in ? QStringLiteral("Client Number %1").arg(r % 5000) : QStringLiteral("Copper Works"))
                             .arg(in ? QStringLiteral("Copper Works") : QStringLiteral("Supplier %1").arg(r % 40))
                             .arg(in ? QStringLiteral("+") : QStringLiteral("-"))
                             .arg(20 + r % 400)
                             .toUtf8();
                     });
}

// The client file of onboarding with every column of its template.
qint64 make_clients(const QString& path) {
    return write_csv(path,
                     "external_ref,name,stage,product_code,activated_date,email,phone,venmo,street,city,state,zip,"
                     "household,notes\n",
                     CLIENT_ROWS, [](int r) {
                         return QStringLiteral("C-%1,Client Number %1,active,,2025-03-01,client%1@example.com,555-%2,"
                                               "@client-%1,%3 Main St,Denver,CO,80202,Household %4,Imported account\n")
                             .arg(r)
                             .arg(r % 10'000, 4, 10, QLatin1Char('0'))
                             .arg(100 + r % 900)
                             .arg(r / 2)
                             .toUtf8();
                     });
}

QString new_database(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    auto conn = db::connect(path);
    db::init_db(*conn);
    db::migrate(*conn);
    return path;
}

struct Figures {
    double file_mib = 0, busy_ms = 0, before_mib = 0, peak_added_mib = 0, after_mib = 0;
    QString boxes;
};

// The resident size once every worker has reported and what the window let go is freed.
double settled_resident() {
    for (int i = 0; i < 20; ++i) {
        bench::settle();
        QTest::qWait(50);
    }
    return bench::status_mib("VmRSS");
}

// Opens the window part `open` makes, runs `use` on it with the heartbeat on, closes it. The
// part is opened and closed once before, empty, so what the first of its kind loads for good
// (fonts, styles) is in the resident size it is measured against, as in a running window.
Figures measure(qint64 file_bytes, const std::function<std::unique_ptr<QWidget>()>& open,
                const std::function<void(QWidget&)>& use) {
    {
        std::unique_ptr<QWidget> warm = open();
        warm->show();
        bench::settle();
        warm->close();
    }
    Figures f;
    f.file_mib = static_cast<double>(file_bytes) / (1024.0 * 1024.0);
    f.before_mib = settled_resident();
    bench::reset_peak();
    const double at_start = bench::status_mib("VmHWM");
    {
        bench::BoxAnswerer boxes;
        const bench::Heartbeat heartbeat;
        {
            std::unique_ptr<QWidget> part = open();
            part->show();
            use(*part);
            bench::settle();
            part->close();
            bench::settle();
        }
        bench::settle();
        f.busy_ms = heartbeat.longest_gap();
        f.boxes = boxes.take();
    }
    f.peak_added_mib = bench::status_mib("VmHWM") - at_start;
    f.after_mib = settled_resident();
    return f;
}

void print(const char* what, const Figures& f) {
    std::printf("\n%s: %.1f MiB file; boxes: %s\n", what, f.file_mib, qUtf8Printable(f.boxes));
    bench::print_goal("window's thread busy at most", bench::goals::BIG_FILE_BUSY, f.busy_ms);
    std::printf("peak added %.1f MiB (resident before %.1f MiB)\n", f.peak_added_mib, f.before_mib);
    bench::print_goal("peak added / file size", bench::goals::BIG_FILE_PEAK, bench::ratio(f.peak_added_mib, f.file_mib));
    std::printf("resident after closing %.1f MiB\n", f.after_mib);
    bench::print_goal("resident after closing, above before", bench::goals::BIG_FILE_AFTER_CLOSE,
                      100.0 * bench::ratio(f.after_mib - f.before_mib, f.before_mib));
}

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    (void)argc;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    QTemporaryDir dir;

    const QString statement = dir.filePath("venmo-statement.csv");
    const qint64 statement_bytes = make_statement(statement);
    const QString books_path = new_database(dir, "statement.db");
    auto books = db::connect(books_path);
    const Figures read_and_booked = measure(
        statement_bytes,
        [&] {
            auto dialog = std::make_unique<ui::CsvImportDialog>(*books);
            dialog->ask_csv_path = [&] { return std::optional<QString>(statement); };
            return dialog;
        },
        [](QWidget& w) {
            auto& dialog = static_cast<ui::CsvImportDialog&>(w);
            dialog.choose_button()->click();
            bench::settle();
            dialog.import_button()->click();
        });
    print("payment statement read, listed and booked", read_and_booked);

    const QString clients = dir.filePath("clients.csv");
    const qint64 clients_bytes = make_clients(clients);
    const QString book_path = new_database(dir, "clients.db");
    auto book = db::connect(book_path);
    const Figures previewed_and_imported = measure(
        clients_bytes,
        [&] {
            auto tool = std::make_unique<ui::ImportsTool>(*book);
            tool->ask_csv_path = [&] { return std::optional<QString>(clients); };
            return tool;
        },
        [](QWidget& w) {
            auto& tool = static_cast<ui::ImportsTool&>(w);
            tool.choose_csv();
            bench::settle();
            tool.import_button()->click();
            bench::settle();  // the import, then the preview again
        });
    print("client file read, previewed and imported", previewed_and_imported);
    return 0;
}

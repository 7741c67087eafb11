// Every registered page shown in the main window over ten years of a business (2,000 clients,
// 150 products, 1,000,000 ledger events, 200,000 transactions): the time from the click to
// the page's frame on screen and to its data on screen, beside the bare SQLite scan of the
// rows it reads and a fill of its tables with fixed text. A 10 ms heartbeat timer runs all the
// while; its longest gap is the longest the event loop was blocked during the switch.
// Goals: filled within 2x (scan + fill) or within one frame, and no gap above 100 ms. Each figure is the fastest
// of five shows after a first one (which also makes the page); the first show is printed too.
// After the walk the long exports run once each through their pages' own handlers in the same
// window, with the same heartbeat: their wall time, their longest gap (goal: at most 100 ms)
// and the peak resident memory over the walk and the exports (goal: at most 400 MiB).
#include "support/dataset.h"
#include "support/memory.h"
#include "support/window_clock.h"

#include "app/books/finance.h"
#include "app/clients/documents.h"
#include "app/core/dates.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/sub_tab_view.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"
#include "app/ui/pages/money/btc_view.h"
#include "app/ui/pages/money/documents_view.h"
#include "app/ui/pages/money/financials_view.h"
#include "app/ui/pages/money/reporting_view.h"
#include "app/ui/pages/register_pages.h"
#include "app/ui/shell/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace cw;
using bench::BoxAnswerer;
using bench::Heartbeat;
using bench::ms_since;
using bench::settle;
using bench::ten_year_copy;

namespace {

constexpr int REPETITIONS = 5;
constexpr double MAX_X_SCAN_AND_FILL = 2.0;
constexpr double MAX_GAP_MS = 100.0;
// The most the process may hold resident while every page is shown in turn.
constexpr double MAX_PEAK_MIB = 400.0;
// A page filled within one frame at 60 Hz is on screen as soon as it can be, however small
// its scan and fill: below this the ratio measures only the window's own work.
constexpr double ONE_FRAME_MS = 16.7;

// The rows each page reads, as the scans a bare SQLite pass of them takes: (statement, its
// text columns). A page without an entry reads nothing.
struct Scan {
    const char* sql;
    std::initializer_list<int> texts;
};
// The scans of several groups, in turn.
std::vector<Scan> joined(std::initializer_list<std::vector<Scan>> groups) {
    std::vector<Scan> out;
    for (const std::vector<Scan>& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

const std::map<QString, std::vector<Scan>>& scans() {
    // The whole ledger in replay order.
    static const Scan LEDGER = {"SELECT product_id, movement_type, status, qty_in, qty_out, qty_reserved, qty_released, "
                                "borrowable, due_date FROM inventory_event ORDER BY event_date, id",
                                {1, 2, 8}};
    // The client book as the run-rate values it: every client with their stacks and ladders,
    // priced through the catalogue, the offerings and their price breaks.
    static const std::vector<Scan> CLIENT_BOOK = {
        {"SELECT * FROM person", {1, 2}},
        {"SELECT * FROM stack_item", {}},
        {"SELECT * FROM product", {1, 2}},
        {"SELECT id, supplier_id, product_id, channel, cost_per_vial, cost_full_kit FROM supplier_product", {3}},
        {"SELECT offering_id, id, min_kits, cost_per_kit FROM supplier_price_tier", {}},
        {"SELECT id, ship_cost, default_lead_days FROM supplier", {}},
        {"SELECT template_id, week_start, weekly_dose_mg FROM dose_step", {}}};
    // The reorder alerts: the active clients and their delivery histories.
    static const std::vector<Scan> REORDER_ALERTS = {
        {"SELECT * FROM person WHERE stage = 'active' ORDER BY id", {1, 2}},
        {"SELECT person_id, product_id, event_date, COALESCE(qty_out, 0) FROM inventory_event "
         "WHERE movement_type = 'deliver_use' AND event_date IS NOT NULL AND event_date <> ''",
         {2}}};
    // Every order with its stage dates and its lines.
    static const std::vector<Scan> ORDERS = {
        {"SELECT id, supplier_id, status, sent_date, paid_date, expected_ship_date, ordered_date, delivered_date "
         "FROM purchase_order",
         {2, 3, 4, 5, 6, 7}},
        {"SELECT order_id, product_id, qty_kits, vials_per_kit FROM order_line", {}}};
    static const std::map<QString, std::vector<Scan>> table = {
        // The cards, the briefing and the stock panel: the ledger replayed and what is owed, the
        // client book, the open orders and the supplies.
        {"Dashboard", joined({{LEDGER,
                               {"SELECT person_id, product_id, qty_reserved, qty_released, status FROM inventory_event "
                                "WHERE movement_type = 'reserve_owed'",
                                {4}}},
                              CLIENT_BOOK,
                              ORDERS,
                              {{"SELECT id, name, category, qty_on_hand FROM supply", {1, 2}}}})},
        // The money summary and its six months: the ledger replayed and its deliveries by month,
        // the books by month and category with each sale's delivery, the client book, its churn,
        // the orders and the stored projections.
        {"Reporting",
         joined({{LEDGER,
                  {"SELECT event_date, qty_out FROM inventory_event WHERE movement_type = 'deliver_use'", {0}},
                  {"SELECT txn_date, kind, category, amount_usd FROM finance_txn", {0, 1, 2}},
                  {"SELECT t.amount_usd, e.event_date, e.qty_out, e.person_id FROM finance_txn t JOIN inventory_event e "
                   "ON e.id = t.event_id WHERE e.movement_type = 'deliver_use' AND t.amount_usd > 0",
                   {1}},
                  {"SELECT event_date, from_stage, to_stage FROM pipeline_event", {0, 1, 2}}},
                 CLIENT_BOOK,
                 ORDERS,
                 {{"SELECT month, run_rate_revenue FROM forecast_snapshot", {0}}}})},
        // The projection's base: the client book with its referrals and activation months, the
        // learned leads of the received orders and the goals.
        {"Forecast",
         joined({CLIENT_BOOK,
                 {{"SELECT supplier_id, channel, ordered_date, delivered_date FROM purchase_order WHERE status = 'Received'",
                   {1, 2, 3}},
                  {"SELECT metric, target FROM goal", {0}}}})},
        // The suggestions weigh every person and the referrers; the values price the prospects'
        // products through the catalogue, the offerings and the learned leads.
        {"Pipeline",
         {{"SELECT id, name, stage, pipeline_status, product_id, referrer_id, kit_tier, expected_start_date, "
           "created_at, referred_by_person_id, wholesale_tier FROM person",
           {1, 2, 3, 6, 7, 8}},
          {"SELECT id, name FROM referrer", {1}},
          {"SELECT * FROM product", {1, 2}},
          {"SELECT id, supplier_id, product_id, channel, cost_per_vial, cost_full_kit FROM supplier_product", {3}},
          {"SELECT id, ship_cost, default_lead_days FROM supplier", {}},
          {"SELECT supplier_id, channel, ordered_date, delivered_date FROM purchase_order WHERE status = 'Received'",
           {1, 2, 3}},
          {"SELECT template_id, week_start, weekly_dose_mg FROM dose_step", {}}}},
        {"Products",
         {{"SELECT * FROM product", {1, 2}},
          {"SELECT id, supplier_id, product_id, channel, cost_per_vial, cost_full_kit FROM supplier_product", {3}},
          {"SELECT id, name, ship_cost, default_lead_days FROM supplier", {1}},
          {"SELECT id, supplier_id, ordered_date, delivered_date, status FROM purchase_order", {2, 3, 4}}}},
        {"Suppliers",
         {{"SELECT id, name, handle FROM supplier", {1, 2}},
          {"SELECT id, supplier_id, product_id, channel, cost_per_vial FROM supplier_product", {3}}}},
        {"Lab Results", {{"SELECT id, product_id, lab, test_date, batch_lot FROM coa", {2, 3, 4}}}},
        {"Supplies", {{"SELECT id, name, category, qty_on_hand FROM supply", {1, 2}}}},
        {"Inventory",
         {{"SELECT product_id, movement_type, status, qty_in, qty_out, qty_reserved, qty_released, borrowable, "
           "due_date FROM inventory_event ORDER BY event_date, id",
           {1, 2, 8}},
          {"SELECT id, name, stage, product_id FROM person", {1, 2}}}},
        {"Orders",
         {{"SELECT o.*, COALESCE(l.kits, 0) AS kits, COALESCE(l.lines, 0) + COALESCE(o.shipping_cost, 0) AS total "
           "FROM purchase_order o LEFT JOIN (SELECT order_id, TOTAL(qty_kits) AS kits, TOTAL(line_total) AS lines "
           "FROM order_line GROUP BY order_id) l ON l.order_id = o.id "
           "ORDER BY COALESCE(NULLIF(o.ordered_date, ''), o.created_at) DESC, o.id DESC",
           {}}}},
        {"Reorders", REORDER_ALERTS},
        // The audience: the reorder alerts, then the clients with their contact channels.
        {"Campaigns",
         joined({REORDER_ALERTS,
                 {{"SELECT p.id, p.name, p.stage, p.phone, p.email, p.venmo, p.preferred_channel, p.last_contacted, "
                   "pr.code FROM person p LEFT JOIN product pr ON pr.id = p.product_id WHERE p.stage = 'active' "
                   "ORDER BY p.name, p.id",
                   {1, 2, 3, 4, 5, 6, 7, 8}}}})},
        {"Configure", {{"SELECT key, value FROM setting", {0, 1}}}},
    };
    return table;
}

struct Show {
    double frame = 0.0;   // the click to the page's frame painted
    double filled = 0.0;  // the click to its data painted
    double gap = 0.0;     // the longest the event loop went without a heartbeat meanwhile
};

// One show of `key` in `w`, from another page, with the heartbeat running.
Show show(ui::MainWindow& w, const QString& key, const QString& away) {
    w.navigate_to(away);
    settle();

    const Heartbeat heartbeat;
    Show s;
    w.navigate_to(key);
    QCoreApplication::processEvents();  // the frame is painted
    s.frame = heartbeat.elapsed();
    settle();  // the data is painted
    s.filled = heartbeat.elapsed();
    s.gap = heartbeat.longest_gap();
    return s;
}

// The page a key or tab label shows in `w`.
ui::Page* page_of(ui::MainWindow& w, const QString& key) {
    if (ui::Page* p = w.page(key)) return p;
    for (const QString slot : {"Stock", "Campaigns"})
        if (ui::SubTabView* s = w.slot(slot); s && s->page(key)) return s->page(key);
    return nullptr;
}

// Filling every table the page shows with fixed text, as many rows and columns as it shows,
// whether the page's table holds items or shows a model.
double fixed_text_fill(ui::Page* page) {
    double best = std::numeric_limits<double>::infinity();
    QList<QTableView*> tables;
    for (QTableView* view : page->findChildren<QTableView*>())
        if (!(view->parent() && view->parent()->inherits("QCalendarWidget"))) tables << view;
    for (int rep = 0; rep < REPETITIONS; ++rep) {
        QElapsedTimer clock;
        double total = 0.0;
        for (const QTableView* shown : tables) {
            const QAbstractItemModel* model = shown->model();
            if (!model || model->rowCount() == 0) continue;
            QStringList headers;
            for (int c = 0; c < model->columnCount(); ++c)
                headers << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            std::unique_ptr<QTableWidget> table(ui::table(headers));
            clock.start();
            {
                const ui::TableFill fill(table.get());
                table->setRowCount(model->rowCount());
                for (int r = 0; r < model->rowCount(); ++r)
                    for (int c = 0; c < model->columnCount(); ++c)
                        table->setItem(r, c, new QTableWidgetItem(QStringLiteral("$1,234.50")));
            }
            total += ms_since(clock);
        }
        best = std::min(best, total);
    }
    return best;
}

double bare_scans(db::Connection& conn, const QString& key) {
    const auto it = scans().find(key);
    if (it == scans().end()) return 0.0;
    double best = std::numeric_limits<double>::infinity();
    for (int rep = 0; rep < REPETITIONS; ++rep) {
        QElapsedTimer clock;
        clock.start();
        for (const Scan& s : it->second) bench::bare_scan(conn, s.sql, s.texts);
        best = std::min(best, ms_since(clock));
    }
    return best;
}

struct ExportRun {
    double wall = 0.0;  // the click to its outcome answered and painted
    double gap = 0.0;   // the longest the event loop went without a heartbeat meanwhile
};

// One export as its button runs it (`start`, the page's own handler), to its end.
ExportRun run_export(const std::function<void()>& start) {
    settle();
    const Heartbeat heartbeat;
    start();
    settle();
    return {heartbeat.elapsed(), heartbeat.longest_gap()};
}

double file_mib(const QString& path) { return static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0); }

// Picks the entry of `picker` holding `data` (a period key) and waits for the page's read.
void pick(QComboBox* picker, const QString& data) {
    picker->setCurrentIndex(picker->findData(data));
    settle();
}

}  // namespace

int main(int argc, char** argv) {
    // BENCH_PAGES=Dashboard,Reporting shows only those pages (every page when unset), for a
    // short run over a few.
    const QStringList only = qEnvironmentVariable("BENCH_PAGES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // A benchmark needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    (void)argc;

    QTemporaryDir dir;
    const QString path = ten_year_copy(dir);
    const dates::FixedToday fixed(bench::dataset_today(bench::TEN_YEARS));
    auto conn = db::connect(path);
    const ui::PageRegistry registry = ui::pages::all_pages();
    ui::MainWindow w(*conn, registry);
    w.resize(1400, 900);
    w.show();
    QCoreApplication::processEvents();
    // The walk's peak counts from the window on screen: making the dataset is not part of it.
    const bool peak_counted = bench::reset_peak();

    // Every page the sidebar or a slot's tabs show, in sidebar order; a slot is shown by its tabs.
    QStringList keys;
    for (const ui::PageEntry& e : registry.entries())
        if (e.make && (only.isEmpty() || only.contains(e.key))) keys << e.key;

    std::printf("\nten-year dataset, window 1400 x 900; fastest of %d shows (ms)\n", REPETITIONS);
    std::printf("%-14s %8s %8s %8s %8s %8s %8s %8s %8s %8s  %s\n", "page", "first", "frame", "filled", "scan", "fill",
                "x(s+f)", "gap", "1st gap", "RSS MiB", "goal");
    for (const QString& key : keys) {
        const QString away = key == "Guide" ? QStringLiteral("Dashboard") : QStringLiteral("Guide");
        const Show first = show(w, key, away);
        Show best{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
        for (int rep = 0; rep < REPETITIONS; ++rep) {
            const Show s = show(w, key, away);
            best.frame = std::min(best.frame, s.frame);
            best.filled = std::min(best.filled, s.filled);
            best.gap = std::min(best.gap, s.gap);
        }
        ui::Page* page = page_of(w, key);
        const double scan = bare_scans(*conn, key);
        const double fill = page ? fixed_text_fill(page) : 0.0;
        const double base = scan + fill;
        const bool fast = best.filled <= ONE_FRAME_MS || best.filled <= MAX_X_SCAN_AND_FILL * base;
        const bool smooth = best.gap <= MAX_GAP_MS;
        std::printf("%-14s %8.1f %8.1f %8.1f %8.1f %8.1f %7.1fx %8.1f %8.1f %8.0f  %s\n", qUtf8Printable(key),
                    first.filled, best.frame, best.filled, scan, fill, base > 0.0 ? best.filled / base : 0.0, best.gap,
                    first.gap, bench::status_mib("VmRSS"), fast && smooth ? "met" : "MISSED");
    }
    std::printf("goal: filled <= %.0fx (scan + fill) or within one frame (%.1f ms), and the event loop never "
                "blocked above %.0f ms (gap)\n",
                MAX_X_SCAN_AND_FILL, ONE_FRAME_MS, MAX_GAP_MS);
    // What the walk (and later the exports) leaves resident, and the most it held on the way.
    const auto print_memory = [peak_counted](const char* after) {
        const double peak = peak_counted ? bench::status_mib("VmHWM") : std::nan("");
        std::printf("after %s: %.0f MiB resident, peak %.0f MiB since the window was shown (goal: peak <= %.0f MiB)  %s\n",
                    after, bench::status_mib("VmRSS"), peak, MAX_PEAK_MIB, peak <= MAX_PEAK_MIB ? "met" : "MISSED");
    };
    print_memory("the walk over every page");

    // The long exports, each through its page's own handler in the same window, its file
    // named by the page's save-path hook in place of the dialog.
    BoxAnswerer boxes;
    std::printf("\nexports through their pages' handlers, each to the temporary folder\n");
    std::printf("%-40s %9s %8s %8s %8s %8s  %-20s %s\n", "export", "wall ms", "gap", "file MiB", "RSS MiB", "peak", "said",
                "goal");
    const auto report = [&](const char* what, const ExportRun& run, const QString& file) {
        std::printf("%-40s %9.0f %8.1f %8.1f %8.0f %8.0f  %-20s %s\n", what, run.wall, run.gap,
                    file.isEmpty() ? 0.0 : file_mib(file), bench::status_mib("VmRSS"),
                    peak_counted ? bench::status_mib("VmHWM") : std::nan(""), qUtf8Printable(boxes.take()),
                    run.gap <= MAX_GAP_MS ? "met" : "MISSED");
    };
    const auto answer = [](const QString& file) {
        return [file](const QString&, const QString&, const QString&) -> std::optional<QString> { return file; };
    };

    w.navigate_to(QStringLiteral("Financials"));
    settle();
    if (auto* financials = qobject_cast<ui::FinancialsView*>(page_of(w, QStringLiteral("Financials")))) {
        // The newest year whose every day lies in the books.
        const QStringList years = finance::txn_years(*conn);
        const QString year = years.value(1, years.value(0));
        const QString pdf = dir.filePath(QStringLiteral("financials-%1.pdf").arg(year));
        const QString csv = dir.filePath(QStringLiteral("financials-all.csv"));
        pick(financials->period_choice(), year);
        financials->ask_save_path = answer(pdf);
        report(qUtf8Printable(QStringLiteral("Financials, Export PDF of %1").arg(year)),
               run_export([&] { financials->export_pdf(); }), pdf);
        pick(financials->period_choice(), QStringLiteral("all"));
        financials->ask_save_path = answer(csv);
        report("Financials, Export CSV of All time", run_export([&] { financials->export_csv(); }), csv);
    }

    w.navigate_to(QStringLiteral("BTC Gains"));
    settle();
    if (auto* btc = qobject_cast<ui::BtcView*>(page_of(w, QStringLiteral("BTC Gains")))) {
        report("BTC Gains, Import From Books", run_export([&] { btc->import_button()->click(); }), {});
        const QString pdf = dir.filePath(QStringLiteral("form-8949-all.pdf"));
        pick(btc->period_picker(), QStringLiteral("all"));
        btc->ask_save_path = answer(pdf);
        report("BTC Gains, Form 8949 PDF of All time", run_export([&] { btc->export_8949_pdf(); }), pdf);
    }

    w.navigate_to(QStringLiteral("Reporting"));
    settle();
    if (auto* reporting = qobject_cast<ui::ReportingView*>(page_of(w, QStringLiteral("Reporting")))) {
        const QString pdf = dir.filePath(QStringLiteral("business-report.pdf"));
        reporting->ask_pdf_path = [pdf](const QString&) -> std::optional<QString> { return pdf; };
        report("Reporting, business report PDF", run_export([&] { reporting->export_pdf(); }), pdf);
    }

    // The dataset holds no customer document: one invoice of four lines, as the editor saves it.
    documents::save_document(*conn, {.kind = QStringLiteral("invoice"),
                                     .bill_to = QStringLiteral("Client\nStreet 1"),
                                     .lines = {{"BPC-10", "", 2, 45}, {"TB-5", "", 1, 60}, {"Water", "", 2, 4}}});
    w.navigate_to(QStringLiteral("Documents"));
    settle();
    if (auto* docs = qobject_cast<ui::DocumentsView*>(page_of(w, QStringLiteral("Documents")))) {
        docs->refresh();
        settle();
        const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
        docs->ask_pdf_path = [pdf](const QString&) -> std::optional<QString> { return pdf; };
        report("Documents, invoice PDF", run_export([&] { docs->export_pdf(0); }), pdf);
    }
    std::printf("goal: the event loop never blocked above %.0f ms (gap) while an export ran\n", MAX_GAP_MS);
    print_memory("the walk and the exports");
    return 0;
}

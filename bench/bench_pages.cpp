// Every registered page shown in the main window over ten years of a business (2,000 clients,
// 150 products, 1,000,000 ledger events, 200,000 transactions): the time from the click to
// the page's frame on screen and to its data on screen, beside its reference: the bare SQLite
// scan of the rows it reads plus its tables again in fixed text (a table of items filled cell by
// cell, or a fixed-text model reset where the page shows a model). A 10 ms heartbeat timer runs
// all the while; its longest gap is the longest the event loop was blocked during the switch.
// Every show and every run of the reference follows a write from another connection (one
// delivery, and in turn one booked expense or one setting: bench::OtherWrites), so the page
// shows new figures read after it and the reference's scan starts with a page cache the write
// made stale. Goals: filled within 2x the reference or within one frame, and no gap above
// 100 ms in any visit, the first and every repeat. The filled figure is the fastest of five
// shows after a first one (which also makes the page), each show right after a run of its
// reference; the first show is printed too.
// After the walk the long exports run once each through their pages' own handlers in the same
// window, then a statement import and a delivery through their dialogs, with the same
// heartbeat: their wall time, their longest gap (goal: at most 100 ms) and the peak resident
// memory over the walk and those steps (goal: at most 400 MiB).
#include "support/dataset.h"
#include "support/fixed_text.h"
#include "support/goals.h"
#include "support/memory.h"
#include "support/other_writes.h"
#include "support/page_reads.h"
#include "support/window_clock.h"

#include "app/core/memory.h"
#include "app/books/finance.h"
#include "app/clients/documents.h"
#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/ui/dialogs/clients/deliver_dialog.h"
#include "app/ui/dialogs/money/csv_import_dialog.h"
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
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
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

// Pages whose visit reads nothing from the file (the Guide is text; the Calculator reads its
// products when it is made and works from its fields after that).
const QStringList READS_NOTHING = {"Guide", "Calculator"};

// The rows each page reads on a visit, as the scans a bare SQLite pass of them takes. Every page
// the walk shows has an entry or is one of READS_NOTHING.
const std::map<QString, bench::Scans>& scans() {
    using bench::joined;
    namespace reads = bench::reads;
    static const std::map<QString, bench::Scans> table = {
        // The cards, the briefing and the stock panel: the ledger replayed and what is owed, the
        // client book, the open orders and the supplies.
        {"Dashboard", joined({reads::ledger(),
                              {{"SELECT person_id, product_id, qty_reserved, qty_released, status FROM inventory_event "
                                "WHERE movement_type = 'reserve_owed'",
                                {4}}},
                              reads::client_book(),
                              reads::orders(),
                              {{"SELECT id, name, category, qty_on_hand FROM supply", {1, 2}}}})},
        // The money summary and its six months: the ledger replayed and its deliveries by month,
        // the books by month and category with each sale's delivery, the client book, its churn,
        // the orders and the stored projections.
        {"Reporting",
         joined({reads::ledger(),
                 {{"SELECT event_date, qty_out FROM inventory_event WHERE movement_type = 'deliver_use'", {0}},
                  {"SELECT txn_date, kind, category, amount_usd FROM finance_txn", {0, 1, 2}},
                  {"SELECT t.amount_usd, e.event_date, e.qty_out, e.person_id FROM finance_txn t JOIN inventory_event e "
                   "ON e.id = t.event_id WHERE e.movement_type = 'deliver_use' AND t.amount_usd > 0",
                   {1}},
                  {"SELECT event_date, from_stage, to_stage FROM pipeline_event", {0, 1, 2}}},
                 reads::client_book(),
                 reads::orders(),
                 {{"SELECT month, run_rate_revenue FROM forecast_snapshot", {0}}}})},
        {"Forecast", reads::forecast()},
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
        {"Products", reads::products()},
        {"Suppliers",
         {{"SELECT id, name, handle FROM supplier", {1, 2}},
          {"SELECT id, supplier_id, product_id, channel, cost_per_vial FROM supplier_product", {3}}}},
        {"Lab Results", {{"SELECT id, product_id, lab, test_date, batch_lot FROM coa", {2, 3, 4}}}},
        {"Supplies", {{"SELECT id, name, category, qty_on_hand FROM supply", {1, 2}}}},
        // The stock panel and the postures: the ledger replayed, what is owed and to whom, the
        // client book's demand with the offerings, the open orders, and the newest ledger rows.
        {"Inventory",
         joined({reads::ledger(), reads::owed(), reads::client_book(), reads::orders(),
                 {{"SELECT id, event_date, product_id, movement_type, person_id, source_label, qty_in, qty_out, "
                   "qty_reserved, due_date, status FROM inventory_event ORDER BY event_date DESC, id DESC LIMIT 200",
                   {1, 3, 5, 9, 10}}}})},
        {"Orders",
         {{"SELECT o.*, COALESCE(l.kits, 0) AS kits, COALESCE(l.lines, 0) + COALESCE(o.shipping_cost, 0) AS total "
           "FROM purchase_order o LEFT JOIN (SELECT order_id, TOTAL(qty_kits) AS kits, TOTAL(line_total) AS lines "
           "FROM order_line GROUP BY order_id) l ON l.order_id = o.id "
           "ORDER BY COALESCE(NULLIF(o.ordered_date, ''), o.created_at) DESC, o.id DESC",
           {}}}},
        // The audience: the reorder alerts, then the clients with their contact channels.
        {"Campaigns",
         joined({reads::reorder_alerts(),
                 {{"SELECT p.id, p.name, p.stage, p.phone, p.email, p.venmo, p.preferred_channel, p.last_contacted, "
                   "pr.code FROM person p LEFT JOIN product pr ON pr.id = p.product_id WHERE p.stage = 'active' "
                   "ORDER BY p.name, p.id",
                   {1, 2, 3, 4, 5, 6, 7, 8}}}})},
        // The channels on offer and the newest campaign (the ten-year file holds none, so no
        // progress is read).
        {"Group Buy",
         {{"SELECT DISTINCT channel FROM supplier_product WHERE active = 1 AND channel IS NOT NULL", {0}},
          {"SELECT * FROM group_buy ORDER BY id DESC LIMIT 1", {}}}},
        // The feed's address and cached entries, and the local promos with their products.
        {"Promos",
         {{"SELECT key, value FROM setting WHERE key LIKE 'promo%'", {0, 1}},
          {"SELECT lp.id, lp.title, lp.body, lp.product_id, p.code, lp.discount_pct, lp.starts, lp.ends, lp.active "
           "FROM local_promo lp LEFT JOIN product p ON p.id = lp.product_id",
           {1, 2, 4, 6, 7}}}},
        // "This month" of the books and the run-rate of the client book; the people for the filter.
        {"Financials",
         joined({bench::reads::books(finance::Period(dates::today().toString(QStringLiteral("yyyy-MM")))),
                 reads::client_book(),
                 {{"SELECT id, name FROM person ORDER BY name, id", {1}}}})},
        // Every document with its customer (the ten-year file holds none until the exports).
        {"Documents",
         {{"SELECT d.id, d.kind, d.number, d.person_id, d.bill_to, d.ship_to, d.issued, d.due_or_valid, d.status, "
           "d.subtotal, d.shipping, d.tax, d.total, d.currency, d.notes, d.source_quote_id, d.created_at, "
           "p.name FROM document d LEFT JOIN person p ON p.id = d.person_id ORDER BY d.created_at DESC, d.id DESC",
           {1, 2, 4, 5, 6, 7, 8, 13, 14, 16, 17}}}},
        // The whole BTC history matched, and its years (empty until Import From Books runs).
        {"BTC Gains",
         {{"SELECT id, acquired_date, btc_amount, usd_cost, source, txn_id FROM btc_lot ORDER BY acquired_date, id",
           {1, 4}},
          {"SELECT id, disposed_date, btc_amount, usd_proceeds, txn_id FROM btc_disposal ORDER BY disposed_date, id",
           {1}},
          {"SELECT key, value FROM setting WHERE key LIKE 'btc%'", {0, 1}}}},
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

// The page's tables again with fixed text, as many rows and columns as each shows: a table of
// items filled cell by cell where the page's table holds items, a fixed-text model reset under
// a shown view of the same size where it shows a model. Made once from the page as its first
// visit left it.
class FixedTables {
public:
    explicit FixedTables(ui::Page* page) {
        if (!page) return;
        for (QTableView* view : page->findChildren<QTableView*>()) {
            if (view->parent() && view->parent()->inherits("QCalendarWidget")) continue;
            const QAbstractItemModel* model = view->model();
            if (!model || model->rowCount() == 0) continue;
            QStringList headers;
            for (int c = 0; c < model->columnCount(); ++c)
                headers << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            if (qobject_cast<QTableWidget*>(view)) items_.push_back({std::unique_ptr<QTableWidget>(ui::table(headers)), model->rowCount()});
            else {
                models_.push_back({std::make_unique<bench::FixedTextView>(headers), model->rowCount()});
                models_.back().first->shown_like(view);
            }
        }
    }
    void fill() {
        for (auto& [table, rows] : items_) bench::fill_items(table.get(), rows);
        for (auto& [view, rows] : models_) view->show(rows);
        // A shown view lays out and paints what a reset changed when the loop next runs.
        if (!models_.empty()) QCoreApplication::processEvents();
    }
    // "items", "model" or both, for the line.
    QString kinds() const {
        QStringList out;
        if (!items_.empty()) out << QStringLiteral("items");
        if (!models_.empty()) out << QStringLiteral("model");
        return out.join(QLatin1Char('+'));
    }

private:
    std::vector<std::pair<std::unique_ptr<QTableWidget>, int>> items_;
    std::vector<std::pair<std::unique_ptr<bench::FixedTextView>, int>> models_;
};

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

// The received payments of a payment app's statement (its own export's columns): one a client
// in turn over the last year of the books, with a sent payment now and then.
constexpr int STATEMENT_ROWS = 2000;
void write_statement(db::Connection& conn, const QString& path) {
    QStringList names;
    for (const db::Row& r : conn.query("SELECT name FROM person WHERE stage = 'active' ORDER BY id")) names << r.text("name");
    if (names.isEmpty()) names << QStringLiteral("Client");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    QByteArray text = "Account Statement - (@Copper-Works),,,,,,,,\n,ID,Datetime,Type,Status,Note,From,To,Amount (total)\n";
    const QDate first = dates::today().addDays(-365);
    for (int i = 0; i < STATEMENT_ROWS; ++i) {
        const bool sent = i % 10 == 9;
        const QString who = names[i % names.size()];
        text += QStringLiteral(",%1,%2T12:%3:00,Payment,Complete,kit %4,%5,%6,%7 $%8.00\n")
                    .arg(70000 + i)
                    .arg(first.addDays(i * 365 / STATEMENT_ROWS).toString(Qt::ISODate))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(sent ? QStringLiteral("Copper Works") : who)
                    .arg(sent ? QStringLiteral("Harbor Pack") : QStringLiteral("Copper Works"))
                    .arg(sent ? QStringLiteral("-") : QStringLiteral("+"))
                    .arg(40 + i % 9 * 5)
                    .toUtf8();
    }
    file.write(text);
}

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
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

    // What each page reads. The Reorders page reads the alerts, then the delivery histories of
    // just the alerted clients, through a list of them it makes; the Customers page reads only
    // the columns its rows need: the reads of both are the statements their engines run on a
    // connection of its own, with their bound values.
    std::map<QString, bench::Scans> page_reads = scans();
    {
        auto fresh = db::connect(path);
        page_reads[QStringLiteral("Reorders")] =
            bench::statements_run(*fresh, [&] { franchisee::reorder_alerts_with_cadence(*fresh); });
        page_reads[QStringLiteral("Customers")] = bench::reads::customers(*fresh);
    }

    bench::OtherWrites writes(path);
    std::printf("\nten-year dataset, window 1400 x 900, every show and reference after another connection's write; "
                "fastest of %d shows (ms), each after its reference (the bare scan of the rows the page reads + its "
                "tables again in fixed text: items or a model reset); gap: the worst of every visit\n",
                REPETITIONS);
    std::printf("%-14s %8s %8s %8s %8s %7s %8s %8s %8s %8s  %s\n", "page", "first", "frame", "filled", "scan+fill",
                "tables", "x(s+f)", "gap", "1st gap", "RSS MiB", "goals");
    for (const QString& key : keys) {
        const QString away = key == "Guide" ? QStringLiteral("Dashboard") : QStringLiteral("Guide");
        writes.next();
        const Show first = show(w, key, away);
        const auto reads = page_reads.find(key);
        const bool reads_nothing = READS_NOTHING.contains(key);
        FixedTables fixed(page_of(w, key));
        bench::Alternation rounds;
        bench::Worst gap;  // over every visit, the first included: each is one an operator waits through
        gap.add(first.gap);
        std::vector<double> frames;
        for (int rep = 0; rep < REPETITIONS; ++rep) {
            writes.next();
            rounds.add_reference(bench::Alternation::time_ms([&] {
                if (reads != page_reads.end()) bench::bare_scans(*conn, reads->second);
                fixed.fill();
            }));
            writes.next();
            const Show s = show(w, key, away);
            rounds.add_subject(s.filled);
            frames.push_back(s.frame);
            gap.add(s.gap);
        }
        const double filled = rounds.subject_ms(), base = rounds.reference_ms(), x = rounds.x();
        const bool listed = reads != page_reads.end() || reads_nothing;
        const std::string fill_goal = listed ? bench::goals::page_goal_text(filled, base)
                                             : std::string("MISSED: no scan of its reads listed");
        const QString tables = fixed.kinds().isEmpty() ? QStringLiteral("none") : fixed.kinds();
        std::printf("%-14s %8.1f %8.1f %8.1f %8.1f %7s %7.1fx %8.1f %8.1f %8.0f  %s; %s%s\n", qUtf8Printable(key),
                    first.filled, bench::fastest(frames), filled, base, qUtf8Printable(tables), x, gap.value(),
                    first.gap, bench::status_mib("VmRSS"), fill_goal.c_str(),
                    bench::goal_text(bench::goals::EVENT_LOOP_GAP, gap.value()).c_str(),
                    reads_nothing ? "  (reads nothing on a visit)" : "");
    }
    std::printf("goals: filled %s, or %s; the event loop's gap %s\n",
                bench::goal_name(bench::goals::PAGE_FILLED).c_str(), bench::goal_name(bench::goals::PAGE_ONE_FRAME).c_str(),
                bench::goal_name(bench::goals::EVENT_LOOP_GAP).c_str());
    // What the walk (and later the exports) leaves resident, and the most it held on the way.
    const auto print_memory = [peak_counted](const char* after) {
        const double peak = peak_counted ? bench::status_mib("VmHWM") : std::nan("");
        std::printf("after %s: %.0f MiB resident, peak %.0f MiB  %s\n", after, bench::status_mib("VmRSS"), peak,
                    bench::goal_text(bench::goals::WALK_PEAK, peak).c_str());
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
                    bench::verdict(bench::goals::EXPORT_GAP, run.gap));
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

    // A year of a payment app's statement imported from the Financials page's dialog, every
    // received payment ticked and booked as a sale.
    const QString statement = dir.filePath(QStringLiteral("statement.csv"));
    write_statement(*conn, statement);
    w.navigate_to(QStringLiteral("Financials"));
    settle();
    std::printf("%-40s %9s %8s %8s %8.0f %8.0f  (the page reads its period again after the writes)\n",
                "Financials shown again", "", "", "", bench::status_mib("VmRSS"),
                peak_counted ? bench::status_mib("VmHWM") : std::nan(""));
    {
        ui::CsvImportDialog dialog(*conn, &w);
        dialog.ask_csv_path = [statement] { return std::optional<QString>(statement); };
        report(qUtf8Printable(QStringLiteral("Financials, statement import of %1 rows").arg(STATEMENT_ROWS)),
               run_export([&] {
                   dialog.choose_button()->click();
                   settle();
                   dialog.import_checked();
               }),
               {});
    }

    // One vial handed to an active client through the Customers page's dialog.
    w.navigate_to(QStringLiteral("Customers"));
    settle();
    if (const auto person = conn->scalar("SELECT id FROM person WHERE stage = 'active' ORDER BY id LIMIT 1")) {
        ui::DeliverDialog dialog(*conn, &w, person->as_integer());
        dialog.run_follow_up = [](QDialog&) {};
        report("Customers, Deliver / Sell one vial", run_export([&] {
                   settle();
                   dialog.vials_field()->setValue(1);
                   for (QCheckBox* box : {dialog.labels_box(), dialog.tag_box(), dialog.slip_box()}) box->setChecked(false);
                   dialog.accept();
               }),
               {});
    }
    std::printf("goal per step: %s\n", bench::goal_name(bench::goals::EXPORT_GAP).c_str());
    print_memory("the walk, the exports, a statement import and a delivery");
    return 0;
}

// Every dialog that reads stock, the ledger or the books, opened on a copy of the ten-year file
// (1,000,000 ledger events, 200,000 transactions) right after a write to the ledger, so no
// engine finds what it kept: each is opened, its product, person or lot changed, and saved, as
// the operator would, with a 10 ms heartbeat running. The longest gap of the heartbeat in each
// step is the longest the window's thread was busy. Goal (goals::DIALOG_BUSY): no gap above
// 100 ms, in any step of any of RUNS runs. Beside it, for a dialog whose read moved to a worker, that read made on the
// window's thread right after a write, as the dialog made it before: what it held the window.
#include "support/dataset.h"
#include "support/goals.h"
#include "support/judge.h"
#include "support/window_clock.h"

#include "app/core/memory.h"
#include "app/clients/backfill.h"
#include "app/clients/people.h"
#include "app/clients/sales.h"
#include "app/core/dates.h"
#include "app/ops/label_jobs.h"
#include "app/stock/fifo.h"
#include "app/stock/ledger.h"
#include "app/stock/product_records.h"
#include "app/ui/dialogs/clients/convert_dialog.h"
#include "app/ui/dialogs/clients/customer_history_dialog.h"
#include "app/ui/dialogs/clients/deliver_dialog.h"
#include "app/ui/dialogs/inventory/inventory_event_dialog.h"
#include "app/ui/dialogs/labels/label_dialog.h"
#include "app/ui/dialogs/money/document_dialog.h"
#include "app/ui/dialogs/orders/optimizer_dialog.h"
#include "app/ui/dialogs/orders/order_dialog.h"
#include "app/ui/pages/configure/backfill_tool.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace cw;

namespace {

constexpr int RUNS = 3;

// One dialog as the operator uses it: made and shown, one choice changed, saved. A step it
// does not have is left empty.
struct Scenario {
    const char* name;
    std::function<std::shared_ptr<QWidget>()> open;
    std::function<void(QWidget&)> change;
    std::function<void(QWidget&)> save;
    // The read the dialog once made on the window's thread, when it has moved to a worker.
    std::function<void()> old_read = {};
};

// The longest gap of each step over the runs; a step a dialog does not have stays unmeasured
// and counts for nothing, and a dialog that never ran has no figure at all (MISSED).
struct Gaps {
    bench::Worst open, change, save;
    double longest() const {
        bench::Worst all;
        for (const bench::Worst* step : {&open, &change, &save}) all.add(*step);
        return all.value();
    }
};

// The longest gap while `step` runs and what it started settles.
double gap_of(const std::function<void()>& step) {
    bench::settle();
    const bench::Heartbeat heartbeat;
    step();
    bench::settle();
    return heartbeat.longest_gap();
}

// A small write to the ledger: every engine that kept something of it reads it again.
void write_to_ledger(db::Connection& conn, std::int64_t product_id) {
    ledger::add_event(conn, {.event_date = dates::iso(dates::today()),
                             .product_id = product_id,
                             .movement_type = QStringLiteral("adjustment_in"),
                             .qty_in = 1.0,
                             .status = QStringLiteral("Closed"),
                             .notes = QStringLiteral("bench write")});
}

// The product with the most lots on the shelf.
std::int64_t busiest_product(db::Connection& conn, const std::vector<products::ProductChoice>& products) {
    std::int64_t best = products.front().id;
    std::size_t most = 0;
    for (const products::ProductChoice& p : products)
        if (const std::size_t lots = fifo::on_hand_source_lots(conn, p.id).size(); lots > most) {
            most = lots;
            best = p.id;
        }
    return best;
}

template <typename T>
T& as(QWidget& w) {
    return static_cast<T&>(w);
}

// Picks the entry `steps` after the current one, wrapping.
void pick_next(QComboBox* picker, int steps = 1) {
    if (picker && picker->count() > 1) picker->setCurrentIndex((picker->currentIndex() + steps) % picker->count());
}

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    (void)argc;
    // BENCH_DIALOGS="New order,Make Label" runs only the dialogs it names (all when unset).
    const QStringList only = qEnvironmentVariable("BENCH_DIALOGS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);

    QTemporaryDir dir;
    const QString path = bench::ten_year_copy(dir);
    const dates::FixedToday fixed(bench::dataset_today(bench::TEN_YEARS));
    auto conn = db::connect(path);
    const std::vector<products::ProductChoice> products = products::active_products(*conn);
    const std::vector<sales::DeliverPerson> people = sales::deliver_people(*conn);
    // Each opening delivers to the next client with a product: a second delivery to one client
    // on one day asks whether it is a repeat, and the line would time that question instead.
    std::vector<std::int64_t> clients;
    for (const sales::DeliverPerson& p : people)
        if (p.product_id) clients.push_back(p.id);
    std::size_t next_client = 0;
    if (products.size() < 2 || clients.empty()) {
        std::fprintf(stderr, "the ten-year dataset has no client with a product\n");
        return 1;
    }
    const std::int64_t busiest = busiest_product(*conn, products);
    const QString png = dir.filePath(QStringLiteral("label.png"));
    int prospects = 0;

    const std::vector<Scenario> scenarios = {
        {"Deliver / Sell",
         [&] {
             auto d = std::make_shared<ui::DeliverDialog>(*conn, nullptr, clients[next_client++ % clients.size()]);
             d->run_follow_up = [](QDialog&) {};
             for (QCheckBox* box : {d->labels_box(), d->tag_box(), d->slip_box()})
                 if (box) box->setChecked(false);
             return d;
         },
         [](QWidget& w) { pick_next(as<ui::DeliverDialog>(w).product_picker()); },
         [](QWidget& w) {
             auto& d = as<ui::DeliverDialog>(w);
             d.vials_field()->setValue(1.0);
             d.accept();
         }},
        {"Convert To Active",
         [&] {
             const std::int64_t id = people::add_prospect(
                 *conn, {.name = QStringLiteral("Bench Prospect %1").arg(++prospects), .product_id = busiest});
             return std::make_shared<ui::ConvertDialog>(*conn, id);
         },
         [](QWidget& w) { as<ui::ConvertDialog>(w).vials_field()->setValue(2.0); },
         [](QWidget& w) { as<ui::ConvertDialog>(w).accept(); },
         [&] { sales::deliver_outlook(*conn, std::nullopt, busiest); }},
        {"New order",
         [&] { return std::make_shared<ui::OrderDialog>(*conn); },
         [](QWidget& w) {
             auto& d = as<ui::OrderDialog>(w);
             pick_next(d.supplier());
             pick_next(d.product(), 3);
         },
         [](QWidget& w) {
             auto& d = as<ui::OrderDialog>(w);
             d.add_line();
             d.save();
         }},
        {"Make Label",
         [&] {
             auto d = std::make_shared<ui::LabelDialog>(*conn, nullptr, busiest);
             d->reveal = [](const QString&) {};
             d->ask_save_path = [png](const QString&, const QString&, const QString&) -> std::optional<QString> {
                 return png;
             };
             return d;
         },
         [](QWidget& w) { pick_next(as<ui::LabelDialog>(w).lot_picker(), 2); },
         [](QWidget& w) { as<ui::LabelDialog>(w).png_button()->click(); },
         [&] { label_jobs::read_label_lots(*conn, busiest); }},
        {"Add inventory event",
         [&] { return std::make_shared<ui::InventoryEventDialog>(*conn); },
         [](QWidget& w) {
             auto& d = as<ui::InventoryEventDialog>(w);
             pick_next(d.product_picker(), 2);
             pick_next(d.person_picker());
         },
         [](QWidget& w) { as<ui::InventoryEventDialog>(w).accept(); }},
        {"Backfill tempo",
         [&] {
             auto t = std::make_shared<ui::BackfillTool>(*conn);
             t->refresh();
             return t;
         },
         [](QWidget& w) { pick_next(as<ui::BackfillTool>(w).client(), 5); },
         [](QWidget& w) { as<ui::BackfillTool>(w).add_delivery(); },
         [&] { backfill::client_cadence(*conn, clients.front()); }},
        {"Order optimizer",
         [&] { return std::make_shared<ui::OptimizerDialog>(*conn); },
         [](QWidget& w) { pick_next(as<ui::OptimizerDialog>(w).product(), 2); },
         {}},
        {"Document (invoice)",
         [&] { return std::make_shared<ui::DocumentDialog>(*conn, nullptr, std::nullopt, "invoice", clients.front()); },
         [](QWidget& w) { pick_next(as<ui::DocumentDialog>(w).customer_field(), 3); },
         [](QWidget& w) { as<ui::DocumentDialog>(w).save(); }},
        {"Customer history",
         [&] { return std::make_shared<ui::CustomerHistoryDialog>(*conn, clients.front()); },
         {},
         {}},
    };

    // Boxes an outcome or a question puts up are answered at once.
    bench::BoxAnswerer boxes;
    std::printf("\nten-year dataset, each dialog right after a write to the ledger; longest heartbeat gap (ms), "
                "worst of %d runs\n",
                RUNS);
    std::printf("%-22s %8s %8s %8s %8s %8s %8s  %-28s %s\n", "dialog", "1st", "open", "change", "save", "longest",
                "old read", "said", "goal");
    // Each line is printed as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::Worst longest;
    for (const Scenario& s : scenarios) {
        if (!only.isEmpty() && !only.contains(QString::fromUtf8(s.name))) continue;
        Gaps worst, first;
        double old_read = 0.0;
        for (int run = 0; s.old_read && run < RUNS; ++run) {
            write_to_ledger(*conn, products[static_cast<std::size_t>(run) % products.size()].id);
            QElapsedTimer clock;
            clock.start();
            s.old_read();
            old_read = std::max(old_read, bench::ms_since(clock));
        }
        for (int run = 0; run < RUNS; ++run) {
            write_to_ledger(*conn, products[static_cast<std::size_t>(run) % products.size()].id);
            Gaps g;
            std::shared_ptr<QWidget> shown;
            g.open.add(gap_of([&] {
                shown = s.open();
                shown->resize(shown->sizeHint().expandedTo(shown->minimumSize()));
                shown->show();
            }));
            if (s.change) g.change.add(gap_of([&] { s.change(*shown); }));
            if (s.save) g.save.add(gap_of([&] { s.save(*shown); }));
            shown->hide();
            shown.reset();
            bench::settle();
            if (run == 0) first = g;
            worst.open.add(g.open);
            worst.change.add(g.change);
            worst.save.add(g.save);
        }
        longest.add(worst.longest());
        const QString old = s.old_read ? QString::number(old_read, 'f', 1) : QStringLiteral("-");
        std::printf("%-22s %8.1f %8.1f %8.1f %8.1f %8.1f %8s  %-28s %s\n", s.name, first.longest(), worst.open.value(),
                    worst.change.value(), worst.save.value(), worst.longest(), qUtf8Printable(old), qUtf8Printable(boxes.take().left(28)),
                    bench::verdict(bench::goals::DIALOG_BUSY, worst.longest()));
    }
    bench::print_goal("every dialog: opening, changing its choice and saving, right after a write",
                      bench::goals::DIALOG_BUSY, longest.value());
    return 0;
}

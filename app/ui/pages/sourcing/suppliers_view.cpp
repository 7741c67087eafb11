/*
 * Shows the suppliers in an upper table and the offerings of the selected one in a lower table,
 * with dialogs to add, edit, import, compare and delete. The selected supplier's id in selected_
 * links the two: a selection change sets it, and the lower table and two of the buttons follow
 * from it. Id lists kept in step with the table rows turn a clicked row into a database id. After
 * an accepted edit or a deletion both tables are read again, and the selection is restored by id
 * if that supplier is still listed.
 */
#include "app/ui/pages/sourcing/suppliers_view.h"

#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/stock/offerings.h"
#include "app/stock/orders.h"
#include "app/stock/product_records.h"
#include "app/stock/supplier_registry.h"
#include "app/ui/dialogs/sourcing/compare_dialog.h"
#include "app/ui/dialogs/sourcing/form_fields.h"
#include "app/ui/dialogs/sourcing/offering_dialog.h"
#include "app/ui/dialogs/sourcing/pricelist_import_dialog.h"
#include "app/ui/dialogs/sourcing/supplier_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <map>

namespace cw::ui {

namespace {

// Puts the cells in columns 0 onwards, so their order must match the table's headings. The table
// takes ownership of each item and deletes the one it replaces.
void fill_row(QTableWidget* table, int row, const QStringList& cells, bool greyed) {
    const QBrush grey{QColor(DISABLED_INK)};
    for (int col = 0; col < cells.size(); ++col) {
        auto* item = new QTableWidgetItem(cells[col]);
        if (greyed) item->setForeground(grey);
        table->setItem(row, col, item);
    }
}

// The sign is tested before the cast, because -1 converted to size_t would become a huge number.
// An empty list has no valid row.
bool in_range(int row, std::size_t size) { return row >= 0 && static_cast<std::size_t>(row) < size; }

}  // namespace

SuppliersView::SuppliersView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Suppliers"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);

    auto* title = plain_label(QStringLiteral("Suppliers"), this);
    title->setObjectName(QStringLiteral("page_title"));
    title->setStyleSheet(PAGE_TITLE_STYLE);
    layout->addWidget(title);

    auto* hint = plain_label(
        QStringLiteral("Who you buy from, and per supplier the products they carry with cost, purity, and lead time. "
                       "Select a supplier to see and edit its price index below. Double-click to edit; right-click to "
                       "delete."),
        this);
    hint->setObjectName(QStringLiteral("page_hint"));
    hint->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(MUTED));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // The column numbers given to the fitter below count from this list: 0 is Supplier and 1 is
    // Contact.
    suppliers_ = table({"Supplier", "Contact", "Lead", "Ship", "Offerings", "Active"}, this);
    set_empty_text(suppliers_, QStringLiteral("No suppliers yet. Add the first one with Add Supplier."));
    // The long texts take the spare width rather than the last, short column.
    supplier_fit_ = new forms::ColumnFitter(suppliers_, {{0, 1}, {1, 1}}, 150);
    layout->addWidget(suppliers_, 3);

    header_ = plain_label(QString(), this);
    header_->setObjectName(QStringLiteral("offerings_header"));
    header_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1; margin-top: 6px;").arg(INK));
    layout->addWidget(header_);

    offerings_ = table({"Product", "Channel", "Their code", "Cost/vial", "Price \u0394", "Bulk", "Purity", "Lead (obs.)",
                        "Min", "Pref"}, this);
    offering_fit_ = new forms::ColumnFitter(offerings_, {{0, 1}}, 180);
    layout->addWidget(offerings_, 2);

    compare_ = new QPushButton(QStringLiteral("Compare Suppliers"), this);
    import_ = new QPushButton(QStringLiteral("Import Price List\u2026"), this);
    add_offering_ = new QPushButton(QStringLiteral("Add Offering"), this);
    add_supplier_ = new QPushButton(QStringLiteral("Add Supplier"), this);
    for (QPushButton* b : {compare_, import_, add_offering_}) b->setStyleSheet(BTN_SECONDARY);
    add_supplier_->setStyleSheet(BTN_PRIMARY);
    layout->addWidget(action_bar({compare_, import_, add_offering_, add_supplier_}));
    // Both actions need a supplier to work on, and none is selected when the page is built.
    // Comparing and adding a supplier do not, so those buttons stay enabled.
    import_->setEnabled(false);
    add_offering_->setEnabled(false);
    set_plain_text(header_, QStringLiteral("Offerings \u2014 select a supplier above"));

    connect(compare_, &QPushButton::clicked, this, guarded(this, [this] { compare(); }));
    connect(import_, &QPushButton::clicked, this, guarded(this, [this] { import_price_list(); }));
    connect(add_offering_, &QPushButton::clicked, this, guarded(this, [this] { add_offering(); }));
    connect(add_supplier_, &QPushButton::clicked, this, guarded(this, [this] { add_supplier(); }));
    // Selecting a supplier is what loads its offerings; refresh silences this signal and does the
    // same work itself.
    connect(suppliers_, &QTableWidget::itemSelectionChanged, this, guarded(this, [this] { selection_changed(); }));
    connect(suppliers_, &QTableWidget::cellDoubleClicked, this,
            guarded(this, [this](int row, int) { edit_supplier(row); }));
    connect(offerings_, &QTableWidget::cellDoubleClicked, this,
            guarded(this, [this](int row, int) { edit_offering(row); }));
    add_row_menu(suppliers_, [this](int row) { return supplier_menu(row); });
    add_row_menu(offerings_, [this](int row) { return offering_menu(row); });
}

// Reads on the page's own connection and rebuilds both tables before returning. The remembered
// supplier is found again by id, since its row may have changed.
void SuppliersView::refresh() {
    const std::vector<suppliers::SupplierListing> rows = suppliers::supplier_listings(conn_);

    {
        // Without the blockers, clearing the selection would run selection_changed in the middle
        // of the rebuild. That would overwrite selected_ before the loop can look for it, and
        // would read offerings for a row that is about to change.
        const QSignalBlocker quiet(suppliers_);
        const QSignalBlocker quiet_selection(suppliers_->selectionModel());
        suppliers_->clearSelection();
        std::optional<int> remembered_row;
        {
            const TableFill fill(suppliers_);
            suppliers_->setRowCount(static_cast<int>(rows.size()));
            // Both lists are refilled in the same loop as the table, so entry r describes row r.
            // The row actions depend on this.
            supplier_ids_.clear();
            supplier_names_.clear();
            for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
                const suppliers::SupplierListing& listing = rows[static_cast<std::size_t>(r)];
                const db::Row& s = listing.supplier;
                const std::int64_t id = s.integer("id");
                supplier_ids_.push_back(id);
                supplier_names_.push_back(s.text_or_empty("name"));
                // With nothing selected the optional is empty and equals no id, so no row is
                // remembered.
                if (selected_ == id) remembered_row = r;

                QString contact = DASH;
                // The first contact is shown and the others are counted: three contacts give the
                // first one's label and "(+2)". The supplier's handle is used only when there are
                // no contacts at all, and a blank handle leaves the dash.
                if (!listing.contacts.empty()) {
                    contact = suppliers::contact_label(listing.contacts.front()).value_or(DASH);
                    if (listing.contacts.size() > 1)
                        contact += QStringLiteral("  (+%1)").arg(listing.contacts.size() - 1);
                } else if (const auto handle = s.opt_text("handle"); handle && !handle->trimmed().isEmpty()) {
                    contact = *handle;
                }
                // A missing lead or shipping cost becomes 0, and 0 is shown as a dash, so the two
                // cases look alike in the table.
                const double lead = s.opt_real("default_lead_days").value_or(0.0);
                const double ship = s.opt_real("ship_cost").value_or(0.0);
                // A null flag counts as inactive, which greys the row and shows "no".
                const bool active = s.opt_integer("active").value_or(0) == 1;
                fill_row(suppliers_, r,
                         {s.text_or_empty("name"), contact, lead != 0.0 ? numbers::qty_text(lead) + "d" : DASH,
                          ship != 0.0 ? money::usd_whole(ship) : DASH,
                          QString::number(listing.offerings),
                          active ? QStringLiteral("yes") : QStringLiteral("no")},
                         !active);
            }
        }
        // Done after the fill so that the row exists. If the supplier is no longer listed, the
        // selection is dropped, so selected_ never names a supplier missing from the table.
        if (remembered_row) suppliers_->selectRow(*remembered_row);
        else selected_.reset();
    }
    // The selection signals were blocked above, so the buttons and the offerings have to be
    // brought up to date by hand.
    import_->setEnabled(selected_.has_value());
    add_offering_->setEnabled(selected_.has_value());
    refresh_offerings();
    supplier_fit_->fit();
}

// Turns the selected row into a supplier id. When no whole row is selected it falls back to the
// current row, and if that is -1 or outside the list, nothing is selected and the lower table is
// emptied.
void SuppliersView::selection_changed() {
    int row = -1;
    const QModelIndexList picked = suppliers_->selectionModel()->selectedRows();
    if (!picked.isEmpty()) row = picked.front().row();
    else row = suppliers_->currentRow();
    selected_ = in_range(row, supplier_ids_.size()) ? std::optional(supplier_ids_[static_cast<std::size_t>(row)])
                                                    : std::nullopt;
    import_->setEnabled(selected_.has_value());
    add_offering_->setEnabled(selected_.has_value());
    refresh_offerings();
}

// Rebuilds the lower table for selected_. It is called after a selection change and from refresh,
// and it leaves the upper table alone.
void SuppliersView::refresh_offerings() {
    // Created while the table and offering_ids_ still describe the same old rows; once the list is
    // cleared, the current row can no longer be matched to an offering id.
    const KeepCurrentRow keep(offerings_, offering_ids_);
    offering_ids_.clear();
    // With no supplier the ids and the rows are both emptied, so a row action left over from
    // before finds nothing in range.
    if (!selected_) {
        set_plain_text(header_, QStringLiteral("Offerings \u2014 select a supplier above"));
        set_empty_text(offerings_, QStringLiteral("Select a supplier above to see its offerings."));
        offerings_->setRowCount(0);
        offering_fit_->fit();
        return;
    }
    const std::int64_t supplier = *selected_;
    const suppliers::SupplierOfferings listed = suppliers::supplier_offerings(conn_, supplier);
    set_plain_text(header_, QStringLiteral("Offerings \u2014 ") + listed.supplier_name);
    // Replaces the prompt to select a supplier, since an empty table now means that this supplier
    // has no offerings.
    set_empty_text(offerings_, QStringLiteral("No offerings from this supplier yet. Add one with Add Offering or "
                                              "Import Price List\u2026."));
    const std::vector<suppliers::OfferingListing>& rows = listed.offerings;

    {
        const TableFill fill(offerings_);
        offerings_->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const suppliers::OfferingListing& listing = rows[static_cast<std::size_t>(r)];
            const db::Row& o = listing.offering;
            const std::int64_t id = o.integer("id");
            // Added in row order, so entry r is the offering on row r.
            offering_ids_.push_back(id);
            // Refers to the current row's record by reference, so it is valid only within this
            // pass of the loop.
            const auto text_or_dash = [&o](const char* column) {
                const QString t = o.text_or_empty(QString::fromLatin1(column));
                return t.isEmpty() ? DASH : t;
            };
            const double cost = o.opt_real("cost_per_vial").value_or(0.0);
            const double min = o.opt_real("min_kits").value_or(0.0);
            QStringList bulk;
            // Each bulk tier is named by its minimum in kits, so minima of 10 and 50 read "10+,
            // 50+".
            for (const double min_kits : listing.tier_minima) bulk << numbers::qty_text(min_kits) + "+";
            const std::optional<orders::LeadRange>& lead = listing.lead;
            // The cells follow the headings of the offerings table. Zero or missing figures show a
            // dash, three price changes show as "3×", and the observed lead ends with its n in
            // brackets. An offering that is not preferred gets an empty last cell, and one whose
            // active flag is not 1 is greyed.
            fill_row(offerings_, r,
                     {o.text_or_empty("product_name") + " (" + o.text_or_empty("product_code") + ")",
                      text_or_dash("channel"), text_or_dash("their_code"), cost != 0.0 ? money::usd(cost) : DASH,
                      listing.price_changes != 0 ? QString::number(listing.price_changes) + QStringLiteral("\u00d7")
                                                 : DASH,
                      !bulk.isEmpty() ? bulk.join(QStringLiteral(", ")) : DASH, text_or_dash("purity"),
                      lead ? forms::lead_span(lead->min, lead->max) + QStringLiteral("  (n%1)").arg(lead->n) : DASH,
                      min != 0.0 ? numbers::qty_text(min) : DASH,
                      o.opt_integer("preferred").value_or(0) != 0 ? QStringLiteral("\u2605") : QString()},
                     o.opt_integer("active").value_or(0) != 1);
        }
    }
    offering_fit_->fit();
}

// Tells the operator why nothing happens when there is no active product, so callers just return
// on false without a message of their own.
bool SuppliersView::has_active_product() {
    if (products::has_active_product(conn_)) return true;
    QMessageBox::information(this, QStringLiteral("No products"),
                             QStringLiteral("Add a product first (Setup \u2192 Products)."));
    return false;
}

// No supplier id is passed, in contrast to edit_supplier, which hands the dialog the id of the
// row.
void SuppliersView::add_supplier() {
    SupplierDialog dialog(conn_, this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void SuppliersView::edit_supplier(int row) {
    if (!in_range(row, supplier_ids_.size())) return;
    SupplierDialog dialog(conn_, this, supplier_ids_[static_cast<std::size_t>(row)]);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

// Asks first, then deletes the supplier together with its offerings. If a lab result names the
// supplier, the deletion is refused, a message explains why, and the page keeps its rows and
// selection.
void SuppliersView::delete_supplier(int row) {
    if (!in_range(row, supplier_ids_.size())) return;
    // The id and name are copied out of the lists before the confirmation opens, so the question,
    // the deletion and a later message all concern the same supplier.
    const std::int64_t id = supplier_ids_[static_cast<std::size_t>(row)];
    const QString name = supplier_names_[static_cast<std::size_t>(row)];
    if (!confirm(this, QStringLiteral("Delete supplier"),
                 QStringLiteral("Delete \u201c") + name +
                     QStringLiteral("\u201d and its offerings? Orders keep their reference. This can't be undone.")))
        return;
    try {
        suppliers::delete_supplier(conn_, id);
    } catch (const suppliers::SupplierInUse&) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Supplier kept"),
                        QStringLiteral("\u201c") + name +
                            QStringLiteral("\u201d is named by a lab result, so it was kept with its offerings. "
                                           "Remove or edit that lab result first."),
                        QMessageBox::Ok, this);
        // The name is free text, and by default a message box may read it as rich text; plain text
        // shows characters such as < as typed.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    // The selection is cleared even when another supplier was selected, so the lower table returns
    // to its prompt after a deletion.
    selected_.reset();
    refresh();
}

// The supplier is checked first, so the message about missing products appears only when an
// offering could otherwise be added.
void SuppliersView::add_offering() {
    if (!selected_) return;
    if (!has_active_product()) return;
    OfferingDialog dialog(conn_, *selected_, this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

// The ids in offering_ids_ belong to the selected supplier, so both are handed to the dialog
// together.
void SuppliersView::edit_offering(int row) {
    if (!selected_ || !in_range(row, offering_ids_.size())) return;
    OfferingDialog dialog(conn_, *selected_, this, offering_ids_[static_cast<std::size_t>(row)]);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void SuppliersView::delete_offering(int row) {
    if (!in_range(row, offering_ids_.size())) return;
    if (!confirm(this, QStringLiteral("Delete offering"), QStringLiteral("Remove this offering?"))) return;
    suppliers::delete_offering(conn_, offering_ids_[static_cast<std::size_t>(row)]);
    // A full refresh and not just the lower table, because the supplier's row above shows its
    // number of offerings.
    refresh();
}

// The imported prices go to the selected supplier. Unlike add_offering, this does not ask for an
// active product first.
void SuppliersView::import_price_list() {
    if (!selected_) return;
    PriceListImportDialog dialog(conn_, *selected_, this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

// Works across suppliers, so no selection is needed, only an active product. The tables are not
// read again when the dialog closes.
void SuppliersView::compare() {
    if (!has_active_product()) return;
    CompareDialog dialog(conn_, this);
    dialog.exec();
}

// An empty menu means the row has no supplier. The entries keep the row number and check it again
// when chosen, so a row that has since gone does nothing. The caller owns the menu.
std::unique_ptr<QMenu> SuppliersView::supplier_menu(int row) {
    auto menu = std::make_unique<QMenu>(this);
    if (!in_range(row, supplier_ids_.size())) return menu;
    connect(menu->addAction(QStringLiteral("Edit\u2026")), &QAction::triggered, this,
            guarded(this, [this, row] { edit_supplier(row); }));
    connect(menu->addAction(QStringLiteral("Delete supplier\u2026")), &QAction::triggered, this,
            guarded(this, [this, row] { delete_supplier(row); }));
    return menu;
}

// Built like supplier_menu, but the row is checked against offering_ids_, which is empty while no
// supplier is selected.
std::unique_ptr<QMenu> SuppliersView::offering_menu(int row) {
    auto menu = std::make_unique<QMenu>(this);
    if (!in_range(row, offering_ids_.size())) return menu;
    connect(menu->addAction(QStringLiteral("Edit\u2026")), &QAction::triggered, this,
            guarded(this, [this, row] { edit_offering(row); }));
    connect(menu->addAction(QStringLiteral("Delete offering\u2026")), &QAction::triggered, this,
            guarded(this, [this, row] { delete_offering(row); }));
    return menu;
}

}  // namespace cw::ui

/*
 * Checks setup CSV files and turns them into a preview: result rows with a status, a message and
 * typed data, while the queries made here only read. Both entry points end in preview_records,
 * which takes the first record as the header, maps its names to fields through the dataset and
 * alias tables, and sends later records to the checker of their kind. The checkers look up
 * products, clients, suppliers and stored rows, and return at the first fault. Demand models get a
 * further pass over the finished rows, because a phase is valid only together with the rest of its
 * model. Faults of the file as a whole go to file_errors and leave no rows.
 */
#include "app/ops/setup_import.h"

#include "app/core/csv.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/ops/setup_import_find.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <variant>

namespace cw::setup_import {

// These names are also the keys of the label, description, template and dataset tables, so a new
// kind needs an entry in each of them and a branch in check_row, which would otherwise hand it to
// preview_coa.
const QStringList KINDS = {"clients", "inventory", "planning", "planning_phases",
                           "deliveries", "supplier_offerings", "coa"};

const std::map<QString, QString> KIND_LABELS = {
    {"clients", "Clients / Book of Business"},
    {"inventory", "Opening Inventory"},
    {"planning", "Product Demand Planning"},
    {"planning_phases", "Time-Phased Demand Models"},
    {"deliveries", "Dated Delivery History"},
    {"supplier_offerings", "Supplier Price List"},
    {"coa", "Lab Results (CoAs)"},
};

const std::map<QString, QString> KIND_DESCRIPTIONS = {
    {"clients", "Create or update client/account records. external_ref is the safest stable identifier for "
                "repeat imports."},
    {"inventory", "Set current on-hand by product as a ledger-backed opening balance. Re-importing a product "
                  "replaces its prior opening balance; it never stacks."},
    {"planning", "Set your own product-level vials-per-30-days planning assumptions for accounts without enough "
                 "dated delivery history."},
    {"planning_phases", "Build or replace a named product demand model with ordered run and pause phases. A later "
                        "run represents resumed demand; optional repeat loops the complete model. Run phases can "
                        "use direct vials or a generic units-per-vial inventory yield."},
    {"deliveries", "Import dated deliveries to teach the forecast each client's observed ordering tempo. These "
                   "rows affect demand only, never current stock."},
    {"supplier_offerings", QStringLiteral(
                               "Import a supplier's price list — one row per product (and channel), with cost, "
                               "purity, and min order. The supplier and each product code must already exist; "
                               "re-importing the same supplier + product + channel updates that offering.")},
    {"coa", "Import certificates of analysis / lab results, one row per batch. The product code must exist; "
            "supplier is optional. Re-importing the same product + supplier + batch updates that result. "
            "Commercial/lab columns only — no dose fields."},
};

// Each header line uses field names from datasets(); a column that no alias matches would be
// ignored by the preview without a message. The planning_phases sample shows the unit-yield form,
// with 24 / 24 = 1 vial per 30 days in its first run and 24 / 12 = 2 in the resumed one.
const std::map<QString, QString> TEMPLATES = {
    {"clients",
     "external_ref,name,stage,product_code,activated_date,email,phone,venmo,street,city,state,zip,household,notes\n"
     "C-1001,Sample Client,active,SKU-001,2026-01-15,client@example.com,555-0100,@sample-client,100 Main St,"
     "Denver,CO,80202,Sample Household,Imported account\n"},
    {"inventory", "product_code,on_hand_vials,as_of_date,notes\nSKU-001,24,2026-01-31,Opening count\n"},
    {"planning", "product_code,planning_vials_30_days\nSKU-001,4\n"},
    {"planning_phases",
     "model_name,product_code,phase_order,phase_type,duration_days,planned_units_30_days,units_per_vial,"
     "planned_vials_30_days,repeat_model,use_as_default,notes\n"
     "Sample demand model,SKU-001,1,run,30,24,24,,no,yes,Operator estimate\n"
     "Sample demand model,SKU-001,2,pause,30,,,0,no,yes,Planned pause\n"
     "Sample demand model,SKU-001,3,run,30,24,12,,no,yes,Resumed run\n"},
    {"deliveries",
     "client_external_ref,client_name,product_code,delivery_date,vials,notes\n"
     "C-1001,Sample Client,SKU-001,2026-01-15,4,Historical delivery\n"},
    {"supplier_offerings",
     "supplier,product_code,channel,cost_per_vial,cost_half_kit,cost_full_kit,kit_size,min_kits,purity,preferred,"
     "notes\n"
     "Kestrel Bay Supply,SKU-001,US Warehouse,98,,950,10,1,>= 99%,yes,\n"
     "Kestrel Bay Supply,SKU-001,China Warehouse,85,,820,10,2,>= 99%,no,\n"},
    {"coa",
     "product_code,supplier,batch_lot,test_date,purity,lab,result,doc_url,notes\n"
     "SKU-001,Kestrel Bay Supply,LOT-2406A,2026-06-03,99.4%,Clearline Analytical,Pass,"
     "https://lab.example.com/verify/LOT-2406A,\n"},
};

namespace {

using detail::find_product;
using detail::find_supplier;
using detail::Product;
using detail::Supplier;

struct Dataset {
    // preview_records makes an entry for each field listed here, empty if the file lacks it. A
    // checker may therefore read its fields with at(), but a field missing from this list would
    // make at() throw.
    QStringList fields;
    std::vector<QStringList> required;  // each group is met by a column of any of its fields
};

// A delivery file, for example, needs at least one of the three client columns and, besides that,
// product_code, delivery_date and vials. The groups speak about columns only; whether a cell is
// filled is for the checkers to decide. A units_per_vial column is not required, so a file that
// gives units without it is refused row by row.
const std::map<QString, Dataset>& datasets() {
    static const std::map<QString, Dataset> all = {
        {"clients",
         {{"external_ref", "name", "stage", "pipeline_status", "product_code", "activated_date", "email", "phone",
           "venmo", "street", "city", "state", "zip", "household", "notes"},
          {{"name"}}}},
        {"inventory",
         {{"product_code", "on_hand_vials", "as_of_date", "notes"}, {{"product_code"}, {"on_hand_vials"}}}},
        {"planning",
         {{"product_code", "planning_vials_30_days"}, {{"product_code"}, {"planning_vials_30_days"}}}},
        {"planning_phases",
         {{"model_name", "product_code", "phase_order", "phase_type", "duration_days", "planned_units_30_days",
           "units_per_vial", "planned_vials_30_days", "repeat_model", "use_as_default", "notes"},
          {{"model_name"},
           {"product_code"},
           {"phase_order"},
           {"phase_type"},
           {"duration_days"},
           {"planned_vials_30_days", "planned_units_30_days"},
           {"repeat_model"},
           {"use_as_default"}}}},
        {"deliveries",
         {{"client_external_ref", "client_name", "client_email", "product_code", "delivery_date", "vials", "notes"},
          {{"client_external_ref", "client_name", "client_email"}, {"product_code"}, {"delivery_date"}, {"vials"}}}},
        {"supplier_offerings",
         {{"supplier", "product_code", "channel", "cost_per_vial", "cost_half_kit", "cost_full_kit", "kit_size",
           "min_kits", "purity", "preferred", "notes"},
          {{"supplier"}, {"product_code"}, {"cost_per_vial", "cost_full_kit", "cost_half_kit"}}}},
        {"coa",
         {{"product_code", "supplier", "batch_lot", "test_date", "purity", "lab", "result", "doc_url", "notes"},
          {{"product_code"}, {"batch_lot", "test_date", "purity", "doc_url"}}}},
    };
    return all;
}

// Field → the normalised headers that feed it, the preferred first.
const std::map<QString, QStringList>& aliases() {
    // Each list is searched from its start, so a file with both 'product' and 'sku' columns reads
    // 'product' and ignores the other. One header may serve several fields, as 'date' does for
    // as_of_date, delivery_date and test_date, as long as these sit in different datasets. Each
    // field named in datasets() needs an entry here, because it is looked up with at().
    static const std::map<QString, QStringList> all = {
        {"product_code", {"product_code", "product", "sku", "code"}},
        {"planning_vials_30_days",
         {"planning_vials_30_days", "planning_vials_per_30_days", "vials_per_30_days", "vials_per_month",
          "typical_vials_per_month"}},
        {"on_hand_vials", {"on_hand_vials", "on_hand", "vials_on_hand", "quantity", "current_inventory"}},
        {"as_of_date", {"as_of_date", "inventory_date", "date"}},
        {"external_ref", {"external_ref", "client_id", "external_id", "account_id"}},
        {"name", {"name", "client_name", "customer", "account_name"}},
        {"stage", {"stage", "client_stage", "account_stage"}},
        {"pipeline_status", {"pipeline_status", "pipeline", "status"}},
        {"activated_date", {"activated_date", "start_date", "client_since"}},
        {"email", {"email", "email_address"}},
        {"phone", {"phone", "phone_number"}},
        {"venmo", {"venmo", "venmo_handle", "venmo_username"}},
        {"street", {"street", "address", "address_1", "street_address"}},
        {"city", {"city"}},
        {"state", {"state", "province", "region"}},
        {"zip", {"zip", "zipcode", "postal_code"}},
        {"household", {"household", "group", "organization"}},
        {"notes", {"notes", "note"}},
        {"client_external_ref", {"client_external_ref", "external_ref", "client_id", "external_id", "account_id"}},
        {"client_name", {"client_name", "name", "customer", "account_name"}},
        {"client_email", {"client_email", "email", "email_address"}},
        {"delivery_date", {"delivery_date", "delivered_date", "date"}},
        {"vials", {"vials", "vial_count", "quantity", "qty"}},
        {"model_name", {"model_name", "plan_name", "demand_model"}},
        {"phase_order", {"phase_order", "phase", "step", "sequence"}},
        {"phase_type", {"phase_type", "period_type", "run_or_pause"}},
        {"duration_days", {"duration_days", "days", "phase_days"}},
        {"planned_vials_30_days",
         {"planned_vials_30_days", "planned_vials_per_30_days", "vials_per_30_days", "vials_per_month"}},
        {"planned_units_30_days", {"planned_units_30_days", "planning_units_30_days", "units_per_30_days"}},
        {"units_per_vial", {"units_per_vial", "planning_units_per_vial", "vial_yield_units"}},
        {"repeat_model", {"repeat_model", "repeat", "loop"}},
        {"use_as_default", {"use_as_default", "default_model", "active_model"}},
        {"supplier", {"supplier", "supplier_name", "vendor", "source"}},
        {"channel", {"channel", "warehouse", "route", "fulfillment"}},
        {"cost_per_vial", {"cost_per_vial", "cost", "unit_cost", "price_per_vial", "vial_cost"}},
        {"cost_half_kit", {"cost_half_kit", "half_kit_cost", "half_kit"}},
        {"cost_full_kit", {"cost_full_kit", "full_kit_cost", "kit_cost", "kit_price"}},
        {"kit_size", {"kit_size", "vials_per_kit", "pack_size"}},
        {"min_kits", {"min_kits", "minimum", "min_order", "moq"}},
        {"purity", {"purity", "assay", "tested_purity"}},
        {"preferred", {"preferred", "is_preferred", "primary"}},
        {"batch_lot", {"batch_lot", "batch", "lot", "lot_number", "batch_number"}},
        {"test_date", {"test_date", "tested", "test_day", "coa_date", "date"}},
        {"lab", {"lab", "testing_lab", "laboratory"}},
        {"result", {"result", "outcome", "pass_fail"}},
        {"doc_url", {"doc_url", "url", "link", "verification_link", "coa_url"}},
    };
    return all;
}

// Header words that name dose data, refused in every dataset.
const std::set<QString> BLOCKED_WORDS = {"mg",       "dose",      "dosage",    "protocol",       "schedule",
                                         "strength", "frequency", "titration", "administration", "reconstitution"};

// Compares whole words between underscores, so 'mg_per_vial' is refused and 'img_url' is not. The
// header must be normalised first, since the blocked words are in lower case.
bool blocked(const QString& header) {
    for (const QString& word : header.split('_', Qt::SkipEmptyParts)) {
        if (BLOCKED_WORDS.contains(word)) return true;
    }
    return false;
}

// Runs ahead of the at() lookups by kind, which would fail with an exception that does not name
// the kind.
void check_kind(const QString& kind) {
    if (!KINDS.contains(kind)) {
        throw std::invalid_argument(QStringLiteral("Unknown setup import kind: %1").arg(kind).toStdString());
    }
}

// The sorted, distinct headers joined for a file error.
QString joined(const std::set<QString>& headers) {
    QStringList list(headers.begin(), headers.end());
    return list.join(QStringLiteral(", "));
}

// The file errors of a normalised header line, each at most once, in the order shown.
QStringList header_errors(const QStringList& headers) {
    QStringList errors;
    std::set<QString> seen, duplicates, refused;
    bool empty = false;
    for (const QString& h : headers) {
        // Unnamed columns are kept out of the duplicate test, so a file with two of them gets the
        // message about missing headers and not one about an empty duplicate.
        if (h.isEmpty()) {
            empty = true;
            continue;
        }
        // insert() reports false for a name met before. The names are normalised by now, so
        // 'Product Code' and 'product_code' count as the same header.
        if (!seen.insert(h).second) duplicates.insert(h);
        if (blocked(h)) refused.insert(h);
    }
    if (empty) errors << QStringLiteral("Every CSV column must have a header.");
    if (!duplicates.empty()) errors << QStringLiteral("Duplicate CSV headers: ") + joined(duplicates);
    if (!refused.empty()) {
        errors << QStringLiteral("Dose, treatment, protocol, and administration fields are not accepted: ") +
                      joined(refused);
    }
    return errors;
}

// The row of a record that cannot be imported.
OnboardingRow error_row(int line, const QString& key, const QString& message) {
    // The data is set but empty. Without a group_key in it, such a row is passed over by
    // validate_phase_groups and keeps its own message.
    return {.line = line, .status = imports::STATUS_ERROR, .key = key, .message = message, .data = RowData{}};
}

using Fields = std::map<QString, QString>;  // field → the trimmed cell, empty when absent

const QString SEP = QStringLiteral(" · ");

OnboardingRow ready_row(int line, const QString& key, const QString& action, const QString& message, RowData data) {
    data.shrink_to_fit();  // a preview holds many thousand of these
    return {.line = line,
            .status = imports::STATUS_READY,
            .key = key,
            .action = action,
            .message = message,
            .data = std::move(data)};
}

// Like the other checkers, this one returns at the first fault, so a row with a bad stage and a
// bad date shows the stage message. The search for an existing client comes last, once the cells
// have proved readable.
OnboardingRow preview_client(db::Connection& conn, int line, const Fields& f) {
    const QString& name = f.at("name");
    if (name.isEmpty()) return error_row(line, f.at("external_ref"), QStringLiteral("Name is required."));
    RowData data;
    // An empty cell leaves no key, so the data holds just what the file gives. Cells with a fixed
    // form are then overwritten with their checked version: 'Active' is copied first and becomes
    // 'active' below.
    for (const auto& [field, cell] : f) {
        if (!cell.isEmpty()) data[field] = cell;
    }
    static const QStringList STAGES = {"prospect", "active", "paused", "archived"};
    static const QStringList STATUSES = {"cold", "warm", "hot", "closing"};
    if (const QString stage = f.at("stage").toLower(); !stage.isEmpty()) {
        if (!STAGES.contains(stage)) {
            return error_row(line, name, QStringLiteral("Stage must be prospect, active, paused, or archived."));
        }
        data["stage"] = stage;
    }
    // Works like the stage above: a blank cell is accepted and leaves no key, while a written
    // value outside the list refuses the row.
    if (const QString status = f.at("pipeline_status").toLower(); !status.isEmpty()) {
        if (!STATUSES.contains(status)) {
            return error_row(line, name, QStringLiteral("Pipeline status must be cold, warm, hot, or closing."));
        }
        data["pipeline_status"] = status;
    }
    if (const QString& activated = f.at("activated_date"); !activated.isEmpty()) {
        const std::optional<QString> iso = dates::to_iso(activated);
        if (!iso) return error_row(line, name, QStringLiteral("Activated date is not a recognized date."));
        data["activated_date"] = *iso;
    }
    if (const QString& code = f.at("product_code"); !code.isEmpty()) {
        const auto product = find_product(conn, code);
        // The lookup returns either a product or a sentence saying why there is none, and that
        // sentence becomes the row's message unchanged. The supplier and client lookups are used
        // in the same way.
        if (const QString* error = std::get_if<QString>(&product)) return error_row(line, name, *error);
        data["product_id"] = std::get<Product>(product).id;
        data["product_code"] = std::get<Product>(product).code;
    }
    const auto client = detail::resolve_client_for_upsert(conn, f);
    if (const QString* error = std::get_if<QString>(&client)) return error_row(line, name, *error);
    // Errors have been dealt with above, so an empty optional here means that no client matched,
    // which makes the row a new client. A person_id in the data marks an update.
    const std::optional<std::int64_t> person = std::get<std::optional<std::int64_t>>(client);
    if (person) data["person_id"] = *person;
    return person ? ready_row(line, name, QStringLiteral("Update client"), QStringLiteral("Matched an existing client."),
                              std::move(data))
                  : ready_row(line, name, QStringLiteral("Create client"), QStringLiteral("New client/account."),
                              std::move(data));
}

OnboardingRow preview_inventory(db::Connection& conn, int line, const Fields& f) {
    const auto product = find_product(conn, f.at("product_code"));
    // The row is labelled with the code as typed until the product is found, and with the
    // product's own code afterwards.
    if (const QString* error = std::get_if<QString>(&product)) return error_row(line, f.at("product_code"), *error);
    const Product& p = std::get<Product>(product);
    const std::optional<double> vials = read_number(f.at("on_hand_vials"));
    // A count of 0 is accepted and shown as clearing the opening balance. An empty cell is
    // refused, because read_number gives no value for it.
    if (!vials || *vials < 0) {
        return error_row(line, p.code, QStringLiteral("On-hand vials must be a number of 0 or more."));
    }
    const QString& as_of = f.at("as_of_date");
    // An empty date means today by the computer's local date. A date that is written but cannot be
    // read gives no value and is refused below, so a typing error does not turn into today.
    const std::optional<QString> date =
        as_of.isEmpty() ? std::optional(QDate::currentDate().toString(Qt::ISODate)) : dates::to_iso(as_of);
    if (!date) return error_row(line, p.code, QStringLiteral("As-of date is not a recognized date."));
    return ready_row(line, p.code,
                     *vials == 0 ? QStringLiteral("Clear opening balance")
                                 : QStringLiteral("Set opening balance to %1 vials").arg(numbers::qty_text(*vials)),
                     QStringLiteral("Ledger-backed and replace-safe."),
                     RowData{{"product_id", p.id},
                             {"product_code", p.code},
                             {"on_hand_vials", *vials},
                             {"as_of_date", *date},
                             {"notes", f.at("notes")}});
}

OnboardingRow preview_planning(db::Connection& conn, int line, const Fields& f) {
    const auto product = find_product(conn, f.at("product_code"));
    if (const QString* error = std::get_if<QString>(&product)) return error_row(line, f.at("product_code"), *error);
    const Product& p = std::get<Product>(product);
    const std::optional<double> vials = read_number(f.at("planning_vials_30_days"));
    // Clearing the rate takes a written 0; an empty cell has no value and is refused, so a gap in
    // the file cannot wipe a planning rate.
    if (!vials || *vials < 0) {
        return error_row(line, p.code, QStringLiteral("Planning vials per 30 days must be a number of 0 or more."));
    }
    return ready_row(line, p.code,
                     *vials == 0
                         ? QStringLiteral("Clear planning rate")
                         : QStringLiteral("Set planning rate to %1 vials / 30 days").arg(numbers::qty_text(*vials)),
                     QStringLiteral("Operator-provided planning input."),
                     RowData{{"product_id", p.id}, {"product_code", p.code}, {"planning_vials_30_days", *vials}});
}

OnboardingRow preview_supplier_offering(db::Connection& conn, int line, const Fields& f) {
    const QString& supplier_cell = f.at("supplier");
    if (supplier_cell.isEmpty()) return error_row(line, supplier_cell, QStringLiteral("Supplier is required."));
    const auto supplier = find_supplier(conn, supplier_cell);
    if (const QString* error = std::get_if<QString>(&supplier)) return error_row(line, supplier_cell, *error);
    // From here on messages are labelled with the supplier's name as the lookup returned it, not
    // as the cell spelled it.
    const auto& [supplier_id, supplier_name] = std::get<Supplier>(supplier);
    const auto product = find_product(conn, f.at("product_code"));
    if (const QString* error = std::get_if<QString>(&product)) return error_row(line, supplier_name, *error);
    const Product& p = std::get<Product>(product);

    const QString key = supplier_name + SEP + p.code;
    const QStringList cost_columns = {"cost_per_vial", "cost_half_kit", "cost_full_kit"};
    std::map<QString, double> costs;  // absent costs read 0
    bool any_cost = false;
    for (const QString& column : cost_columns) {
        const std::optional<double> cost = read_number(f.at(column));
        // A cost written but unreadable is never stored as 0 beside another cost.
        if (!f.at(column).isEmpty() && !cost) return error_row(line, key, column + QStringLiteral(" must be a number."));
        // At least one cost has to be above 0. A row whose single cost is -5 therefore fails with
        // the message below that a cost is needed, while -5 beside a cost of 98 gets past it and
        // is refused by the loop for negative costs.
        costs[column] = cost.value_or(0);
        any_cost = any_cost || costs[column] > 0;
    }
    if (!any_cost) return error_row(line, key, QStringLiteral("Needs a cost (per vial, ½-kit, or full kit)."));
    for (const QString& column : cost_columns) {
        if (costs[column] < 0) return error_row(line, key, column + QStringLiteral(" cannot be negative."));
    }

    // A kit size or minimum that is unreadable, negative or (for the kit) not a whole
    // number above 0 takes the usual value rather than refusing the row.
    const std::optional<std::int64_t> kit = read_whole_number(f.at("kit_size"));
    const std::optional<double> min_kits = read_number(f.at("min_kits"));
    const QString& channel = f.at("channel");

    // A supplier can offer the same product once per channel. An empty channel cell matches a
    // stored NULL as well as an empty text, and the lowest id is taken when several rows fit.
    const auto existing = conn.query_one(
        QStringLiteral("SELECT id FROM supplier_product WHERE supplier_id = ? AND product_id = ? "
                       "AND COALESCE(channel, '') = ? ORDER BY id LIMIT 1"),
        {supplier_id, p.id, channel});
    // Examples of the fallbacks: a kit size of 12.5 is not whole and becomes 10, a minimum of -1
    // becomes 0 while 1.5 is kept, and a preferred cell that is blank or unclear reads as no.
    // Costs that were left blank are held as 0.
    RowData data{{"supplier_id", supplier_id},
                 {"product_id", p.id},
                 {"cost_per_vial", costs["cost_per_vial"]},
                 {"cost_half_kit", costs["cost_half_kit"]},
                 {"cost_full_kit", costs["cost_full_kit"]},
                 {"kit_size", kit && *kit > 0 ? *kit : std::int64_t{10}},
                 {"min_kits", min_kits && *min_kits >= 0 ? *min_kits : 0.0},
                 {"preferred", read_yes_no(f.at("preferred")).value_or(false) ? 1 : 0}};
    // The presence of offering_id is what tells an update from an addition in the data; the action
    // text says the same to the operator.
    if (existing) data["offering_id"] = existing->value("id");
    // Blank texts are left out altogether, unlike blank costs, which are present as 0.
    if (!channel.isEmpty()) data["channel"] = channel;
    if (!f.at("purity").isEmpty()) data["purity"] = f.at("purity");
    if (!f.at("notes").isEmpty()) data["notes"] = f.at("notes");
    return ready_row(line, channel.isEmpty() ? key : key + SEP + channel,
                     existing ? QStringLiteral("Update offering") : QStringLiteral("Add offering"),
                     QStringLiteral("Cost routes through the resolution seam."), std::move(data));
}

// The model a phase belongs to: its product and its name, names that differ only in case
// (by Unicode case folding, so 'Plan A' and 'plan a', or 'ΣΟΦΟΣ' and 'σοφος' with its final sigma,
// are one).
QString group_key(std::int64_t product_id, const QString& model_name) {
    // Product 7 with the model 'Plan A' gives '7:plan a'. The id contains no colon, so the first
    // colon ends it and a colon in the model name cannot make the keys of two products equal.
    return QString::number(product_id) + ':' + model_name.toCaseFolded();
}

// What an error row of a phase keeps: enough to name its model and to block the model whole.
RowData phase_error_data(const RowData& data) {
    RowData kept;
    for (const char* key : {"model_name", "product_code", "product_id", "group_key"}) {
        if (data.contains(key)) kept.set(key, data.value(key));
    }
    return kept;
}

OnboardingRow preview_planning_phase(db::Connection& conn, int line, const Fields& f) {
    const QString& model = f.at("model_name");
    const QString key = (model.isEmpty() ? QStringLiteral("Unnamed model") : model) + SEP + f.at("product_code");
    // Filled in step by step as the checks pass. fail copies what is there at that moment, so an
    // error row carries as much as was known when it failed.
    RowData data{{"model_name", model}, {"product_code", f.at("product_code")}};
    auto fail = [&](const QString& row_key, const QString& message) {
        OnboardingRow row = error_row(line, row_key, message);
        row.data = data;
        return row;
    };

    const auto product = find_product(conn, f.at("product_code"));
    // A phase whose product is unknown has no group_key yet, so it keeps its own message and does
    // not block other rows of the same model name.
    if (const QString* error = std::get_if<QString>(&product)) return fail(key, *error);
    const Product& p = std::get<Product>(product);
    data["product_code"] = p.code;
    data["product_id"] = p.id;
    // An unnamed phase cannot be assigned to a model either and leaves before the group_key is
    // set.
    if (model.isEmpty()) return fail(p.code, QStringLiteral("Model name is required."));
    // From here on a failing phase stays in its model, so the model checks block it whole.
    data["group_key"] = group_key(p.id, model);

    const std::optional<std::int64_t> order = read_whole_number(f.at("phase_order"));
    if (!order || *order <= 0) return fail(key, QStringLiteral("Phase order must be a whole number starting at 1."));
    QString type = f.at("phase_type").toLower();
    // The synonyms are folded into the two stored words after lower-casing, so 'Active' ends as
    // 'run' and 'Break' as 'pause'.
    if (type == "active") type = QStringLiteral("run");
    if (type == "break") type = QStringLiteral("pause");
    if (type != "run" && type != "pause") return fail(key, QStringLiteral("Phase type must be run or pause."));
    const bool run = type == "run";
    const std::optional<std::int64_t> days = read_whole_number(f.at("duration_days"));
    if (!days || *days <= 0) return fail(key, QStringLiteral("Duration must be a whole number greater than 0 days."));

    const std::optional<double> planned = read_number(f.at("planned_vials_30_days"));
    const std::optional<double> units = read_number(f.at("planned_units_30_days"));
    const std::optional<double> per_vial = read_number(f.at("units_per_vial"));
    const std::pair<const std::optional<double>*, const char*> labelled[] = {
        {&planned, "Planned vials"}, {&units, "Planning units"}, {&per_vial, "Units per vial"}};
    // Has to come before the division: -24 units at -12 per vial would give 2 vials and look like
    // a normal rate.
    for (const auto& [value, label] : labelled) {
        if (*value && **value < 0) return fail(key, QStringLiteral("%1 cannot be negative.").arg(label));
    }
    // One of the two figures is enough to select the unit-yield branch. A run with units but no
    // units per vial thus gets a message about the missing half and is not read as direct vials.
    const bool unit_yield = units || per_vial;
    double vials = 0;
    if (!run) {
        // For a pause an absent figure and a written 0 mean the same, and its rate stays at the
        // initial 0.
        if (planned.value_or(0) != 0 || units.value_or(0) != 0 || per_vial.value_or(0) != 0) {
            return fail(key, QStringLiteral("A pause phase must have 0 planned movement."));
        }
    } else if (unit_yield) {
        // A written 0 in the direct column is tolerated beside the unit figures; a real rate there
        // would leave two competing answers.
        if (planned.value_or(0) != 0) return fail(key, QStringLiteral("Choose direct vials or unit yield, not both."));
        if (!units || !per_vial) {
            return fail(key, QStringLiteral("Unit-yield planning requires both units per 30 days and units per vial."));
        }
        // Excludes division by zero below and a yield of no movement at all.
        if (*units == 0 || *per_vial == 0) return fail(key, QStringLiteral("Unit-yield values must be greater than 0."));
        // For example, 24 units per 30 days at 12 units per vial are 2 vials per 30 days.
        vials = *units / *per_vial;
        // Both readable yet so far apart that the share is no finite number.
        if (!std::isfinite(vials)) return fail(key, QStringLiteral("Units per 30 days ÷ units per vial is too large."));
    } else {
        vials = planned.value_or(0);
    }
    // Catches a run whose direct figure is empty, unreadable or 0, and also a quotient so small
    // that it becomes 0 as a double.
    if (run && vials == 0) return fail(key, QStringLiteral("A run phase must have planned vial movement greater than 0."));
    // Both flags must be written out, unlike preferred in a supplier offering, because
    // validate_phase_groups compares them across the rows of a model and a guessed value could
    // split the model.
    const std::optional<bool> repeat = read_yes_no(f.at("repeat_model"));
    if (!repeat) return fail(key, QStringLiteral("repeat_model must be yes or no."));
    const std::optional<bool> is_default = read_yes_no(f.at("use_as_default"));
    if (!is_default) return fail(key, QStringLiteral("use_as_default must be yes or no."));

    data["phase_order"] = *order;
    data["phase_type"] = type;
    data["duration_days"] = *days;
    // The keys differ from the CSV field names here: planned_vials_30_days becomes
    // planned_vials_per_30_days, and use_as_default becomes is_default. Code that reads the data
    // has to use these spellings.
    data["planned_vials_per_30_days"] = vials;
    data["repeat_model"] = *repeat;
    data["is_default"] = *is_default;
    data["notes"] = f.at("notes");
    QString message = QStringLiteral("%1 planned vials / 30 days.").arg(numbers::qty_text(vials));
    // The inputs of a unit-yield run are kept beside the result, and the message shows the
    // calculation, as in '24 units / 30 days ÷ 12 units / vial = 2 planned vials / 30 days.'
    if (run && unit_yield) {
        data["planned_units_per_30_days"] = *units;
        data["units_per_vial"] = *per_vial;
        message = QStringLiteral("%1 units / 30 days ÷ %2 units / vial = ")
                      .arg(numbers::qty_text(*units), numbers::qty_text(*per_vial)) +
                  message;
    }
    return ready_row(line, key,
                     QStringLiteral("Replace model phase %1: %2 for %3 days")
                         .arg(QString::number(*order), run ? QStringLiteral("Run") : QStringLiteral("Pause"),
                              QString::number(*days)),
                     message, std::move(data));
}

OnboardingRow preview_delivery(db::Connection& conn, int line, const Fields& f) {
    QString first_key;
    // Takes the first filled cell in the order reference, email, name, to label the row while the
    // client has not been found.
    for (const char* field : {"client_external_ref", "client_email", "client_name"}) {
        if (first_key.isEmpty()) first_key = f.at(field);
    }
    const auto client = detail::resolve_delivery_client(conn, f);
    if (const QString* error = std::get_if<QString>(&client)) return error_row(line, first_key, *error);
    const detail::Person& person = std::get<detail::Person>(client);
    const auto product = find_product(conn, f.at("product_code"));
    if (const QString* error = std::get_if<QString>(&product)) return error_row(line, first_key, *error);
    const Product& p = std::get<Product>(product);
    // There is no fallback to today as in the opening inventory: an empty delivery date is
    // refused, since the spacing of these dates is what the forecast learns from.
    const std::optional<QString> date = dates::to_iso(f.at("delivery_date"));
    if (!date) return error_row(line, person.name, QStringLiteral("Delivery date is not a recognized date."));
    const std::optional<double> vials = read_number(f.at("vials"));
    if (!vials || *vials <= 0) return error_row(line, person.name, QStringLiteral("Vials must be a number greater than 0."));

    const QString key = person.name + SEP + p.code + SEP + *date;
    const QString& notes = f.at("notes");
    // Client, product, day, vials and notes must all agree, so the same delivery with a different
    // note counts as new. The lookup sees stored deliveries and not earlier lines of the same
    // file.
    const bool present = conn.query_one(QStringLiteral("SELECT 1 FROM client_backfill WHERE person_id = ? AND "
                                                       "product_id = ? AND delivered_date = ? AND vials = ? AND "
                                                       "COALESCE(notes, '') = ? LIMIT 1"),
                                        {person.id, p.id, *date, *vials, notes})
                             .has_value();
    if (present) {
        // A skipped row is neither ready nor an error. Its data stays empty because there is
        // nothing left to import.
        return {.line = line,
                .status = imports::STATUS_SKIP,
                .key = key,
                .action = QStringLiteral("Skip duplicate"),
                .message = QStringLiteral("Exact delivery already exists."),
                .data = RowData{}};
    }
    return ready_row(line, key, QStringLiteral("Add %1-vial delivery").arg(numbers::qty_text(*vials)),
                     QStringLiteral("Forecast history only; stock is unchanged."),
                     // Keys of static text: a history of ten thousand rows holds seven of them a row.
                     RowData{{QStringLiteral("person_id"), person.id},
                             {QStringLiteral("person_name"), person.name},
                             {QStringLiteral("product_id"), p.id},
                             {QStringLiteral("product_code"), p.code},
                             {QStringLiteral("delivery_date"), *date},
                             {QStringLiteral("vials"), *vials},
                             {QStringLiteral("notes"), notes}});
}

OnboardingRow preview_coa(db::Connection& conn, int line, const Fields& f) {
    const auto product = find_product(conn, f.at("product_code"));
    if (const QString* error = std::get_if<QString>(&product)) return error_row(line, f.at("product_code"), *error);
    const Product& p = std::get<Product>(product);
    RowData data{{"product_id", p.id}};
    // The supplier is optional, but a name that is written has to be found; a misspelled one
    // refuses the row and is not stored as a result without a supplier.
    if (const QString& supplier_cell = f.at("supplier"); !supplier_cell.isEmpty()) {
        const auto supplier = find_supplier(conn, supplier_cell);
        if (const QString* error = std::get_if<QString>(&supplier)) return error_row(line, p.code, *error);
        data["supplier_id"] = std::get<Supplier>(supplier).id;
    }
    if (const QString& tested = f.at("test_date"); !tested.isEmpty()) {
        const std::optional<QString> iso = dates::to_iso(tested);
        if (!iso) return error_row(line, p.code, QStringLiteral("Test date is not a recognized date."));
        data["test_date"] = *iso;
    }
    // These texts are copied as they stand in the file, with no check of their form; blank ones
    // leave no key.
    for (const char* field : {"batch_lot", "purity", "lab", "result", "doc_url", "notes"}) {
        if (!f.at(field).isEmpty()) data[field] = f.at(field);
    }
    const QString& batch = f.at("batch_lot");
    std::optional<db::Row> existing;
    // A row without a batch is not compared with stored results and comes out as an addition, even
    // if product and supplier agree. With a batch the comparison ignores case, so 'lot-1' finds
    // 'LOT-1'.
    if (!batch.isEmpty()) {
        // No supplier on either side counts as the same supplier.
        existing = conn.query_one(QStringLiteral("SELECT id FROM coa WHERE product_id = ? AND supplier_id IS ? AND "
                                                 "lower(batch_lot) = lower(?) ORDER BY id LIMIT 1"),
                                  {p.id, data.value("supplier_id"), batch});
    }
    if (existing) data["coa_id"] = existing->value("id");
    return ready_row(line, batch.isEmpty() ? p.code : p.code + SEP + batch,
                     existing ? QStringLiteral("Update lab result") : QStringLiteral("Add lab result"),
                     QStringLiteral("Tracked per batch."), std::move(data));
}

// A demand model is imported whole: once every phase has its own status, a model with a bad
// phase, a gap or repeat in its order, or rows that disagree on repeating or being the
// default is refused in every row, and so is every default model of a product that has more
// than one in the file.
void validate_phase_groups(std::vector<OnboardingRow>& rows) {
    QStringList keys;                                   // in the order of their first row
    std::map<QString, std::vector<std::size_t>> groups;  // group key → its rows
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows without a group_key failed before their product and model name were both known, or
        // had too many values. They belong to no model here and keep their status and message.
        if (!rows[i].data) continue;
        if (!rows[i].data->contains("group_key")) continue;
        const QString key = rows[i].data->value("group_key").as_text().value_or(QString());
        if (!groups.contains(key)) keys << key;
        groups[key].push_back(i);
    }
    // Replaces the message of each member, so the fault of a single phase gives way to the reason
    // for the whole model. It also strips the data down to the naming keys, after which value()
    // can no longer be used for the flags or the order of these rows.
    auto block = [&rows](const std::vector<std::size_t>& members, const QString& reason) {
        for (const std::size_t i : members) {
            OnboardingRow& row = rows[i];
            row.status = imports::STATUS_ERROR;
            row.action.clear();
            row.message = reason;
            row.data = phase_error_data(*row.data);
        }
    };
    // Meant for rows that are still ready, as those have the phase keys that at() asks for. The
    // yes/no flags come out as 1 or 0.
    auto value = [&rows](std::size_t i, const char* key) { return rows[i].data->at(key).as_integer().value_or(0); };

    for (const QString& key : keys) {
        const std::vector<std::size_t>& members = groups[key];
        bool any_error = false;
        // Must be settled before the numbers are collected below, because a failed phase has no
        // phase_order or flags to read.
        for (const std::size_t i : members) any_error = any_error || !rows[i].ready();
        if (any_error) {
            block(members, QStringLiteral("This entire model is blocked because one or more phases are invalid."));
            continue;
        }
        std::vector<std::int64_t> orders;
        std::set<std::int64_t> repeats, defaults;
        for (const std::size_t i : members) {
            orders.push_back(value(i, "phase_order"));
            repeats.insert(value(i, "repeat_model"));
            defaults.insert(value(i, "is_default"));
        }
        std::sort(orders.begin(), orders.end());
        QString reason;
        // Sorting puts equal numbers side by side, and the order of the rows in the file does not
        // matter. Once repeats are excluded, n numbers that start at 1 and end at n have no gap:
        // 1, 2, 4 ends at 4 with three rows and is refused.
        if (std::adjacent_find(orders.begin(), orders.end()) != orders.end()) {
            reason = QStringLiteral("A model cannot contain duplicate phase-order numbers.");
        } else if (orders.front() != 1 || orders.back() != static_cast<std::int64_t>(orders.size())) {
            reason = QStringLiteral("Phase order must be contiguous and start at 1.");
        }
        // These tests overwrite an earlier reason, so a model with a gap in its order and mixed
        // use_as_default values shows the message about the default.
        if (repeats.size() > 1) reason = QStringLiteral("Every row in a model must use the same repeat_model value.");
        if (defaults.size() > 1) reason = QStringLiteral("Every row in a model must use the same use_as_default value.");
        if (!reason.isEmpty()) block(members, reason);
    }

    // Comes after the loop above, so a model refused there does not count against another default
    // of the same product. The first row can speak for its model, because the rows of a model that
    // is still ready agree on the flag.
    std::map<std::int64_t, QStringList> default_models;  // product → its default models still ready
    for (const QString& key : keys) {
        const std::vector<std::size_t>& members = groups[key];
        // ready() is tested first because block has removed is_default from the rows it refused.
        if (rows[members.front()].ready() && value(members.front(), "is_default") == 1) {
            default_models[value(members.front(), "product_id")] << key;
        }
    }
    for (const auto& [product, models] : default_models) {
        if (models.size() < 2) continue;
        for (const QString& key : models) {
            block(groups[key], QStringLiteral("Only one model per product can be the forecast default in a CSV."));
        }
    }
}

// The check of one record's fields, by dataset.
OnboardingRow check_row(db::Connection& conn, const QString& kind, int line, const Fields& fields) {
    if (kind == "clients") return preview_client(conn, line, fields);
    if (kind == "inventory") return preview_inventory(conn, line, fields);
    if (kind == "planning") return preview_planning(conn, line, fields);
    if (kind == "planning_phases") return preview_planning_phase(conn, line, fields);
    if (kind == "deliveries") return preview_delivery(conn, line, fields);
    if (kind == "supplier_offerings") return preview_supplier_offering(conn, line, fields);
    // The kind was checked before any row was read, so 'coa' is the one left at this point.
    return preview_coa(conn, line, fields);
}

}  // namespace

QString template_text(const QString& kind) {
    check_kind(kind);
    return TEMPLATES.at(kind);
}

// 'ProductCode' is split into 'Product_Code' and ends as 'product_code', and ' Half-Kit Cost ($) '
// gives 'half_kit_cost'. A header made up of symbols alone comes out empty and is reported by
// header_errors.
QString norm_header(const QString& header) {
    QString text = header;
    while (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    text = text.trimmed();
    QString split;
    split.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A capital after a small letter or a digit starts a new word. This has to happen before
        // lower-casing, which would erase the boundary. Capitals in a row stay together, so 'SKU'
        // becomes 'sku' and 'SKUCode' becomes 'skucode'.
        if (i > 0 && c >= 'A' && c <= 'Z') {
            const QChar before = text[i - 1];
            if ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9')) split += '_';
        }
        split += c;
    }
    QString out;
    bool gap = false;
    for (QChar c : split.toLower()) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            // The underscore is held back until the next usable character arrives, so a run of
            // spaces and symbols gives a single one and none appears at either end. Letters
            // outside a to z count as a gap too.
            if (gap && !out.isEmpty()) out += '_';
            out += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

std::optional<double> read_number(const QString& cell) {
    static const QRegularExpression grammar(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    QString text = cell.trimmed();
    // Commas are dropped wherever they stand, as thousands separators: '1,250.5' reads as 1250.5,
    // and '2,5' reads as 25, not as two and a half.
    text.remove(',');
    if (!grammar.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // '1e999' fits the pattern but not a double, and is refused here.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> read_whole_number(const QString& cell) {
    // Goes through a double, so '10.0' and '1e3' count as whole numbers. Above 2^53 the text is
    // rounded to the nearest double first: 9007199254740993 is read as 9007199254740992.
    const std::optional<double> value = read_number(cell);
    // 2^63 is the first double past the range; -2^63 itself is in it.
    if (!value || *value != std::floor(*value) || *value >= 9223372036854775808.0 ||
        *value < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

// Gives no value for an empty or unknown cell and leaves the choice to the caller: preferred then
// reads as no, while the flags of a demand model refuse the row.
std::optional<bool> read_yes_no(const QString& cell) {
    const QString text = cell.trimmed().toLower();
    if (text == "1" || text == "y" || text == "yes" || text == "on" || text == "true") return true;
    if (text == "0" || text == "n" || text == "no" || text == "off" || text == "false") return false;
    return std::nullopt;
}

namespace {

// Hands every record of the file to `take`, in file order.
using ReadRecords = std::function<void(const std::function<void(csv::Record&)>& take)>;

// take below keeps its state in the captured headers, column and header_read, so the records must
// arrive in file order with the header first. Three kinds of exception end the reading early and
// are told apart at the bottom: Refused for a bad header, RowFailure for a checker, and a plain
// std::invalid_argument for the reader's own complaint.
OnboardingPreview preview_records(db::Connection& conn, const QString& kind, bool blank, const ReadRecords& read_records) {
    check_kind(kind);
    OnboardingPreview result{.kind = kind};
    if (blank) {
        result.file_errors << QStringLiteral("The CSV file is empty.");
        return result;
    }
    // Each record is checked as the reader ends it, so the file's cells are never all held
    // beside the checked rows. A file refused by its header row is read no further.
    struct Refused {};
    // A row check's own failure passes on as it always has, not as a fault of the file's text.
    struct RowFailure {
        std::exception_ptr failure;
    };
    const Dataset& dataset = datasets().at(kind);
    QStringList headers;
    std::map<QString, qsizetype> column;  // field → its column
    bool header_read = false;
    const auto take = [&](csv::Record& record) {
        if (!header_read) {
            header_read = true;
            if (record.cells.isEmpty()) {
                result.file_errors << QStringLiteral("The CSV has no header row.");
                throw Refused{};
            }
            for (const QString& cell : record.cells) headers << norm_header(cell);
            result.file_errors = header_errors(headers);
            // Columns that match no field are not entered in the map and are ignored from here on.
            // A field without a column stays out of it as well and reads as empty in each row.
            for (const QString& field : dataset.fields) {
                for (const QString& name : aliases().at(field)) {
                    if (const qsizetype at = headers.indexOf(name); at >= 0) {
                        column[field] = at;
                        break;
                    }
                }
            }
            for (const QStringList& group : dataset.required) {
                bool met = false;
                for (const QString& field : group) met = met || column.contains(field);
                if (!met) result.file_errors << QStringLiteral("Missing required column: ") + group.join(" or ") + '.';
            }
            // Thrown only after the header faults and the missing columns have been gathered, so
            // the operator sees them together.
            if (!result.file_errors.isEmpty()) throw Refused{};
            return;
        }
        const QStringList cells = std::move(record.cells);
        // Surplus values are an error even when they are blank, and this is tested before the
        // blank-row check: under a header of two columns, a line of three commas is reported and
        // not skipped.
        if (cells.size() > headers.size()) {
            result.rows.push_back(error_row(record.line, {}, QStringLiteral("The row has more values than the header row.")));
            return;
        }
        bool blank = true;
        for (const QString& cell : cells) blank = blank && cell.trimmed().isEmpty();
        if (blank) return;
        Fields fields;
        for (const QString& field : dataset.fields) {
            const auto at = column.find(field);
            // A row may be shorter than the header, because value() returns an empty string past
            // the end of the list. Missing trailing cells are then treated like blank ones.
            fields[field] = at != column.end() ? cells.value(at->second).trimmed() : QString();
        }
        // A std::invalid_argument from a checker is wrapped so that it gets past the handler for
        // reader faults below, and is then rethrown as the original exception. Other exceptions of
        // a checker need no wrapping, as no handler below matches them.
        try {
            result.rows.push_back(check_row(conn, kind, record.line, fields));
        } catch (const std::invalid_argument&) {
            throw RowFailure{std::current_exception()};
        }
    };
    try {
        read_records(take);
    } catch (const Refused&) {
        result.rows.clear();
        return result;
    } catch (const RowFailure& row) {
        std::rethrow_exception(row.failure);
    } catch (const std::invalid_argument& e) {
        // A fault in the text can turn up after many rows have been checked. Those rows are
        // dropped, so the operator does not see part of a file as if it were the whole.
        result.rows.clear();
        result.file_errors = {QStringLiteral("The CSV could not be read: ") + QString::fromUtf8(e.what())};
        return result;
    }
    // Reached when the reader handed over no record at all although the input did not count as
    // blank, as can happen with a text that holds nothing but a byte-order mark.
    if (!header_read) {
        result.file_errors << QStringLiteral("The CSV has no header row.");
        return result;
    }
    if (kind == "planning_phases") validate_phase_groups(result.rows);

    // Counted after the model check, which may have turned ready rows into errors.
    for (const OnboardingRow& row : result.rows) {
        if (row.status == imports::STATUS_READY) ++result.ready;
        if (row.status == imports::STATUS_ERROR) ++result.errors;
        if (row.status == imports::STATUS_SKIP) ++result.skipped;
    }
    return result;
}

}  // namespace

OnboardingPreview preview(db::Connection& conn, const QString& kind, const QString& text, const Progress& progress) {
    return preview_records(conn, kind, text.trimmed().isEmpty(), [&](const auto& take) {
        // Byte-order marks are skipped by moving a view forward, so the text is not copied. The
        // view refers to the caller's string, which outlives the reading.
        QStringView body(text);
        while (body.startsWith(QChar(0xFEFF))) body = body.mid(1);
        csv::read_records_each(body, take, progress);
    });
}

OnboardingPreview preview_utf8(db::Connection& conn, const QString& kind, const QByteArray& utf8,
                               const Progress& progress) {
    // The bytes go to the reader as they are, and the blank test is made on the bytes too, so this
    // function builds no decoded copy of the whole file beside them.
    return preview_records(conn, kind, csv::blank_utf8(utf8),
                           [&](const auto& take) { csv::read_utf8_records_each(utf8, take, progress); });
}

}  // namespace cw::setup_import

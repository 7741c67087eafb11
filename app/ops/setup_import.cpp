#include "app/ops/setup_import.h"

#include "app/core/csv.h"
#include "app/core/numbers.h"
#include "app/ops/setup_import_find.h"

#include <QRegularExpression>

#include <cmath>
#include <set>
#include <stdexcept>
#include <variant>

namespace cw::setup_import {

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
    QStringList fields;
    std::vector<QStringList> required;  // each group is met by a column of any of its fields
};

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

bool blocked(const QString& header) {
    for (const QString& word : header.split('_', Qt::SkipEmptyParts)) {
        if (BLOCKED_WORDS.contains(word)) return true;
    }
    return false;
}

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
        if (h.isEmpty()) {
            empty = true;
            continue;
        }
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
    return {.line = line, .status = imports::STATUS_ERROR, .key = key, .message = message, .data = RowData{}};
}

using Fields = std::map<QString, QString>;  // field → the trimmed cell, empty when absent

OnboardingRow preview_planning(db::Connection& conn, int line, const Fields& f) {
    const auto product = find_product(conn, f.at("product_code"));
    if (const QString* error = std::get_if<QString>(&product)) return error_row(line, f.at("product_code"), *error);
    const Product& p = std::get<Product>(product);
    const std::optional<double> vials = read_number(f.at("planning_vials_30_days"));
    if (!vials || *vials < 0) {
        return error_row(line, p.code, QStringLiteral("Planning vials per 30 days must be a number of 0 or more."));
    }
    return {.line = line,
            .status = imports::STATUS_READY,
            .key = p.code,
            .action = *vials == 0 ? QStringLiteral("Clear planning rate")
                                  : QStringLiteral("Set planning rate to %1 vials / 30 days").arg(numbers::qty_text(*vials)),
            .message = QStringLiteral("Operator-provided planning input."),
            .data = RowData{{"product_id", p.id}, {"product_code", p.code}, {"planning_vials_30_days", *vials}}};
}

OnboardingRow preview_supplier_offering(db::Connection& conn, int line, const Fields& f) {
    const QString& supplier_cell = f.at("supplier");
    if (supplier_cell.isEmpty()) return error_row(line, supplier_cell, QStringLiteral("Supplier is required."));
    const auto supplier = find_supplier(conn, supplier_cell);
    if (const QString* error = std::get_if<QString>(&supplier)) return error_row(line, supplier_cell, *error);
    const auto& [supplier_id, supplier_name] = std::get<Supplier>(supplier);
    const auto product = find_product(conn, f.at("product_code"));
    if (const QString* error = std::get_if<QString>(&product)) return error_row(line, supplier_name, *error);
    const Product& p = std::get<Product>(product);

    const QString key = supplier_name + QStringLiteral(" · ") + p.code;
    const QStringList cost_columns = {"cost_per_vial", "cost_half_kit", "cost_full_kit"};
    std::map<QString, double> costs;  // absent costs read 0
    bool any_cost = false;
    for (const QString& column : cost_columns) {
        const std::optional<double> cost = read_number(f.at(column));
        // A cost written but unreadable is never stored as 0 beside another cost.
        if (!f.at(column).isEmpty() && !cost) return error_row(line, key, column + QStringLiteral(" must be a number."));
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

    const auto existing = conn.query_one(
        QStringLiteral("SELECT id FROM supplier_product WHERE supplier_id = ? AND product_id = ? "
                       "AND COALESCE(channel, '') = ? ORDER BY id LIMIT 1"),
        {supplier_id, p.id, channel});
    RowData data{{"supplier_id", supplier_id},
                 {"product_id", p.id},
                 {"cost_per_vial", costs["cost_per_vial"]},
                 {"cost_half_kit", costs["cost_half_kit"]},
                 {"cost_full_kit", costs["cost_full_kit"]},
                 {"kit_size", kit && *kit > 0 ? *kit : std::int64_t{10}},
                 {"min_kits", min_kits && *min_kits >= 0 ? *min_kits : 0.0},
                 {"preferred", read_yes_no(f.at("preferred")).value_or(false) ? 1 : 0}};
    if (existing) data["offering_id"] = existing->value("id");
    if (!channel.isEmpty()) data["channel"] = channel;
    if (!f.at("purity").isEmpty()) data["purity"] = f.at("purity");
    if (!f.at("notes").isEmpty()) data["notes"] = f.at("notes");
    return {.line = line,
            .status = imports::STATUS_READY,
            .key = channel.isEmpty() ? key : key + QStringLiteral(" · ") + channel,
            .action = existing ? QStringLiteral("Update offering") : QStringLiteral("Add offering"),
            .message = QStringLiteral("Cost routes through the resolution seam."),
            .data = std::move(data)};
}

// The check of one record's fields, by dataset.
OnboardingRow check_row(db::Connection& conn, const QString& kind, int line, const Fields& fields) {
    if (kind == "planning") return preview_planning(conn, line, fields);
    if (kind == "supplier_offerings") return preview_supplier_offering(conn, line, fields);
    return error_row(line, {}, QStringLiteral("Rows of this dataset cannot be checked yet."));
}

}  // namespace

QString template_text(const QString& kind) {
    check_kind(kind);
    return TEMPLATES.at(kind);
}

QString norm_header(const QString& header) {
    QString text = header;
    while (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    text = text.trimmed();
    QString split;
    split.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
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
    text.remove(',');
    if (!grammar.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> read_whole_number(const QString& cell) {
    const std::optional<double> value = read_number(cell);
    // 2^63 is the first double past the range; -2^63 itself is in it.
    if (!value || *value != std::floor(*value) || *value >= 9223372036854775808.0 ||
        *value < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

std::optional<bool> read_yes_no(const QString& cell) {
    const QString text = cell.trimmed().toLower();
    if (text == "1" || text == "y" || text == "yes" || text == "on" || text == "true") return true;
    if (text == "0" || text == "n" || text == "no" || text == "off" || text == "false") return false;
    return std::nullopt;
}

OnboardingPreview preview(db::Connection& conn, const QString& kind, const QString& text) {
    check_kind(kind);
    OnboardingPreview result{.kind = kind};
    if (text.trimmed().isEmpty()) {
        result.file_errors << QStringLiteral("The CSV file is empty.");
        return result;
    }
    QStringView body(text);
    while (body.startsWith(QChar(0xFEFF))) body = body.mid(1);
    std::vector<csv::Record> records;
    try {
        records = csv::read_records(body);
    } catch (const std::invalid_argument& e) {
        result.file_errors << QStringLiteral("The CSV could not be read: ") + QString::fromUtf8(e.what());
        return result;
    }
    if (records.empty() || records.front().cells.isEmpty()) {
        result.file_errors << QStringLiteral("The CSV has no header row.");
        return result;
    }

    QStringList headers;
    for (const QString& cell : records.front().cells) headers << norm_header(cell);
    result.file_errors = header_errors(headers);

    const Dataset& dataset = datasets().at(kind);
    std::map<QString, qsizetype> column;  // field → its column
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
    if (!result.file_errors.isEmpty()) return result;

    for (std::size_t i = 1; i < records.size(); ++i) {
        const csv::Record& record = records[i];
        if (record.cells.size() > headers.size()) {
            result.rows.push_back(
                error_row(record.line, {}, QStringLiteral("The row has more values than the header row.")));
            continue;
        }
        bool blank = true;
        for (const QString& cell : record.cells) blank = blank && cell.trimmed().isEmpty();
        if (blank) continue;
        Fields fields;
        for (const QString& field : dataset.fields) {
            const auto at = column.find(field);
            fields[field] = at != column.end() ? record.cells.value(at->second).trimmed() : QString();
        }
        result.rows.push_back(check_row(conn, kind, record.line, fields));
    }

    for (const OnboardingRow& row : result.rows) {
        if (row.status == imports::STATUS_READY) ++result.ready;
        if (row.status == imports::STATUS_ERROR) ++result.errors;
        if (row.status == imports::STATUS_SKIP) ++result.skipped;
    }
    return result;
}

}  // namespace cw::setup_import

// The person records the client screens read and write: prospects added and edited, clients
// saved with their stack, the pipeline with its status picks, the stage and status history
// those changes leave, and the conversion of a prospect into an active client with its first
// delivery. Each save is one db::UnitOfWork that joins a caller's; every figure it stores is
// refused with the operator's sentence before the first write when it is not a finite number
// or below zero.
#pragma once

#include "app/clients/sales.h"
#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::people {

// ---------------------------------------------------------------- reads

// The whole person row; nothing when there is no such person.
std::optional<db::Row> find_person(db::Connection& conn, std::int64_t person_id);

// An id with the name a picker shows for it.
struct Choice {
    std::int64_t id = 0;
    QString name = {};  // empty for a NULL name
};
// Every person, by name then id.
std::vector<Choice> people_by_name(db::Connection& conn);
// Every referral source, by name then id.
std::vector<Choice> referrers_by_name(db::Connection& conn);

// One additional product of a client's stack.
struct StackItem {
    std::optional<std::int64_t> product_id = std::nullopt;
    QString code = {};  // the product's code; "?" for a product that no longer exists
    double weekly_dose_mg = 0.0;
    QString kit_tier = QStringLiteral("Unit");  // a stored tier that is not Unit, Half or Full reads Unit
    double vials = 0.0;
};
// The person's stack items in the order they were written.
std::vector<StackItem> stack_items(db::Connection& conn, std::int64_t person_id);

// One row of the Pipeline page.
struct PipelineRow {
    std::int64_t person_id = 0;
    QString name = {};
    std::optional<QString> referred_by = std::nullopt;  // the referring person's name, when another person
    std::optional<QString> referrer = std::nullopt;     // the referral source's name, when not blank
    std::optional<QString> status = std::nullopt;       // the stored pipeline status
    std::optional<double> suggested = std::nullopt;     // the suggested likelihood, 0..1, when scored
    std::optional<QString> flag = std::nullopt;         // the scoring's warning, when it has one
    double revenue = 0.0;                               // the primary product's monthly revenue
    // The monthly gross profit weighted by the likelihood (franchisee::DEFAULT_PROSPECT_WEIGHT
    // when unscored).
    double weighted_profit = 0.0;
    bool operator==(const PipelineRow&) const = default;
};
// Every prospect, highest suggested likelihood first (an unscored one counts 0), in id order
// among equals. Kept on the connection for the day and read again only after a write to a table
// it reads (db::keep_derived).
std::vector<PipelineRow> pipeline(db::Connection& conn);

// What the convert dialog opens with: its one read.
struct ConversionForm {
    db::Row person;  // the whole person row
    std::optional<std::int64_t> product_id = std::nullopt;  // the primary product, when it exists
    QString product_code = {};  // the primary product's code, when it exists
    double price = 0.0;  // per vial at the stored kit and wholesale tiers; 0 without a product
    // The primary product's stock as a delivery to this person is judged against
    // (sales::beyond_deliverable); all 0 without a product.
    sales::DeliverOutlook outlook = {};
    // The product's default ladder that converting starts: only for a person on no ladder yet,
    // outside dose-free mode, and when that ladder exists.
    std::optional<std::int64_t> ramp_ladder = std::nullopt;
    QString ramp_name = {};
};
// With a product, a whole replay of the ledger: read it on a worker. Throws
// std::out_of_range("This person no longer exists.") without the person.
ConversionForm conversion_form(db::Connection& conn, std::int64_t person_id);

// ---------------------------------------------------------------- writes

// One row of a person's stage and status history.
struct PipelineEvent {
    std::int64_t person_id = 0;
    std::optional<QString> from_stage = std::nullopt;
    std::optional<QString> to_stage = std::nullopt;
    std::optional<QString> from_status = std::nullopt;
    std::optional<QString> to_status = std::nullopt;
    QString note = {};
};
void log_pipeline_event(db::Connection& conn, const PipelineEvent& event);

// The contact and delivery details, trimmed, blanks as none.
struct Contacts {
    std::optional<QString> street = std::nullopt;
    std::optional<QString> city = std::nullopt;
    std::optional<QString> state = std::nullopt;
    std::optional<QString> zip = std::nullopt;
    std::optional<QString> phone = std::nullopt;
    std::optional<QString> email = std::nullopt;
    std::optional<QString> venmo = std::nullopt;
};

struct Prospect {
    QString name = {};  // trimmed and not empty (the dialog asks for one)
    QString status = QStringLiteral("cold");
    std::optional<std::int64_t> product_id = std::nullopt;
    std::optional<std::int64_t> referrer_id = std::nullopt;
    std::optional<std::int64_t> referred_by = std::nullopt;
    double weekly_dose_mg = 0.0;
    QString kit_tier = QStringLiteral("Unit");
    std::optional<QString> expected_start = std::nullopt;
    Contacts contacts = {};
};
// Adds a prospect (no pipeline event); returns its id.
std::int64_t add_prospect(db::Connection& conn, const Prospect& prospect);
// Saves a person's prospect fields (the stage stays), logging a status change ("edited via
// dialog") when the status differs from the stored one; an empty stored status differs from any.
void update_prospect(db::Connection& conn, std::int64_t person_id, const Prospect& prospect);

// Sets a prospect's status as the operator picked it on the Pipeline page and logs the change
// ("manual stage change").
void set_pipeline_status(db::Connection& conn, std::int64_t person_id, const QString& status);

struct Customer {
    QString name = {};
    QString stage = QStringLiteral("active");
    std::optional<std::int64_t> referred_by = std::nullopt;
    std::optional<std::int64_t> product_id = std::nullopt;
    double weekly_dose_mg = 0.0;
    QString kit_tier = QStringLiteral("Unit");
    double vials = 0.0;
    std::optional<QString> last_opened = std::nullopt;
    bool commission_eligible = false;
    double commission_pct = 0.0;
    int wholesale_tier = 0;
    bool distributor = false;
    std::optional<QString> activated = std::nullopt;
    std::optional<std::int64_t> ladder_id = std::nullopt;
    std::optional<QString> ladder_start = std::nullopt;
    Contacts contacts = {};
    std::optional<QString> channel = std::nullopt;
    std::optional<QString> household = std::nullopt;
    std::optional<QString> notes = std::nullopt;
    std::vector<StackItem> stack = {};  // written whole: the stored stack is replaced
};
// Saves everything kept about a client and rewrites the stack whole (the new rows' opened dates
// and ladders start empty), logging a stage change ("status changed to <stage>") when the
// stage differs from the stored one.
void save_customer(db::Connection& conn, std::int64_t person_id, const Customer& customer);

struct Conversion {
    std::int64_t person_id = 0;
    double vials = 0.0;                // the snapshot, or the first delivery when `deliver`
    std::optional<QString> last_opened = std::nullopt;
    QString kit_tier = QStringLiteral("Unit");
    bool commission_eligible = false;
    double commission_pct = 0.0;
    bool deliver = false;              // hand the vials over from stock (the primary product)
    double unit_price = 0.0;
    bool paid = true;
    QString method = QStringLiteral("cash");
    bool allow_duplicate = false;      // a second delivery of the day, as sales::deliver allows
};
struct ConversionResult {
    bool delivered = false;
    // Why the delivery asked for was not recorded; the conversion stands with the entered
    // snapshot.
    std::optional<QString> delivery_error = std::nullopt;
};
// Makes the prospect an active client with the entered terms (the activation day kept when
// set, else today), starts the product's default ladder as conversion_form finds it, and logs
// 'prospect' → 'active' ("converted to active"). With `deliver` (vials above 0 and a primary
// product) the vials go through sales::deliver, which sets the snapshot as of today; a delivery
// that fails is undone alone and the entered snapshot is kept instead, as without a delivery.
// One unit. sales::DuplicateDelivery passes through with nothing written, for the caller to ask
// and call again with allow_duplicate or without the delivery.
ConversionResult convert_prospect(db::Connection& conn, const Conversion& conversion);

}  // namespace cw::people

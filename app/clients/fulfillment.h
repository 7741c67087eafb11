// The fulfilment packet: the bacteriostatic water and counted supplies a delivery of peptide
// vials leaves the shelf with. The recipe (`kit_component`) holds global lines and per-product
// override lines; a packet for one delivery scales each line by the vials delivered, by the
// delivery itself and by the shots drawn per vial, and drawing it down lowers the supplies'
// counts and writes the bac water's 'fulfillment_use' ledger rows.
//
// It writes only tables of stock (the recipe, the supplies' counts, the ledger) but reads the
// client's dose and ladder and the bac-water ratio of the client analytics, so it sits with
// the clients' engines, above stock.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::fulfillment {

// The movement type of the ledger rows that draw bac water for a packet.
extern const QString FULFILLMENT_USE;  // "fulfillment_use"
// The `dynamic` value whose per-vial rate is the settings' bac-water ratio.
extern const QString BAC_RATIO;  // "bac_ratio"

// One line of a computed packet.
struct KitLine {
    std::int64_t component_id = 0;  // the recipe line
    QString item_kind{};            // 'supply' or 'product'
    std::optional<std::int64_t> supply_id{};
    std::optional<std::int64_t> product_id{};
    QString name{};
    QString unit{};
    double qty = 0.0;        // needed
    double on_hand = 0.0;
    double short_qty = 0.0;  // the need beyond what is on hand, never below 0
};

struct Consumed {
    QString name{};
    double qty = 0.0;  // wanted
    double got = 0.0;  // drawn
};

struct Shortfall {
    QString name{};
    double needed = 0.0;
    double got = 0.0;
};

// What a drawdown took, and the lines it could not draw in full.
struct PacketResult {
    std::vector<Consumed> consumed{};
    std::vector<Shortfall> shortfalls{};
};

// ---------------------------------------------------------------- the recipe

// The global lines (no product) or one product's override lines, by id.
std::vector<db::Row> list_components(db::Connection& conn, std::optional<std::int64_t> for_product = std::nullopt,
                                     bool active_only = true);

struct Component {
    std::optional<std::int64_t> line_id{};  // none: a new line
    QString item_kind{};                    // 'supply' or 'product'
    std::optional<std::int64_t> supply_id{};
    std::optional<std::int64_t> product_id{};
    std::optional<std::int64_t> for_product_id{};  // none: a global line
    double per_vial = 0.0;
    double per_order = 0.0;
    double per_shot = 0.0;  // stored as per_dose
    std::optional<QString> dynamic{};
    bool active = true;
    std::optional<QString> notes{};
};

// Rewrites every column of `line_id`, or inserts a new line, and returns the line's id;
// commits. Rates that are not finite numbers or are negative throw std::invalid_argument
// before any write.
std::int64_t upsert_component(db::Connection& conn, const Component& line);
// Rewrites one line's three rates; commits. Rates that are not finite numbers or are
// negative are refused; a line that no longer exists throws std::out_of_range.
void set_rates(db::Connection& conn, std::int64_t line_id, double per_vial, double per_order, double per_shot = 0.0);
// The number of lines deleted; commits.
int delete_component(db::Connection& conn, std::int64_t line_id);

// One line of the recipe editor: its item named as a packet names it, and its stored rates
// (NULL reads 0).
struct RecipeLine {
    std::int64_t id = 0;
    QString name{};
    std::optional<QString> dynamic{};  // a per-vial rate the settings give (BAC_RATIO); none when blank
    double per_vial = 0.0;             // the stored rate, also of a dynamic line
    double per_order = 0.0;
    double per_shot = 0.0;
};
// Every line of the global recipe (no product) or of one product's overrides, active or
// not, by id.
std::vector<RecipeLine> recipe_lines(db::Connection& conn, std::optional<std::int64_t> for_product);

// A recipe line's item as a packet shows it.
struct Description {
    QString name{};
    QString unit{};
    double on_hand = 0.0;
};
// The supply's name, unit ("units" when empty) and count, or the product's code — name in
// "vials" with its shelf count; "(missing supply)", "(missing product)" or "(unset)" with 0.
Description _describe(db::Connection& conn, const db::Row& line);

// A product's vials for the packet: every row's qty_in less every row's qty_out, whatever
// the type or status (a 'Pending' restock counts, reservations are not deducted).
double packet_on_hand(db::Connection& conn, std::int64_t product_id);

// ---------------------------------------------------------------- the packet

// Shots drawn from one vial: the person's weekly dose today (the ladder's when on one) in the
// product's strength, capped by the shelf life; the setting typical_shots_per_vial (8; an
// empty or 0 value counts as 8) without a person, in dose-free mode, or when that is 0.
double shots_per_vial(db::Connection& conn, std::int64_t product_id,
                      std::optional<std::int64_t> person_id = std::nullopt);

// The packet for `vials` of the product: the active global lines with the product's active
// overrides in place of (or after) them, each quantity per-vial × vials + per-order +
// per-shot × shots × vials; lines not above 0 drop out. Sorted by name (character codes, stable).
std::vector<KitLine> kit_for_product(db::Connection& conn, std::int64_t product_id, double vials,
                                     std::optional<std::int64_t> person_id = std::nullopt);

// kit_for_product in two steps, for a form whose vials change more often than its product
// and person: the recipe read once, then its packet for any vials without reading again.
struct RecipeRates {
    KitLine item{};  // the item named and counted, its quantities 0
    double per_vial = 0.0;
    double per_order = 0.0;
    double per_vial_in_shots = 0.0;  // the per-shot rate times the shots drawn per vial
};
using PacketRecipe = std::vector<RecipeRates>;  // sorted by name as the packet is
PacketRecipe packet_recipe(db::Connection& conn, std::int64_t product_id,
                           std::optional<std::int64_t> person_id = std::nullopt);
std::vector<KitLine> packet_for(const PacketRecipe& recipe, double vials);

struct Seeded {
    int created = 0;              // starter lines written
    bool recipe_existed = false;  // a global line was there already, so nothing was tried
};
// When no global line exists, creates the starter lines whose items are found (bac water
// "BA10", alcohol pads, draw syringes, injectors, a mylar bag) as one unit that joins a
// caller's and says how many; none when any global line exists.
Seeded seed_default_recipe(db::Connection& conn);

struct DrawOptions {
    std::optional<std::int64_t> person_id{};
    std::optional<std::vector<KitLine>> lines{};  // none: kit_for_product
    std::optional<QString> label{};               // notes of the ledger rows ("Fulfillment packet")
    std::optional<QString> when{};                // 'YYYY-MM-DD'; none: today
};

// Draws the packet down as one unit: each supply line from its count (never below 0), each
// bac-water line from the shelf as a 'fulfillment_use' row of what is there. Lines not above
// 0 are skipped. A day that is not a date, vials that are negative or no finite number and
// line quantities that are no finite number (NaN included) throw std::invalid_argument
// before any write.
PacketResult consume_packet(db::Connection& conn, std::int64_t product_id, double vials,
                            const DrawOptions& options = {});

}  // namespace cw::fulfillment

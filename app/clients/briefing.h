// The daily briefing: the Core engines' readings of today turned into a few plain sentences
// about what needs attention — the run-rate, product owed to people, clients out of product
// or in their reorder window, products oversold or nearly out, the pipeline, and one prospect
// whose signals disagree with the stage the operator gave it. Reads only.
#pragma once

#include "app/clients/franchisee.h"
#include "app/core/db.h"

#include <QDate>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace cw::briefing {

// The briefing's sentences in their fixed order; a sentence whose condition does not hold is
// left out. `today` dates the stock replay, the orders in flight, the reorder alerts and the
// prospect scores; the run-rate is always the real date's. Plain text: a caller that shows it
// as markup escapes it.
std::vector<QString> briefing(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);
// The same over what is owed as `franchisee::owed_to_people` gave it, for a caller that shows
// that too and reads it once (it is the briefing's longest read on a long-running file).
std::vector<QString> briefing(db::Connection& conn, const std::vector<franchisee::OwedItem>& owed,
                              const std::optional<QDate>& today = std::nullopt);

// Persons at stage 'prospect' counted by pipeline status as stored (case and all); a missing
// status counts under 'unset'.
std::map<QString, int> pipeline_mix(db::Connection& conn);

}  // namespace cw::briefing

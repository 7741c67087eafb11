// Outreach to clients who are due to reorder: an audience built from the reorder alerts with
// each person's contact channels, one message template personalised per recipient, and the
// result handed over as one message, one text block or CSV. The program never sends
// anything; the operator pastes the text where it goes. The person column `last_contacted`
// is the only tracking, so overlapping campaigns can leave out whoever was reached lately.
//
// Only vials-based alerts and contact fields are read, never a dose, so it behaves the same
// in dose-free mode. Its writes are `mark_contacted` and the stored template.
//
// The template grammar: `{name}` is replaced when `name` is a token; an unknown `{name}` stays
// as written, braces included, so a misspelt token shows in the preview; `{{` and `}}` are
// literal braces. A token name is non-empty, not all digits, and holds none of `{}:!.[`. An
// unmatched brace, `{}`, `{0}`, `{x:y}`, `{a.b}` or `{a[0]}` makes the template malformed:
// every renderer here then throws `TemplateError` and renders nothing, so a caller copies,
// marks and writes nothing.
#pragma once

#include "app/clients/franchisee.h"
#include "app/core/csv.h"
#include "app/core/db.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace cw::campaigns {

// The contact channels in their fixed order: 'text' (the phone column), 'email', 'venmo'.
extern const QStringList CHANNELS;

// One audience choice: its label and the urgencies it keeps (none: everyone, with or
// without an alert).
struct UrgencyPreset {
    QString label = {};
    std::optional<QStringList> urgencies = std::nullopt;
};
// "Due or overdue", "Due, overdue, or soon", "Everyone", in this order.
extern const std::vector<UrgencyPreset> URGENCY_PRESETS;

extern const QString DEFAULT_TEMPLATE;
// The settings key the operator's template is kept under.
extern const QString TEMPLATE_SETTING;

// A template that cannot be rendered; what() is the operator's sentence.
class TemplateError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One audience member. Contact texts are as stored (none for NULL).
struct Recipient {
    std::int64_t person_id = 0;
    QString name = {};
    QString stage = {};
    std::optional<QString> product_code = std::nullopt;
    std::optional<QString> urgency = std::nullopt;  // from the kept alert
    std::optional<QDate> reorder_date = std::nullopt;
    std::optional<long long> days_until_runout = std::nullopt;
    std::optional<QString> phone = std::nullopt;
    std::optional<QString> email = std::nullopt;
    std::optional<QString> venmo = std::nullopt;
    std::optional<QString> preferred_channel = std::nullopt;
    std::optional<QString> last_contacted = std::nullopt;

    // The first word of the name; empty when the name is blank.
    QString first_name() const;
    // The stored value of a channel of CHANNELS; none for NULL or another name.
    std::optional<QString> channel_value(const QString& channel) const;
    // Whether the channel's column holds more than white space.
    bool filled(const QString& channel) const;
    // The channels, in CHANNELS order, that are not filled.
    QStringList missing_channels() const;
    bool reachable() const;
    // The preferred channel (trimmed, lower-cased) when it is one of CHANNELS and filled,
    // else the first filled channel; none when nothing is filled.
    std::optional<QString> best_channel() const;
};

struct AudienceOptions {
    std::optional<std::int64_t> product_id = std::nullopt;  // none: every product
    std::optional<QStringList> urgencies = std::nullopt;    // a preset's list; none: everyone
    bool include_paused = false;
    // Leaves out whoever was marked contacted 0 to N − 1 days before today; 0 leaves nobody out.
    int skip_contacted_days = 0;
    std::optional<QDate> today = std::nullopt;  // the local date when none
    // The alerts to build from; franchisee::reorder_alerts(conn, today) when none.
    std::optional<std::vector<franchisee::ReorderAlert>> alerts = std::nullopt;
};

// The active clients (and paused ones when asked), each with their most urgent alert (of the
// product's code only, when a product is given), most urgent first, then fewest days left
// (none counting as 9999), then name. With a product, only clients who have it as their
// primary product or on their stack. A missing, unparsable or future `last_contacted` never
// leaves anyone out.
std::vector<Recipient> build_audience(db::Connection& conn, const AudienceOptions& options = {});

// Further tokens beside the recipient's own; one of the same name replaces the recipient's.
using Tokens = std::map<QString, QString>;

// The recipient's message: {name}, {first_name}, {product}, {reorder_date} ('YYYY-MM-DD') and
// {days_left}, each empty when missing, plus `extra`. Throws TemplateError for a malformed
// template.
QString render_message(const QString& message_template, const Recipient& recipient, const Tokens& extra = {});

// The active group buy's {deadline} and {reward} (empty text for a NULL column); empty when
// there is no campaign, so both tokens then stay in the text as written.
Tokens campaign_context(db::Connection& conn);

// Sets `last_contacted` to `when` (today when none) and `updated_at` to the database's time on
// each listed person, in one unit that joins a caller's. An id that names nobody is refused
// with a sentence before any write.
void mark_contacted(db::Connection& conn, const std::vector<std::int64_t>& person_ids,
                    const std::optional<QDate>& when = std::nullopt);

// Every message, each under a head line "— <name> (<channel>: <value>)" or
// "— <name> (no contact on file)", separated by one empty line. Throws TemplateError before
// rendering anything when the template is malformed.
QString messages_blob(const std::vector<Recipient>& recipients, const QString& message_template,
                      const Tokens& extra = {});

// The audience as CSV rows: the header "name", "product", "urgency", "reorder_date", "phone",
// "email", "venmo", "preferred_channel", "last_contacted", "message", then one row per
// recipient, a missing value as an empty field. Every message is rendered first, so a
// malformed template throws TemplateError before a caller opens any file.
csv::Rows csv_rows(const std::vector<Recipient>& recipients, const QString& message_template,
                   const Tokens& extra = {});
// The same rows as CSV text (CRLF after every line, the last included).
QString csv_text(const std::vector<Recipient>& recipients, const QString& message_template,
                 const Tokens& extra = {});

// The ids of every person, of any stage, with no phone, e-mail or Venmo holding more than
// white space.
std::set<std::int64_t> missing_contact_ids(db::Connection& conn);

// The stored template; DEFAULT_TEMPLATE when it is missing or empty.
QString stored_template(db::Connection& conn);
// Stores the template without its surrounding blanks (commits), so an empty one brings the
// default back at the next read.
void store_template(db::Connection& conn, const QString& message_template);

}  // namespace cw::campaigns

/*
 * Appends one row to label_print per logged print and sums the copies per lot on each call, so no
 * running total is kept.
 */
#include "app/stock/label_log.h"

namespace cw::labels {

namespace {

constexpr int BATCH_CHARS = 80;

// The first `n` characters, never splitting a surrogate pair.
QString first_chars(const QString& s, int n) {
    int i = 0;
    // Counts characters while i advances in UTF-16 units: with n = 2, "a", an emoji stored as a
    // pair, then "b" takes i from 0 to 1 to 3.
    for (int count = 0; i < s.size() && count < n; ++count)
        i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
    return s.left(i);
}

}  // namespace

void log_label_print(db::Connection& conn, const LabelPrint& print) {
    db::UnitOfWork unit(conn);
    // Trimming precedes the cut, so leading blanks use up none of the 80 characters;
    // datetime('now') is UTC.
    conn.exec(
        "INSERT INTO label_print (printed_at, product_id, lot_event_id, batch, copies, target) "
        "VALUES (datetime('now'), ?, ?, ?, ?, ?)",
        {print.product_id, print.lot_event_id, first_chars(print.batch.trimmed(), BATCH_CHARS),
         print.copies, print.target});
    unit.commit();
}

std::map<std::int64_t, double> lot_print_counts(db::Connection& conn, std::int64_t product_id,
                                                const QString& target) {
    std::map<std::int64_t, double> counts;
    // A lot without matching rows gets no key, rather than a zero.
    db::Statement st(conn,
                     "SELECT lot_event_id, SUM(COALESCE(copies, 0)) FROM label_print "
                     "WHERE product_id = ? AND target = ? AND lot_event_id IS NOT NULL "
                     "GROUP BY lot_event_id",
                     {product_id, target});
    while (st.step()) counts[st.integer(0)] = st.real(1);
    return counts;
}

}  // namespace cw::labels

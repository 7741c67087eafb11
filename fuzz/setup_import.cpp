// The onboarding preview over any bytes: the first byte picks the dataset, the rest is the
// file. Bytes that are not UTF-8 are refused with a sentence before any preview; a preview
// either refuses the whole file with sentences and no rows, or gives rows on rising lines
// after the header, each with a status and a sentence, counted as the statuses say; and it
// writes nothing; the preview of the bytes as a chosen file is read is that of its text with
// every line end one LF. The database is a small catalogue in memory, made once.
#include "app/core/csv.h"
#include "app/core/db.h"
#include "app/core/schema.h"
#include "app/ops/setup_import.h"
#include "fuzz/fuzz_support.h"

#include <memory>
#include <stdexcept>

using namespace cw;

namespace {

db::Connection& catalogue() {
    static const std::unique_ptr<db::Connection> conn = [] {
        auto c = db::connect(QStringLiteral(":memory:"));
        db::init_db(*c);
        db::migrate(*c);
        c->exec(QStringLiteral("INSERT INTO supplier(id, name) VALUES (1, 'Kestrel Bay Supply')"));
        c->exec(QStringLiteral("INSERT INTO product(code, name, active) VALUES ('SKU-001', 'Sample', 1)"));
        c->exec(QStringLiteral("INSERT INTO person(name, external_ref) VALUES ('Sample Client', 'C-1001')"));
        c->commit();
        return c;
    }();
    return *conn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QString kind = setup_import::KINDS[data[0] % setup_import::KINDS.size()];
    QString text;
    try {
        text = csv::decode_utf8(fuzz::bytes_of(data + 1, size - 1));
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
        return 0;
    }
    db::Connection& conn = catalogue();
    const auto before = conn.scalar(QStringLiteral("SELECT total_changes()"))->as_integer();
    const setup_import::OnboardingPreview p = setup_import::preview(conn, kind, text);
    fuzz::require(conn.scalar(QStringLiteral("SELECT total_changes()"))->as_integer() == before, "the preview wrote");
    // A chosen file is previewed from its bytes: as its text with every line end one LF.
    {
        QString lf = text;
        lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lf.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        const setup_import::OnboardingPreview from_text = setup_import::preview(conn, kind, lf);
        const setup_import::OnboardingPreview from_bytes =
            setup_import::preview_utf8(conn, kind, fuzz::bytes_of(data + 1, size - 1));
        fuzz::require(from_bytes.file_errors == from_text.file_errors && from_bytes.ready == from_text.ready &&
                          from_bytes.errors == from_text.errors && from_bytes.skipped == from_text.skipped &&
                          from_bytes.rows.size() == from_text.rows.size(),
                      "the file's bytes preview otherwise than its text");
        for (std::size_t i = 0; i < from_bytes.rows.size(); ++i) {
            const auto& a = from_bytes.rows[i];
            const auto& b = from_text.rows[i];
            fuzz::require(a.line == b.line && a.status == b.status && a.key == b.key && a.message == b.message &&
                              a.data == b.data,
                          "a row of the file's bytes previews otherwise than its text");
        }
    }
    fuzz::require(p.kind == kind, "the preview names another dataset");
    if (!p.file_errors.isEmpty()) {
        fuzz::require(p.rows.empty() && p.ready + p.errors + p.skipped == 0, "a refused file has rows");
        for (const QString& e : p.file_errors) fuzz::require(e.size() >= 8, "a file error without a sentence");
        return 0;
    }
    int line = 1, ready = 0, errors = 0, skipped = 0;
    for (const auto& row : p.rows) {
        fuzz::require(row.line > line, "row lines do not rise after the header");
        line = row.line;
        fuzz::require(row.message.size() >= 8, "a row without a sentence");
        ready += row.status == imports::STATUS_READY;
        errors += row.status == imports::STATUS_ERROR;
        skipped += row.status == imports::STATUS_SKIP;
    }
    fuzz::require(ready == p.ready && errors == p.errors && skipped == p.skipped &&
                      ready + errors + skipped == static_cast<int>(p.rows.size()),
                  "the counts disagree with the rows");
    return 0;
}

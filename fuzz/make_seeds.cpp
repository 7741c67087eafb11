// Writes the seed corpora: a few valid inputs made by the program's own writers and a few
// known-bad ones per target.   fuzz_make_seeds <corpus folder>
#include "app/core/csv.h"
#include "app/core/db.h"
#include "app/devices/niimbot.h"
#include "app/ops/backup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <initializer_list>
#include <vector>
#include <utility>

using namespace cw;

namespace {

QString root;

void put(const char* target, const char* name, const QByteArray& bytes) {
    QDir().mkpath(root + "/" + target);
    QFile f(root + "/" + target + "/" + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "could not write %s/%s\n", target, name);
        std::exit(1);
    }
}

void put_texts(const char* target, std::initializer_list<std::pair<const char*, QByteArray>> seeds) {
    for (const auto& [name, bytes] : seeds) put(target, name, bytes);
}

// Observations as the grid target reads them: y, x and height on a 0..255 scale, then the text.
struct Seen {
    int y, x, h;
    const char* text;
};
QByteArray observations(const std::vector<Seen>& seen) {
    QByteArray out;
    for (const Seen& s : seen) {
        const QByteArray text(s.text);
        out += static_cast<char>(s.y);
        out += static_cast<char>(s.x);
        out += static_cast<char>(s.h);
        out += static_cast<char>(text.size());
        out += text;
    }
    return out;
}

// A small database the way the program writes one: a table with a few rows.
QByteArray small_database(bool with_table) {
    QTemporaryDir dir;
    const QString path = dir.filePath("seed.db");
    {
        db::Connection conn(path);
        conn.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        if (with_table) {
            conn.exec(QStringLiteral("CREATE TABLE setting(key TEXT PRIMARY KEY, value TEXT)"));
            conn.exec(QStringLiteral("INSERT INTO setting VALUES('currency', 'USD'), ('edition', 'operator')"));
        } else {
            conn.exec(QStringLiteral("PRAGMA user_version = 1"));
        }
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
        return 2;
    }
    root = QString::fromLocal8Bit(argv[1]);

    put("csv", "export.csv",
        csv::write({{"Date", "Kind", "Who/What", "Amount USD"},
                    {"2026-03-31", "sale", "Smith, J.", "12.50"},
                    {"2026-04-01", "expense", "say \"hi\"\nnext line", "-3"},
                    {}}));
    put_texts("csv", {{"bom_lf.csv", "\xEF\xBB\xBF" "a,b\nc,\"d\r\ne\"\n"},
                      {"cr_only.csv", "x,y\r1,2\r\r"},
                      {"quote_inside.csv", "ab\"c,\"\"\n"},
                      {"bad_open_quote.csv", "a,\"never closed\n"},
                      {"bad_utf8.csv", "a,\xC3\x28,\xFF\n"}});

    const QString pass = QStringLiteral("fuzz passphrase");
    const QByteArray db = small_database(true);
    const QByteArray container = backup::encrypt_bytes(db, pass);
    QByteArray flipped = container;
    flipped[flipped.size() - 3] = static_cast<char>(flipped[flipped.size() - 3] ^ 0x40);
    QByteArray bad_magic = container;
    bad_magic[3] = 'X';
    put_texts("backup_container", {{"database.copw", container},
                                   {"short_text.copw", backup::encrypt_bytes("hello", pass)},
                                   {"empty.copw", backup::encrypt_bytes({}, pass)},
                                   {"bad_tag.copw", flipped},
                                   {"bad_magic.copw", bad_magic},
                                   {"too_short.copw", container.left(20)},
                                   {"no_tag.copw", container.left(44)}});

    QByteArray damaged = db;
    for (qsizetype i = 100; i < 140 && i < damaged.size(); ++i) damaged[i] = '\x7F';
    put_texts("backup_restore", {{"database.db", db},
                                 {"no_tables.db", small_database(false)},
                                 {"header_only.db", db.left(100)},
                                 {"damaged.db", damaged},
                                 {"truncated.db", db.left(db.size() / 2 + 7)},
                                 {"text.db", "not a database at all"}});

    put_texts("niimbot",
              {{"connect_reply", niimbot::encode_packet(0xC2, QByteArray(1, '\x01'))},
               {"status_replies", niimbot::encode_packet(0xB3, QByteArray::fromHex("0001006400")) +
                                      niimbot::encode_packet(0xD3, QByteArray(1, '\x01'))},
               {"noise_between", "\x01\x02" + niimbot::encode_packet(0x32, "\x55\x55\xAA") + "\xAA\xAA\x55"},
               {"empty_data", niimbot::encode_packet(0x14)},
               {"cut_frame", niimbot::encode_packet(0x20, "abcdef").left(7)},
               {"long_frame", niimbot::encode_packet(0x85, QByteArray(255, '\xAA'))}});

    put_texts("dates", {{"day", "2026-03-31"},
                        {"timestamp", "2026-03-31 14:05:00"},
                        {"leap_day", "2028-02-29"},
                        {"bad_day", "2026-02-30"},
                        {"bad_shape", "26-3-1"},
                        {"bad_digits", "２０２６-03-31"}});

    put_texts("period", {{"all", "all"},
                         {"year", " 2026 "},
                         {"month", "2026-03"},
                         {"day", "2026-03-31"},
                         {"range", "2026-01-01:2026-03-31"},
                         {"reversed", "2026-03-31:2026-01-01"},
                         {"capital_all", "All"},
                         {"slash", "2026/03"}});

    put_texts("numbers", {{"run_vials", "run\x1f" "30\x1f" "2.5"},
                          {"run_units", "Run\x1f" "28\x1f\x1f" "100\x1f" "40\x1f" "notes"},
                          {"pause", "pause\x1f" "14\x1f" "0"},
                          {"plus_sign", "run\x1f+7\x1f" "1e3"},
                          {"bad_nan", "run\x1fnan\x1f" "1"},
                          {"bad_days_word", "run\x1f" "10 days\x1f" "1"},
                          {"bad_huge", "run\x1f" "1e999\x1f" "1"},
                          {"bad_fraction", "pause\x1f" "2.5\x1f" "3"}});
    put("pricelist_csv", "tiers.csv",
        csv::write({{"Item No.", "Description", "Pack", "Price (USD)", "20+ kits", "50+ kits"},
                    {"TR60", "Tirzepatide", "60mg*10vials", "$1,250.00", "1100", "N/A"},
                    {"SEMA5", "Semaglutide", "5mg*10vials", "$95", "0", "80"},
                    {"SHORT"}}));
    put_texts("pricelist_csv", {{"bom_strength.csv", "\xEF\xBB\xBF" "Code,Name,Strength,Price\nBPC5,BPC-157,5mg,45\n"},
                                {"cost_first.csv", "Code,Cost,Price,\xE2\x89\xA5" "100,Min 5\nA1,10,12,7,9\n"},
                                {"no_columns.csv", "Foo,Bar\n1,2\n"},
                                {"bad_utf8.csv", "Code,Price\nA,\xFF\n"}});

    put_texts("pricelist_text", {{"pack_strength", "60mg*10vials"},
                                 {"pen", "40mg (Injection pen)"},
                                 {"iu", "75 IU *6vials"},
                                 {"mcg", "500mcg"},
                                 {"price", "$1,250.00"},
                                 {"blend_row", "BPC 5mg + TB 5mg 10mg*10vials 120"},
                                 {"bad_number", "1.2.3mg N/A"}});

    put_texts("pricelist_pdf",
              {{"row_per_line", "Cat. No Product Specification Price\nSelank\nH07 5mg*10vials 40\n"
                                "H08 10mg*10vials 70\nH06\n5mg*10vials 40\nDSIP 5mg*10vials 40\n"
                                "BPC 5mg + TB 5mg 10mg*10vials 120\nPage 1 of 2\fNorthwind\nR40 40mg*10vials 280\n"},
               {"cell_per_line", "Code\nProduct\nSpecification\nPrice\nH10\nHGH\n10iu*10vials\n63\n"
                                 "Selank\n5mg\n40\fCode\nProduct\nH11\nTesa\n10mg*10vials\n$1,200.50\n"}});

    put("pricelist_grid", "table",
        observations({{223, 12, 5, "Code"}, {223, 51, 5, "Product"}, {223, 107, 5, "Specification"},
                      {223, 166, 5, "1-9 kits"}, {223, 199, 5, "10+ kits"}, {223, 230, 5, "50+ kits"},
                      {191, 12, 5, "H07"}, {191, 51, 5, "Retatrutide"}, {191, 107, 5, "10mg\"10vials"},
                      {191, 166, 5, "5238"}, {191, 199, 5, "231"}, {191, 230, 5, "224"},
                      {159, 12, 5, "h08"}, {159, 107, 5, "20mg*10vials"}, {159, 166, 5, "S91"},
                      {159, 199, 5, "$84.50"}, {159, 230, 5, "8O"},
                      {127, 12, 5, "H09"}, {127, 51, 5, "Semax"}, {127, 107, 5, "5mg*10vials"},
                      {127, 166, 5, "$105"}, {127, 199, 5, "$98"}, {127, 230, 5, "$90"}}));
    put("pricelist_grid", "two_columns", observations({{100, 10, 5, "H07"}, {100, 150, 5, "40"}}));
    return 0;
}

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
    return 0;
}

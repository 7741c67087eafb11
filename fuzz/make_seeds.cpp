// Writes the seed corpora: a few valid inputs made by the program's own writers and a few
// known-bad ones per target.   fuzz_make_seeds <corpus folder>
#include "app/core/csv.h"
#include "app/ops/setup_import.h"
#include "app/core/db.h"
#include "app/core/schema.h"
#include "app/devices/niimbot.h"
#include "app/devices/phomemo.h"
#include "app/ops/backup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <vector>
#include <utility>

using namespace cw;

namespace {

// Folder every seed goes under, taken from the command line. main sets it before the first put(),
// which builds each path from it; left empty, the paths would start at "/" and so at the root of
// the file system.
QString root;

// Writes one seed as <root>/<target>/<name>. A rerun replaces a seed of the same name, but seeds
// written earlier under other names stay in the folder. It returns only when the write was
// accepted in full, so callers have no result to check.
void put(const char* target, const char* name, const QByteArray& bytes) {
    // Makes the target's folder and missing parents, and is content when they exist already. Its
    // result is not looked at, because a folder that could not be made shows up as a failed open
    // two lines on.
    QDir().mkpath(root + "/" + target);
    QFile f(root + "/" + target + "/" + name);
    // The open has to come first in the condition, since a write to a closed file means nothing. A
    // write that takes fewer bytes than offered counts as a failure too, so a half-accepted seed
    // is never passed over in silence.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "could not write %s/%s\n", target, name);
        // Ends the whole run at the first failure with status 1, which sets it apart from the 2 of
        // a wrong command line. Seeds already written stay behind.
        std::exit(1);
    }
}

// Several seeds for one target, written in the order given. A plain literal in the list becomes a
// QByteArray by its length up to the first zero byte, so a seed that holds a zero byte has to be
// built with an explicit size or from pieces, or it would be cut there.
void put_texts(const char* target, std::initializer_list<std::pair<const char*, QByteArray>> seeds) {
    for (const auto& [name, bytes] : seeds) put(target, name, bytes);
}

// Text as a spreadsheet saves "Unicode text": UTF-16 behind its byte-order mark.
QByteArray utf16_with_mark(const QString& text, bool big_endian) {
    // The mark is U+FEFF in the same byte order as the text that follows: FE FF for big-endian, FF
    // FE for little-endian. A mark of the other order would make a reader swap every pair of
    // bytes.
    QByteArray out = big_endian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    // Goes by UTF-16 code units and not by whole characters, so a character above U+FFFF, such as
    // an emoji, leaves as its two surrogates, each in the chosen byte order.
    for (const QChar c : text) {
        // Splits a unit into its two bytes. For U+00E9 high is 00 and low is E9, so the output
        // gains 00 E9 in big-endian and E9 00 in little-endian.
        const auto high = static_cast<char>(c.unicode() >> 8), low = static_cast<char>(c.unicode() & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    }
    return out;
}

// Observations as the grid target reads them: y, x and height on a 0..255 scale, then the text.
struct Seen {
    // Each is written as a single byte by observations(), so a value outside 0..255 would lose its
    // upper bits and land somewhere else on the page.
    int y, x, h;
    // Borrowed and not copied; the seeds below point it at string literals, which outlive the
    // call. It ends at its first zero byte.
    const char* text;
};
// Packs the observations one after another with no count and no separator: y, x, height, the
// text's length, then the text. {100, 10, 5, "H07"} becomes the bytes 100, 10, 5, 3 and then H07,
// seven in all. The order of the list is kept, and an empty list gives an empty seed.
QByteArray observations(const std::vector<Seen>& seen) {
    QByteArray out;
    for (const Seen& s : seen) {
        const QByteArray text(s.text);
        out += static_cast<char>(s.y);
        out += static_cast<char>(s.x);
        out += static_cast<char>(s.h);
        // The length is counted in UTF-8 bytes and has one byte to itself, so a text may be at
        // most 255 bytes long. A longer one would announce a wrong length and shift every
        // observation after it. The longest text used below is the footnote, at 45 bytes.
        out += static_cast<char>(text.size());
        out += text;
    }
    return out;
}

// A small database the way the program writes one: a table with a few rows.
QByteArray small_database(bool with_table) {
    // The folder lives until the function returns. The file object below is declared after it and
    // is therefore closed before the folder is removed, which matters on systems that will not
    // delete an open file.
    QTemporaryDir dir;
    const QString path = dir.filePath("seed.db");
    {
        // The connection has a block of its own so that it is gone before the file is opened again
        // below: the bytes read are those of a database nobody holds open any more.
        db::Connection conn(path);
        // With a rollback journal, committed pages go into the database file itself. In
        // write-ahead mode they could still sit in a file beside it, and only the one file is read
        // back as the seed.
        conn.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        if (with_table) {
            conn.exec(QStringLiteral("CREATE TABLE setting(key TEXT PRIMARY KEY, value TEXT)"));
            conn.exec(QStringLiteral("INSERT INTO setting VALUES('currency', 'USD'), ('edition', 'operator')"));
        } else {
            // SQLite leaves a new database at zero bytes until something is written. Storing a
            // version number forces the first page out, so this seed is a real SQLite file that
            // merely holds no table, and not an empty one.
            conn.exec(QStringLiteral("PRAGMA user_version = 1"));
        }
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A database file as a program of a given age leaves it: the base script only (a file from
// before the migration's steps), or migrated and then recording `version`. Small pages keep
// the seed small.
QByteArray program_database(bool migrated, int version) {
    // Same arrangement as in small_database(): folder, then a connection in its own block, then
    // the finished file read back whole before the folder goes.
    QTemporaryDir dir;
    const QString path = dir.filePath("seed.db");
    {
        db::Connection conn(path);
        // Has to run before init_db(): SQLite fixes the page size when the first page is written,
        // and a later change would do nothing without a VACUUM.
        conn.exec(QStringLiteral("PRAGMA page_size = 512"));
        db::init_db(conn);
        // Skipped for a file of the oldest kind, which then holds the base script's tables only.
        // The rows added below go in either way, so they may use only columns that exist before
        // and after the migration.
        if (migrated) db::migrate(conn);
        conn.exec(QStringLiteral("INSERT INTO product(code, name, strength_mg) VALUES ('TR60', 'Tirzepatide', 60)"));
        // Refers to the product inserted just above by id 1, so that row must be the table's
        // first. A base script that brought products of its own would break this link.
        conn.exec(QStringLiteral("INSERT INTO inventory_event(event_date, product_id, movement_type, qty_in, notes) "
                                 "VALUES ('2026-01-02', 1, 'restock', 10, 'order #1')"));
        conn.commit();
        // Comes last so that it replaces whatever version the steps above recorded. The number
        // therefore need not match the tables: given one version less than the current one, the
        // file has fully migrated tables and still calls itself older.
        conn.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Input for the price-list import target, written the way FuzzedDataProvider reads it: texts
// from the front (each ended by a backslash and another character), numbers from the back.
class ImportInput {
public:
    // A backslash inside the text is doubled, because the reader takes a doubled one as a single
    // character and one followed by anything else as the end. So a\b is stored as a\\b and then
    // the closing \x. An empty text is just the closing \x, which keeps the texts after it in
    // step.
    ImportInput& text(const QByteArray& t) {
        QByteArray escaped = t;
        escaped.replace("\\", "\\\\");
        front_ += escaped + "\\x";
        return *this;
    }
    // Takes one byte, which is what the reader consumes for a range of fewer than 256 steps; a
    // wider range would make it eat the bytes of the next numbers too. The reader adds the offset
    // to the range's minimum, so 0 stands for the minimum and not for the value zero.
    ImportInput& number(int offset) {  // a value's offset from its range's minimum, below 256
        back_.push_back(static_cast<char>(offset));
        return *this;
    }
    ImportInput& amount(double value, double most) {  // amount() of the target: a value in [0, most]
        // Goes in ahead of the eight bytes of the value and so is read before them. One amount
        // thus takes nine bytes from the back of the input.
        number(2);
        // The reader divides a 64-bit number by its greatest value and multiplies by the range, so
        // this does the reverse. 20 of 5000 is the fraction 0.004, stored as 0.004 of the 64-bit
        // range. The value must lie from 0 to below `most` for the result to fit; the largest used
        // here is 80 of 5000.
        const auto u = static_cast<std::uint64_t>(value / most * static_cast<double>(std::numeric_limits<std::uint64_t>::max()));
        // The most significant byte goes first, because the reader shifts what it has by eight
        // bits before it adds each further byte. In the finished input, where bytes() turns the
        // numbers round, that byte is the last of the eight.
        for (int shift = 56; shift >= 0; shift -= 8) back_.push_back(static_cast<char>((u >> shift) & 0xFF));
        return *this;
    }
    // Joins the two halves: texts in the order they were added, then the numbers backwards, since
    // the reader takes numbers from the end of the input. After number(1).number(0) the input ends
    // in 00 01, and the 01 is read first. Nothing is changed, so more may be added afterwards.
    QByteArray bytes() const {
        QByteArray out = front_;
        for (auto it = back_.rbegin(); it != back_.rend(); ++it) out += *it;
        return out;
    }

private:
    // The texts, already escaped and closed, in the order they will be read.
    QByteArray front_;
    // The number bytes in the order they will be read, so the reverse of how they lie in the
    // input. Only bytes() turns them round; turning them earlier would put later numbers on the
    // wrong side.
    std::vector<char> back_;
};

// One row of a price list for import_input(). The texts are borrowed literals, and an empty one
// stands for a cell with nothing in it. Tiers may be left out, which gives a row without price
// breaks.
struct ImportRecord {
    const char* code;
    const char* product;
    const char* spec;
    const char* price;
    std::vector<std::pair<double, double>> tiers{};  // (kits, kit price)
};

// The calls below must follow the order in which the target consumes its values, as nothing in the
// input names a field. Texts and numbers come from opposite ends, so only the order within each
// kind shapes the bytes. The seed of one record without tiers and no channel has 25 bytes of texts
// and 7 of numbers, 32 in all.
QByteArray import_input(int supplier, const char* channel, int fail_at, const std::vector<ImportRecord>& records) {
    ImportInput in;
    // The last number says whether a channel text follows. It has to agree with the condition on
    // the next line: a flag of 1 without its text would make the reader take the first record's
    // code as the channel.
    in.number(supplier).number(1).number(channel ? 1 : 0);
    if (channel) in.text(channel);
    // The number of records goes before the records, so the reader knows how many to take. It has
    // a single byte, as has the number of tiers in each record, so neither can reach 256.
    in.number(fail_at).number(static_cast<int>(records.size()));
    for (const ImportRecord& r : records) {
        in.text(r.code).text(r.product).text(r.spec).text(r.price).number(0).number(static_cast<int>(r.tiers.size()));
        // Kits first and then the price, each scaled to 5000, which must be the same limit the
        // target uses or both would come out as other amounts. A tier takes 18 bytes, so the two
        // tiers of the SEMA5 row add 36.
        for (const auto& [kits, price] : r.tiers) in.amount(kits, 5000.0).amount(price, 5000.0);
    }
    return in.bytes();
}

}  // namespace

// Writes the corpora target by target. The exit status is 2 for a wrong command line, 1 from put()
// when a seed could not be written and 0 when all were.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
        return 2;
    }
    // The argument comes in the system's own encoding, so it is decoded as such; a folder name
    // with accents would otherwise turn into another name.
    root = QString::fromLocal8Bit(argv[1]);

    // Goes through the program's own writer, with cells that need quoting: a comma, a quotation
    // mark and a line break inside a cell. The last row has no cells at all, the edge between an
    // empty row and an empty line.
    put("csv", "export.csv",
        csv::write({{"Date", "Kind", "Who/What", "Amount USD"},
                    {"2026-03-31", "sale", "Smith, J.", "12.50"},
                    {"2026-04-01", "expense", "say \"hi\"\nnext line", "-3"},
                    {}}));
    // A hex escape in a literal swallows every hex digit after it, so the byte-order mark is
    // closed before "a,b" and the compiler joins the pieces. In bad_utf8.csv C3 announces a second
    // byte that 28 cannot be, and FF occurs nowhere in UTF-8. The other seeds vary line ends and
    // misplaced or unclosed quotes.
    put_texts("csv", {{"bom_lf.csv", "\xEF\xBB\xBF" "a,b\nc,\"d\r\ne\"\n"},
                      {"cr_only.csv", "x,y\r1,2\r\r"},
                      {"quote_inside.csv", "ab\"c,\"\"\n"},
                      {"bad_open_quote.csv", "a,\"never closed\n"},
                      {"bad_utf8.csv", "a,\xC3\x28,\xFF\n"},
                      {"inventory_lines.csv", "product_code,on_hand_vials,as_of_date,notes\r\n"
                                              "SKU-001,24,2026-01-31,\"Counted\r\ntwice\"\n\nSKU-002,3,,x\r"}});

    // Must be the same text as PASSPHRASE in backup_container.cpp. With any other, the containers
    // below would all be refused there, and the path that decrypts successfully would have no
    // seed.
    const QString pass = QStringLiteral("fuzz passphrase");
    const QByteArray db = small_database(true);
    const QByteArray container = backup::encrypt_bytes(db, pass);
    QByteArray flipped = container;
    // Flips a single bit near the end, which is sure to change the byte whatever it was. The copy
    // detaches from `container` when it is written to, so the intact container stays as it is for
    // the seeds below.
    flipped[flipped.size() - 3] = static_cast<char>(flipped[flipped.size() - 3] ^ 0x40);
    QByteArray bad_magic = container;
    bad_magic[3] = 'X';
    // Three containers that should open, of a database, a short text and no bytes at all, beside
    // four that must be refused: one changed near its end, one changed in its fourth byte, and two
    // cut down to their first 20 and 44 bytes.
    put_texts("backup_container", {{"database.copw", container},
                                   {"short_text.copw", backup::encrypt_bytes("hello", pass)},
                                   {"empty.copw", backup::encrypt_bytes({}, pass)},
                                   {"bad_tag.copw", flipped},
                                   {"bad_magic.copw", bad_magic},
                                   {"too_short.copw", container.left(20)},
                                   {"no_tag.copw", container.left(44)}});

    QByteArray damaged = db;
    // Starts at 100 because an SQLite file opens with a header of 100 bytes. The header stays
    // whole and the file still looks like a database, while the 40 bytes after it, where the first
    // page's own structure begins, are overwritten. The second bound keeps the loop inside a
    // shorter file.
    for (qsizetype i = 100; i < 140 && i < damaged.size(); ++i) damaged[i] = '\x7F';
    // Only the first of these should be installed. header_only.db stops exactly where the header
    // ends. For truncated.db the 7 puts the cut inside a page: half the size is a multiple of 256,
    // so an 8192-byte file is cut at 4103 and not at a page's edge.
    put_texts("backup_restore", {{"database.db", db},
                                 {"no_tables.db", small_database(false)},
                                 {"header_only.db", db.left(100)},
                                 {"damaged.db", damaged},
                                 {"truncated.db", db.left(db.size() / 2 + 7)},
                                 {"text.db", "not a database at all"}});

    // Frames come from the program's own encoder, so they are well formed until a seed spoils
    // them: bytes that belong to no frame around one, or a frame cut after seven bytes. Data with
    // zero bytes is given through fromHex, as a literal would end at the first. 255 is the most a
    // one-byte length can state.
    put_texts("niimbot",
              {{"connect_reply", niimbot::encode_packet(0xC2, QByteArray(1, '\x01'))},
               {"status_replies", niimbot::encode_packet(0xB3, QByteArray::fromHex("0001006400")) +
                                      niimbot::encode_packet(0xD3, QByteArray(1, '\x01'))},
               {"noise_between", "\x01\x02" + niimbot::encode_packet(0x32, "\x55\x55\xAA") + "\xAA\xAA\x55"},
               {"empty_data", niimbot::encode_packet(0x14)},
               {"cut_frame", niimbot::encode_packet(0x20, "abcdef").left(7)},
               {"long_frame", niimbot::encode_packet(0x85, QByteArray(255, '\xAA'))}});

    // Sightings as a scan reports them, then the write characteristic's property names.
    const QByteArray ff00 = phomemo::SERVICE_UUID;
    // 0x1E parts the sighting from the property names and 0x1F parts the items within each.
    // by_service starts with 0x1F, so its name is empty and only the service can identify it, here
    // in capitals. Other seeds leave the properties empty or have no 0x1E at all.
    put_texts("phomemo", {{"d30_by_name", "D30\x1e" "read\x1fwrite-without-response\x1fwrite\x1fnotify"},
                          {"by_service", "\x1f" + ff00.toUpper() + "\x1f" "0000180a-0000-1000-8000-00805f9b34fb\x1ewrite"},
                          {"alt_service", "Q-Label\x1f" + QByteArray(phomemo::ALT_SERVICES[0]) + "\x1ewrite-without-response"},
                          {"padded_name", "  Phomemo M02  \x1f\x1e"},
                          {"not_a_printer", "Speaker\x1f" "0000180f-0000-1000-8000-00805f9b34fb"},
                          {"utf8_name", "PM-241 \xE2\x80\x94 Küche\x1e" "indicate\x1fnotify"}});
    // Besides a full log and an empty one, these replies go wrong one level at a time: no JSON,
    // JSON that is not an object, scans that are not a list, and entries of the wrong type or with
    // a day that does not exist. In bad_utf8 C3 is followed by "(", which cannot complete it.
    put_texts("scan_reply", {{"log", "{\"scans\":[{\"client\":\"q7Hk2LmN\",\"product\":\"BPC10\",\"ts\":\"2026-03-31T14:05:09Z\"},{\"client\":\"q7Hk2LmN\",\"product\":\"BPC10\",\"ts\":\"2026-03-01T08:00:00.123+02:00\"},{\"client\":\"Zr4_xW-a\",\"product\":\" TB5 \",\"ts\":\"2026-02-14\"}],\"count\":3}"},
                             {"empty_log", "{\"scans\":[]}"},
                             {"no_scans", "{\"ok\":true}"},
                             {"odd_entries", "{\"scans\":[1,null,\"x\",{\"client\":5,\"ts\":[\"2026-01-01\"]},{\"client\":\"a\",\"ts\":\"2026-02-30T10:00Z\"}]}"},
                             {"scans_not_a_list", "{\"scans\":{\"client\":\"q7Hk2LmN\"}}"},
                             {"not_an_object", "[{\"client\":\"q7Hk2LmN\"}]"},
                             {"not_json", "<html><body>502 Bad Gateway</body></html>"},
                             {"bad_utf8", "{\"scans\":[{\"client\":\"\xc3" "(\",\"product\":\"\xff" "\",\"ts\":\"2026-03-31\"}]}"}});

    // The entries come as a bare list, under "promos" or under "entries" beside an empty "promos".
    // The kit threshold appears as a number, as text, as a fraction and as 1e300, which fits no
    // integer type. Expiry times carry offsets that move the day: 23:00 at five hours behind UTC
    // is 04:00 of the next day in UTC.
    put_texts("promo_feed", {{"bare_list", "[{\"id\":\"gb-2026-04\",\"kind\":\"group_buy\",\"title\":\"April TR10 pool\",\"body\":\"Reach 12 kits by the 15th for free shipping.\",\"product_code\":\"TR10\",\"kit_threshold\":12,\"deadline\":\"2026-04-15T23:59:00Z\",\"reward_note\":\"Free shipping\",\"channel\":\"US Warehouse\",\"posted_at\":\"2026-03-01T09:00:00+08:00\",\"expires_at\":\"2026-04-16\"},{\"id\":17,\"kind\":\"promo\",\"title\":\" Restock week \",\"expires_at\":\"2026-03-02T23:00:00-05:00\"}]"},
                             {"under_promos", "{\"promos\":[{\"id\":\"p1\",\"kind\":\"promo\",\"title\":\"10% off BPC10\",\"product_code\":\"BPC10\",\"kit_threshold\":\"8\"}],\"updated\":\"2026-03-01\"}"},
                             {"under_entries", "{\"promos\":[],\"entries\":[{\"id\":\"g\",\"kind\":\"group_buy\",\"title\":\"Pool\",\"kit_threshold\":12.9,\"deadline\":\"soon\"}]}"},
                             {"odd_entries", "[1,null,\"x\",{\"id\":\"a\",\"kind\":\"Promo\",\"title\":\"T\"},{\"id\":\"b\",\"kind\":\"promo\",\"title\":\"  \"},{\"id\":true,\"kind\":\"promo\",\"title\":\"T\",\"kit_threshold\":1e300},{\"id\":\"c\",\"kind\":\"promo\",\"title\":\"Old\",\"expires_at\":\"2026-03-01\"}]"},
                             {"not_a_list", "{\"promos\":{\"id\":\"a\"}}"},
                             {"not_json", "<html><body>502 Bad Gateway</body></html>"},
                             {"bad_utf8", "[{\"id\":\"a\",\"kind\":\"promo\",\"title\":\"\xc3" "(\"}]"}});

    // The target hands every body to both readers, so a reply meant for one also tests that the
    // other finds no price in it. The last few press on the rule that a price is finite and above
    // 0: -1, the text "NaN", and 1e999, which is beyond the largest double of about 1.8e308.
    put_texts("btc_price", {{"history", "{\"id\":\"bitcoin\",\"symbol\":\"btc\",\"name\":\"Bitcoin\",\"localization\":{},\"image\":{\"thumb\":\"https://assets.example/btc.png\"},\"market_data\":{\"current_price\":{\"eur\":62014.12,\"usd\":67123.4512,\"btc\":1.0},\"market_cap\":{\"usd\":1319000000000.0},\"total_volume\":{\"usd\":41230000000.5}},\"community_data\":{\"twitter_followers\":null}}"},
                            {"history_text_price", "{\"market_data\":{\"current_price\":{\"usd\":\" 67123.45 \"}}}"},
                            {"history_before_data", "{\"id\":\"bitcoin\",\"symbol\":\"btc\",\"name\":\"Bitcoin\",\"localization\":{}}"},
                            {"simple", "{\"bitcoin\":{\"usd\":98765.4}}"},
                            {"simple_exponent", "{\"bitcoin\":{\"usd\":9.87654e4}}"},
                            {"rate_limited", "{\"status\":{\"error_code\":429,\"error_message\":\"You've exceeded the Rate Limit. Please visit https://example.invalid/pricing to subscribe.\"}}"},
                            {"negative", "{\"bitcoin\":{\"usd\":-1}}"},
                            {"nan_text", "{\"market_data\":{\"current_price\":{\"usd\":\"NaN\"}}}"},
                            {"huge", "{\"bitcoin\":{\"usd\":1e999}}"},
                            {"not_json", "<!DOCTYPE html><html><head><title>Just a moment...</title></head><body></body></html>"},
                            {"bad_utf8", "{\"bitcoin\":{\"usd\":67123.4,\"note\":\"\xc3" "(\"}}"}});

    // The target compares a date it read with the first ten characters, which is why a day with a
    // time behind it belongs here. bad_digits uses full-width digits: Unicode counts them as
    // digits, so a check by character class alone would let them through, yet the written date
    // would differ from the text.
    put_texts("dates", {{"day", "2026-03-31"},
                        {"timestamp", "2026-03-31 14:05:00"},
                        {"leap_day", "2028-02-29"},
                        {"bad_day", "2026-02-30"},
                        {"bad_shape", "26-3-1"},
                        {"bad_digits", "２０２６-03-31"}});

    // One seed for each width of period, from everything down to a single day and a range joined
    // by a colon, then near misses: a range whose later day comes first, another capital, another
    // separator.
    put_texts("period", {{"all", "all"},
                         {"year", " 2026 "},
                         {"month", "2026-03"},
                         {"day", "2026-03-31"},
                         {"range", "2026-01-01:2026-03-31"},
                         {"reversed", "2026-03-31:2026-01-01"},
                         {"capital_all", "All"},
                         {"slash", "2026/03"}});

    // 0x1F parts the fields. The literal is broken after it wherever a digit or a letter from a to
    // f follows, or the escape would absorb that character; before "+7" and "nan" no break is
    // needed. Two separators in a row give an empty field, as in run_units.
    put_texts("numbers", {{"run_vials", "run\x1f" "30\x1f" "2.5"},
                          {"run_units", "Run\x1f" "28\x1f\x1f" "100\x1f" "40\x1f" "notes"},
                          {"pause", "pause\x1f" "14\x1f" "0"},
                          {"plus_sign", "run\x1f+7\x1f" "1e3"},
                          {"bad_nan", "run\x1fnan\x1f" "1"},
                          {"bad_days_word", "run\x1f" "10 days\x1f" "1"},
                          {"bad_huge", "run\x1f" "1e999\x1f" "1"},
                          {"bad_fraction", "pause\x1f" "2.5\x1f" "3"}});
    // The first price holds a comma, so the writer has to quote it. The price breaks include "N/A"
    // and "0", and the last row stops after one cell, so a reader that indexes by column must
    // check the row's length.
    put("pricelist_csv", "tiers.csv",
        csv::write({{"Item No.", "Description", "Pack", "Price (USD)", "20+ kits", "50+ kits"},
                    {"TR60", "Tirzepatide", "60mg*10vials", "$1,250.00", "1100", "N/A"},
                    {"SEMA5", "Semaglutide", "5mg*10vials", "$95", "0", "80"},
                    {"SHORT"}}));
    // The three escaped bytes before "100" are the sign for "at least" in UTF-8, closed off so
    // that the 1 is not taken into the escape. cost_first.csv puts a cost column before the price,
    // and no_columns.csv has no heading that names a code or a price.
    put_texts("pricelist_csv", {{"bom_strength.csv", "\xEF\xBB\xBF" "Code,Name,Strength,Price\nBPC5,BPC-157,5mg,45\n"},
                                {"cost_first.csv", "Code,Cost,Price,\xE2\x89\xA5" "100,Min 5\nA1,10,12,7,9\n"},
                                {"no_columns.csv", "Foo,Bar\n1,2\n"},
                                {"bad_utf8.csv", "Code,Price\nA,\xFF\n"}});

    // Single cells, not whole lists: strengths in several units, a pack count, a blend of two
    // strengths with the pack's own strength after them, and a number with two decimal points.
    put_texts("pricelist_text", {{"pack_strength", "60mg*10vials"},
                                 {"pen", "40mg (Injection pen)"},
                                 {"iu", "75 IU *6vials"},
                                 {"mcg", "500mcg"},
                                 {"price", "$1,250.00"},
                                 {"blend_row", "BPC 5mg + TB 5mg 10mg*10vials 120"},
                                 {"bad_number", "1.2.3mg N/A"}});

    // A form feed marks the end of a page. The seeds differ in how rows survive extraction: a
    // whole row on one line, or every cell on a line of its own, where only the order of the lines
    // tells which cell is which.
    put_texts("pricelist_pdf",
              {{"row_per_line", "Cat. No Product Specification Price\nSelank\nH07 5mg*10vials 40\n"
                                "H08 10mg*10vials 70\nH06\n5mg*10vials 40\nDSIP 5mg*10vials 40\n"
                                "BPC 5mg + TB 5mg 10mg*10vials 120\nPage 1 of 2\fNorthwind\nR40 40mg*10vials 280\n"},
               {"cell_per_line", "Code\nProduct\nSpecification\nPrice\nH10\nHGH\n10iu*10vials\n63\n"
                                 "Selank\n5mg\n40\fCode\nProduct\nH11\nTesa\n10mg*10vials\n$1,200.50\n"},
               // A supplier's three-page list as the PDF's text comes out: the company line and the
               // column titles on every page, groups named on a line of their own, codes before
               // their rows or on a line alone, blends, pens, prices with and without "$", a
               // contact line and page numbers.
               {"supplier_three_pages",
                "Northwind Peptide Co.\nWholesale Price List 2026\nCat. No  Product  Specification  Price (USD)\n"
                "GLP-1\nRetatrutide\nR10 10mg*10vials $95\nR20 20mg*10vials $165\nR30 30mg*10vials 230\n"
                "Tirzepatide\nTR10 10mg*10vials 85\nTR30 30mg*10vials 190\nTR60 60mg*10vials 1,250.00\n"
                "Semaglutide\nSM5\n5mg*10vials 95\nSM10 10mg*10vials 150\nPage 1 of 3\f"
                "Northwind Peptide Co.\nCat. No  Product  Specification  Price (USD)\nRecovery\n"
                "BPC 5mg + TB 5mg 10mg*10vials 120\nBPC5 BPC-157 5mg*10vials 45\nBPC10 BPC-157 10mg*10vials 70\n"
                "TB10 TB-500 10mg*10vials $110\nGrowth\nH10 HGH 10iu*10vials 63\nH24 HGH 24iu*10vials 140\n"
                "TS10 Tesamorelin 10mg*10vials $1,200.50\nPage 2 of 3\f"
                "Northwind Peptide Co.\nCat. No  Product  Specification  Price (USD)\nPens\n"
                "TP40 Tirzepatide 40mg (Injection pen) 210\nSP4 Semaglutide 4mg (Injection pen) 120\n"
                "Water\nBW10 Bacteriostatic water 10ml*10vials 15\n"
                "Orders: sales@northwind.invalid, see https://northwind.invalid/terms\nPage 3 of 3\n"},
               // Table cells one per line, over two pages whose titles repeat, with a row missing
               // its pack text and a code standing alone.
               {"cells_two_pages",
                "Harbour Labs price list\nItem No.\nDescription\nPack\nPrice\nHL01\nSemax\n5mg*10vials\n42\n"
                "HL02\nSelank\n5mg*10vials\n40\nHL03\nDSIP\n5mg*10vials\n$38.50\nHL04\nEpitalon\n"
                "10mg*10vials\n55\nHL05\nKisspeptin\n10mg*10vials\n90\f"
                "Item No.\nDescription\nPack\nPrice\nHL06\nMOTS-c\n10mg*10vials\n75\nHL07\nGHK-Cu\n"
                "50mg*10vials\n48\nHL08\nNAD+\n500mg\n130\nHL09\n\nAOD-9604\n5mg*10vials\n66\n"}});

    // The headings have y 223 and the rows follow at 191, 159 and 127, so y falls by 32 as the
    // list goes on, while x stays the same down a column. The second row has no product cell, and
    // several cells carry misread characters, such as a quotation mark for the star and a letter O
    // for a zero.
    put("pricelist_grid", "table",
        observations({{223, 12, 5, "Code"}, {223, 51, 5, "Product"}, {223, 107, 5, "Specification"},
                      {223, 166, 5, "1-9 kits"}, {223, 199, 5, "10+ kits"}, {223, 230, 5, "50+ kits"},
                      {191, 12, 5, "H07"}, {191, 51, 5, "Retatrutide"}, {191, 107, 5, "10mg\"10vials"},
                      {191, 166, 5, "5238"}, {191, 199, 5, "231"}, {191, 230, 5, "224"},
                      {159, 12, 5, "h08"}, {159, 107, 5, "20mg*10vials"}, {159, 166, 5, "S91"},
                      {159, 199, 5, "$84.50"}, {159, 230, 5, "8O"},
                      {127, 12, 5, "H09"}, {127, 51, 5, "Semax"}, {127, 107, 5, "5mg*10vials"},
                      {127, 166, 5, "$105"}, {127, 199, 5, "$98"}, {127, 230, 5, "$90"}}));
    // The least that still forms a row: two cells at the same height, 140 apart, with no headings
    // to say what they are.
    put("pricelist_grid", "two_columns", observations({{100, 10, 5, "H07"}, {100, 150, 5, "40"}}));
    // A phone picture of a printed list: rows drifting down to the right, a name wrapped onto a
    // second line in its cell, the recogniser's usual slips (S for 5, O for 0, a comma for a
    // point), a cell it missed, and the shop's name and a footnote around the table.
    put("pricelist_grid", "photographed_list",
        observations({{246, 60, 7, "NORTHWIND PEPTIDES"}, {236, 62, 4, "Wholesale list, March"},
                      {218, 10, 5, "Cat. No"}, {219, 48, 5, "Product"}, {220, 110, 5, "Spec."},
                      {221, 170, 5, "1-9 kits"}, {222, 205, 5, "10+"}, {223, 236, 5, "50+"},
                      {196, 10, 5, "R10"}, {197, 48, 5, "Retatrutide"}, {198, 110, 5, "10mg*10vials"},
                      {199, 170, 5, "$95"}, {200, 205, 5, "$88"}, {201, 236, 5, "$8O"},
                      {176, 10, 5, "R2O"}, {177, 48, 5, "Retatrutide"}, {178, 110, 5, "20mg*10vials"},
                      {179, 170, 5, "16S"}, {180, 205, 5, "155,00"}, {181, 236, 5, "149"},
                      {156, 10, 5, "B5"}, {157, 48, 5, "BPC-157 +"}, {150, 48, 5, "TB-500 blend"},
                      {158, 110, 5, "10mg*10vials"}, {159, 170, 5, "$120.00"}, {161, 236, 5, "$105"},
                      {128, 10, 5, "H10"}, {129, 48, 5, "HGH"}, {130, 110, 5, "10iu*10vials"},
                      {131, 170, 5, "63"}, {132, 205, 5, "60"}, {133, 236, 5, "57"},
                      {40, 12, 3, "Prices in USD per kit; shipping quoted apart."}}));
    // Two lists side by side on one sheet, each with its own headings.
    put("pricelist_grid", "two_tables_side_by_side",
        observations({{230, 5, 5, "Code"}, {230, 40, 5, "Item"}, {230, 85, 5, "Price"},
                      {230, 135, 5, "Code"}, {230, 170, 5, "Item"}, {230, 215, 5, "Price"},
                      {205, 5, 5, "S5"}, {205, 40, 5, "Semax 5mg"}, {205, 85, 5, "42"},
                      {205, 135, 5, "SL5"}, {205, 170, 5, "Selank 5mg"}, {205, 215, 5, "40"},
                      {182, 5, 5, "D5"}, {182, 40, 5, "DSIP 5mg"}, {182, 85, 5, "$38.50"},
                      {182, 135, 5, "E10"}, {182, 170, 5, "Epitalon 10mg"}, {182, 215, 5, "55"}}));

    // The first byte selects the check and the rest is the text checked. It is closed off as its
    // own literal because characters such as b, c and 0 would join the escape. The zero selector
    // is built with an explicit size, since a literal starting with a zero byte would become an
    // empty array. mixed_case breaks bech32's rule against mixing capitals and small letters.
    put_texts("payment_checks",
              {{"bech32", "\x01" "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"},
               {"legacy", QByteArray(1, '\0') + "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa"},
               {"mixed_case", "\x02" "bc1QAR0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"},
               {"eth", "\x03" "0x52908400098527886E0F7030069857D2E4169EE7"},
               {"usdc_solana", "\x04" "7EcDhSYGxXyscszYEp35KHN8vvw3svAuLKTzXwCFLtV"},
               {"usdt_tron", "\x05" "TQn9Y2khEsLJW1ChVWFMSMeRDow5KcbLSE"},
               {"txid", "\x06" "0xa1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d"},
               {"txid_short", "\x01" " a1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5 "},
               {"wide_digits", "\x03" "0x\xEF\xBC\x95\xEF\xBC\x92" "908400098527886E0F7030069857D2E4169EE7"}});

    // Both seeds with a lone E9 must give no history: that byte opens a three-byte sequence, which
    // one seed breaks with a line end and the other leaves unfinished at the end of the input. The
    // doubled byte-order mark is there because the target demands that the decoded text turn back
    // into exactly the same bytes.
    put_texts("changelog",
              {{"releases.md", "# Changelog\n\nWhat changed in each release.\n\n## Unreleased\n"
                               "- Orders keep their **tracking number** through a restore.\n"
                               "  A second line of the same item.\n- The `niimbot` command line & its help.\n\n"
                               "## 0.3.11\n- The application shell.\n### Fixed\nA plain paragraph <b>.\n"},
               {"crlf.md", "## 1.0\r\n- one\r\n  more\r\n\r\n  apart\r\n"},
               {"nested_marks.md", "## **1.0** `x`\n- **bold `code` text** and `**in code**` and **open\n  - not nested\n"},
               {"no_release.md", "# Changelog\n##No blank\n- an item before any release\n"},
               {"bad_utf8.md", "## 1.0\n- caf\xE9\n"},
               {"cut_sequence.md", "## 1.0\n- caf\xE9"},
               {"two_byte_order_marks.md", "\xEF\xBB\xBF\xEF\xBB\xBF\n## A\n## A"}});

    // Versions are given relative to SCHEMA_VERSION, so the seeds keep their meaning when the
    // schema moves on and the corpus is made again. They cover a file before, at, just behind and
    // beyond the current version, and two databases without the program's own tables for products
    // and stock.
    put_texts("migrate", {{"base_script_only.db", program_database(false, 0)},
                          {"current.db", program_database(true, db::SCHEMA_VERSION)},
                          {"one_step_behind.db", program_database(true, db::SCHEMA_VERSION - 1)},
                          {"newer.db", program_database(true, db::SCHEMA_VERSION + 1)},
                          {"settings_only.db", small_database(true)},
                          {"no_tables.db", small_database(false)}});

    // Statements as the three apps export them, with the rows around their tables, and files
    // the reader must refuse or pass over; one of accented names saved in each encoding.
    static const char PAYPAL_ACCENTED[] =
        "\"Date\",\"Name\",\"Type\",\"Status\",\"Currency\",\"Gross\",\"Transaction ID\"\r\n"
        "\"03/02/2025\",\"Jos\xc3\xa9 Pe\xc3\xb1" "a\",\"Payment\",\"Completed\",\"USD\",\"45.00\",\"9XY1\"\r\n"
        "\"03/03/2025\",\"Zo\xc3\xab M\xc3\xbcller\",\"Payment\",\"Payment  Deposited\",\"USD\",\"60.00\",\"9XY2\"\r\n"
        "\"03/04/2025\",\"Ren\xc3\xa9" "e Fran\xc3\xa7ois \xf0\x9f\x92\x89\",\"Payment\",\" Completed \",\"USD\",\"15.00\","
        "\"9XY3\"\r\n";
    // The same statement with one byte taken out of the second name: C3 is now followed by a
    // space, which cannot complete it, while the accents in the other names are intact. The bytes
    // as a whole are therefore no valid UTF-8, though nearly all of them are.
    static const char PAYPAL_STRAY[] =
        "\"Date\",\"Name\",\"Type\",\"Status\",\"Currency\",\"Gross\",\"Transaction ID\"\r\n"
        "\"03/02/2025\",\"Jos\xc3\xa9 Pe\xc3\xb1" "a\",\"Payment\",\"Completed\",\"USD\",\"45.00\",\"9XY1\"\r\n"
        "\"03/03/2025\",\"Zo\xc3 M\xc3\xbcller\",\"Payment\",\"\",\"USD\",\"60.00\",\"9XY2\"\r\n"
        "\"03/04/2025\",\"Ren\xc3\xa9" "e Fran\xc3\xa7ois\",\"Payment\",\"Completed\",\"USD\",\"15.00\",\"9XY3\"\r\n";
    // The UTF-16 seeds are made from one UTF-8 text, in both byte orders, and once more with its
    // separators turned into tabs and its quotes removed. The lone surrogate's size is given as 24
    // because its text is full of zero bytes: 2 for the mark, 18 for nine characters, 2 for the
    // surrogate and 2 for the "5" that stands where its partner should.
    put_texts("statement",
              {{"venmo.csv",
                "Account Statement - (@Copper-Works) ,,,,,,,,,,,,,,,,,,,,,\n"
                "Account Activity,,,,,,,,,,,,,,,,,,,,,\n"
                ",ID,Datetime,Type,Status,Note,From,To,Amount (total),Amount (tip),Amount (tax),Amount (fee),Tax Rate,"
                "Tax Exempt,Funding Source,Destination,Beginning Balance,Ending Balance,Statement Period Venmo Fees,"
                "Terminal Location,Year to Date Venmo Fees,Disclaimer\n"
                ",,,,,,,,,,,,,,,,$120.00,,,,,\n"
                ",4012345678901234567,2025-03-03T14:22:31,Payment,Complete,BPC x2 \xf0\x9f\x92\x89,Dana Whitfield,"
                "Copper Works,+ $90.00,,0,,0,,,Venmo balance,,,,Venmo,,\n"
                ",4012345678901234568,2025-03-04T09:05:12,Payment,Complete,\"Supplies, tape\",Copper Works,"
                "Harbor Pack Co,- $24.50,,0,,0,,Venmo balance,,,,,Venmo,,\n"
                ",4012345678901234569,2025-03-06T18:40:00,Charge,Complete,March kit,Copper Works,Luis Ortega,"
                "\"+ $1,250.00\",,0,,0,,,Venmo balance,,,,Venmo,,\n"
                ",4012345678901234570,2025-03-07T08:00:00,Standard Transfer,Issued,,,,- $500.00,,,,,,,Chase Checking,,,,,,\n"
                ",4012345678901234571,2025-03-08T11:11:11,Payment,Pending,TB5,Priya Nair,Copper Works,+ $45.00,,0,,0,,,"
                "Venmo balance,,,,Venmo,,\n"
                ",,,,,,,,,,,,,,,,,$930.50,$0.00,,$0.00,\"In case of errors or questions about your electronic "
                "transfers...\"\n"},
               {"paypal.csv",
                "\xEF\xBB\xBF\"Date\",\"Time\",\"TimeZone\",\"Name\",\"Type\",\"Status\",\"Currency\",\"Gross\",\"Fee\","
                "\"Net\",\"From Email Address\",\"To Email Address\",\"Transaction ID\",\"Balance\",\"Note\"\r\n"
                "\"03/02/2025\",\"10:15:02\",\"PST\",\"Marta Klein\",\"Mobile Payment\",\"Completed\",\"USD\","
                "\"1,150.00\",\"0.00\",\"1,150.00\",\"marta@example.com\",\"shop@example.com\",\"8AB12345CD678901E\","
                "\"1,150.00\",\"2 kits\"\r\n"
                "\"03/06/2025\",\"09:00:00\",\"PST\",\"\",\"Reversal of General Account Hold\",\"Completed\",\"USD\","
                "\"35.00\",\"0.00\",\"35.00\",\"\",\"\",\"1HOLD2345CD67890\",\"1,185.00\",\"\"\r\n"
                "\"03/07/2025\",\"09:30:00\",\"PST\",\"Jonas Berg\",\"General Payment\",\"Completed\",\"EUR\","
                "\"40.00\",\"0.00\",\"40.00\",\"\",\"\",\"2EUR2345CD67890\",\"40.00\",\"\"\r\n"
                "\"03/10/2025\",\"10:00:00\",\"PST\",\"Ola Hansen\",\"General Withdrawal\",\"Completed\",\"USD\","
                "\"-500.00\",\"0.00\",\"-500.00\",\"\",\"\",\"5WDR2345CD67890\",\"685.00\",\"\"\r\n"},
               {"cash_app.csv",
                "Transaction ID,Date,Transaction Type,Currency,Amount,Fee,Net Amount,Asset Type,Asset Price,"
                "Asset Amount,Status,Notes,Name of sender/receiver,Account\n"
                "rmt7x2,2025-03-15 14:22:31 EDT,Received P2P,USD,$75.00,$0,$75.00,,,,COMPLETE,BPC,Kendra Mills,"
                "Visa Debit 1234\n"
                "rmt7x3,2025-03-16 09:00:00 EDT,Sent P2P,USD,-$12.00,$0,-$12.00,,,,COMPLETE,lunch,Ray Cho,Visa Debit 1234\n"
                "rmt7x4,2025-03-17 10:00:00 EDT,Bitcoin Sale,USD,$30.00,$0.45,$29.55,BTC,$60000,0.0005,COMPLETE,,,"
                "Visa Debit 1234\n"},
               {"day_first.csv", "Date,Name,Amount,Notes\r\n03/04/2025,Ann,10,\r\n15/04/2025,Bo,($20),refund\r\n"
                                 "4 Apr 2025,Cy,5,\r\nApril 5, 2025,Di,\"1,000\",\r\n"},
               {"week_dates.csv", "created at,net,for\n2025-W11-3,- $15.50,tape\n20250315,$-20,\n2025-W11,+ $7,tip\n"},
               {"cut_short.csv", "Date,Amount,Note\n2025-01-02,5,a\n2025-01-03,"},
               {"open_quote.csv", "Date,Amount,Note\n2025-01-02,5,\"never closed\n"},
               {"bad_utf8.csv", "Date,Amount,Name\n2025-01-02,5,Ren\xe9\n"},
               {"no_header.csv", "Name,Total\nA,10\n"},
               {"paypal_utf16le.csv", utf16_with_mark(QString::fromUtf8(PAYPAL_ACCENTED), false)},
               {"paypal_utf16be.csv", utf16_with_mark(QString::fromUtf8(PAYPAL_ACCENTED), true)},
               {"paypal_unicode_text.txt",
                utf16_with_mark(QString::fromUtf8(PAYPAL_ACCENTED).replace("\",\"", "\t").remove('"'), false)},
               {"utf16_lone_surrogate.csv", QByteArray("\xFF\xFE" "D\0a\0t\0e\0,\0A\0m\0t\0\n\0" "\x3D\xD8" "5\0", 24)},
               // A UTF-8 export with a byte lost from one name, with and without its mark.
               {"utf8_bom_stray_byte.csv", QByteArray("\xEF\xBB\xBF") + PAYPAL_STRAY},
               {"utf8_stray_byte.csv", QByteArray(PAYPAL_STRAY)},
               // A short UTF-8 export of one accented name and an emoji with two bytes lost, and
               // one accented letter among many stray bytes: UTF-8 all the same.
               {"utf8_two_stray_bytes.csv", "Date,Amount,Name,Note\n"
                                            "2025-03-02,45.00,Jos\xc3\xa9 Pe\xc3\xb1" "a,BPC x2 \xf0\x9f\x92\x89\n"
                                            "2025-03-03,60.00,Dana \x92" "Dee\x92 Whitfield,tape\n"},
               {"utf8_one_sequence_many_stray.csv", "Date,Amount,Name\n2025-03-02,45.00,Ren\xc3\xa9" "e\n"
                                                    "2025-03-03,5.00,\xe9\xe8\xea\xeb\xf1\xfc\n"},
               // Tab-separated text whose note opens a quote the comma reading never closes.
               {"tab_after_comma_refusal.txt", "Date\tName\tAmount\tNote\n2025-03-02\tAna Silva\t10.00\ttape,\"fragile\n"
                                               "2025-03-03\tBo Lind\t5.00\tkit\n"},
               {"windows_1252.csv",
                "\"Date\",\"Name\",\"Type\",\"Status\",\"Currency\",\"Gross\",\"Transaction ID\"\r\n"
                "\"03/02/2025\",\"Jos\xe9 Pe\xf1" "a\",\"Payment\",\"Completed\",\"USD\",\"45.00\",\"9XY\x80\"\r\n"}});

    // A null channel is written as a flag of 0 with no text. The second seed sets a channel and a
    // nonzero point of failure, and two of its codes differ only in their capitals. The third
    // names a supplier number the other seeds do not use. Empty cells appear once as a code and
    // once as a product.
    put_texts("pricelist_import",
              {{"three_rows", import_input(1, nullptr, 0,
                                           {{"TR60", "Tirzepatide", "60mg*10vials", "$1,250.00"},
                                            {"", "BPC-157", "5mg*10vials", "45"},
                                            {"SEMA5", "Semaglutide", "5mg*10vials", "95", {{20, 80}, {50, 70}}}})},
               {"failing_on_a_channel", import_input(1, "US", 3,
                                                     {{"R10", "Retatrutide", "10mg*10vials", "95"},
                                                      {"r10", "Retatrutide", "10mg*10vials", "90"},
                                                      {"H10", "HGH", "10iu*10vials", "63", {{10, 60}}}})},
               {"no_such_supplier", import_input(3, nullptr, 0, {{"BPC5", "", "5mg*10vials", "45"}})}});

    // Order summaries as the PDF text extractor gives them: one printed line per line, items
    // with descriptions over several lines, seller lines between, page furniture after.
    put_texts("invoice_text",
              {{"order_summary",
                "amazon.com\nOrder Details\nOrder placed March 5, 2025\nOrder # 112-8842913-5531422\nShip to\n"
                "Dana Reyes\nPayment method\nVisa ending in 4242\nOrder Summary\nItem(s) Subtotal: $46.97\n"
                "Shipping & Handling: $5.99\nTotal before tax: $52.96\nEstimated tax to be collected: $3.71\n"
                "Grand Total: $56.67\nDelivered March 8, 2025\nBD 1mL Insulin Syringes with 29G Needle,\n100 Count\n"
                "Sold by: Medline Direct\nReturn window closed on Apr 7, 2025\n$24.99\n"
                "Bacteriostatic Water 30 mL Vials\nSupplied by: Other\n$15.99\nAlcohol Prep Pads, Box of 200\n$5.99\n"
                "Back to top\nConditions of Use | Privacy Notice\n\xC2\xA9 1996-2025, Amazon.com, Inc.\n"},
               {"two_pages_crlf",
                "Order placed December 31, 2024\r\nOrder #D01-5550123-0000001\r\nSubtotal: $1,299.00\r\n"
                "Shipping 12.50\r\nTax to be collected $104.07\r\nGrand Total: $1,415.57\r\n"
                "Centrifuge, benchtop,\r\n6 place\r\n$1,299.00\r\n\nPage 2\r\nhttps://example.invalid/help\r\n"},
               {"no_grand_total", "Order placed Mar 5, 2025\nShipping: FREE\nGloves, nitrile\n$9.99\n$1.00\nleft over\n"},
               {"odd_prices", "Grand Total:\nSubtotal: $12.345\nShipping (2 boxes): $,,,.00\n"
                              "Pads\n$99999999999999999999999999999999999999999999999999999.99\n"},
               {"bad_utf8", "Order # \xFF\xFE\nGrand Total: $1.00\nItem \xC3\n$1.00\n"}});
    // The onboarding preview: a byte choosing the dataset, then the file.
    put_texts("setup_import", {
        {"inventory_template", '\x01' + setup_import::template_text("inventory").toUtf8()},
        {"phases_template", '\x03' + setup_import::template_text("planning_phases").toUtf8()},
        {"deliveries_crlf_quoted", QByteArray("\x04\xEF\xBB\xBF" "Client Name,Product,Date,Qty,Notes\r\n"
                                              "Sample Client,SKU-001,2026-01-15,4,\"two\r\nlines\"\r\n\r\n")},
        {"dose_header", QByteArray("\x02product_code,planning_vials_30_days,Strength (mg)\nSKU-001,4,10\n")},
        {"clients_template", '\x00' + setup_import::template_text("clients").toUtf8()},
        {"offerings_template", '\x05' + setup_import::template_text("supplier_offerings").toUtf8()},
        {"coa_template", '\x06' + setup_import::template_text("coa").toUtf8()},
        {"phases_two_defaults", QByteArray("\x03model_name,product_code,phase_order,phase_type,duration_days,"
                                           "planned_vials_30_days,repeat_model,use_as_default\n"
                                           "Plan A,SKU-001,1,run,30,2,no,yes\nplan a,SKU-001,3,pause,30,0,no,yes\n"
                                           "Plan B,sku-001,1,active,14,1.5,yes,yes\n")}});
    // Reached only when put() accepted every seed, as it ends the program itself at the first one
    // it cannot write.
    return 0;
}

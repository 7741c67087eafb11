/*
 * Checks that CSV text is written to exact bytes and read back to the same cells, from plain rows,
 * from cells given as raw bytes and from files in several encodings. Fields pass through a cell
 * rule that guards formulas and then through quoting, and the readers undo the quoting but not the
 * guard. The block reader is held to the answers of the whole-text reader, and the byte writer to
 * those of the text writer, so a change to one of a pair must be made in the other. Bad input is
 * refused with an exception, and long work reports to a Progress and stops when that is cancelled.
 */
#include "app/core/csv.h"
#include "app/core/html_pdf.h"
#include "support/export_checks.h"
#include "support/qt_print.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace csv_tests {

using namespace cw;

// A comma, a double quote, a CR or an LF makes a field quoted, and quotes inside it are doubled:
// 5" syringe becomes "5"" syringe". Spaces at the ends need no quoting, so " spaced " is written
// as it is.
TEST(Csv, QuotesOnlyWhatNeedsIt) {
    struct Case { const char* in; const char* out; };
    for (auto c : {Case{"plain", "plain"}, Case{"", ""}, Case{"a,b", "\"a,b\""},
                   Case{"say \"hi\"", "\"say \"\"hi\"\"\""}, Case{"two\nlines", "\"two\nlines\""},
                   Case{"cr\rhere", "\"cr\rhere\""}, Case{" spaced ", " spaced "},
                   Case{"5\" syringe", "\"5\"\" syringe\""}}) {
        EXPECT_EQ(csv::quote_field(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(Csv, ExportBytesAreUtf8WithCrlfAndNoBom) {
    // The third row has no cells and must still take up a line, or the rows after it would move up
    // when read back.
    csv::Rows rows{{"Date", "Notes"}, {"2026-01-02", "line one\nline two"}, {}, {"µ", "a,b"}};
    QByteArray bytes = csv::write(rows);
    // Records end in CR LF, while the LF inside the quoted note stays a lone LF: line ends within
    // a cell are data and are not normalised.
    EXPECT_EQ(bytes, QByteArray("Date,Notes\r\n2026-01-02,\"line one\nline two\"\r\n\r\n\xC2\xB5,\"a,b\"\r\n"));
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(csv::read_utf8(bytes), rows);

    QTemporaryDir dir;
    QString path = dir.filePath("out.csv");
    csv::write_file(path, rows);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    // A folder that does not exist is an error and is not created on the way.
    EXPECT_THROW(csv::write_file(dir.filePath("missing/folder/out.csv"), rows), std::runtime_error);

    // A text already made keeps its own bytes: LF ends and cells no export would leave as they are.
    const QByteArray made = "handle,notes\n@sample,=kept\n";
    path = dir.filePath("template.csv");
    csv::write_bytes(path, made);
    QFile t(path);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), made);
    EXPECT_THROW(csv::write_bytes(dir.filePath("missing/folder/t.csv"), made), std::runtime_error);
}

// Rows the reader would otherwise read back different: a first field opening with the
// byte-order mark character, and a row of one empty field beside an empty row.
TEST(Csv, WhatIsWrittenReadsBackEqual) {
    const QString bom(QChar(0xFEFF));
    for (const auto& rows : std::vector<csv::Rows>{
             {{bom + bom + "a", bom + "a"}},
             {{bom}, {"x"}},
             {{""}, {}, {"", ""}},
             {{}, {""}},
         }) {
        EXPECT_EQ(csv::read_utf8(csv::write(rows)), rows) << csv::write(rows).toStdString();
    }
    // The opening quote now comes before the mark, so a reader that drops a leading byte-order
    // mark finds none to drop and the cell keeps its first character.
    EXPECT_EQ(csv::quote_field(bom + "x"), "\"" + bom + "x\"");
    // Written bare, one empty field would be just a line end, the same bytes as a row with no
    // cells. The pair of quotes keeps the two apart.
    EXPECT_EQ(csv::write({{""}}), QByteArray("\"\"\r\n"));
}

// The reader takes CR LF, LF and bare CR as record ends, and the last record needs none. A final
// line end does not add an empty record, and empty text gives no records at all. A quote opens a
// quoted field only at the field's start; later in an unquoted field it is an ordinary character.
TEST(Csv, ReaderAcceptsWhatImportsBring) {
    struct Case { const char* in; csv::Rows want; };
    for (const auto& c : std::vector<Case>{
             {"\xEF\xBB\xBFname,qty\r\nA,1\r\n", {{"name", "qty"}, {"A", "1"}}},
             {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},             // LF, no final line end
             {"a\rb\r", {{"a"}, {"b"}}},                          // bare CR
             {"\"x\ny\",\"he said \"\"no\"\"\"\n", {{"x\ny", "he said \"no\""}}},
             {"a,,\n", {{"a", "", ""}}},
             {"a\n\nb\n", {{"a"}, {}, {"b"}}},                    // an empty line is an empty record
             {"\"\"\n", {{""}}},                                  // one empty field, not an empty line
             {"5\" syringe,2\n", {{"5\" syringe", "2"}}},        // stray quote kept as written
             {"", {}},
         }) {
        EXPECT_EQ(csv::read_utf8(QByteArray(c.in)), c.want) << c.in;
    }
}

TEST(Csv, ReaderRefusesBrokenInputWithASentence) {
    // The message is compared in full, so changing its wording breaks this test. ADD_FAILURE marks
    // the case where nothing was thrown.
    try {
        csv::read(u"a,\"unterminated\nb,c\n");
        ADD_FAILURE() << "read an unterminated field";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "The CSV text ends inside a quoted field: a closing quote is missing.");
    }
    // The byte 0xFF occurs nowhere in valid UTF-8, and this reader refuses it where decode_text
    // may replace it.
    EXPECT_THROW(csv::read_utf8(QByteArray("a,\xFF\xFE\n")), std::invalid_argument);
}

TEST(Csv, RecordsKeepTheLineTheyEndOn) {
    const auto records = csv::read_records(
        u"\uFEFFproduct_code,on_hand_vials,as_of_date,notes\r\n"
        u"SKU-001,24,2026-01-31,\"Counted\r\ntwice\"\n"
        u"\n"
        u"SKU-002,3,,\"a\rb\nc\"\r"
        u"SKU-003,1");
    const std::vector<csv::Record> want{
        {1, {"product_code", "on_hand_vials", "as_of_date", "notes"}},
        {3, {"SKU-001", "24", "2026-01-31", "Counted\r\ntwice"}},
        {4, {}},
        {7, {"SKU-002", "3", "", "a\rb\nc"}},
        {8, {"SKU-003", "1"}},
    };
    EXPECT_EQ(records, want);
    // The plain reader reads the same cells.
    csv::Rows cells;
    // Dropping the line numbers leaves what the plain reader should return for the same text.
    for (const auto& r : records) cells.push_back(r.cells);
    EXPECT_EQ(csv::read(u"\uFEFFproduct_code,on_hand_vials,as_of_date,notes\r\nSKU-001,24,2026-01-31,\"Counted\r\ntwice\"\n"
                        u"\nSKU-002,3,,\"a\rb\nc\"\rSKU-003,1"),
              cells);
}

// The record reader is the strict one: it refuses NUL characters and overlong values, and names
// the line in the message.
TEST(Csv, RecordReaderRefusesWhatNoSheetHolds) {
    const QString nul = QStringLiteral("a,b\nc,d") + QChar(0) + QStringLiteral("\n");
    // One character over the limit, counted without the surrounding quotes.
    const QString long_cell = QStringLiteral("a\n\"") + QString(csv::MAX_FIELD_CHARS + 1, 'x') + QStringLiteral("\"\n");
    struct Case { QString text; const char* message; };
    for (const auto& c : {Case{nul, "Line 2 of the CSV holds a NUL character."},
                          Case{long_cell, "Line 2 of the CSV holds a value longer than 100,000 characters."},
                          Case{"a\n\"open", "The CSV text ends inside a quoted field: a closing quote is missing."}}) {
        try {
            csv::read_records(c.text);
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A value of exactly the limit is still accepted, which fixes the comparison as "longer than"
    // and not "at least".
    EXPECT_EQ(csv::read_records(QString(csv::MAX_FIELD_CHARS, 'x')).front().cells.front().size(), csv::MAX_FIELD_CHARS);
    EXPECT_EQ(csv::read(nul).size(), 2u);  // the plain reader stays lenient
    // 0xC3 promises a continuation byte, but 0x28 is a plain "(".
    EXPECT_THROW(csv::decode_utf8(QByteArray("a,\xC3\x28\n")), std::invalid_argument);
    // The literal is split before the "a" because a hex escape takes as many hex digits as follow,
    // and "\xBFa" would be read as one number. The same split appears in other cases below.
    EXPECT_EQ(csv::decode_utf8(QByteArray("\xEF\xBB\xBF" "a")), "a");
}

// The block reader reads a file's records as the record reader reads its whole text, decoded
// and with its line ends made LF, wherever the blocks fall: inside quoted fields, quote pairs,
// CR LFs and multi-byte characters, and the refusals name the same lines.
TEST(Csv, TheBlockReaderReadsTheWholeTextsRecordsWhereverItsBlocksFall) {
    // Packs the awkward joins into one text: a byte-order mark, two-byte and four-byte characters,
    // doubled quotes, a CR LF and a bare CR inside quotes, all three record ends, an empty line
    // and a last record without a line end.
    const QByteArray tricky = "\xEF\xBB\xBFname,notes\r\n"
                              "Jos\xC3\xA9 Pe\xC3\xB1" "a,\"Counted\r\ntwice, \"\"so\"\"\"\n"
                              "\n"
                              "\xF0\x9F\x92\x89,\"a\rb\nc\"\r"
                              "5\" vial,\"\"\n"
                              "last,row";
    const QByteArray tail = "\na,b\"\nc";  // a lone quote inside an unquoted field is a character
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"tricky", tricky},
        {"tricky with its tail", tricky + tail},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "a\nb\n"},
        {"a NUL on line 4", "a\nb\n\"c\nd\"\n" + QByteArray("e", 1) + QByteArray(1, '\0') + "\n"},
        {"an open quote", "a\n\"open\nstill"},
        {"empty", ""},
    };
    // Builds the reference answer from the whole text. CR LF must be replaced before the bare CR,
    // or each CR LF would become two line ends and the line numbers would drift. Further
    // byte-order marks at the start are skipped as well, as the block reader does. The view points
    // into the local text, which lives until the records have been read.
    const auto whole = [](const QByteArray& bytes) {
        QString text = csv::decode_utf8(bytes);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QStringView body(text);
        while (body.startsWith(QChar(0xFEFF))) body = body.mid(1);
        return csv::read_records(body);
    };
    for (const Case& c : cases) {
        // Only one of these two is filled: the records if the whole text is accepted, or the
        // message if it is refused.
        std::vector<csv::Record> want;
        std::string refused;
        try {
            want = whole(c.bytes);
        } catch (const std::invalid_argument& e) {
            refused = e.what();
        }
        // Blocks of one byte cut through every multi-byte character, CR LF and quote pair. The
        // sizes 2, 3 and 7 move the cuts to other places, and the last size is the reader's own
        // constant.
        for (const qsizetype block : {qsizetype{1}, qsizetype{2}, qsizetype{3}, qsizetype{7}, qsizetype{64},
                                      csv::DECODE_BLOCK_BYTES}) {
            SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
            std::vector<csv::Record> got;
            try {
                // The callback gets a record it may change, so it moves the cells out instead of
                // copying them.
                csv::read_utf8_records_each(c.bytes, [&](csv::Record& r) { got.push_back(std::move(r)); },
                                            Progress::none(), block);
                // Reached only if nothing was thrown, so a text the reference refused must not get
                // this far. Records handed over before a refusal are not compared.
                EXPECT_EQ(refused, "");
                EXPECT_EQ(got, want);
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(e.what(), refused);
            }
        }
    }
    // Header, name row, empty line, emoji row, vial row and last row make six. The fixed count
    // stops both readers from agreeing on a wrong split unnoticed.
    EXPECT_EQ(whole(tricky).size(), 6u);
    // Bytes that are not UTF-8 are refused before any record.
    int records = 0;
    try {
        // The first line is valid on its own, yet its record must not arrive. A caller that stores
        // records as they come is thus left with nothing half done when the encoding is wrong.
        csv::read_utf8_records_each("a,b\nc,\xC3\x28\n", [&](csv::Record&) { ++records; });
        ADD_FAILURE() << "read bytes that are not UTF-8";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "The CSV file is not valid UTF-8 text.");
    }
    EXPECT_EQ(records, 0);
}

// A first byte-order mark counts as no text, but a second one is an ordinary character and makes
// the text not blank. In the case of 4,095 spaces, the two bytes of the letter lie at offsets 4095
// and 4096, so a check that judges each block apart could misread them.
TEST(Csv, BlankTextIsWhiteSpaceOnly) {
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {"", true},
        {"\xEF\xBB\xBF", true},
        {" \t\r\n ", true},
        {"\xC2\xA0\xE2\x80\x83", true},  // a no-break space and an em space
        {QByteArray(5000, ' ') + "x", false},    // past the first block
        {QByteArray(4095, ' ') + "\xC3\xA9", false},  // a letter split between two blocks
        {"\xEF\xBB\xBF\xEF\xBB\xBF", false},  // a second U+FEFF is no white space
    };
    for (const auto& [bytes, blank] : cases) {
        EXPECT_EQ(csv::blank_utf8(bytes), blank) << bytes.toStdString();
        // The quick check must agree with decoding everything and trimming it, which uses Unicode
        // white space and not just the ASCII kind.
        EXPECT_EQ(csv::decode_utf8(bytes).trimmed().isEmpty(), blank) << bytes.toStdString();
    }
}

// Every reader reports how far it is on the way through a large text and stops at a cancel.
TEST(Csv, ReadersReportProgressAndStopWhenCancelled) {
    QByteArray big;
    // The 20,000 rows come to 388,890 bytes, and each has a comma inside quotes, so a reader that
    // split on it would still be slowed by real quoting work.
    for (int i = 0; i < 20000; ++i) big += "row " + QByteArray::number(i) + ",\"a, b\",3\r\n";
    const QString text = QString::fromUtf8(big);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.csv");
    {
        // The inner scope closes the file before any reader opens it; until then part of the data
        // could still sit in the write buffer.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(big);
    }
    // Each entry also checks its own result, so a reader that reports progress but loses rows
    // fails too. On a cancelled run the exception leaves EXPECT_EQ before anything is compared.
    const std::vector<std::pair<const char*, std::function<void(const Progress&)>>> readers = {
        {"read", [&](const Progress& p) { EXPECT_EQ(csv::read(text, p).size(), 20000u); }},
        {"read_utf8", [&](const Progress& p) { EXPECT_EQ(csv::read_utf8(big, p).size(), 20000u); }},
        {"read_records", [&](const Progress& p) { EXPECT_EQ(csv::read_records(text, p).size(), 20000u); }},
        {"read_utf8_records_each",
         [&](const Progress& p) {
             std::size_t n = 0;
             // Blocks of 4,096 bytes split the text into about 95 parts, which gives a cancel or a
             // report many places to happen.
             csv::read_utf8_records_each(big, [&](csv::Record&) { ++n; }, p, 4096);
             EXPECT_EQ(n, 20000u);
         }},
        {"read_file", [&](const Progress& p) { EXPECT_EQ(csv::read_file(path, 64 << 20, "a test", p), big); }},
    };
    for (const auto& [name, run] : readers) {
        std::vector<std::pair<std::int64_t, std::int64_t>> heard;
        const Progress listening([&](std::int64_t d, std::int64_t t) { heard.emplace_back(d, t); });
        run(listening);
        // An assertion, not an expectation: with no reports at all, the loop below would check
        // nothing and pass.
        ASSERT_FALSE(heard.empty()) << name;
        // The amount done may equal the total but never pass it, so a progress bar fed from these
        // pairs stays in range.
        for (const auto& [d, t] : heard) EXPECT_TRUE(d >= 0 && d <= t) << name;

        // Cancelled before the reader starts, so the throw does not depend on timing.
        Progress cancelled;
        cancelled.cancel();
        EXPECT_THROW(run(cancelled), Cancelled) << name;
    }
}

// Each callback must write to the very path given to the check, because that path is the one
// examined afterwards.
TEST(Csv, ACancelledExportLeavesTheChosenNameAlone) {
    QTemporaryDir dir;
    csv::Rows rows(5000, QStringList{"2026-01-02", "sale", "12.50"});
    EXPECT_TRUE(test::cancel_leaves_path_alone(dir.filePath("all-time.csv"), [&](const Progress& progress) {
        csv::write_file(dir.filePath("all-time.csv"), rows, progress);
    }));
    EXPECT_TRUE(test::cancel_leaves_path_alone(dir.filePath("template.csv"), [&](const Progress& progress) {
        csv::write_bytes(dir.filePath("template.csv"), "a,b\n1,2\n", progress);
    }));
    QString html = "<h2>Long</h2>";
    // The 400 paragraphs make the document run over many pages, so the PDF writer has more than
    // one step to be cancelled in.
    for (int i = 0; i < 400; ++i) html += QStringLiteral("<p>Line %1</p>").arg(i);
    EXPECT_TRUE(test::cancel_leaves_path_alone(dir.filePath("long.pdf"), [&](const Progress& progress) {
        html_pdf::write_pdf(html, dir.filePath("long.pdf"), progress);
    }));
}

// A cell that starts with =, +, @, a tab or a CR gets an apostrophe in front. A leading minus is
// allowed only for a plain number: -12.50 stays, while "-", "-." and -1.2.3 are guarded. Only the
// first character counts, so a=b is left alone.
TEST(Csv, ExportedTextCellsNeverStartAFormula) {
    struct Case {
        const char* cell;
        const char* written;
    };
    for (const Case c : {Case{"=SUM(A1:A2)", "'=SUM(A1:A2)"}, Case{"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
                         Case{"-2+3", "'-2+3"}, Case{"@handle", "'@handle"}, Case{"\tindented", "'\tindented"},
                         Case{"\rreturn", "\"'\rreturn\""}, Case{"-", "'-"}, Case{"-.", "'-."}, Case{"-1.2.3", "'-1.2.3"},
                         Case{"-12.50", "-12.50"}, Case{"-1234", "-1234"}, Case{"12.50", "12.50"},
                         Case{"a=b", "a=b"}, Case{"— no record —", "— no record —"}, Case{"", ""}}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("cells.csv");
        // The second column holds a negative amount in each case, to show that guarding one cell
        // does not touch its neighbour.
        csv::write_file(path, {{"Who", "Amount USD"}, {QString::fromUtf8(c.cell), "-40.00"}});
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The guard is applied before quoting, so the apostrophe of the CR case lies inside the
        // quotes. The other way round, the field would no longer open with a quote and its CR
        // would end the record.
        EXPECT_EQ(QString::fromUtf8(f.readAll()), "Who,Amount USD\r\n" + QString::fromUtf8(c.written) + ",-40.00\r\n")
            << c.cell;
    }
}

// Cells handed over as a database row's UTF-8 bytes are written exactly as the same cells as
// text: formulas guarded, fields quoted, a lone empty field written as "", bytes that are not
// UTF-8 replaced as the text would have them, under either rule.
TEST(Csv, CellsGivenAsBytesWriteTheFileTheirTextsWrite) {
    // Besides formulas and quotes, the list has a digit outside ASCII after a minus, stray,
    // cut-off and surrogate bytes, and a NUL. The length 10 is given for the last one because a
    // string built from the bare literal would stop at the NUL.
    const std::vector<std::string> cells = {
        "", "plain", "a,b", "say \"hi\"", "\"", "two\nlines", "cr\rhere", "=SUM(A1)", "\rreturn", "-12.50", "-", "-.",
        "-1.2.3", "-1\xd9\xa1", "+1 555 123 4567", "@lukasz", "@l\xc3\xbc", "\tx", "Zo\xc3\xab", "\xe2\x80\x94",
        "\xef\xbb\xbf" "bom", "\xef\xbb\xbf" "=1", "bad \xff byte", "cut \xc3", "\xed\xa0\x80surrogate", "'kept",
        "=\"a,b\"", std::string("nul\0inside", 10)};
    QStringList texts;
    // The length is passed along so that an embedded NUL stays part of the text.
    for (const std::string& c : cells) texts << QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()));
    // Gives empty bytes when the file cannot be opened, which is why the expected file is checked
    // for being non-empty before the two are compared.
    const auto bytes_of = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTemporaryDir dir;
    for (const csv::CellRule rule : {csv::CellRule(csv::export_cell), csv::CellRule(csv::export_contact_cell)}) {
        // Each cell alone on a row, then all of them on one, around an empty row.
        csv::Rows rows;
        for (const QString& t : texts) rows.push_back({t});
        rows.push_back({});
        rows.push_back(texts);
        csv::write_file(dir.filePath("texts.csv"), rows, Progress::none(), rule);
        // Cells gather on the current row until end_row, and end_row without a cell writes the
        // empty row. The calls must follow the order of the rows built above, or the files differ
        // for a reason other than the writer.
        csv::write_cells(dir.filePath("bytes.csv"), 0, [&](csv::RowWriter& out) {
            for (const std::string& c : cells) {
                out.cell(std::string_view(c));
                out.end_row();
            }
            out.end_row();
            for (const std::string& c : cells) out.cell(std::string_view(c));
            out.end_row();
        }, Progress::none(), rule);
        const QByteArray want = bytes_of(dir.filePath("texts.csv"));
        EXPECT_FALSE(want.isEmpty());
        EXPECT_EQ(bytes_of(dir.filePath("bytes.csv")), want);
    }
    // A file larger than one block is the same whichever way it was given.
    csv::Rows many(20000, texts.mid(0, 8));
    csv::write_file(dir.filePath("texts.csv"), many);
    csv::write_cells(dir.filePath("bytes.csv"), static_cast<std::int64_t>(many.size()), [&](csv::RowWriter& out) {
        // Uses the same first eight cells as the text rows; the two counts, 20,000 and 8, must
        // change together with those rows.
        for (int r = 0; r < 20000; ++r) {
            for (std::size_t c = 0; c < 8; ++c) out.cell(std::string_view(cells[c]));
            out.end_row();
        }
    });
    // The limit is 131,072 bytes. Eight such cells take about 64 bytes a row, so the file comes to
    // some 1.28 million bytes, well past it.
    EXPECT_GT(bytes_of(dir.filePath("texts.csv")).size(), 1 << 17);
    EXPECT_EQ(bytes_of(dir.filePath("bytes.csv")), bytes_of(dir.filePath("texts.csv")));
}

// The contact rule lets two more shapes through: a plus followed by ASCII digits, spaces,
// brackets, dots and hyphens with at least one digit, and an @ followed by ASCII letters, digits,
// dots and underscores. Anything else falls back to the usual guard, so a second plus, a hyphen in
// a handle or a letter outside ASCII brings the apostrophe back.
TEST(Csv, AnAudienceKeepsItsPhoneNumbersAndHandlesAsWrittenAndEveryOtherCellGuarded) {
    struct Case {
        const char* cell;
        const char* written;
    };
    for (const Case c : {Case{"+1 555 123 4567", "+1 555 123 4567"}, Case{"+1 (555) 123-4567", "+1 (555) 123-4567"},
                         Case{"+44.20.7946.0958", "+44.20.7946.0958"}, Case{"+15551234567", "+15551234567"},
                         Case{"@lukasz", "@lukasz"}, Case{"@Dana.W_1990", "@Dana.W_1990"},
                         Case{"555-0101", "555-0101"}, Case{"-40.00", "-40.00"},
                         // Not only a number or a handle: a formula could hide in each.
                         Case{"+", "'+"}, Case{"+()", "'+()"}, Case{"+1+2", "'+1+2"}, Case{"+1 555 ext 2", "'+1 555 ext 2"},
                         Case{"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"}, Case{"-555-0101", "'-555-0101"},
                         Case{"@", "'@"}, Case{"@SUM(A1:A2)", "'@SUM(A1:A2)"}, Case{"@copper-works", "'@copper-works"},
                         Case{"@l\xc3\xbc", "'@l\xc3\xbc"}, Case{"=1+1", "'=1+1"}, Case{"\t+1 555", "'\t+1 555"},
                         Case{"+\xd9\xa1\xd9\xa2", "'+\xd9\xa1\xd9\xa2"}}) {
        EXPECT_EQ(csv::export_contact_cell(QString::fromUtf8(c.cell)), QString::fromUtf8(c.written)) << c.cell;
    }
    // The other exports keep the whole rule.
    EXPECT_EQ(csv::export_cell("+1 555 123 4567"), "'+1 555 123 4567");
    EXPECT_EQ(csv::export_cell("@lukasz"), "'@lukasz");

    QTemporaryDir dir;
    const QString path = dir.filePath("audience.csv");
    // The rule is chosen by the shape of each cell and not by its column, so the formula in the
    // name column is still guarded while the phone and the handle pass unchanged.
    csv::write_file(path, {{"name", "phone", "venmo"}, {"=HYPERLINK(\"x\")", "+1 555 123 4567", "@lukasz"}},
                    Progress::none(), csv::export_contact_cell);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "name,phone,venmo\r\n\"'=HYPERLINK(\"\"x\"\")\",+1 555 123 4567,@lukasz\r\n");
}

// A byte-order mark settles the encoding. Without one, a single valid multi-byte sequence is
// enough for UTF-8, even among twenty stray bytes. Only stray bytes with no such sequence lead to
// Windows-1252, and plain ASCII counts as UTF-8.
TEST(Csv, AFileIsReadInTheEncodingItsMarkNamesOrElseAsUtf8WhenItHoldsUtf8OrElseAsWindows1252) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString text;
        csv::Encoding encoding;
        qsizetype replaced;
    };
    const QString e_acute = QString::fromUtf8("\xc3\xa9");
    const QString bad = QString(QChar(QChar::ReplacementCharacter));
    // The UTF-16 cases give their byte lengths because each ASCII letter brings a zero byte, at
    // which a plain literal would be cut off.
    const Case cases[] = {
        {"ASCII", "a,b\n", "a,b\n", csv::Encoding::Utf8, 0},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" "caf\xc3\xa9", "caf" + e_acute, csv::Encoding::Utf8, 0},
        {"UTF-16 LE", QByteArray("\xFF\xFE" "a\0\xe9\0", 6), "a" + e_acute, csv::Encoding::Utf16LE, 0},
        {"UTF-16 BE", QByteArray("\xFE\xFF\0a\0\xe9", 6), "a" + e_acute, csv::Encoding::Utf16BE, 0},
        {"UTF-16 LE, a pair of surrogates", QByteArray("\xFF\xFE\x3D\xD8\x89\xDC", 6), QString::fromUtf8("\xf0\x9f\x92\x89"),
         csv::Encoding::Utf16LE, 0},
        {"UTF-16 LE, a lone surrogate and a last odd byte", QByteArray("\xFF\xFE\x3D\xD8" "a\0" "b", 7),
         bad + "a" + bad, csv::Encoding::Utf16LE, 3},
        {"UTF-16 BE, only its mark", "\xFE\xFF", "", csv::Encoding::Utf16BE, 0},
        {"UTF-8, one stray byte in four sequences", "\xc3\xa9\xc3\xa9\xc3\xa9 \xe9", e_acute + e_acute + e_acute + " " + bad,
         csv::Encoding::Utf8, 1},
        {"UTF-8 with its mark, stray bytes only", "\xEF\xBB\xBF" "caf\xe9 \xe8", "caf" + bad + " " + bad,
         csv::Encoding::Utf8, 2},
        {"a sequence cut short, a surrogate and an overlong form, in 28 sequences",
         QByteArray("\xc3\xa9").repeated(21) + "\xe2\x82 \xed\xa0\x80 \xc0\xaf",
         e_acute.repeated(21) + bad + bad + " " + bad + bad + bad + " " + bad + bad, csv::Encoding::Utf8, 7},
        {"two stray bytes in five sequences", "\xc3\xa9\xc3\xa9\xc3\xa9 \xe9 \xe9", e_acute.repeated(3) + " " + bad + " " + bad,
         csv::Encoding::Utf8, 2},
        {"one accented name, an emoji and two stray bytes", "Jos\xc3\xa9 Pe\xc3\xb1" "a,\xf0\x9f\x92\x89,\x92,\x93\n",
         QString::fromUtf8("Jos\xc3\xa9 Pe\xc3\xb1" "a,\xf0\x9f\x92\x89,") + bad + "," + bad + "\n", csv::Encoding::Utf8, 2},
        {"one valid sequence among twenty stray bytes", "\xc3\xa9" + QByteArray("\xe9").repeated(20),
         e_acute + bad.repeated(20), csv::Encoding::Utf8, 20},
        {"Windows-1252: stray bytes and no valid multi-byte sequence", "Jos\xe9 Mu\xf1oz \x80",
         QString::fromUtf8("Jos\xc3\xa9 Mu\xc3\xb1oz \xe2\x82\xac"), csv::Encoding::Windows1252, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const csv::DecodedText d = csv::decode_text(c.bytes);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.encoding, c.encoding);
        // This counts bytes and not replacement characters. In the UTF-16 case, the lone
        // surrogate's two bytes and the odd last byte make 3, though the text shows two marks. In
        // UTF-8 each bad byte gets its own mark: 2 + 3 + 2 make 7 in the case with 21 good
        // sequences.
        EXPECT_EQ(d.replaced, c.replaced);
        // Only the fallback to Windows-1252 is reported as a guess; text taken as UTF-8 is not,
        // even when bytes were replaced.
        EXPECT_EQ(d.guessed, c.encoding == csv::Encoding::Windows1252);
    }
    // Windows-1252 assigns no character to 0x81, so the fallback fails too and the text is
    // refused.
    EXPECT_THROW(csv::decode_text("a,\x81\n"), std::invalid_argument) << "neither UTF-8 nor Windows-1252";
}

}  // namespace csv_tests

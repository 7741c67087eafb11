// The long tabular papers drawn page by page, read back with Poppler: what a page holds, where
// it breaks, and what is asked of every page.
#include "app/core/table_pdf.h"
#include "support/export_checks.h"
#include "support/qt_print.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace table_pdf_tests {

using namespace cw;
namespace tp = cw::table_pdf;

namespace {

// "w0001 w0002 …": words a reader finds one by one, each once.
QString numbered_words(int count, const QString& prefix = QStringLiteral("w")) {
    QStringList words;
    for (int i = 1; i <= count; ++i) words << prefix + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
    return words.join(' ');
}

// The words of the form `prefix` + four digits over all pages of the PDF at `path`, in order.
QStringList words_read_back(const QString& path, const QString& prefix = QStringLiteral("w")) {
    QStringList found;
    const QRegularExpression word(QStringLiteral("^%1[0-9]{4}$").arg(prefix));
    for (const auto& page : test::pdf_page_words(path))
        for (const test::PdfWord& w : page)
            if (word.match(w.text).hasMatch()) found << w.text;
    return found;
}

tp::Table notes_table(std::vector<tp::Row> rows) {
    return {.columns = {{QStringLiteral("Date")}, {QStringLiteral("Amount"), tp::Align::Right}, {QStringLiteral("Note")}},
            .rows = std::move(rows)};
}

// A filler of `rows` one-line rows whose words start with "f".
tp::Table filler(int rows) {
    tp::Table t{.columns = {{QStringLiteral("Filler")}}};
    for (int i = 0; i < rows; ++i) t.rows.push_back({{QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'))}});
    return t;
}

class TablePdf : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("paper.pdf"));

    QStringList write(const tp::Paper& paper, const Progress& progress = Progress::none()) {
        EXPECT_NO_THROW(tp::write(paper, path, progress));
        return test::pdf_page_texts(path);
    }
    // The words of the paper's one page.
    std::vector<test::PdfWord> one_page(const tp::Paper& paper) {
        EXPECT_NO_THROW(tp::write(paper, path));
        auto pages = test::pdf_page_words(path);
        EXPECT_EQ(pages.size(), 1u);
        return pages.empty() ? std::vector<test::PdfWord>{} : pages.front();
    }
};

// A4 at 96 dpi read back in points: a pixel of the layout is three quarters of a point.
constexpr double PT = 0.75;
constexpr double PAD_PT = 4 * PT;  // the padding inside every cell

// The first word on `page` that is `text`; fails the test when there is none.
const test::PdfWord& word(const std::vector<test::PdfWord>& page, const QString& text) {
    for (const test::PdfWord& w : page)
        if (w.text == text) return w;
    ADD_FAILURE() << "no word \"" << text.toStdString() << "\"";
    static const test::PdfWord none{};
    return none;
}

// The words of `page` that start where the word `first` starts, top to bottom: the lines of one
// left-aligned text.
std::vector<test::PdfWord> lines_from(const std::vector<test::PdfWord>& page, const QString& first) {
    const test::PdfWord& start = word(page, first);
    std::vector<test::PdfWord> lines;
    for (const test::PdfWord& w : page)
        if (std::abs(w.box.left() - start.box.left()) < 0.5 && w.box.top() >= start.box.top() - 0.5) lines.push_back(w);
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.box.top() < b.box.top(); });
    return lines;
}

}  // namespace

TEST_F(TablePdf, ACellOrAParagraphOfSeveralPagesReadsBackEveryWordUnderTheHeaderOfEveryPage) {
    const QString long_text = numbered_words(3000);
    struct Case {
        const char* what;
        tp::Paper paper;
    };
    const Case cases[] = {
        {"a cell of a table",
         {QStringLiteral("Notes"),
          {tp::Heading{QStringLiteral("Notes")},
           notes_table({{{QStringLiteral("2025-01-02"), QStringLiteral("$10.00"), QStringLiteral("before")}},
                        {{QStringLiteral("2025-01-03"), QStringLiteral("$20.00"), long_text}},
                        {{QStringLiteral("2025-01-04"), QStringLiteral("$30.00"), QStringLiteral("after")}}})}}},
        {"a cell of a bold, right-aligned column",
         {QStringLiteral("Notes"),
          {tp::Table{.columns = {{QStringLiteral("Day")}, {QStringLiteral("Note"), tp::Align::Right}},
                     .rows = {{{QStringLiteral("2025-01-03"), long_text}, {false, true}}}}}}},
        {"a paragraph", {QStringLiteral("Notes"), {tp::Heading{QStringLiteral("Notes")}, tp::Paragraph{long_text}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList pages = write(c.paper);
        ASSERT_GE(pages.size(), 3);
        EXPECT_EQ(words_read_back(path), long_text.split(' ')) << "every word once, in order";
        const bool table = std::holds_alternative<tp::Table>(c.paper.blocks.back()) ||
                           std::holds_alternative<tp::Table>(c.paper.blocks.front());
        for (int p = 0; table && p < pages.size(); ++p)
            EXPECT_TRUE(pages[p].contains(QStringLiteral("Note"))) << "page " << p + 1 << " has the header";
        if (table && c.paper.blocks.size() == 2) {
            EXPECT_TRUE(pages.front().contains(QStringLiteral("before")));
            EXPECT_TRUE(pages.back().contains(QStringLiteral("after")));
        }
    }
}

TEST_F(TablePdf, NothingButThePageNumberIsDrawnInTheBottomMargin) {
    // Long cells and a long paragraph between pages full of rows, so that every page ends
    // on something that had to be broken or moved.
    std::vector<tp::Row> rows;
    for (int i = 0; i < 120; ++i)
        rows.push_back({{QStringLiteral("2025-02-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')), QStringLiteral("$1.00"),
                         i % 17 == 5 ? numbered_words(40 + i * 3) : QStringLiteral("one line")}});
    rows.push_back({{QStringLiteral("2025-03-01"), QStringLiteral("$2.00"), numbered_words(1500)}});
    const tp::Paper paper{QStringLiteral("Margins"),
                          {tp::Heading{QStringLiteral("Margins")}, notes_table(rows), tp::Paragraph{numbered_words(900, "p")},
                           tp::Heading{QStringLiteral("After"), 3}, notes_table(rows)}};
    ASSERT_NO_THROW(tp::write(paper, path));
    const auto pages = test::pdf_page_words(path);
    ASSERT_GE(pages.size(), 6u);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // The page number is the page's lowest word, alone in the margin; the body ends above it.
        const QString number = QString::number(p + 1);
        const test::PdfWord* foot = nullptr;
        for (const test::PdfWord& w : pages[p])
            if (w.text == number && (!foot || w.box.top() > foot->box.top())) foot = &w;
        ASSERT_NE(foot, nullptr) << "page " << p + 1 << " has no number";
        for (const test::PdfWord& w : pages[p]) {
            if (&w == foot) continue;
            EXPECT_LE(w.box.bottom(), foot->box.top())
                << "page " << p + 1 << ": \"" << w.text.toStdString() << "\" runs into the bottom margin";
        }
    }
}

TEST_F(TablePdf, AHeadingAtAPagesFootMovesWithWhatFollowsIt) {
    // The heading is pushed a little further down the first page each time, so that some of
    // the papers bring it to the foot with too little room for what follows it.
    struct Follower {
        const char* what;
        std::vector<tp::Block> blocks;
        QString first_word;  // what must share the heading's page
        // Taller than a page, it starts below the heading wherever one line of it fits: with
        // room for a few rows left, the heading stays on the first page.
        bool breaks = false;
    };
    const std::vector<Follower> followers = {
        {"a table whose first row takes six lines",
         {notes_table({{{QStringLiteral("2025-01-02"), QStringLiteral("$1.00"), numbered_words(6 * 12, "r")}}})},
         QStringLiteral("r0001")},
        {"a paragraph of several lines", {tp::Paragraph{numbered_words(80, "q")}}, QStringLiteral("q0001")},
        {"a heading and then a table",
         {tp::Heading{QStringLiteral("Second"), 3},
          notes_table({{{QStringLiteral("2025-01-02"), QStringLiteral("$1.00"), QStringLiteral("s0001")}}})},
         QStringLiteral("s0001")},
        {"an empty table's note",
         {tp::Table{.columns = {{QStringLiteral("Day")}}, .when_empty = QStringLiteral("e0001 none this period.")}},
         QStringLiteral("e0001")},
        {"a table whose first row is taller than a page",
         {notes_table({{{QStringLiteral("2025-01-02"), QStringLiteral("$1.00"), numbered_words(900, "t")}}})},
         QStringLiteral("t0001"), true},
        {"a paragraph longer than a page", {tp::Paragraph{numbered_words(1500, "g")}}, QStringLiteral("g0001"), true},
    };
    for (const Follower& f : followers) {
        // Every foot for the short followers; every third for the long ones, each of two pages.
        for (int filler_rows = 25; filler_rows <= 60; filler_rows += f.breaks ? 3 : 1) {
            SCOPED_TRACE(testing::Message() << f.what << " after " << filler_rows << " rows");
            tp::Paper paper{QStringLiteral("Keep"), {filler(filler_rows), tp::Heading{QStringLiteral("Section"), 3}}};
            for (const tp::Block& b : f.blocks) paper.blocks.push_back(b);
            const QStringList pages = write(paper);
            int heading_page = -1;
            for (int p = 0; p < pages.size(); ++p)
                if (pages[p].contains(QStringLiteral("Section"))) heading_page = p;
            ASSERT_GE(heading_page, 0);
            EXPECT_TRUE(pages[heading_page].contains(f.first_word))
                << "the heading stands alone on page " << heading_page + 1;
            if (f.breaks && filler_rows <= 35) {
                EXPECT_EQ(heading_page, 0) << "the heading left room unused";
            }
        }
    }
}

TEST_F(TablePdf, ACancelIsSeenAtThePageBreakAfterItAndLeavesNoFile) {
    // One row three pages long, then rows enough for three pages more: a cancel given at a
    // page break (a report) is seen at the next break, inside the long row or between rows.
    std::vector<tp::Row> rows{{{QStringLiteral("2025-01-03"), QStringLiteral("$1.00"), numbered_words(3000)}}};
    for (int i = 0; i < 150; ++i) rows.push_back({{QStringLiteral("2025-01-04"), QStringLiteral("$1.00"), QStringLiteral("row")}});
    const tp::Paper paper{QStringLiteral("Cancel"), {notes_table(rows)}};
    ASSERT_NO_THROW(tp::write(paper, path));
    const int pages = static_cast<int>(test::pdf_page_texts(path).size());
    ASSERT_GE(pages, 5);
    for (int cancel_at : {2, 3, pages - 1}) {
        SCOPED_TRACE(cancel_at);
        const QString target = dir.filePath(QStringLiteral("cancelled-%1.pdf").arg(cancel_at));
        int reports = 0;
        Progress* self = nullptr;
        Progress progress([&](std::int64_t, std::int64_t) {
            if (++reports == cancel_at) self->cancel();
        });
        self = &progress;
        EXPECT_THROW(tp::write(paper, target, progress), Cancelled);
        EXPECT_EQ(reports, cancel_at) << "the writer drew on past the page break after the cancel";
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}

TEST_F(TablePdf, ABoldCellPastTheThirtySecondColumnIsBold) {
    // Without a header nothing else is bold: the file holds a bold face only for that cell.
    const auto fonts_of = [&](std::size_t bold_column) {
        tp::Table t{.header = false};
        tp::Row row;
        for (int c = 0; c < 40; ++c) {
            t.columns.push_back({QString()});
            row.cells << QStringLiteral("c%1").arg(c);
        }
        if (bold_column < 40) {
            row.bold.assign(40, false);
            row.bold[bold_column] = true;
        }
        t.rows.push_back(row);
        EXPECT_NO_THROW(tp::write({QStringLiteral("Wide"), {t}}, path));
        const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
        QStringList names;
        if (doc)
            for (const Poppler::FontInfo& f : doc->fonts()) names << f.name();
        return names.join(' ');
    };
    EXPECT_TRUE(fonts_of(39).contains(QStringLiteral("Bold"))) << fonts_of(39).toStdString();
    EXPECT_FALSE(fonts_of(40).contains(QStringLiteral("Bold"))) << fonts_of(40).toStdString();
    EXPECT_TRUE(fonts_of(7).contains(QStringLiteral("Bold")));
}

TEST_F(TablePdf, AWordWiderThanItsColumnIsBrokenBetweenCharactersAndReadsBackWhole) {
    const QString address = QStringLiteral("accounts.receivable.department.northwest@example-wholesale.com");
    const QString token = QStringLiteral("k") + QStringLiteral("0123456789").repeated(24);  // wider than the body
    const QString note = numbered_words(60, "n");  // wide enough to make the address's column share the body
    struct Case {
        const char* what;
        tp::Paper paper;
        QString text;        // read back whole from the lines that start where its first piece does
        QString first;       // its first piece's first characters
        QString next_word;   // a word of the column to the right, which the text must stay left of
    };
    const Case cases[] = {
        {"an address in a column of a shared width",
         {QStringLiteral("Words"),
          {tp::Table{.columns = {{QStringLiteral("Day")}, {QStringLiteral("E-mail")}, {QStringLiteral("Note")}},
                     .rows = {{{QStringLiteral("2025-03-02"), address, note}}}}}},
         address, QStringLiteral("accounts"), QStringLiteral("n0001")},
        {"a bold address in a column title",
         {QStringLiteral("Words"),
          {tp::Table{.columns = {{QStringLiteral("Day")}, {address}, {QStringLiteral("Note")}},
                     .rows = {{{QStringLiteral("2025-03-02"), QStringLiteral("x"), note}}}}}},
         address, QStringLiteral("accounts"), QStringLiteral("n0001")},
        {"a word wider than the body in a paragraph", {QStringLiteral("Words"), {tp::Paragraph{token}}}, token,
         QStringLiteral("k0123"), QString()},
        {"a word wider than the body in a heading", {QStringLiteral("Words"), {tp::Heading{token}}}, token,
         QStringLiteral("k0123"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<test::PdfWord> page = one_page(c.paper);
        const test::PdfWord* start = nullptr;
        for (const test::PdfWord& w : page)
            if (w.text.startsWith(c.first)) start = &w;
        ASSERT_NE(start, nullptr);
        const std::vector<test::PdfWord> lines = lines_from(page, start->text);
        QString read;
        for (const test::PdfWord& w : lines) read += w.text;
        EXPECT_TRUE(read.startsWith(c.text)) << read.toStdString();
        EXPECT_GE(lines.size(), 2u) << "broken into lines";
        // The page's number ends at the body's right edge; a column's text ends a padding short
        // of the next column's.
        const double right_edge = c.next_word.isEmpty() ? word(page, "1").box.right()
                                                        : word(page, c.next_word).box.left() - 2 * PAD_PT;
        for (const test::PdfWord& w : lines)
            EXPECT_LE(w.box.right(), right_edge + 0.5) << '"' << w.text.toStdString() << "\" runs past its column";
    }
}

TEST_F(TablePdf, EachLineOfACellStartsANewLineAndItsRowIsAsTallAsItsLines) {
    struct Case {
        const char* what;
        QString cell;
        tp::Align align;
    };
    const Case cases[] = {
        {"line feeds", QStringLiteral("line1\nline2\nline3"), tp::Align::Left},
        {"carriage returns and line feeds", QStringLiteral("line1\r\nline2\r\nline3"), tp::Align::Left},
        {"carriage returns, right-aligned", QStringLiteral("line1\rline2\rline3"), tp::Align::Right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tp::Table t{.columns = {{QStringLiteral("Day")}, {QStringLiteral("Lines"), c.align}},
                          .rows = {{{QStringLiteral("2025-03-02"), c.cell}},
                                   {{QStringLiteral("2025-03-03"), QStringLiteral("after")}},
                                   {{QStringLiteral("2025-03-04"), QStringLiteral("last")}}}};
        const std::vector<test::PdfWord> page = one_page({QStringLiteral("Lines"), {t}});
        const QRectF l1 = word(page, "line1").box, l2 = word(page, "line2").box, l3 = word(page, "line3").box;
        const double pitch = l2.top() - l1.top();
        EXPECT_GT(pitch, l1.height() * 0.8) << "each line below the one before";
        EXPECT_NEAR(l3.top() - l2.top(), pitch, 0.5);
        EXPECT_NEAR(l1.left(), l2.left(), 0.5);
        if (c.align == tp::Align::Right) {
            EXPECT_NEAR(l1.right(), l3.right(), 0.5);
        }
        // The row's other cell sits on its first line, and the next row starts below its last:
        // a row of three lines is two lines taller than a row of one.
        const QRectF day = word(page, "2025-03-02").box, after = word(page, "2025-03-03").box,
                     last = word(page, "2025-03-04").box;
        EXPECT_NEAR(day.top(), l1.top(), 1.0);
        EXPECT_NEAR(after.top() - day.top(), (last.top() - after.top()) + 2 * pitch, 1.0);
    }
}

TEST_F(TablePdf, ARowIsAsTallAsItsTallestCellAndTheHeaderAsItsTallestTitle) {
    // A row whose note wraps to several lines, between rows of one line; and a column title
    // of two lines above them.
    const QString note = numbered_words(40, "r");
    const tp::Table t{.columns = {{QStringLiteral("Day")}, {QStringLiteral("Amount\nUSD"), tp::Align::Right},
                                  {QStringLiteral("Note")}},
                      .rows = {{{QStringLiteral("2025-03-01"), QStringLiteral("$1.00"), QStringLiteral("one")}},
                               {{QStringLiteral("2025-03-02"), QStringLiteral("$2.00"), note}},
                               {{QStringLiteral("2025-03-03"), QStringLiteral("$3.00"), QStringLiteral("two")}},
                               {{QStringLiteral("2025-03-04"), QStringLiteral("$4.00"), QStringLiteral("three")}}},
                      .width = std::nullopt};
    const std::vector<test::PdfWord> page = one_page({QStringLiteral("Rows"), {t}});
    const double one_row = word(page, "2025-03-04").box.top() - word(page, "2025-03-03").box.top();
    // The note's lines: the words that start where its first word does, above the next row.
    const double next_row = word(page, "2025-03-03").box.top();
    std::vector<double> tops;
    for (const test::PdfWord& w : lines_from(page, "r0001"))
        if (w.box.top() < next_row - 0.5 && (tops.empty() || w.box.top() > tops.back() + 0.5)) tops.push_back(w.box.top());
    ASSERT_GE(tops.size(), 3u) << "the note wraps";
    const double pitch = tops[1] - tops[0];
    EXPECT_NEAR(next_row - word(page, "2025-03-02").box.top(),
                one_row + pitch * static_cast<double>(tops.size() - 1), 1.0)
        << "the row of " << tops.size() << " lines";
    EXPECT_NEAR(word(page, "2025-03-02").box.top() - word(page, "2025-03-01").box.top(), one_row, 0.5);
    // The header: its two-line title makes it one line taller than a row.
    EXPECT_NEAR(word(page, "USD").box.top() - word(page, "Amount").box.top(), pitch, 0.5);
    EXPECT_NEAR(word(page, "2025-03-01").box.top() - word(page, "Day").box.top(), one_row + pitch, 1.0);
}

TEST_F(TablePdf, ColumnsTakeTheirShareOfTheBody) {
    // Columns read back by where their texts start: the edges of the first two, where the
    // third starts, and the table's right edge, the right of the last column's right-aligned
    // text plus the padding.
    const auto edges = [&](const tp::Table& t) {
        const std::vector<test::PdfWord> page = one_page({QStringLiteral("Shares"), {t}});
        return std::vector<double>{word(page, "aaaa").box.left() - PAD_PT, word(page, "bbbbbbbb").box.left() - PAD_PT,
                                   word(page, "cccccccccccc").box.left() - PAD_PT, word(page, "dd").box.right() + PAD_PT};
    };
    const auto table = [](std::optional<double> width, const QString& wide = {}) {
        return tp::Table{.columns = {{QStringLiteral("A")}, {QStringLiteral("B")}, {QStringLiteral("C")},
                                     {QStringLiteral("D"), tp::Align::Right}},
                         .rows = {{{QStringLiteral("aaaa"), QStringLiteral("bbbbbbbb") + wide,
                                    QStringLiteral("cccccccccccc"), QStringLiteral("dd")}}},
                         .header = false,
                         .width = width};
    };
    const std::vector<double> own = edges(table(std::nullopt));
    const std::vector<double> whole = edges(table(1.0));
    const std::vector<double> half = edges(table(0.5));
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const double natural = own[c + 1] - own[c];
        // Stretched to a share, every column keeps its part of the table's width.
        EXPECT_NEAR((whole[c + 1] - whole[c]) / (whole[3] - whole[0]), natural / (own[3] - own[0]), 0.01);
        EXPECT_NEAR((half[c + 1] - half[c]) / (half[3] - half[0]), natural / (own[3] - own[0]), 0.01);
    }
    EXPECT_NEAR(half[3] - half[0], (whole[3] - whole[0]) / 2, 1.0) << "half the body";
    EXPECT_LT(own[3] - own[0], half[3] - half[0]) << "as wide as its texts";

    // Texts wider than the body: the narrow columns keep their own width, the wide one takes
    // the rest of the body.
    const std::vector<double> wide = edges(table(1.0, QStringLiteral(" ") + numbered_words(200, "z")));
    EXPECT_NEAR(wide[1] - wide[0], own[1] - own[0], 0.5);
    EXPECT_NEAR(wide[3] - wide[2], own[3] - own[2], 0.5) << "the last two columns";
    EXPECT_NEAR(wide[3] - wide[0], whole[3] - whole[0], 1.0) << "the body's width";
}

TEST_F(TablePdf, AFileThatCannotBeWrittenIsASentenceNamingItAndWhy) {
    const QString nowhere = dir.filePath(QStringLiteral("missing/paper.pdf"));
    try {
        tp::write({QStringLiteral("Nowhere"), {tp::Paragraph{QStringLiteral("text")}}}, nowhere);
        ADD_FAILURE() << "the write reported nothing";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Could not write " + nowhere + ": No such file or directory.");
    }
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

}  // namespace table_pdf_tests

// The long tabular papers drawn page by page, read back with Poppler: what a page holds, where
// it breaks, and what is asked of every page.
#include "app/core/table_pdf.h"
#include "support/export_checks.h"
#include "support/qt_print.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <memory>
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
        EXPECT_TRUE(tp::write(paper, path, progress));
        return test::pdf_page_texts(path);
    }
};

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
    ASSERT_TRUE(tp::write(paper, path));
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
    };
    for (const Follower& f : followers) {
        for (int filler_rows = 25; filler_rows <= 60; ++filler_rows) {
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
        }
    }
}

TEST_F(TablePdf, ACancelIsSeenAtThePageBreakAfterItAndLeavesNoFile) {
    // One row three pages long, then rows enough for three pages more: a cancel given at a
    // page break (a report) is seen at the next break, inside the long row or between rows.
    std::vector<tp::Row> rows{{{QStringLiteral("2025-01-03"), QStringLiteral("$1.00"), numbered_words(3000)}}};
    for (int i = 0; i < 150; ++i) rows.push_back({{QStringLiteral("2025-01-04"), QStringLiteral("$1.00"), QStringLiteral("row")}});
    const tp::Paper paper{QStringLiteral("Cancel"), {notes_table(rows)}};
    ASSERT_TRUE(tp::write(paper, path));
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
        EXPECT_TRUE(tp::write({QStringLiteral("Wide"), {t}}, path));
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

}  // namespace table_pdf_tests

// The release notes as the guide shows them: each kind of line, the marks inside a line, and
// the notes compiled into the program.
#include "app/core/changelog.h"

#include <QFile>

#include <gtest/gtest.h>

namespace changelog_tests {

using namespace cw;

namespace {

// The heading block that a release line "## 1.0" turns into. It holds no line end, because blocks
// are joined by "\n" with none after the last; each expected text below therefore adds its own
// "\n" before the next block.
const QString HEADING = QStringLiteral("<p style=\"margin-top:14px\"><b>1.0</b></p>");

}  // namespace

// The converter works line by line and keeps at most one list open. An item line opens the list if
// needed, while a paragraph or the next release closes it. A sign run without a blank after it,
// such as "##1.0", starts no release: before the first release it is dropped with the
// introduction, and after it "##Later" becomes an ordinary paragraph.
TEST(Changelog, EachKindOfLineAfterTheFirstRelease) {
    struct Case { const char* name; const char* in; QString out; };
    const Case cases[] = {
        {"title and introduction are never shown", "# Changelog\nWhat changed.\n\n## 1.0\n- one", HEADING + "\n<ul>\n<li>one</li>\n</ul>"},
        {"a sub-heading is a paragraph", "## 1.0\n### Fixed", HEADING + "\n<p>### Fixed</p>"},
        {"no blank after the signs is no release", "##1.0\n## 1.0\n##Later", HEADING + "\n<p>##Later</p>"},
        {"an indented line continues its item", "## 1.0\n- one\n  more  ", HEADING + "\n<ul>\n<li>one more</li>\n</ul>"},
        {"after a blank it is a paragraph", "## 1.0\n- one\n\n  more", HEADING + "\n<ul>\n<li>one</li>\n</ul>\n<p>  more</p>"},
        {"an indented item joins as text", "## 1.0\n- one\n  - two", HEADING + "\n<ul>\n<li>one - two</li>\n</ul>"},
        {"a paragraph closes the list", "## 1.0\n- one\nafter", HEADING + "\n<ul>\n<li>one</li>\n</ul>\n<p>after</p>"},
        {"two items share one list", "## 1.0\n- one\n- two\n", HEADING + "\n<ul>\n<li>one</li>\n<li>two</li>\n</ul>"},
        {"carriage returns end lines", "## 1.0\r\n- one\r\n  more\r\n\r\ntext\r", HEADING + "\n<ul>\n<li>one more</li>\n</ul>\n<p>text</p>"},
        {"a heading keeps its marks", "## **1.0** `x`", "<p style=\"margin-top:14px\"><b><b>1.0</b> <code>x</code></b></p>"},
        {"two releases", "## 1.0\n- a\n## 0.9\n- b", HEADING + "\n<ul>\n<li>a</li>\n</ul>\n<p style=\"margin-top:14px\"><b>0.9</b></p>\n<ul>\n<li>b</li>\n</ul>"},
    };
    // The case name is streamed into the failure, since the expected strings alone are hard to
    // tell apart.
    for (const Case& c : cases) EXPECT_EQ(changelog::history_html(c.in), c.out) << c.name;
}

// Escaping has to run first: done after the marks, it would turn the inserted <b> and <code> tags
// into visible text. A mark without its partner stays as typed, and so does an empty pair of
// backticks. Double and single quotes are left unescaped.
TEST(Changelog, InlineMarksComeAfterEscaping) {
    struct Case { const char* in; const char* out; };
    for (const Case& c : {Case{"a & b <i>x</i>", "a &amp; b &lt;i&gt;x&lt;/i&gt;"},
                          Case{"**bold** and **more**", "<b>bold</b> and <b>more</b>"},
                          Case{"**never closed", "**never closed"},
                          Case{"`one` and `two`", "<code>one</code> and <code>two</code>"},
                          Case{"`**inside code**`", "<code><b>inside code</b></code>"},
                          Case{"**bold `code` text**", "<b>bold <code>code</code> text</b>"},
                          Case{"``", "``"},
                          Case{"say \"hi\" & 'bye'", "say \"hi\" &amp; 'bye'"}}) {
        EXPECT_EQ(changelog::inline_marks(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

// Text before the first release line gives no blocks, so notes without a release give an empty
// string even when they contain items.
TEST(Changelog, NoReleaseOrBadBytesGiveNoHistory) {
    EXPECT_EQ(changelog::history_html("# Changelog\n\nNothing released yet.\n- an item\n"), QString());
    EXPECT_EQ(changelog::history_html(""), QString());
    EXPECT_EQ(changelog::history_html("## 1.0\n- caf\xC3\xA9\n"), HEADING + "\n<ul>\n<li>caf\u00e9</li>\n</ul>");
    EXPECT_EQ(changelog::history_html("\xEF\xBB\xBF## 1.0\n"), HEADING);  // a byte-order mark is no text
    // A single invalid byte empties the whole history instead of showing a replacement character.
    // Here 0xE9 opens a three-byte sequence, but a line end follows it.
    EXPECT_EQ(changelog::history_html("## 1.0\n- caf\xE9\n"), QString());
    EXPECT_EQ(changelog::history_html("## 1.0\n- caf\xC3"), QString());  // cut off at the end
    EXPECT_EQ(changelog::history_html("## 1.0\n- \xED\xA0\x80 a lone surrogate\n"), QString());
}

// The compiled-in notes must equal the file converted now, so a program built from older notes
// fails here.
TEST(Changelog, TheProgramCarriesTheNotesOfItsSourceTree) {
    // CW_SOURCE_ROOT must be defined as a string literal, since it is joined to the path during
    // compilation.
    QFile file(QStringLiteral(CW_SOURCE_ROOT "/docs/CHANGELOG.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString expected = changelog::history_html(file.readAll());
    // Without this check, two empty histories would compare equal and the test would pass on notes
    // that cannot be shown.
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(changelog::bundled_history_html(), expected);
}

}  // namespace changelog_tests

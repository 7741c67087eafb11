// The Guide page as the window shows it: the contents list every group with a link to each of
// its sections, every section sits under its group with its anchor, What's New names the
// running version, and a contents link jumps to its section.
#include "app/core/edition.h"
#include "app/ui/pages/overview/guide_sections.h"
#include "app/ui/pages/overview/guide_view.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <set>

namespace guide_tests {

using namespace cw;
using ui::GuideView;

namespace {

// What the page's document holds, in order: the group lines, the contents links with their
// texts, and the named anchors of the section headings.
struct Shown {
    QStringList group_lines;
    std::vector<std::pair<QString, QString>> links;  // (target, text)
    QStringList anchors;
};

Shown read_document(const QTextDocument& doc) {
    Shown shown;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                shown.links.emplace_back(format.anchorHref(), it.fragment().text());
            for (const QString& name : format.anchorNames()) shown.anchors << name;
        }
        static const std::set<QString> GROUP_LINES = {"OVERVIEW", "CLIENTS", "SOURCING", "INVENTORY",
                                                      "MONEY", "SETUP", "ESSENTIALS"};
        if (GROUP_LINES.count(text)) shown.group_lines << text;
    }
    return shown;
}

QString plain(const QString& rich) {
    QTextDocument doc;
    doc.setHtml(rich);
    return doc.toPlainText();
}

}  // namespace

TEST(Guide, TheContentsAndTheBodyFollowTheGroups) {
    GuideView page;
    const Shown shown = read_document(*page.browser()->document());

    const QStringList group_titles = {"Overview", "Clients", "Sourcing", "Inventory", "Money", "Setup", "Essentials"};
    QStringList expected_groups, expected_anchors;
    std::vector<std::pair<QString, QString>> expected_links;
    ASSERT_EQ(ui::guide::groups().size(), std::size_t(7));
    for (std::size_t i = 0; i < ui::guide::groups().size(); ++i) {
        const auto& group = ui::guide::groups()[i];
        EXPECT_EQ(group.title, group_titles[qsizetype(i)]);
        expected_groups << group.title.toUpper();
        for (const QString& anchor : group.anchors) {
            expected_links.emplace_back("#" + anchor, plain(ui::guide::section(anchor).title));
            expected_anchors << anchor;
        }
    }
    // Each group's line heads its contents and again its sections.
    EXPECT_EQ(shown.group_lines, expected_groups + expected_groups);
    // The contents link every section once, in page order; What's New links back to Backup.
    ASSERT_GE(shown.links.size(), expected_links.size());
    EXPECT_EQ(std::vector(shown.links.begin(), shown.links.begin() + qsizetype(expected_links.size())), expected_links);
    for (auto it = shown.links.begin() + qsizetype(expected_links.size()); it != shown.links.end(); ++it)
        EXPECT_TRUE(std::set<QString>(expected_anchors.begin(), expected_anchors.end()).count(it->first.mid(1)))
            << it->first.toStdString();
    EXPECT_EQ(shown.anchors, expected_anchors);

    // Every section is placed exactly once: the 22 written ones and What's New.
    EXPECT_EQ(expected_anchors.size(), 23);
    EXPECT_EQ(std::set<QString>(expected_anchors.begin(), expected_anchors.end()).size(), std::size_t(23));
    EXPECT_EQ(ui::guide::sections().size(), std::size_t(23));
    EXPECT_EQ(ui::guide::sections().back().anchor, QString("whatsnew"));
    EXPECT_EQ(plain(ui::guide::section("backup").title), QString("Backup & data safety"));
    EXPECT_THROW(ui::guide::section("nothing"), std::out_of_range);
}

TEST(Guide, WhatsNewNamesTheRunningVersionAndShowsTheHistory) {
    GuideView page;
    const QString text = page.browser()->toPlainText();
    EXPECT_TRUE(text.contains("You're running Copperwynde " + QString::fromUtf8(edition::APP_VERSION) + ". "));
    EXPECT_TRUE(text.contains("What's New (Versions)"));
    // The notes' release headings are in the page; their title line is not.
    EXPECT_TRUE(text.contains("Unreleased"));
    EXPECT_FALSE(text.contains("Changelog"));
    // With no history the section still says what runs and how to update.
    const QString bare = plain(ui::guide::whats_new_body({}));
    EXPECT_TRUE(bare.startsWith("You're running Copperwynde " + QString::fromUtf8(edition::APP_VERSION)));
    EXPECT_TRUE(bare.contains("download the latest build"));
}

TEST(Guide, TipsAreWhereTheyBelong) {
    const std::set<QString> without_tip = {"calculator", "configure", "workflows", "whatsnew"};
    for (const auto& s : ui::guide::sections())
        EXPECT_EQ(s.body.contains("<p class=\"tip\">Maximize:"), !without_tip.count(s.anchor)) << s.anchor.toStdString();
    // The dose passages say they apply only outside dose-free mode.
    EXPECT_TRUE(ui::guide::section("calculator").body.contains("dose-free mode is off"));
    EXPECT_TRUE(ui::guide::section("pipeline").body.contains("dose-free mode is off"));
}

TEST(Guide, AContentsLinkJumpsToItsSection) {
    GuideView page;
    page.resize(900, 560);
    page.show();
    QScrollBar* bar = page.browser()->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    emit page.browser()->anchorClicked(QUrl("#workflows"));
    const int workflows = bar->value();
    EXPECT_GT(workflows, bar->maximum() / 2);
    emit page.browser()->anchorClicked(QUrl("#start"));
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), workflows);
}

}  // namespace guide_tests

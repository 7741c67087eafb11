#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QProcess>

#include <gtest/gtest.h>

namespace fonts_tests {

// Texts of the window carry emoji ("📦 You owe product to …", "🛟 Automatic safety net …"):
// without a colour emoji font the desktop has, Qt draws an empty box for each.
TEST(Fonts, TheInstallListCarriesAColourEmojiFontThatQtFinds) {
    QProcess list;
    list.start(QStringLiteral("bash"), {QStringLiteral(CW_SOURCE_ROOT "/scripts/install-deps"), QStringLiteral("--list")});
    ASSERT_TRUE(list.waitForFinished(30000));
    const QStringList packages = QString::fromUtf8(list.readAllStandardOutput()).split('\n');
    EXPECT_TRUE(packages.contains(QStringLiteral("fonts-noto-color-emoji")));

    const QString family = QStringLiteral("Noto Color Emoji");
    ASSERT_TRUE(QFontDatabase::families().contains(family));
    const QFontMetrics emoji{QFont(family)};
    for (const char32_t used : {U'\U0001F4E6', U'\U0001F6DF'}) EXPECT_TRUE(emoji.inFontUcs4(used)) << std::hex << unsigned(used);
}

}  // namespace fonts_tests

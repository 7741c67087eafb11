// The documents folder: copies under a safe category folder with free names, files already
// inside it linked where they lie, and the refusals.
#include "app/books/doc_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace doc_store_tests {

using namespace cw;

namespace {

// Gives each test its own temporary folder, with the picked sources in one subfolder and the
// documents folder beside it. Sources have to lie outside the documents folder, because a file
// inside it is linked and not copied.
class DocStoreTest : public ::testing::Test {
protected:
    // Must be declared before docs, whose initializer asks it for a path; members are initialized
    // in the order of their declaration.
    QTemporaryDir tmp;
    QString docs = tmp.filePath("My Documents");  // made by the first copy

    QString source(const QString& name, const QByteArray& content = "%PDF-1.4 receipt") {
        // QFile does not create missing folders, so the subfolder has to exist before the file is
        // opened for writing.
        QDir().mkpath(tmp.filePath("picked"));
        const QString path = tmp.filePath("picked/" + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        return path;
    }
    QString copy(const QString& category, const QString& src) { return doc_store::managed_copy(docs, category, src); }
};

}  // namespace

TEST(SafeComponent, KeepsPlainCharactersAndNeverLeavesTheFolder) {
    // Each character that is not kept becomes one underscore, and dots inside a name stay. A
    // result that would be empty or begin with a dot is replaced by misc, which is why ../etc does
    // not become .._etc. Long names are cut, here from 70 characters to 60.
    const std::vector<std::pair<QString, QString>> cases = {
        {"shipping/postage", "shipping_postage"},
        {"  supplies  ", "supplies"},
        {"Café & co.", "Caf_ _ co."},
        {"a/../b", "a_.._b"},
        {"back\\slash", "back_slash"},
        {"", "misc"},
        {"   ", "misc"},
        {".", "misc"},
        {"..", "misc"},
        {"...", "misc"},
        {"../etc", "misc"},
        {".hidden", "misc"},
        {"/", "_"},
        {QString(70, u'x'), QString(60, u'x')},
    };
    for (const auto& [category, safe] : cases) {
        SCOPED_TRACE(category.toStdString());
        EXPECT_EQ(doc_store::safe_component(category), safe);
    }
}

TEST_F(DocStoreTest, ThreeCopiesOfOneReceiptGetFreeNamesAndKeepContentAndTimes) {
    const QString src = source("receipt.pdf");
    // A time in the past can be told from the moment of copying, so a copy that did not carry the
    // time over would fail.
    const QDateTime stamp(QDate(2025, 3, 5), QTime(9, 30));
    {
        QFile f(src);
        // Setting the time needs an open file. ReadWrite keeps the content, while WriteOnly alone
        // would empty the receipt.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    QFile(src).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        const QString linked = copy("shipping/postage", src);
        const QFileInfo info(linked);
        EXPECT_EQ(info.absolutePath(), QDir(docs).filePath("shipping_postage"));
        EXPECT_EQ(info.lastModified(), stamp);
        // The mask drops Qt's owner flags and compares those for the user, the group and others.
        EXPECT_EQ(info.permissions() & 0x0FFF, QFileInfo(src).permissions() & 0x0FFF);
        QFile f(linked);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("%PDF-1.4 receipt"));
        names << info.fileName();
    }
    EXPECT_EQ(names, QStringList({"receipt.pdf", "receipt (1).pdf", "receipt (2).pdf"}));
    EXPECT_TRUE(QFileInfo::exists(src)) << "the source stays where it was";
}

TEST_F(DocStoreTest, NamesWithoutAnExtensionAndDotFilesAreNumberedAtTheirEnd) {
    // The number goes before the last extension. A leading dot does not start one, so .env is
    // numbered at its end while .env.local is split before .local.
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"notes", {"notes", "notes (1)"}},
        {".env", {".env", ".env (1)"}},
        {".env.local", {".env.local", ".env (1).local"}},
        {"scan.2025.03.tar", {"scan.2025.03.tar", "scan.2025.03 (1).tar"}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        const QString src = source(name);
        QStringList got;
        for (int i = 0; i < 2; ++i) got << QFileInfo(copy("", src)).fileName();
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(QFileInfo(QDir(docs).filePath("misc/" + name)).isFile());
    }
}

TEST_F(DocStoreTest, ACategoryOfDotsCopiesIntoMiscInsideTheFolder) {
    const QString src = source("receipt.pdf");
    for (const QString category : {"..", "../..", ".", "  "}) {
        SCOPED_TRACE(category.toStdString());
        const QString linked = copy(category, src);
        EXPECT_EQ(QFileInfo(linked).absolutePath(), QDir(docs).filePath("misc"));
    }
    // With .. taken literally, the copy would have landed exactly here, one level above the
    // documents folder.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("receipt.pdf"))) << "nothing lands beside the folder";
}

TEST_F(DocStoreTest, AFileAlreadyInsideTheFolderIsLinkedWhereItLies) {
    const QString first = copy("supplies", source("invoice.pdf"));
    EXPECT_EQ(copy("supplies", first), first);
    EXPECT_EQ(copy("shipping", first), first) << "even picked for another category";
    // The file is recognised as already inside before the category folder is made, so picking it
    // for another category leaves no empty folder behind.
    EXPECT_FALSE(QFileInfo::exists(QDir(docs).filePath("shipping")));
    EXPECT_EQ(QDir(QDir(docs).filePath("supplies")).entryList(QDir::Files), QStringList{"invoice.pdf"});
}

TEST_F(DocStoreTest, NoFolderNoSourceOrAFolderAsSourceIsRefused) {
    const QString src = source("receipt.pdf");
    const std::vector<std::pair<QString, QString>> cases = {
        {QString(), src},
        {docs, QString()},
        {docs, tmp.filePath("picked/missing.pdf")},
        {docs, tmp.filePath("picked")},
    };
    for (const auto& [folder, path] : cases) {
        SCOPED_TRACE((folder + " | " + path).toStdString());
        // The message is compared as well as the type, so the exception is caught by hand;
        // ADD_FAILURE reports a call that returns.
        try {
            doc_store::managed_copy(folder, "supplies", path);
            ADD_FAILURE() << "copied";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), doc_store::NOTHING_TO_COPY);
        }
    }
    // The refusal comes before the documents folder is created, so no trace of it is left.
    EXPECT_FALSE(QFileInfo::exists(docs));
}

TEST_F(DocStoreTest, AFolderThatCannotBeMadeIsTheSystemsError) {
    const QString src = source("receipt.pdf");
    QFile blocker(tmp.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The documents folder names a file: its category folder cannot be made inside it.
    EXPECT_THROW(doc_store::managed_copy(tmp.filePath("blocked"), "supplies", src), std::runtime_error);
}

}  // namespace doc_store_tests

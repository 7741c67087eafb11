/*
 * Reads a finished PDF back through Poppler as page texts, words or a title, and runs a caller's
 * write under cancellation to see what it leaves on disk. The cancel check makes two rounds, one
 * with nothing at the path and one over an existing file, and in both the write has to throw
 * Cancelled before the disk is examined. Each PDF reader opens the document afresh and gives an
 * empty result when it does not load.
 */
#include "export_checks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <poppler-qt6.h>

#include <memory>

namespace cw::test {

// The callback holds `this` and cancels the same Progress that is reporting, so the object must
// stay in place while a write uses it. A report of 0 done passes; the first above 0 cancels.
CancelMidway::CancelMidway()
    : progress_([this](std::int64_t done, std::int64_t) {
          if (done > 0) progress_.cancel();
      }) {}

QStringList pdf_page_texts(const QString& path) {
    QStringList pages;
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc || doc->isLocked()) return pages;
    for (int i = 0; i < doc->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = doc->page(i);
        // A page that cannot be loaded still adds an empty string, so entry i stays page i.
        pages << (page ? page->text(QRectF()) : QString());
    }
    return pages;
}

std::vector<std::vector<PdfWord>> pdf_page_words(const QString& path) {
    std::vector<std::vector<PdfWord>> pages;
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc || doc->isLocked()) return pages;
    for (int i = 0; i < doc->numPages(); ++i) {
        // Added before the page is loaded, so a failed page leaves an empty list and the later
        // pages keep their index.
        std::vector<PdfWord>& words = pages.emplace_back();
        const std::unique_ptr<Poppler::Page> page = doc->page(i);
        if (!page) continue;
        for (const std::unique_ptr<Poppler::TextBox>& box : page->textList())
            words.push_back({box->text(), box->boundingBox()});
    }
    return pages;
}

QString pdf_title(const QString& path) {
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    return doc ? doc->info(QStringLiteral("Title")) : QString();
}

namespace {

::testing::AssertionResult cancelled_once(const QString& path, const std::function<void(const Progress&)>& write,
                                          bool midway) {
    CancelMidway later;
    Progress at_once;
    at_once.cancel();
    try {
        // With `midway`, the write must report some work done; one that never does runs to its end
        // and fails the check below. Exceptions other than Cancelled pass through to the test.
        write(midway ? later.progress() : at_once);
    } catch (const Cancelled&) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the write to " << path.toStdString() << " was not cancelled";
}

QStringList files_beside(const QString& path) {
    return QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

::testing::AssertionResult cancel_leaves_path_alone(const QString& path,
                                                   const std::function<void(const Progress&)>& write,
                                                   bool midway) {
    QFile::remove(path);
    // Listed after the removal, so the names compared later do not include the path itself.
    const QStringList before = files_beside(path);
    if (auto r = cancelled_once(path, write, midway); !r) return r;
    if (QFileInfo::exists(path)) return ::testing::AssertionFailure() << "a cancelled write left " << path.toStdString();
    if (files_beside(path) != before)
        return ::testing::AssertionFailure() << "a cancelled write left a temporary file beside " << path.toStdString();

    const QByteArray earlier = "an earlier file the operator keeps";
    {
        // The inner scope closes the file, so its bytes are on disk before the second write
        // starts.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(earlier) != earlier.size())
            return ::testing::AssertionFailure() << "could not set up " << path.toStdString();
    }
    if (auto r = cancelled_once(path, write, midway); !r) return r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != earlier)
        return ::testing::AssertionFailure() << "a cancelled write changed the earlier " << path.toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace cw::test

// What every export test asks of a written file: its PDF pages as text, its title, and
// that a cancelled write leaves the chosen name as it found it.
#pragma once

#include "app/core/progress.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace cw::test {

// A progress that cancels itself at its first report past the start, so the work stops in
// the middle of its rows or pages rather than before it began.
class CancelMidway {
public:
    CancelMidway();
    const Progress& progress() const { return progress_; }

private:
    Progress progress_;
};

// The text of every page of the PDF at `path`, in order; empty when it does not load.
QStringList pdf_page_texts(const QString& path);
// One word of a PDF page as a reader finds it, its box in points from the page's top left.
struct PdfWord {
    QString text;
    QRectF box;
};
// The words of every page of the PDF at `path`, in reading order; empty when it does not load.
std::vector<std::vector<PdfWord>> pdf_page_words(const QString& path);
// The PDF's document title as a reader shows it; empty when there is none or it does not load.
QString pdf_title(const QString& path);

// Runs `write` to `path` twice with `progress` cancelled as `CancelMidway` does (or at once,
// with `midway` false, for work of one step): first with nothing there, then over an earlier
// file. Success when each run threw cw::Cancelled and left no file, then the earlier bytes.
::testing::AssertionResult cancel_leaves_path_alone(const QString& path,
                                                   const std::function<void(const Progress&)>& write,
                                                   bool midway = true);

}  // namespace cw::test

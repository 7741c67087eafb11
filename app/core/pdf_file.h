// The one way a PDF paper reaches its file: A4 pages at 96 dpi drawn into a temporary file that
// is renamed into place only when the whole paper was drawn, and a failure said in a sentence.
#pragma once

#include "app/core/progress.h"

#include <QSaveFile>
#include <QString>

#include <memory>

class QPainter;
class QPdfWriter;

namespace cw::pdf_file {

// The resolution every paper is laid out at: the one pixel sizes in its HTML are meant for.
inline constexpr int RESOLUTION_DPI = 96;

// A PDF being written to `path`: open it, set the writer's title (before `begin`, as the
// writer puts it in the file's head), draw on the painter `begin` gives, then `commit`. Each
// failure throws std::runtime_error with "Could not write <path>: <why>." (a file that cannot be
// opened or written, a PDF that could not be drawn); dropped uncommitted (a throw or a cancel
// on the way), it leaves any earlier file at `path` as it was and nothing beside it.
class File {
public:
    // Polls `progress` before it opens the file and again before the rename.
    File(const QString& path, const Progress& progress);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    QPdfWriter& writer() { return *writer_; }
    QPainter& begin();
    void commit();

private:
    QString path_;
    const Progress& progress_;
    QSaveFile file_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
};

}  // namespace cw::pdf_file

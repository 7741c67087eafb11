#include "app/core/pdf_file.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <stdexcept>

namespace cw::pdf_file {

namespace {

std::runtime_error failed(const QString& path, const QString& why) {
    return std::runtime_error(QStringLiteral("Could not write %1: %2.").arg(path, why).toStdString());
}

}  // namespace

File::File(const QString& path, const Progress& progress) : path_(path), progress_(progress), file_(path) {
    progress_.check();
    if (!file_.open(QIODevice::WriteOnly)) throw failed(path_, file_.errorString());
    writer_ = std::make_unique<QPdfWriter>(&file_);
    writer_->setPageSize(QPageSize(QPageSize::A4));
    writer_->setResolution(RESOLUTION_DPI);
}

// The painter ends before the writer goes, and the file, never committed, is then discarded.
File::~File() = default;

QPainter& File::begin() {
    painter_ = std::make_unique<QPainter>(writer_.get());
    if (!painter_->isActive()) throw failed(path_, QStringLiteral("the PDF could not be started"));
    return *painter_;
}

void File::commit() {
    if (!painter_ || !painter_->end()) throw failed(path_, QStringLiteral("the PDF could not be finished"));
    painter_.reset();
    writer_.reset();
    progress_.check();  // a cancel up to the rename still leaves nothing
    // The writer gives no word of a failed write; the file's commit does.
    if (!file_.commit()) throw failed(path_, file_.errorString());
}

}  // namespace cw::pdf_file

#include "app/core/table_pdf.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <numeric>

namespace cw::table_pdf {

const QColor MUTED(0x64, 0x74, 0x8b);

namespace {

constexpr int RESOLUTION_DPI = 96;
// As the rich-text papers print: a 2 cm body margin inside the writer's own, the page number
// at the foot of the right margin.
constexpr double BODY_MARGIN = static_cast<int>(2 / 2.54 * RESOLUTION_DPI);
constexpr double PAD = 4;           // inside every cell, as the papers' cellpadding
constexpr double BLOCK_GAP = 12;    // below a paragraph or a table
const QColor RULE(0x80, 0x80, 0x80);

struct Fonts {
    QFont plain;
    QFont bold;
    QFontMetricsF plain_m;
    QFontMetricsF bold_m;

    Fonts(const QFont& base, QPaintDevice* device)
        : plain(base, device), bold(with_bold(base), device), plain_m(plain, device), bold_m(bold, device) {}

    static QFont with_bold(QFont f) {
        f.setBold(true);
        return f;
    }
};

QFont heading_font(const QFont& base, int level) {
    QFont f = base;
    f.setBold(true);
    f.setPointSizeF(base.pointSizeF() * (level <= 2 ? 1.5 : 1.2));
    return f;
}

class Pages {
public:
    Pages(QPdfWriter& writer, QPainter& painter, const Progress& progress, std::int64_t total_rows)
        : writer_(writer), painter_(painter), progress_(progress), total_rows_(total_rows),
          fonts_(QFont(), &writer),
          body_(BODY_MARGIN, BODY_MARGIN, writer.width() - 2 * BODY_MARGIN, writer.height() - 2 * BODY_MARGIN),
          y_(body_.top()) {
        line_h_ = fonts_.plain_m.height();
    }

    void heading(const Heading& h) {
        const QFont font = heading_font(fonts_.plain, h.level);
        const QFontMetricsF m(font, &writer_);
        const double above = h.level <= 2 ? 0 : 10;
        const QRectF box(body_.left(), 0, body_.width(), 1e6);
        const double height = m.boundingRect(box, Qt::TextWordWrap, h.text).height();
        // A heading keeps a few lines below it on its page.
        if (y_ > body_.top()) y_ += above;
        if (y_ + height + 3 * (line_h_ + 2 * PAD) > body_.bottom()) new_page();
        painter_.setFont(font);
        painter_.setPen(Qt::black);
        painter_.drawText(QRectF(body_.left(), y_, body_.width(), height), Qt::TextWordWrap, h.text);
        y_ += height + 8;
    }

    void paragraph(const Paragraph& para, const QFont* font = nullptr) {
        const QFont& f = font ? *font : fonts_.plain;
        const QFontMetricsF m(f, &writer_);
        const QRectF box(body_.left(), 0, body_.width(), 1e6);
        const double height = m.boundingRect(box, Qt::TextWordWrap, para.text).height();
        if (y_ + height > body_.bottom() && y_ > body_.top()) new_page();
        painter_.setFont(f);
        painter_.setPen(para.color);
        painter_.drawText(QRectF(body_.left(), y_, body_.width(), height), Qt::TextWordWrap, para.text);
        y_ += height + BLOCK_GAP;
    }

    void table(const Table& t) {
        if (t.rows.empty() && !t.when_empty.isEmpty()) {
            paragraph({t.when_empty, QColor(0x88, 0x88, 0x88)});
            return;
        }
        const std::size_t n = t.columns.size();
        if (n == 0) return;
        // Every cell's width measured once: for the columns' widths, then for placing it.
        std::vector<float> advance(t.rows.size() * n, 0.f);
        std::vector<double> natural(n, 0.0);
        for (std::size_t c = 0; c < n; ++c)
            if (t.header) natural[c] = fonts_.bold_m.horizontalAdvance(t.columns[c].title);
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            const Row& row = t.rows[r];
            const std::size_t cells = std::min<std::size_t>(n, static_cast<std::size_t>(row.cells.size()));
            for (std::size_t c = 0; c < cells; ++c) {
                const QString& text = row.cells[static_cast<qsizetype>(c)];
                if (text.isEmpty()) continue;
                const double a = advance_of(text, row.bold >> c & 1u);
                advance[r * n + c] = static_cast<float>(a);
                natural[c] = std::max(natural[c], a);
            }
        }
        const std::vector<double> widths = column_widths(natural, t.width);
        std::vector<double> left(n + 1, body_.left());
        for (std::size_t c = 0; c < n; ++c) left[c + 1] = left[c] + widths[c];

        const double header_h = t.header ? row_height_of_titles(t, widths) : 0;
        double segment_top = y_;
        // The rules of a page's part of the table are drawn together when it ends: one change of
        // pen per page rather than two per row.
        std::vector<QLineF> rules;
        const QFont* current = nullptr;  // the painter's font while drawing cells, set only on a change
        auto close_segment = [&] {
            if (!t.ruled || y_ <= segment_top) return;
            rules.emplace_back(QPointF(left[0], y_), QPointF(left[n], y_));
            for (std::size_t c = 0; c <= n; ++c) rules.emplace_back(QPointF(left[c], segment_top), QPointF(left[c], y_));
            painter_.setPen(QPen(RULE, 1));
            painter_.drawLines(rules.data(), static_cast<int>(rules.size()));
            rules.clear();
        };
        auto open_segment = [&] {
            segment_top = y_;
            if (t.header) draw_titles(t, left, widths, header_h, rules);
            painter_.setPen(Qt::black);
            current = nullptr;
        };
        const double first_row_h = t.rows.empty() ? 0 : line_h_ + 2 * PAD;
        if (y_ + header_h + first_row_h > body_.bottom() && y_ > body_.top()) new_page();
        open_segment();

        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            const Row& row = t.rows[r];
            bool wraps = false;
            for (std::size_t c = 0; c < n; ++c)
                if (advance[r * n + c] > widths[c] - 2 * PAD + 0.01) wraps = true;
            double h = line_h_ + 2 * PAD;
            if (wraps) h = wrapped_height(row, widths);
            if (y_ + h > body_.bottom()) {
                close_segment();
                new_page();
                open_segment();
            }
            if (t.ruled) rules.emplace_back(QPointF(left[0], y_), QPointF(left[n], y_));
            const std::size_t cells = std::min<std::size_t>(n, static_cast<std::size_t>(row.cells.size()));
            for (std::size_t c = 0; c < cells; ++c) {
                const QString& text = row.cells[static_cast<qsizetype>(c)];
                if (text.isEmpty()) continue;
                const bool bold = row.bold >> c & 1u;
                const QFont* want = bold ? &fonts_.bold : &fonts_.plain;
                if (want != current) {
                    painter_.setFont(*want);
                    current = want;
                }
                const bool right = t.columns[c].align == Align::Right;
                if (wraps && advance[r * n + c] > widths[c] - 2 * PAD + 0.01) {
                    painter_.drawText(QRectF(left[c] + PAD, y_ + PAD, widths[c] - 2 * PAD, h - 2 * PAD),
                                      Qt::TextWordWrap | (right ? Qt::AlignRight : Qt::AlignLeft), text);
                } else {
                    const double x = right ? left[c + 1] - PAD - advance[r * n + c] : left[c] + PAD;
                    painter_.drawText(QPointF(x, y_ + PAD + ascent(bold)), text);
                }
            }
            y_ += h;
            ++rows_drawn_;
        }
        close_segment();
        y_ += BLOCK_GAP;
    }

    void finish() {
        draw_page_number();
        progress_.step(rows_drawn_, total_rows_);
    }

private:
    // Dates, kinds, methods and names repeat down a long table: each text is measured once.
    double advance_of(const QString& text, bool bold) {
        QHash<QString, double>& known = bold ? bold_advances_ : plain_advances_;
        const auto it = known.constFind(text);
        if (it != known.constEnd()) return *it;
        const double a = bold ? fonts_.bold_m.horizontalAdvance(text) : fonts_.plain_m.horizontalAdvance(text);
        known.insert(text, a);
        return a;
    }

    double ascent(bool bold) const { return bold ? fonts_.bold_m.ascent() : fonts_.plain_m.ascent(); }

    // The texts' own widths when they fit (stretched to `share` of the body when one is
    // given); otherwise narrow columns keep theirs and the wide ones share what is left.
    std::vector<double> column_widths(const std::vector<double>& text_widths, std::optional<double> share) const {
        const double target = body_.width() * std::clamp(share.value_or(1.0), 0.05, 1.0);
        std::vector<double> natural(text_widths.size());
        for (std::size_t c = 0; c < natural.size(); ++c) natural[c] = text_widths[c] + 2 * PAD + 1;
        const double sum = std::accumulate(natural.begin(), natural.end(), 0.0);
        std::vector<double> widths = natural;
        if (sum <= target) {
            if (share && sum > 0)
                for (double& w : widths) w *= target / sum;
            return widths;
        }
        std::vector<bool> fixed(natural.size(), false);
        for (bool changed = true; changed;) {
            changed = false;
            double left = target, wide = 0;
            for (std::size_t c = 0; c < natural.size(); ++c) {
                if (fixed[c]) left -= natural[c];
                else wide += natural[c];
            }
            for (std::size_t c = 0; c < natural.size(); ++c) {
                if (fixed[c]) continue;
                widths[c] = wide > 0 ? natural[c] * left / wide : 0;
                if (natural[c] <= widths[c]) {
                    fixed[c] = true;
                    widths[c] = natural[c];
                    changed = true;
                }
            }
        }
        return widths;
    }

    double row_height_of_titles(const Table& t, const std::vector<double>& widths) const {
        double h = line_h_;
        for (std::size_t c = 0; c < t.columns.size(); ++c)
            h = std::max(h, fonts_.bold_m
                                .boundingRect(QRectF(0, 0, std::max(1.0, widths[c] - 2 * PAD), 1e6), Qt::TextWordWrap,
                                              t.columns[c].title)
                                .height());
        return h + 2 * PAD;
    }

    double wrapped_height(const Row& row, const std::vector<double>& widths) const {
        double h = line_h_;
        const std::size_t cells = std::min<std::size_t>(widths.size(), static_cast<std::size_t>(row.cells.size()));
        for (std::size_t c = 0; c < cells; ++c) {
            const QFontMetricsF& m = (row.bold >> c & 1u) ? fonts_.bold_m : fonts_.plain_m;
            h = std::max(h, m.boundingRect(QRectF(0, 0, std::max(1.0, widths[c] - 2 * PAD), 1e6), Qt::TextWordWrap,
                                           row.cells[static_cast<qsizetype>(c)])
                                .height());
        }
        return h + 2 * PAD;
    }

    void draw_titles(const Table& t, const std::vector<double>& left, const std::vector<double>& widths, double h,
                     std::vector<QLineF>& rules) {
        const std::size_t n = t.columns.size();
        if (t.ruled) rules.emplace_back(QPointF(left[0], y_), QPointF(left[n], y_));
        painter_.setPen(Qt::black);
        painter_.setFont(fonts_.bold);
        for (std::size_t c = 0; c < n; ++c) {
            const QString& title = t.columns[c].title;
            const bool right = t.columns[c].align == Align::Right;
            if (fonts_.bold_m.horizontalAdvance(title) <= widths[c] - 2 * PAD) {
                const double a = right ? fonts_.bold_m.horizontalAdvance(title) : 0;
                const double x = right ? left[c + 1] - PAD - a : left[c] + PAD;
                painter_.drawText(QPointF(x, y_ + PAD + fonts_.bold_m.ascent()), title);
            } else {
                painter_.drawText(QRectF(left[c] + PAD, y_ + PAD, widths[c] - 2 * PAD, h - 2 * PAD),
                                  Qt::TextWordWrap | (right ? Qt::AlignRight : Qt::AlignLeft), title);
            }
        }
        y_ += h;
    }

    void draw_page_number() {
        painter_.setFont(fonts_.plain);
        painter_.setPen(Qt::black);
        const QString number = QString::number(page_);
        const double x = writer_.width() - BODY_MARGIN - fonts_.plain_m.horizontalAdvance(number);
        const double y = writer_.height() - BODY_MARGIN + fonts_.plain_m.ascent() + 5.0 * RESOLUTION_DPI / 72.0;
        painter_.drawText(QPointF(x, y), number);
    }

    void new_page() {
        draw_page_number();
        progress_.step(rows_drawn_, total_rows_);
        writer_.newPage();
        ++page_;
        y_ = body_.top();
    }

    QPdfWriter& writer_;
    QPainter& painter_;
    const Progress& progress_;
    std::int64_t total_rows_;
    Fonts fonts_;
    QRectF body_;
    double y_;
    double line_h_ = 0;
    int page_ = 1;
    std::int64_t rows_drawn_ = 0;
    QHash<QString, double> plain_advances_;
    QHash<QString, double> bold_advances_;
};

}  // namespace

bool write(const Paper& paper, const QString& path, const Progress& progress) {
    progress.check();
    std::int64_t total_rows = 0;
    for (const Block& b : paper.blocks)
        if (const auto* t = std::get_if<Table>(&b)) total_rows += static_cast<std::int64_t>(t->rows.size());

    // Unfinished, the file is discarded when it goes out of scope (a cancel included).
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(RESOLUTION_DPI);
        writer.setTitle(paper.title);
        QPainter painter(&writer);
        if (!painter.isActive()) return false;
        Pages pages(writer, painter, progress, total_rows);
        progress.step(0, total_rows);
        for (const Block& b : paper.blocks) {
            if (const auto* h = std::get_if<Heading>(&b)) pages.heading(*h);
            else if (const auto* p = std::get_if<Paragraph>(&b)) pages.paragraph(*p);
            else pages.table(std::get<Table>(b));
        }
        pages.finish();
        if (!painter.end()) return false;
    }
    progress.check();  // a cancel up to the rename still leaves nothing
    return file.commit();
}

}  // namespace cw::table_pdf

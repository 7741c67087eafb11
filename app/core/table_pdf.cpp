#include "app/core/table_pdf.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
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
constexpr double HEADING_GAP = 8;   // below a heading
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

// A text broken into lines as QPainter::drawText(rect, Qt::TextWordWrap) breaks it, so that it
// can be drawn a few lines at a time when it runs past a page's foot.
struct Lines {
    std::unique_ptr<QTextLayout> layout;
    std::vector<double> top;     // each line's top, from the text's top
    std::vector<double> bottom;  // each line's bottom, likewise
    std::size_t next = 0;        // the first line not yet drawn
    double x = 0;                // where the text's box starts on the page

    bool done() const { return next >= top.size(); }
};

// What a table needs to be drawn: every cell's width measured once, the columns' widths and
// edges, and the height of its header and first row (a heading above it keeps them on its page).
struct TableLayout {
    std::vector<float> advance{};  // row r, column c at r * columns + c
    std::vector<double> widths{};
    std::vector<double> left{};    // the columns' edges, columns + 1 of them
    double header_h = 0;
    double first_row_h = 0;
};

class Pages {
public:
    Pages(QPdfWriter& writer, QPainter& painter, const Progress& progress, std::int64_t total_rows)
        : writer_(writer), painter_(painter), progress_(progress), total_rows_(total_rows),
          fonts_(QFont(), &writer),
          body_(BODY_MARGIN, BODY_MARGIN, writer.width() - 2 * BODY_MARGIN, writer.height() - 2 * BODY_MARGIN),
          y_(body_.top()) {
        line_h_ = fonts_.plain_m.height();
        row_line_h_ = line_h_ + 2 * PAD;
    }

    void run(const std::vector<Block>& blocks) {
        layouts_.assign(blocks.size(), std::nullopt);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (const auto* h = std::get_if<Heading>(&blocks[i])) heading(*h, kept_below(blocks, i + 1));
            else if (const auto* p = std::get_if<Paragraph>(&blocks[i])) paragraph(*p);
            else {
                table(std::get<Table>(blocks[i]), layout_of(blocks, i));
                layouts_[i].reset();
            }
        }
    }

    void finish() {
        draw_page_number();
        progress_.step(rows_drawn_, total_rows_);
    }

private:
    // ------------------------------------------------------------ headings and paragraphs

    double heading_above(const Heading& h) const { return h.level <= 2 ? 0 : 10; }

    double heading_height(const Heading& h) const {
        const QFontMetricsF m(heading_font(fonts_.plain, h.level), &writer_);
        return m.boundingRect(QRectF(body_.left(), 0, body_.width(), 1e6), Qt::TextWordWrap, h.text).height();
    }

    double paragraph_height(const QString& text) const {
        return fonts_.plain_m.boundingRect(QRectF(body_.left(), 0, body_.width(), 1e6), Qt::TextWordWrap, text).height();
    }

    // The height the blocks from `i` on need on the page they start on: a heading with what it
    // keeps below it, a paragraph whole (its first line when it is taller than a page), a table
    // its header and first row (one line of it when the row is taller than a page).
    double kept_below(const std::vector<Block>& blocks, std::size_t i) {
        if (i >= blocks.size()) return 0;
        if (const auto* h = std::get_if<Heading>(&blocks[i]))
            return heading_above(*h) + heading_height(*h) + HEADING_GAP + kept_below(blocks, i + 1);
        const auto paragraph_start = [&](const QString& text) {
            const double whole = paragraph_height(text);
            return whole <= body_.height() ? whole : line_h_;
        };
        if (const auto* p = std::get_if<Paragraph>(&blocks[i])) return paragraph_start(p->text);
        const Table& t = std::get<Table>(blocks[i]);
        if (t.rows.empty() && !t.when_empty.isEmpty()) return paragraph_start(t.when_empty);
        if (t.columns.empty()) return 0;
        const TableLayout& l = layout_of(blocks, i);
        return l.header_h + l.first_row_h;
    }

    void heading(const Heading& h, double kept) {
        const QFont font = heading_font(fonts_.plain, h.level);
        const double height = heading_height(h);
        const double above = heading_above(h);
        if (y_ > body_.top()) y_ += above;
        // A heading goes with what follows it: at a page's foot it would stand alone.
        if (page_has_body_ && y_ + height + HEADING_GAP + kept > body_.bottom()) new_page();
        painter_.setFont(font);
        painter_.setPen(Qt::black);
        painter_.drawText(QRectF(body_.left(), y_, body_.width(), height), Qt::TextWordWrap, h.text);
        y_ += height + HEADING_GAP;
    }

    void paragraph(const Paragraph& para) {
        const double height = paragraph_height(para.text);
        if (y_ + height > body_.bottom()) {
            if (!page_has_body_ || height > body_.height()) {
                // Moving it would leave a page of headings alone, or it fills more than a page:
                // its lines run on from here.
                Lines lines = lay_out(para.text, fonts_.plain, body_.width(), false);
                lines.x = body_.left();
                painter_.setPen(para.color);
                std::vector<Lines> one;
                one.push_back(std::move(lines));
                draw_across_pages(
                    one, 0,
                    [&] {
                        new_page();
                        painter_.setPen(para.color);  // the page number was drawn in black
                    },
                    [&](double part_h) { y_ += part_h; });
                y_ += BLOCK_GAP;
                page_has_body_ = true;
                return;
            }
            new_page();
        }
        painter_.setFont(fonts_.plain);
        painter_.setPen(para.color);
        painter_.drawText(QRectF(body_.left(), y_, body_.width(), height), Qt::TextWordWrap, para.text);
        y_ += height + BLOCK_GAP;
        page_has_body_ = true;
    }

    // ------------------------------------------------------------ tables

    const TableLayout& layout_of(const std::vector<Block>& blocks, std::size_t i) {
        if (!layouts_[i]) layouts_[i] = measure(std::get<Table>(blocks[i]));
        return *layouts_[i];
    }

    TableLayout measure(const Table& t) {
        TableLayout l;
        const std::size_t n = t.columns.size();
        if (n == 0) return l;
        l.advance.assign(t.rows.size() * n, 0.f);
        std::vector<double> natural(n, 0.0);
        for (std::size_t c = 0; c < n; ++c)
            if (t.header) natural[c] = fonts_.bold_m.horizontalAdvance(t.columns[c].title);
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            const Row& row = t.rows[r];
            const std::size_t cells = std::min<std::size_t>(n, static_cast<std::size_t>(row.cells.size()));
            for (std::size_t c = 0; c < cells; ++c) {
                const QString& text = row.cells[static_cast<qsizetype>(c)];
                if (text.isEmpty()) continue;
                const double a = advance_of(text, row.is_bold(c));
                l.advance[r * n + c] = static_cast<float>(a);
                natural[c] = std::max(natural[c], a);
            }
        }
        l.widths = column_widths(natural, t.width);
        l.left.assign(n + 1, body_.left());
        for (std::size_t c = 0; c < n; ++c) l.left[c + 1] = l.left[c] + l.widths[c];
        l.header_h = t.header ? row_height_of_titles(t, l.widths) : 0;
        if (!t.rows.empty()) {
            const double h = row_height(t.rows[0], l, 0);
            l.first_row_h = h <= room_below_header(l) ? h : row_line_h_;
        }
        return l;
    }

    double room_below_header(const TableLayout& l) const { return body_.height() - l.header_h; }

    bool wraps(const TableLayout& l, std::size_t r, std::size_t c) const {
        return l.advance[r * l.widths.size() + c] > l.widths[c] - 2 * PAD + 0.01;
    }

    double row_height(const Row& row, const TableLayout& l, std::size_t r) const {
        for (std::size_t c = 0; c < l.widths.size(); ++c)
            if (wraps(l, r, c)) return wrapped_height(row, l.widths);
        return row_line_h_;
    }

    void table(const Table& t, const TableLayout& l) {
        if (t.rows.empty() && !t.when_empty.isEmpty()) {
            paragraph({t.when_empty, QColor(0x88, 0x88, 0x88)});
            return;
        }
        const std::size_t n = t.columns.size();
        if (n == 0) return;
        const std::vector<double>& left = l.left;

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
            if (t.header) draw_titles(t, left, l.widths, l.header_h, rules);
            painter_.setPen(Qt::black);
            current = nullptr;
        };
        auto next_page = [&] {
            close_segment();
            new_page();
            open_segment();
        };
        if (page_has_body_ && y_ + l.header_h + l.first_row_h > body_.bottom()) new_page();
        open_segment();

        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            const Row& row = t.rows[r];
            const double h = row_height(row, l, r);
            if (y_ + h > body_.bottom()) {
                if (page_has_body_ && h <= room_below_header(l)) {
                    next_page();
                } else {
                    // Taller than a page, or only headers above it: its lines run on from here.
                    draw_split_row(t, l, r, rules, next_page);
                    current = nullptr;
                    ++rows_drawn_;
                    page_has_body_ = true;
                    continue;
                }
            }
            if (t.ruled) rules.emplace_back(QPointF(left[0], y_), QPointF(left[n], y_));
            const bool any_wraps = h > row_line_h_;
            const std::size_t cells = std::min<std::size_t>(n, static_cast<std::size_t>(row.cells.size()));
            for (std::size_t c = 0; c < cells; ++c) {
                const QString& text = row.cells[static_cast<qsizetype>(c)];
                if (text.isEmpty()) continue;
                const bool bold = row.is_bold(c);
                const QFont* want = bold ? &fonts_.bold : &fonts_.plain;
                if (want != current) {
                    painter_.setFont(*want);
                    current = want;
                }
                const bool right = t.columns[c].align == Align::Right;
                if (any_wraps && wraps(l, r, c)) {
                    painter_.drawText(QRectF(left[c] + PAD, y_ + PAD, l.widths[c] - 2 * PAD, h - 2 * PAD),
                                      Qt::TextWordWrap | (right ? Qt::AlignRight : Qt::AlignLeft), text);
                } else {
                    const double x = right ? left[c + 1] - PAD - l.advance[r * n + c] : left[c] + PAD;
                    painter_.drawText(QPointF(x, y_ + PAD + ascent(bold)), text);
                }
            }
            y_ += h;
            ++rows_drawn_;
            page_has_body_ = true;
        }
        close_segment();
        y_ += BLOCK_GAP;
    }

    // Row `r` drawn a page's worth of lines at a time, every cell going on where it stopped.
    template <typename NextPage>
    void draw_split_row(const Table& t, const TableLayout& l, std::size_t r, std::vector<QLineF>& rules,
                        const NextPage& next_page) {
        const Row& row = t.rows[r];
        const std::size_t n = t.columns.size();
        std::vector<Lines> cells;
        const std::size_t count = std::min<std::size_t>(n, static_cast<std::size_t>(row.cells.size()));
        for (std::size_t c = 0; c < count; ++c) {
            const QString& text = row.cells[static_cast<qsizetype>(c)];
            if (text.isEmpty()) continue;
            Lines lines = lay_out(text, row.is_bold(c) ? fonts_.bold : fonts_.plain, l.widths[c] - 2 * PAD,
                                  t.columns[c].align == Align::Right);
            lines.x = l.left[c] + PAD;
            cells.push_back(std::move(lines));
        }
        painter_.setPen(Qt::black);
        draw_across_pages(cells, PAD, next_page, [&](double part_h) {
            if (t.ruled) rules.emplace_back(QPointF(l.left[0], y_), QPointF(l.left[n], y_));
            y_ += part_h;
        });
    }

    // Draws the lines of `texts` side by side from y_ down, `pad` above and below them, as many
    // as fit above the body's foot; `part_done(height)` ends each page's part (and moves y_ past
    // it), `next_page` opens the next page. A fresh page always takes at least one line.
    template <typename NextPage, typename PartDone>
    void draw_across_pages(std::vector<Lines>& texts, double pad, const NextPage& next_page, const PartDone& part_done) {
        bool fresh = false;
        for (;;) {
            const double room = body_.bottom() - y_ - 2 * pad;
            double part = 0;
            bool drew = false;
            for (Lines& text : texts) {
                if (text.done()) continue;
                const std::size_t from = text.next;
                const double base = text.top[from];
                std::size_t to = from;
                while (to < text.top.size() && text.bottom[to] - base <= room) ++to;
                if (to == from && fresh) to = from + 1;
                for (std::size_t k = from; k < to; ++k)
                    text.layout->lineAt(static_cast<int>(k)).draw(&painter_, QPointF(text.x, y_ + pad - base));
                if (to > from) {
                    part = std::max(part, text.bottom[to - 1] - base);
                    drew = true;
                }
                text.next = to;
            }
            if (drew) part_done(std::max(part, line_h_) + 2 * pad);
            const bool all_done = std::all_of(texts.begin(), texts.end(), [](const Lines& t) { return t.done(); });
            if (all_done) return;
            next_page();
            fresh = true;
        }
    }

    Lines lay_out(const QString& text, const QFont& font, double width, bool right) const {
        Lines out;
        QString t = text;
        t.replace(QLatin1Char('\n'), QChar::LineSeparator);
        out.layout = std::make_unique<QTextLayout>(t, font, &writer_);
        QTextOption option(right ? Qt::AlignRight : Qt::AlignLeft);
        option.setWrapMode(QTextOption::WordWrap);
        out.layout->setTextOption(option);
        // As drawText spaces them: the font's leading between lines, each line on a whole pixel.
        const double leading = QFontMetricsF(font, &writer_).leading();
        double y = -leading;
        out.layout->beginLayout();
        for (;;) {
            QTextLine line = out.layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(std::max(1.0, width));
            y = std::ceil(y + leading);
            line.setPosition(QPointF(0, y));
            out.top.push_back(y);
            y += line.height();
            out.bottom.push_back(y);
        }
        out.layout->endLayout();
        return out;
    }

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
    // given); otherwise the columns whose texts fit an equal share of the width left keep
    // theirs, and the wide ones share the rest equally, so one long text never squeezes its
    // narrow neighbours to nothing.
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
        const auto left_over = [&](std::size_t& open) {
            double left = target;
            open = 0;
            for (std::size_t c = 0; c < natural.size(); ++c) {
                if (fixed[c]) left -= natural[c];
                else ++open;
            }
            return left;
        };
        for (bool changed = true; changed;) {
            changed = false;
            std::size_t open = 0;
            const double left = left_over(open);
            for (std::size_t c = 0; c < natural.size() && open > 0; ++c) {
                if (!fixed[c] && natural[c] <= left / static_cast<double>(open)) {
                    fixed[c] = true;
                    changed = true;
                }
            }
        }
        std::size_t open = 0;
        const double left = left_over(open);
        for (std::size_t c = 0; c < natural.size(); ++c)
            if (!fixed[c]) widths[c] = left / static_cast<double>(open);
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
            const QFontMetricsF& m = row.is_bold(c) ? fonts_.bold_m : fonts_.plain_m;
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
        page_has_body_ = false;
    }

    QPdfWriter& writer_;
    QPainter& painter_;
    const Progress& progress_;
    std::int64_t total_rows_;
    Fonts fonts_;
    QRectF body_;
    double y_;
    double line_h_ = 0;
    double row_line_h_ = 0;  // a row of one line
    int page_ = 1;
    // Anything but headings drawn on this page: until then, moving on to the next page would
    // only leave them alone at this one's foot.
    bool page_has_body_ = false;
    std::vector<std::optional<TableLayout>> layouts_;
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
        pages.run(paper.blocks);
        pages.finish();
        if (!painter.end()) return false;
    }
    progress.check();  // a cancel up to the rename still leaves nothing
    return file.commit();
}

}  // namespace cw::table_pdf

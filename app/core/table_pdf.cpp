#include "app/core/table_pdf.h"

#include "app/core/pdf_file.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

namespace cw::table_pdf {

const QColor MUTED(0x64, 0x74, 0x8b);

namespace {

using pdf_file::RESOLUTION_DPI;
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

// A text broken into lines to fit a width: a new line at each line break of the text, else
// between words, and inside a word only when the word alone is wider than the line, so nothing
// is ever cut off. Every text of more than one line is measured and drawn through this one
// layout, and can be drawn a few lines at a time when it runs past a page's foot.
struct Lines {
    std::unique_ptr<QTextLayout> layout;
    std::vector<double> top;     // each line's top, from the text's top
    std::vector<double> bottom;  // each line's bottom, likewise
    std::size_t next = 0;        // the first line not yet drawn
    double x = 0;                // where the text's box starts on the page

    bool done() const { return next >= top.size(); }
    double height() const { return bottom.empty() ? 0 : bottom.back(); }
};

bool has_line_break(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// The advance a cell of several lines is stored with, so that it is always laid out in lines.
constexpr float SEVERAL_LINES = std::numeric_limits<float>::infinity();

// A text's advance in `m`; a text of several lines is as wide as its widest line.
double widest_line(const QFontMetricsF& m, const QString& text) {
    if (!has_line_break(text)) return m.horizontalAdvance(text);
    static const QRegularExpression line_end(QStringLiteral("\\r\\n|\\r|\\n"));
    double widest = 0;
    for (const QString& line : text.split(line_end)) widest = std::max(widest, m.horizontalAdvance(line));
    return widest;
}

// What a table needs to be drawn: every cell's width measured once, the columns' widths and
// edges, and the height of its header and first row (a heading above it keeps them on its page).
struct TableLayout {
    std::vector<float> advance{};  // row r, column c at r * columns + c; SEVERAL_LINES: a text of line breaks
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

    Lines heading_lines(const Heading& h) const {
        Lines lines = lay_out(h.text, heading_font(fonts_.plain, h.level), body_.width(), false);
        lines.x = body_.left();
        return lines;
    }

    Lines paragraph_lines(const QString& text) const {
        Lines lines = lay_out(text, fonts_.plain, body_.width(), false);
        lines.x = body_.left();
        return lines;
    }

    // The height the blocks from `i` on need on the page they start on: a heading with what it
    // keeps below it, a paragraph whole (its first line when it is taller than a page), a table
    // its header and first row (one line of it when the row is taller than a page).
    double kept_below(const std::vector<Block>& blocks, std::size_t i) {
        if (i >= blocks.size()) return 0;
        if (const auto* h = std::get_if<Heading>(&blocks[i]))
            return heading_above(*h) + heading_lines(*h).height() + HEADING_GAP + kept_below(blocks, i + 1);
        const auto paragraph_start = [&](const QString& text) {
            const double whole = paragraph_lines(text).height();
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
        const Lines lines = heading_lines(h);
        const double height = lines.height();
        const double above = heading_above(h);
        if (y_ > body_.top()) y_ += above;
        // A heading goes with what follows it: at a page's foot it would stand alone.
        if (page_has_body_ && y_ + height + HEADING_GAP + kept > body_.bottom()) new_page();
        painter_.setPen(Qt::black);
        draw_whole(lines, y_);
        y_ += height + HEADING_GAP;
    }

    void paragraph(const Paragraph& para) {
        Lines lines = paragraph_lines(para.text);
        const double height = lines.height();
        if (y_ + height > body_.bottom()) {
            if (!page_has_body_ || height > body_.height()) {
                // Moving it would leave a page of headings alone, or it fills more than a page:
                // its lines run on from here.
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
        painter_.setPen(para.color);
        draw_whole(lines, y_);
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
            if (t.header) natural[c] = widest_line(fonts_.bold_m, t.columns[c].title);
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            const Row& row = t.rows[r];
            const std::size_t cells = std::min<std::size_t>(n, static_cast<std::size_t>(row.cells.size()));
            for (std::size_t c = 0; c < cells; ++c) {
                const QString& text = row.cells[static_cast<qsizetype>(c)];
                if (text.isEmpty()) continue;
                const double a = advance_of(text, row.is_bold(c));
                l.advance[r * n + c] = has_line_break(text) ? SEVERAL_LINES : static_cast<float>(a);
                natural[c] = std::max(natural[c], a);
            }
        }
        l.widths = column_widths(natural, t.width);
        l.left.assign(n + 1, body_.left());
        for (std::size_t c = 0; c < n; ++c) l.left[c + 1] = l.left[c] + l.widths[c];
        l.header_h = t.header ? titles_height(t, l) : 0;
        if (!t.rows.empty()) {
            const double h = row_height(t, l, 0);
            l.first_row_h = h <= room_below_header(l) ? h : row_line_h_;
        }
        return l;
    }

    double room_below_header(const TableLayout& l) const { return body_.height() - l.header_h; }

    bool wraps(const TableLayout& l, std::size_t r, std::size_t c) const {
        return l.advance[r * l.widths.size() + c] > l.widths[c] - 2 * PAD + 0.01;
    }

    bool any_wraps(const TableLayout& l, std::size_t r) const {
        for (std::size_t c = 0; c < l.widths.size(); ++c)
            if (wraps(l, r, c)) return true;
        return false;
    }

    double row_height(const Table& t, const TableLayout& l, std::size_t r) const {
        return any_wraps(l, r) ? lines_height(lay_out_row(t, l, r)) + 2 * PAD : row_line_h_;
    }

    // Every cell of row `r` in its lines, each placed in its column.
    std::vector<Lines> lay_out_row(const Table& t, const TableLayout& l, std::size_t r) const {
        const Row& row = t.rows[r];
        std::vector<Lines> cells;
        const std::size_t count = std::min<std::size_t>(l.widths.size(), static_cast<std::size_t>(row.cells.size()));
        for (std::size_t c = 0; c < count; ++c) {
            const QString& text = row.cells[static_cast<qsizetype>(c)];
            if (text.isEmpty()) continue;
            Lines lines = lay_out(text, row.is_bold(c) ? fonts_.bold : fonts_.plain, l.widths[c] - 2 * PAD,
                                  t.columns[c].align == Align::Right);
            lines.x = l.left[c] + PAD;
            cells.push_back(std::move(lines));
        }
        return cells;
    }

    double lines_height(const std::vector<Lines>& texts) const {
        double h = line_h_;
        for (const Lines& text : texts) h = std::max(h, text.height());
        return h;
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
            if (t.header) draw_titles(t, l, rules);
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
            if (any_wraps(l, r)) {
                std::vector<Lines> cells = lay_out_row(t, l, r);
                const double h = lines_height(cells) + 2 * PAD;
                // A row that does not fit moves on whole; one taller than a page, or with only
                // headers above it, runs on from here a page's worth of lines at a time.
                if (y_ + h > body_.bottom() && page_has_body_ && h <= room_below_header(l)) next_page();
                painter_.setPen(Qt::black);
                draw_across_pages(cells, PAD, next_page, [&](double part_h) {
                    if (t.ruled) rules.emplace_back(QPointF(left[0], y_), QPointF(left[n], y_));
                    y_ += part_h;
                });
                current = nullptr;
                ++rows_drawn_;
                page_has_body_ = true;
                continue;
            }
            if (y_ + row_line_h_ > body_.bottom()) next_page();
            if (t.ruled) rules.emplace_back(QPointF(left[0], y_), QPointF(left[n], y_));
            const Row& row = t.rows[r];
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
                const double x = right ? left[c + 1] - PAD - l.advance[r * n + c] : left[c] + PAD;
                painter_.drawText(QPointF(x, y_ + PAD + ascent(bold)), text);
            }
            y_ += row_line_h_;
            ++rows_drawn_;
            page_has_body_ = true;
        }
        close_segment();
        y_ += BLOCK_GAP;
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

    // All of `lines` drawn with its top at `top`.
    void draw_whole(const Lines& lines, double top) {
        for (int k = 0; k < lines.layout->lineCount(); ++k) lines.layout->lineAt(k).draw(&painter_, QPointF(lines.x, top));
    }

    Lines lay_out(const QString& text, const QFont& font, double width, bool right) const {
        Lines out;
        QString t = text;
        // Every line break a file may hold (CRLF, LF, CR) starts one new line.
        t.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
        t.replace(QLatin1Char('\n'), QChar::LineSeparator).replace(QLatin1Char('\r'), QChar::LineSeparator);
        out.layout = std::make_unique<QTextLayout>(t, font, &writer_);
        QTextOption option(right ? Qt::AlignRight : Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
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
        const double a = widest_line(bold ? fonts_.bold_m : fonts_.plain_m, text);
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

    // A column title that does not fit its width on one line (or holds line breaks) is laid
    // out in lines; the others are drawn as one.
    bool title_wraps(const QString& title, double width) const {
        return has_line_break(title) || fonts_.bold_m.horizontalAdvance(title) > width - 2 * PAD;
    }

    Lines title_lines(const Table& t, std::size_t c, const std::vector<double>& left,
                      const std::vector<double>& widths) const {
        Lines lines = lay_out(t.columns[c].title, fonts_.bold, widths[c] - 2 * PAD, t.columns[c].align == Align::Right);
        lines.x = left[c] + PAD;
        return lines;
    }

    double titles_height(const Table& t, const TableLayout& l) const {
        double h = line_h_;
        for (std::size_t c = 0; c < t.columns.size(); ++c)
            if (title_wraps(t.columns[c].title, l.widths[c])) h = std::max(h, title_lines(t, c, l.left, l.widths).height());
        return h + 2 * PAD;
    }

    void draw_titles(const Table& t, const TableLayout& l, std::vector<QLineF>& rules) {
        const std::size_t n = t.columns.size();
        const std::vector<double>& left = l.left;
        const std::vector<double>& widths = l.widths;
        if (t.ruled) rules.emplace_back(QPointF(left[0], y_), QPointF(left[n], y_));
        painter_.setPen(Qt::black);
        for (std::size_t c = 0; c < n; ++c) {
            const QString& title = t.columns[c].title;
            const bool right = t.columns[c].align == Align::Right;
            if (!title_wraps(title, widths[c])) {
                const double a = right ? fonts_.bold_m.horizontalAdvance(title) : 0;
                const double x = right ? left[c + 1] - PAD - a : left[c] + PAD;
                painter_.setFont(fonts_.bold);
                painter_.drawText(QPointF(x, y_ + PAD + fonts_.bold_m.ascent()), title);
            } else {
                draw_whole(title_lines(t, c, left, widths), y_ + PAD);
            }
        }
        y_ += l.header_h;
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

void write(const Paper& paper, const QString& path, const Progress& progress) {
    std::int64_t total_rows = 0;
    for (const Block& b : paper.blocks)
        if (const auto* t = std::get_if<Table>(&b)) total_rows += static_cast<std::int64_t>(t->rows.size());

    pdf_file::File file(path, progress);
    file.writer().setTitle(paper.title);
    Pages pages(file.writer(), file.begin(), progress, total_rows);
    progress.step(0, total_rows);
    pages.run(paper.blocks);
    pages.finish();
    file.commit();
}

}  // namespace cw::table_pdf

#include "app/stock/pricelist_images.h"

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <map>
#include <stdexcept>
#include <string>

namespace cw::pricelist {

const QStringList IMAGE_EXTS = {".jpg", ".jpeg", ".png", ".webp", ".heic", ".heif", ".tif", ".tiff", ".bmp"};

const char* const OCR_UNAVAILABLE =
    "Reading images needs on-device OCR (macOS Vision). Export the list to CSV or PDF, or run on a Mac with the OCR "
    "support installed.";

namespace {

using RE = QRegularExpression;
constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

std::runtime_error cannot_open(const QString& path) {
    return std::runtime_error(QStringLiteral("Could not open image: %1").arg(path).toStdString());
}

bool is_image(const QString& path) {
    const QString lower = path.toLower();
    return std::any_of(IMAGE_EXTS.begin(), IMAGE_EXTS.end(), [&](const QString& ext) { return lower.endsWith(ext); });
}

// A word that is nothing but a table's ruling (a border read as a bar or a dash) holds no cell text.
bool is_ruling(const QString& word) {
    static const RE re(QStringLiteral("^[|\\[\\](){}_\\-\u2014\u2013=~.:;,'`\u2018\u2019\"]+$"));
    return re.match(word).hasMatch();
}

// A word of dashes only: a border read across a line, or a dash written between words.
bool is_dash(const QString& word) {
    static const RE re(QStringLiteral("^[\\-\u2010\u2013\u2014\u2212]+$"));
    return re.match(word).hasMatch();
}

// Tesseract reads each line with a team of OpenMP threads. For the few lines of a price list
// that team cost here about four times the processor time of one thread and took longer as
// well (bench_pricelists: 1.10 s and 3.4 s of processor time against 0.78 s and 0.80 s for a
// page of 20 rows), so recognition runs on the calling thread alone. OMP_THREAD_LIMIT would
// say so too, but the runtime reads it only when it loads, before any code of ours runs; its
// call that caps the nesting of parallel regions at none is reached through the process's
// symbols, since Tesseract brings the runtime with it, or none (then nothing runs in parallel).
void recognise_on_one_thread() {
    using SetMaxActiveLevels = void (*)(int);
    static const auto set_max_active_levels =
        reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set_max_active_levels) set_max_active_levels(0);
}

// Tesseract behind the recogniser interface. Words of one recognised line become one phrase
// while the space between them stays under a letter's height or so; a wider gap, or a ruling
// between them, is a cell border. A dash with a word close on either side of it on one line
// is text ("Eastgate Peptides - price list"): a border's bar stands apart from the cells.
class TesseractRecogniser : public TextRecogniser {
public:
    bool init() {
        // No dictionary correction: codes and prices are no words, and a code such as H07 must
        // not be corrected towards one.
        std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
        std::vector<std::string> values = {"0", "0"};
        if (api_.Init(nullptr, "eng", tesseract::OEM_DEFAULT, nullptr, 0, &names, &values, false) != 0) return false;
        api_.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        api_.SetVariable("user_defined_dpi", "300");
        return true;
    }

    ~TesseractRecogniser() override { api_.End(); }

    std::vector<Observation> recognise(const QString& path) override {
        if (!QFileInfo(path).isFile()) throw cannot_open(path);
        double width = 0;
        double height = 0;
        QImage image(path);
        Pix* pix = nullptr;
        if (!image.isNull()) {
            // Screenshots set text too small for the recogniser; twice the size reads far better.
            if (image.width() < 1500) image = image.scaledToWidth(image.width() * 2, Qt::SmoothTransformation);
            image = image.convertToFormat(QImage::Format_Grayscale8);
            api_.SetImage(image.constBits(), image.width(), image.height(), 1, static_cast<int>(image.bytesPerLine()));
            width = image.width();
            height = image.height();
        } else {
            // Formats Qt has no plugin for here (TIFF, WebP) may still be read by Leptonica.
            const QByteArray local = QFile::encodeName(path);
            pix = pixRead(local.constData());
            if (!pix) throw cannot_open(path);
            api_.SetImage(pix);
            width = pixGetWidth(pix);
            height = pixGetHeight(pix);
        }
        recognise_on_one_thread();
        const int failed = api_.Recognize(nullptr);
        std::vector<Observation> out;
        if (failed == 0 && width > 0 && height > 0) out = collect(width, height);
        api_.Clear();
        if (pix) pixDestroy(&pix);
        if (failed != 0) throw std::runtime_error(QStringLiteral("Could not read the text of image: %1").arg(path).toStdString());
        return out;
    }

private:
    struct Phrase {
        int left = 0, top = 0, right = 0, bottom = 0;
        QString text;
    };

    std::vector<Observation> collect(double width, double height) {
        std::vector<Observation> out;
        std::optional<Phrase> phrase;
        const auto flush = [&] {
            if (phrase && !phrase->text.isEmpty())
                out.push_back({1.0 - phrase->bottom / height, phrase->left / width,
                               (phrase->bottom - phrase->top) / height, phrase->text});
            phrase.reset();
        };
        // A dash after the open phrase, waiting to see whether a word follows it closely.
        std::optional<Phrase> dash;
        const auto extend = [&](const Phrase& word) {
            phrase->text += u' ' + word.text;
            phrase->right = std::max(phrase->right, word.right);
            phrase->top = std::min(phrase->top, word.top);
            phrase->bottom = std::max(phrase->bottom, word.bottom);
        };
        std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
        if (!it) return out;
        constexpr auto WORD = tesseract::RIL_WORD;
        do {
            if (it->Empty(WORD)) continue;
            const bool new_line = it->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
            const std::unique_ptr<char[]> raw(it->GetUTF8Text(WORD));
            int l = 0, t = 0, r = 0, b = 0;
            if (!raw || !it->BoundingBox(WORD, &l, &t, &r, &b)) continue;
            // The recogniser's text is checked, not trusted: bytes that are not UTF-8 are no word.
            QStringDecoder decode(QStringDecoder::Utf8);
            const Phrase word{l, t, r, b, QString(decode(QByteArrayView(raw.get()))).trimmed()};
            if (decode.hasError() || word.text.isEmpty()) continue;
            if (new_line) dash.reset();
            // The letter height the gaps are measured against.
            const int h = phrase ? std::max(phrase->bottom - phrase->top, b - t) : b - t;
            if (is_ruling(word.text)) {
                const bool between_words = phrase && !new_line && !dash && is_dash(word.text) && l - phrase->right <= h;
                if (between_words) {
                    dash = word;
                } else {
                    dash.reset();
                    flush();
                }
                continue;
            }
            if (dash) {
                const bool joins = !new_line && l - dash->right <= h;
                if (joins) {
                    extend(*dash);
                    extend(word);
                    dash.reset();
                    continue;
                }
                dash.reset();
                flush();  // the dash was a border after all
            }
            if (phrase && !new_line && l - phrase->right <= h) {
                extend(word);
                continue;
            }
            flush();
            phrase = word;
        } while (it->Next(WORD));
        flush();
        return out;
    }

    tesseract::TessBaseAPI api_;
};

// The value at position ⌊count / 2⌋ of the sorted values (count > 0).
template <typename T>
T middle(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The whole-dollar part of a price value ("84.50" → "84").
QString whole_part(const QString& value) {
    const qsizetype point = value.indexOf(u'.');
    return point < 0 ? value : value.left(point);
}

double number_of(const QString& value) {
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

int clamp_index(int index, qsizetype count) {
    return static_cast<int>(std::clamp<qsizetype>(index, 0, count - 1));
}

// The share of a column's non-empty cells that have a property (0 for a column without any).
template <typename Has>
double share(const std::vector<QString>& column, Has has) {
    int filled = 0;
    int with = 0;
    for (const QString& cell : column) {
        if (cell.isEmpty()) continue;
        ++filled;
        if (has(cell)) ++with;
    }
    return filled == 0 ? 0.0 : static_cast<double>(with) / filled;
}

}  // namespace

std::unique_ptr<TextRecogniser> make_recogniser() {
    auto recogniser = std::make_unique<TesseractRecogniser>();
    if (!recogniser->init()) return nullptr;
    return recogniser;
}

bool ocr_available() {
    // Loading the recogniser's data takes a noticeable moment and its answer does not change
    // while the program runs: it is asked once.
    static const bool available = [] {
        try {
            return make_recogniser() != nullptr;
        } catch (...) {
            return false;
        }
    }();
    return available;
}

std::vector<VisualRow> _visual_rows(std::vector<Observation> obs) {
    if (obs.empty()) return {};
    std::vector<double> heights;
    for (const Observation& o : obs) heights.push_back(o.height);
    const double tolerance = std::max(0.006, 0.55 * middle(heights));
    std::stable_sort(obs.begin(), obs.end(), [](const Observation& a, const Observation& b) { return a.y > b.y; });
    std::vector<VisualRow> rows;
    std::vector<const Observation*> current;
    const auto close = [&] {
        VisualRow row;
        double sum = 0;
        for (const Observation* o : current) {
            sum += o->y;
            row.cells.emplace_back(o->x, o->text);
        }
        row.y = sum / static_cast<double>(current.size());
        std::sort(row.cells.begin(), row.cells.end());
        rows.push_back(std::move(row));
        current.clear();
    };
    double reference = obs.front().y;
    for (const Observation& o : obs) {
        if (!current.empty() && std::abs(o.y - reference) > tolerance) close();
        if (current.empty()) reference = o.y;
        current.push_back(&o);
    }
    close();
    return rows;
}

std::vector<double> _column_centres(const std::vector<VisualRow>& rows) {
    std::vector<double> xs;
    for (const VisualRow& row : rows)
        for (const auto& cell : row.cells) xs.push_back(cell.first);
    if (xs.empty()) return {};
    std::sort(xs.begin(), xs.end());
    const double gap = std::max(0.035, 0.05 * (xs.back() - xs.front()));
    std::vector<double> centres;
    double sum = xs.front();
    int count = 1;
    for (std::size_t i = 1; i < xs.size(); ++i) {
        if (xs[i] - xs[i - 1] > gap) {
            centres.push_back(sum / count);
            sum = 0;
            count = 0;
        }
        sum += xs[i];
        ++count;
    }
    centres.push_back(sum / count);
    return centres;
}

QString _price_value(const QString& cell) {
    static const RE shape(QStringLiteral("^[\\s$Ss]*([0-9Ool|Ii,.]+)\\s*$"));
    const auto m = shape.match(cell.trimmed());
    if (!m.hasMatch()) return {};
    QString repaired = m.captured(1);
    for (QChar& c : repaired) {
        if (c == u'O' || c == u'o') c = u'0';
        else if (c == u'l' || c == u'I' || c == u'i' || c == u'|') c = u'1';
    }
    const auto digits_of = [](QStringView text) {
        QString d;
        for (const QChar c : text)
            if (c.isDigit() && c.unicode() < 128) d += c;
        return d;
    };
    // A point and exactly two digits at the end are cents ("$84.50" is 84.50, not 8450).
    static const RE cents(QStringLiteral("\\.(\\d\\d)$"));
    if (const auto c = cents.match(repaired); c.hasMatch()) {
        const QString whole = digits_of(QStringView(repaired).left(c.capturedStart(0)));
        if (!whole.isEmpty()) return whole + u'.' + c.captured(1);
    }
    return digits_of(repaired);
}

QStringList _reconcile_prices(const QStringList& values) {
    std::vector<qsizetype> lengths;
    for (const QString& v : values)
        if (!v.isEmpty()) lengths.push_back(whole_part(v).size());
    if (lengths.empty()) return values;
    const qsizetype reference = middle(lengths);
    QStringList out = values;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QString whole = whole_part(values[i]);
        if (values[i].isEmpty() || whole.size() <= reference) continue;
        double largest_other = 0;
        for (qsizetype j = 0; j < values.size(); ++j)
            if (j != i && !values[j].isEmpty()) largest_other = std::max(largest_other, number_of(values[j]));
        // Only a value far above the row's others is a currency sign read as a digit: a row of
        // $105, $98 and $90 keeps its 105.
        if (largest_other <= 0 || number_of(values[i]) <= 5 * largest_other) continue;
        out[i] = whole.right(reference) + values[i].mid(whole.size());
    }
    return out;
}

bool _looks_like_spec(const QString& cell) {
    static const RE after_number(QStringLiteral("\\d\\s*(mg|ml|iu|vials?|pens?)\\b"), CI);
    static const RE alone(QStringLiteral("^(mg|ml|iu|vials?|pens?)$"), CI);
    return after_number.match(cell).hasMatch() || alone.match(cell.trimmed()).hasMatch();
}

PriceListRows _grid_records(const std::vector<Observation>& observations, int price_index) {
    const std::vector<VisualRow> rows = _visual_rows(observations);
    // Only lines of three cells or more are rows of the table: they alone place the columns
    // and say what each column holds. A title, a note or a merged cell's label on a line of
    // its own still lands in its nearest column, but cannot make one.
    std::vector<VisualRow> table_rows;
    std::vector<bool> in_table(rows.size(), false);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].cells.size() < 3) continue;
        in_table[r] = true;
        table_rows.push_back(rows[r]);
    }
    const std::vector<double> centres = _column_centres(table_rows);
    if (centres.size() < 3) return {};
    const std::size_t ncols = centres.size();

    // grid[row][column]: the row's cells of that column joined left to right.
    std::vector<std::vector<QString>> grid(rows.size(), std::vector<QString>(ncols));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const auto& [x, text] : rows[r].cells) {
            std::size_t best = 0;
            for (std::size_t c = 1; c < ncols; ++c)
                if (std::abs(x - centres[c]) < std::abs(x - centres[best])) best = c;
            QString& slot = grid[r][best];
            slot = slot.isEmpty() ? text : slot + u' ' + text;
        }
    }
    const auto column = [&](std::size_t c) {
        std::vector<QString> cells;
        for (std::size_t r = 0; r < grid.size(); ++r)
            if (in_table[r]) cells.push_back(grid[r][c]);
        return cells;
    };

    std::vector<bool> is_price(ncols, false);
    for (std::size_t c = 1; c < ncols; ++c)
        is_price[c] = share(column(c), [](const QString& s) { return !_price_value(s).isEmpty(); }) >= 0.6;
    std::optional<std::size_t> spec_col;
    for (std::size_t c = 1; c < ncols && !spec_col; ++c)
        if (!is_price[c] && share(column(c), _looks_like_spec) >= 0.4) spec_col = c;
    std::vector<std::size_t> product_cols;
    for (std::size_t c = 1; c < ncols; ++c)
        if (!is_price[c] && c != spec_col) product_cols.push_back(c);

    std::vector<QString> products(rows.size());
    std::vector<std::size_t> labelled;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        QStringList parts;
        for (std::size_t c : product_cols)
            if (!grid[r][c].isEmpty()) parts << grid[r][c];
        const QString text = parts.join(u' ');
        if (!text.isEmpty() && !_looks_like_spec(text)) {
            products[r] = text;
            labelled.push_back(r);
        }
    }

    PriceListRows out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const QString code = grid[r][0].trimmed().toUpper();
        QStringList values;
        for (std::size_t c = 1; c < ncols; ++c)
            if (is_price[c]) values << _price_value(grid[r][c]);
        QStringList prices;
        for (const QString& v : _reconcile_prices(values))
            if (!v.isEmpty()) prices << v;
        if (code.isEmpty() || prices.isEmpty()) continue;

        PriceListRow rec;
        rec.code = code;
        QString spec = spec_col ? grid[r][*spec_col] : QString();
        for (const QChar quote : {u'\'', u'`', u'\u2019', u'"', u'\u201c', u'\u201d'}) spec.replace(quote, u'*');
        rec.specification = spec.trimmed();
        if (!products[r].isEmpty()) {
            rec.product = products[r];
        } else {
            // Rows under one merged product cell take the nearest label; a tie goes to the lower one.
            double best = std::numeric_limits<double>::infinity();
            for (std::size_t l : labelled) {
                const double d = std::abs(rows[l].y - rows[r].y);
                if (d < best || (d == best && rows[l].y < rows[r].y)) {
                    best = d;
                    rec.product = products[l];
                }
            }
        }
        rec.prices = prices;
        rec.price = prices[clamp_index(price_index, prices.size())];
        out.push_back(std::move(rec));
    }
    return out;
}

PriceListRows from_images(const QStringList& paths, int price_index, const Progress& progress) {
    if (paths.isEmpty()) return {};
    std::unique_ptr<TextRecogniser> recogniser;
    try {
        recogniser = make_recogniser();
    } catch (const std::exception&) {
        recogniser.reset();
    }
    if (!recogniser) throw std::runtime_error(OCR_UNAVAILABLE);
    PriceListRows out;
    const auto total = static_cast<std::int64_t>(paths.size());
    for (std::int64_t i = 0; i < total; ++i) {
        progress.step(i, total);
        PriceListRows part = _grid_records(recogniser->recognise(paths[i]), price_index);
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    progress.step(total, total);
    return out;
}

PriceListRows from_file(const QString& path) {
    if (path.toLower().endsWith(QLatin1String(".pdf"))) return from_pdf(path);
    if (is_image(path)) return from_images({path}, 0);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Could not open %1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()).toStdString());
    try {
        return from_csv_utf8(bytes);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(QStringLiteral("Could not read %1: %2").arg(path, QString::fromUtf8(e.what())).toStdString());
    }
}

PriceListRows from_files(const QStringList& paths, const Progress& progress) {
    QStringList images;
    QStringList others;
    for (const QString& p : paths) (is_image(p) ? images : others) << p;
    // The images are the selection's first files, the others follow them.
    const auto total = static_cast<std::int64_t>(paths.size());
    // The images' own steps, counted over the whole selection (and cancelled with it).
    const Progress images_progress([&](std::int64_t done, std::int64_t) { progress.step(done, total); });
    PriceListRows out = from_images(images, 0, images_progress);
    std::int64_t done = images.size();
    for (const QString& p : others) {
        progress.step(done++, total);
        PriceListRows part = from_file(p);
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    progress.step(total, total);
    return out;
}

PriceListRows& apply_price_tier(PriceListRows& records, int index) {
    for (PriceListRow& rec : records) {
        QStringList columns = rec.prices;
        if (columns.isEmpty() && !rec.price.isEmpty()) columns << rec.price;
        if (!columns.isEmpty()) rec.price = columns[clamp_index(index, columns.size())];
    }
    return records;
}

int max_price_tiers(const PriceListRows& records) {
    int most = 1;
    for (const PriceListRow& rec : records) most = std::max(most, static_cast<int>(std::max<qsizetype>(1, rec.prices.size())));
    return most;
}

}  // namespace cw::pricelist

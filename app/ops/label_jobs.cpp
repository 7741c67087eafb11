/*
 * Fills the label dialog's form from the settings, the product row, the print log and the
 * certificates, and writes back what a print or an export leaves to remember. Reading is lenient:
 * read_choices replaces a missing or unknown stored key with one on offer. Saving is strict:
 * check_save throws on such a key before the unit of work opens. The two sides meet only in the
 * settings keys and the product columns, so a new remembered choice needs its line in
 * read_choices, in check_save if it comes from a list, and in save_label_job.
 */
#include "app/ops/label_jobs.h"

#include "app/clients/dosepage.h"
#include "app/core/numbers.h"
#include "app/core/settings.h"
#include "app/labels/labels.h"
#include "app/stock/label_log.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace cw::label_jobs {

namespace {

// The first entry is what read_choices falls back to for an unknown alignment, so the order
// matters.
const QStringList ALIGNS = {QStringLiteral("center"), QStringLiteral("left")};

// Keys match exactly, case included. The overload for sizes below does the same, which lets
// offered_or_first take either kind of list.
bool offered(const std::vector<labels::Choice>& choices, const QString& key) {
    return std::any_of(choices.begin(), choices.end(), [&](const labels::Choice& c) { return c.key == key; });
}
bool offered(const std::vector<labels::LabelSize>& sizes, const QString& key) {
    return std::any_of(sizes.begin(), sizes.end(), [&](const labels::LabelSize& s) { return s.key == key; });
}

// A stored setting read as text; empty (or missing) gives the default.
QString remembered(db::Connection& conn, const QString& key, const QString& fallback) {
    const QString stored = settings::get_text(conn, key);
    return stored.isEmpty() ? fallback : stored;
}

// Keeps a key that is on offer and replaces one that is not, for example a size since dropped from
// the list. The list must not be empty, because front() of an empty one is undefined.
template <typename List>
QString offered_or_first(const List& list, const QString& key) {
    return offered(list, key) ? key : list.front().key;
}

// Two fallbacks apply in turn. An empty vial size becomes "40x20" through remembered, while a
// stored "99x99" that no list holds passes through remembered unchanged and then becomes the first
// entry of labels::SIZES.
Choices read_choices(db::Connection& conn) {
    Choices c;
    const QString target = remembered(conn, "label_target", VIAL_TARGET);
    // Anything other than the tag target, an unknown text included, reads as the vial target.
    c.target = target == TAG_TARGET ? QString(TAG_TARGET) : QString(VIAL_TARGET);
    c.vial_size = offered_or_first(labels::SIZES, remembered(conn, "label_default_size", "40x20"));
    c.tag_size = offered_or_first(labels::D30_SIZES, remembered(conn, "label_d30_size", "40x12"));
    c.style = offered_or_first(labels::STYLES, remembered(conn, "label_default_style", labels::DEFAULT_STYLE));
    c.name_font = offered_or_first(labels::NAME_FONTS, remembered(conn, "label_name_font", labels::DEFAULT_NAME_FONT));
    bool whole = false;
    const int dpi = remembered(conn, "label_dpi", "300").trimmed().toInt(&whole);
    // Only a clean 203 selects 203: " 203 " is trimmed and accepted, while "203.0" fails toInt and
    // "600" is no match, so both give 300.
    c.dpi = whole && dpi == 203 ? 203 : 300;
    c.tag_border = offered_or_first(labels::TAG_BORDERS, remembered(conn, "label_tag_border", labels::DEFAULT_TAG_BORDER));
    c.tag_graphic =
        offered_or_first(labels::TAG_GRAPHICS, remembered(conn, "label_tag_graphic", labels::DEFAULT_TAG_GRAPHIC));
    const QString align = remembered(conn, "label_tag_align", "center");
    c.tag_align = ALIGNS.contains(align) ? align : ALIGNS.front();
    // The business name stands in whenever label_brand is empty, so a brand cleared and saved
    // comes back as the business name at the next read. The purity and the disclaimers return to
    // their defaults in the same way.
    c.brand = remembered(conn, "label_brand", remembered(conn, "biz_name", {}));
    c.purity = remembered(conn, "label_purity", QStringLiteral("\u2265 99%"));
    c.disc1 = remembered(conn, "label_disc1", QStringLiteral("For research use only"));
    c.disc2 = remembered(conn, "label_disc2", QStringLiteral("Not for human consumption"));
    return c;
}

QString strength_text(std::optional<double> mg) {
    if (!mg || *mg == 0.0 || !std::isfinite(*mg)) return {};
    return numbers::qty_text(*mg) + QStringLiteral(" MG");
}

// Throws std::invalid_argument; the sentence is worded for the operator to read.
void check(bool ok, const char* sentence) {
    if (!ok) throw std::invalid_argument(sentence);
}

// Checks the name font, which both targets share, and then only the chosen target's own keys,
// because save_label_job writes no others. A stale tag size therefore does not block a vial print.
void check_save(const LabelSave& save, const std::optional<PrintRun>& run) {
    const Choices& c = save.choices;
    check(c.target == VIAL_TARGET || c.target == TAG_TARGET, "Pick a print target: the M2 or the D30.");
    check(offered(labels::NAME_FONTS, c.name_font), "Pick a name font from the list.");
    if (c.target == VIAL_TARGET) {
        check(offered(labels::SIZES, c.vial_size), "Pick a label size from the list.");
        check(offered(labels::STYLES, c.style), "Pick a label style from the list.");
        check(c.dpi == 300 || c.dpi == 203, "The printer resolution must be 300 or 203 dpi.");
    } else {
        check(offered(labels::D30_SIZES, c.tag_size), "Pick a tag size from the list.");
        check(offered(labels::TAG_BORDERS, c.tag_border), "Pick a tag border from the list.");
        check(offered(labels::TAG_GRAPHICS, c.tag_graphic), "Pick a tag graphic from the list.");
        check(ALIGNS.contains(c.tag_align), "Align the tag centred or left.");
    }
    if (run) check(run->copies >= 1 && run->copies <= MAX_COPIES, "Copies must be a whole number from 1 to 100.");
}

}  // namespace

// The choices, printers, density and default descriptor are set before the product is looked up,
// so they are filled even when there is no product or its row is gone.
LabelForm read_label_form(db::Connection& conn, std::optional<std::int64_t> product_id,
                          std::optional<std::int64_t> person_id) {
    LabelForm form;
    form.choices = read_choices(conn);
    form.niimbot_address = settings::get_text(conn, "niimbot_address");
    form.d30_address = settings::get_text(conn, "d30_address");
    // The driver brings it into the printer's range; only its whole part counts.
    const double density = std::trunc(std::clamp(settings::get_real(conn, "niimbot_density", 3.0), -1000.0, 1000.0));
    // The clamp comes before the cast so that a huge stored figure still fits an int. 4.7 gives 4,
    // while 0.4 truncates to 0 and so gives 3.
    form.niimbot_density = density == 0.0 ? 3 : static_cast<int>(density);
    form.product.descriptor = DEFAULT_DESCRIPTOR;

    const std::optional<db::Row> row =
        product_id ? conn.query_one("SELECT code, name, strength_mg, label_descriptor, label_formula, label_mw, "
                                    "label_qr, label_volume, label_storage FROM product WHERE id = ?",
                                    {*product_id})
                   : std::nullopt;
    // product_id is set only past this point, so a form without it tells the caller that no
    // product row was found.
    if (!row) return form;
    form.product_id = product_id;
    ProductLabel& p = form.product;
    p.code = row->text_or_empty("code");
    p.name = row->text_or_empty("name");
    p.strength = strength_text(row->opt_real("strength_mg"));
    if (const QString d = row->text_or_empty("label_descriptor"); !d.isEmpty()) p.descriptor = d;
    p.formula = row->text_or_empty("label_formula");
    p.mw = row->text_or_empty("label_mw");
    p.qr = row->text_or_empty("label_qr");
    p.volume = row->text_or_empty("label_volume");
    p.storage = row->text_or_empty("label_storage");

    form.printed = labels::lot_print_counts(conn, *product_id);
    form.coas = coa::list_coas(conn, {.product_id = *product_id});
    // The order decides whether anything is written: ensure_scan_code can mint a code, and it is
    // reached only when the product has no link of its own, dose-free mode is off and a client is
    // given.
    if (!p.qr.isEmpty())
        form.default_qr = p.qr;
    else if (!settings::dose_free(conn))
        form.default_qr = dosepage::dose_url(p.code, person_id ? dosepage::ensure_scan_code(conn, *person_id) : QString());
    return form;
}

std::vector<fifo::SourceLot> read_label_lots(db::Connection& conn, std::int64_t product_id) {
    return fifo::on_hand_source_lots(conn, product_id);
}

// The texts, the choices and the log row are committed together at the end, so the product and the
// settings agree with what was logged. An export passes no run and adds no log row.
std::map<std::int64_t, double> save_label_job(db::Connection& conn, const LabelSave& save,
                                              const std::optional<PrintRun>& run) {
    check_save(save, run);
    const Choices& c = save.choices;
    db::UnitOfWork unit(conn);
    if (save.product_id) {
        QString qr = save.qr.trimmed();
        // A dose-page link can carry one client's scan code. Stored on the product it would win in
        // read_label_form and be offered for other clients too, so it is saved as empty and built
        // afresh at each read.
        if (qr.startsWith(QString::fromUtf8(dosepage::DOSE_PAGE_BASE))) qr = QString();
        // The label texts keep empty text rather than NULL, as the editor shows them.
        conn.exec("UPDATE product SET label_descriptor = ?, label_formula = ?, label_mw = ?, label_qr = ?, "
                  "label_volume = ?, label_storage = ? WHERE id = ?",
                  {save.descriptor.trimmed(), save.formula.trimmed(), save.mw.trimmed(), qr, save.volume.trimmed(),
                   save.storage.trimmed(), *save.product_id});
    }
    settings::set_setting(conn, "label_brand", c.brand.trimmed());
    settings::set_setting(conn, "label_purity", c.purity.trimmed());
    settings::set_setting(conn, "label_disc1", c.disc1.trimmed());
    settings::set_setting(conn, "label_disc2", c.disc2.trimmed());
    settings::set_setting(conn, "label_target", c.target);
    // The other target's settings are left as they stand, so switching between printers does not
    // lose the choices last made for each.
    if (c.target == TAG_TARGET) {
        settings::set_setting(conn, "label_d30_size", c.tag_size);
        settings::set_setting(conn, "label_tag_border", c.tag_border);
        settings::set_setting(conn, "label_tag_align", c.tag_align);
        settings::set_setting(conn, "label_tag_graphic", c.tag_graphic);
    } else {
        settings::set_setting(conn, "label_default_size", c.vial_size);
        settings::set_setting(conn, "label_default_style", c.style);
        settings::set_setting(conn, "label_dpi", QString::number(c.dpi));
    }
    settings::set_setting(conn, "label_name_font", c.name_font);
    // A log row needs both a product and a run; a print without a product saves its choices only.
    if (save.product_id && run)
        labels::log_label_print(conn, {.product_id = *save.product_id,
                                       .lot_event_id = run->lot_event_id,
                                       .batch = run->batch,
                                       .copies = static_cast<double>(run->copies),
                                       .target = c.target});
    unit.commit();
    // Counted after the log row is in, so the dialog can show the result without reading the form
    // again.
    return save.product_id ? labels::lot_print_counts(conn, *save.product_id) : std::map<std::int64_t, double>{};
}

// The check matters because the choice of key below would file any unknown target under the vial
// printer's address.
void set_printer_address(db::Connection& conn, const QString& target, const QString& address) {
    check(target == VIAL_TARGET || target == TAG_TARGET, "Pick a print target: the M2 or the D30.");
    settings::set_setting(conn, target == TAG_TARGET ? "d30_address" : "niimbot_address", address.trimmed());
}

}  // namespace cw::label_jobs

/*
 * Designs a vial label or a packet tag in a form with a live preview, then prints it over
 * Bluetooth or exports it as PNG or PDF. The constructor reads the saved form, builds the widgets
 * while building_ holds back redraws, applies the print target and has a worker read the product's
 * lots. Printing and exporting save the form first and render in the dialog's own thread; the
 * workers get finished bytes or a finished image. Printing uses the remembered printer address, or
 * a scan that stores one and goes on to send. Print reports may arrive after the dialog is gone,
 * so they check a guarded pointer and reach the database through a connection that has to outlive
 * them.
 */
#include "app/ui/dialogs/labels/label_dialog.h"

#include "app/core/html_pdf.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/text.h"
#include "app/devices/phomemo.h"
#include "app/ui/dialogs/sourcing/form_fields.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/long_job.h"
#include "app/ui/kit/label_styles.h"
#include "app/ui/kit/reveal.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/typed_fields.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace cw::ui {

namespace {

const QString HINT = QStringLiteral(
    "Print to M2 sends straight to the printer over Bluetooth (first time, it scans and remembers your M2). PNG "
    "imports into the Niimbot app; PDF prints to a normal printer at exact mm. Product fields are saved back to the "
    "product. Volume/Fill and Storage suit consumables like bacteriostatic water (leave Strength/Purity/Formula/M.W. "
    "blank). The QR styles (Passport, Sidebar, Corner, Badge, Manifest) encode the QR Link \u2014 keep it short so it "
    "stays scannable on a small label. The D30 tag target makes skinny packet/mylar tags \u2014 Print to D30 works "
    "the same way (first time, it scans and remembers your D30).");

// The keys are what is compared and saved; the texts are for display and can change freely.
const std::vector<labels::Choice> TARGETS = {{label_jobs::VIAL_TARGET, QStringLiteral("Niimbot label (vial)")},
                                             {label_jobs::TAG_TARGET, QStringLiteral("D30 tag (packet)")}};
// The key is the resolution as text, since the stored number is turned into text to select an
// entry and back into a number to render. A stored value other than 300 or 203 selects the first
// entry.
const std::vector<labels::Choice> DPIS = {{QStringLiteral("300"), QStringLiteral("300 dpi (M2)")},
                                          {QStringLiteral("203"), QStringLiteral("203 dpi (D11 / B21 / \u2026)")}};
const std::vector<labels::Choice> ALIGNS = {{QStringLiteral("center"), QStringLiteral("Centered")},
                                            {QStringLiteral("left"), QStringLiteral("Left")}};

// Placeholder entries sit at index 0 and carry no data. apply_coa skips that index, and
// on_lot_pick reads the missing data as "no lot".
const QString NO_COA = QStringLiteral("\u2014 fill QR + purity from a CoA \u2014");
const QString MANUAL_LOT = QStringLiteral("Manual (no lot)");
const QString READING_LOTS = QStringLiteral("Reading the lots on the shelf\u2026");

// The box is 12 wider than the picture, and update_preview adds the same 12 to the height, so the
// margin is equal both ways.
constexpr int PREVIEW_WIDTH = 288;
constexpr int PREVIEW_BOX_WIDTH = 300;
// Rows of the form that stay in view however small the dialog is made.
constexpr int FORM_MIN_HEIGHT = 300;
constexpr int COMBO_MIN_CHARS = 16;

// The row label of each vial-label field, in FIELD_KEYS order.
const std::array<const char*, 14> FIELD_LABELS = {
    "Brand",   "Product", "Descriptor", "Strength", "Volume / Fill", "Lot / Batch",  "Exp (MM/YYYY)",
    "Purity",  "Storage", "Formula",    "M.W.",     "Disclaimer 1",  "Disclaimer 2", "QR Link"};

// Selects the entry whose data equals the key, or the first entry if there is none. On a picker
// without entries nothing gets selected, which is how the size row starts out.
void select(QComboBox* combo, const QVariant& key) {
    const int at = combo->findData(key);
    combo->setCurrentIndex(at < 0 ? 0 : at);
}

// A choice row of the form: display names with their keys behind them, `key` chosen (the
// first entry when it is not among them).
QComboBox* add_choice_row(QFormLayout* form, const QString& label, const std::vector<labels::Choice>& choices,
                          const QString& key) {
    auto* combo = new QComboBox(form->parentWidget());
    for (const labels::Choice& c : choices) combo->addItem(c.label, c.key);
    select(combo, key);
    form->addRow(label, combo);
    return combo;
}

QString key_of(const QComboBox* combo) { return combo->currentData().toString(); }

// The whole number nearest `vials` (halves to even), brought into 1 to 100; 1 without a lot.
int lot_copies(const std::optional<fifo::SourceLot>& lot) {
    // Written as a negated comparison so that a count that is not a number also gives 1.
    if (!lot || !(lot->vials > 0)) return 1;
    // Rounding comes before clamping: 0.4 rounds to 0 and is raised to 1, 2.5 gives 2, and 250 is
    // cut to 100.
    return static_cast<int>(std::clamp(round_half_even(lot->vials), 1.0, double(label_jobs::MAX_COPIES)));
}

// The lot's own batch wins. Without one the text is built from the order and the received date, so
// order 12 gives "PO#12" followed by "rec" and the date; a lot with neither gives an empty text.
QString batch_text(const std::optional<fifo::SourceLot>& lot) {
    if (!lot) return {};
    if (lot->batch && !lot->batch->isEmpty()) return *lot->batch;
    QStringList parts;
    if (lot->order_id) parts << QStringLiteral("PO#%1").arg(*lot->order_id);
    if (!lot->date.isEmpty()) parts << QStringLiteral("rec ") + lot->date;
    return parts.join(' ');
}

QString labeled_mark(double count) { return QStringLiteral("\u2713 ") + numbers::qty_text(count) + " labeled"; }

// Builds the picker text of a lot, with the labelled mark last. printed appends the same mark to
// an existing entry after a print, so both places must keep the same form.
QString lot_entry(const fifo::SourceLot& lot, const std::map<std::int64_t, double>& printed) {
    QStringList parts{lot.date.isEmpty() ? QStringLiteral("?") : lot.date};
    parts << (lot.batch && !lot.batch->isEmpty() ? *lot.batch : lot.source);
    if (lot.order_id) parts << QStringLiteral("PO#%1").arg(*lot.order_id);
    parts << numbers::qty_text(lot.vials) + " on hand";
    // Having an entry in the map is what counts as labelled; a lot absent from it gets no mark.
    if (const auto it = printed.find(lot.event_id); it != printed.end()) parts << labeled_mark(it->second);
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString coa_entry(const coa::CoaListing& c) {
    QString text = QStringLiteral("batch ") + (c.batch_lot && !c.batch_lot->isEmpty() ? *c.batch_lot : QStringLiteral("?"));
    if (c.purity && !c.purity->isEmpty()) text += QStringLiteral(" \u00b7 ") + *c.purity;
    if (c.test_date && !c.test_date->isEmpty()) text += QStringLiteral(" \u00b7 ") + *c.test_date;
    return text;
}

// Parts joined by `separator`, an empty part left out with its separator.
QString joined(const QStringList& parts, const QString& separator) {
    QStringList kept;
    for (const QString& p : parts)
        if (!p.trimmed().isEmpty()) kept << p.trimmed();
    return kept.join(separator);
}

QString printer_word(const QString& target) {
    return target == label_jobs::TAG_TARGET ? QStringLiteral("D30") : QStringLiteral("M2");
}

}  // namespace

// Paired by index with FIELD_LABELS, so both lists must change together. The keys also name the
// entries of the initial values in build_form and of the lookups through fields_, where an unknown
// key throws.
const std::array<const char*, 14> LabelDialog::FIELD_KEYS = {
    "brand", "name", "descriptor", "strength", "volume", "batch", "exp",
    "purity", "storage", "formula", "mw", "disc1", "disc2", "qr"};

LabelDialog::LabelDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> product_id,
                         std::optional<fifo::SourceLot> lot, std::optional<QString> target,
                         std::optional<std::int64_t> person_id, std::optional<int> copies)
    : QDialog(parent), conn_(conn), form_(label_jobs::read_label_form(conn, product_id, person_id)),
      opened_lot_(std::move(lot)), lot_(opened_lot_), copies_auto_(!copies) {
    // The input dialog returns the chosen text, not its position, so the position is looked up
    // again. scan puts the address into each entry, which keeps printers of the same name apart.
    pick_printer = [this](const QStringList& printers) -> std::optional<int> {
        bool ok = false;
        const QString chosen =
            QInputDialog::getItem(this, QStringLiteral("Pick your printer"), QStringLiteral("Bluetooth device:"),
                                  printers, 0, false, &ok);
        if (!ok) return std::nullopt;
        const int at = static_cast<int>(printers.indexOf(chosen));
        return at < 0 ? std::nullopt : std::optional(at);
    };
    ask_save_path = [this](const QString& title, const QString& proposed,
                           const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(this, title, QDir::home().filePath(proposed), filter);
        // An empty path is how the file dialog reports a cancel.
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    reveal = [](const QString& path) { _reveal(path); };

    set_title();
    build_form(target, copies);
    // Released once the widgets exist. The call to apply_target then fills the size picker and
    // draws the first preview, which could not be rendered earlier without a size.
    building_ = false;
    apply_target();
    // The lot picker exists for a product only, and show_lots uses it without a check, so reading
    // must stay tied to the same condition.
    if (form_.product_id) read_lots();
}

// The product id is copied into the job and the worker queries through the connection it is
// handed, not conn_. On failure the lot row goes away, but a lot the dialog was opened with
// remains chosen.
void LabelDialog::read_lots() {
    // A walk of the product's ledger: on a worker, so the window answers while it runs.
    lots_read_.start(
        conn_, [product = *form_.product_id](db::Connection& worker) { return label_jobs::read_label_lots(worker, product); },
        [this](const std::vector<fifo::SourceLot>& lots) { show_lots(lots); },
        [this](const QString& message) {
            drop_lot_row();
            set_status(QStringLiteral("The lots on the shelf could not be read: %1").arg(message), true);
        });
}

void LabelDialog::drop_lot_row() {
    if (!lot_picker_) return;
    // removeRow deletes the picker together with its label, so the pointer has to be cleared;
    // printed tests it before marking an entry.
    layout_->removeRow(lot_picker_);
    lot_picker_ = nullptr;
}

void LabelDialog::show_lots(const std::vector<fifo::SourceLot>& lots) {
    lots_ = lots;
    if (lots_.empty()) return drop_lot_row();
    // Opened without a lot: the oldest lot not yet labelled, else the oldest; unless the
    // operator has typed a batch of their own meanwhile, which keeps the label manual.
    const bool choose = !lot_ && fields_.at("batch")->text().isEmpty();
    if (choose) {
        // The search stops at the first lot without a print record. With lots A, B and C of which
        // A is recorded, B is chosen; if all three are recorded, the choice falls back to A.
        const auto unlabeled = std::find_if(lots_.begin(), lots_.end(),
                                            [&](const fifo::SourceLot& l) { return !form_.printed.count(l.event_id); });
        lot_ = unlabeled != lots_.end() ? *unlabeled : lots_.front();
    }
    {
        // Clearing and refilling move the current index. Unblocked, that would run on_lot_pick,
        // which resets lot_ and overwrites the batch.
        const QSignalBlocker quiet(lot_picker_);
        lot_picker_->clear();
        lot_picker_->addItem(MANUAL_LOT);
        for (const fifo::SourceLot& l : lots_)
            lot_picker_->addItem(lot_entry(l, form_.printed), QVariant::fromValue<qlonglong>(l.event_id));
        // The result is -1 without a lot or when the lot is not listed, and the max below turns
        // that into the manual entry at 0. lot_ itself is not changed by this.
        const int at = lot_ ? lot_picker_->findData(QVariant::fromValue<qlonglong>(lot_->event_id)) : -1;
        lot_picker_->setCurrentIndex(std::max(at, 0));
        lot_picker_->setEnabled(true);
    }
    if (!choose) return;
    // The chosen lot fills the form as a pick would, without the warning a pick gives.
    const std::vector<QString> prefilled = prefilled_tag_lines();
    // This call changes the batch, from which the tag lines are derived. The expected lines were
    // therefore taken before it, so that the comparison below can tell untouched lines from edited
    // ones.
    fill_from_lot();
    // Tag lines the target switch filled, untouched since, take in the lot too.
    if (is_d30() && tag_texts() == prefilled) {
        for (QLineEdit* line : tag_lines_) line->clear();
        prefill_tag_lines();
    }
}

bool LabelDialog::is_d30() const { return key_of(target_) == label_jobs::TAG_TARGET; }
QString LabelDialog::cur_size() const { return key_of(size_); }
QLineEdit* LabelDialog::field(const QString& key) const { return fields_.at(key); }

// Answers false for a null widget, such as the certificate picker of a product without
// certificates.
bool LabelDialog::row_shown(QWidget* field) const {
    // The row's visibility, whether or not the dialog itself is shown.
    return field && !field->isHidden();
}

void LabelDialog::set_title() {
    QString title = QStringLiteral("Make Label");
    if (lot_) title += QStringLiteral(" \u2014 lot from ") + (lot_->date.isEmpty() ? QStringLiteral("\u2014") : lot_->date);
    setWindowTitle(title);
}

// Builds the widgets in form order. Most pickers are connected at the end, after their first
// selection, so that setting them up triggers nothing; the text fields are connected at once and
// rely on building_ to suppress redraws.
void LabelDialog::build_form(const std::optional<QString>& target, const std::optional<int>& copies) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("Make Label"), this);
    heading->setStyleSheet(SECTION_HEADER);
    column->addWidget(heading);

    auto* body = new QHBoxLayout();
    body->setSpacing(20);
    column->addLayout(body, 1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    layout_ = form_layout(holder);
    layout_->setContentsMargins(0, 0, 14, 0);
    scroll->setWidget(holder);
    scroll->setMinimumHeight(FORM_MIN_HEIGHT);
    body->addWidget(scroll, 1);

    const auto redraw = guarded(this, [this] { update_preview(); });

    // A target given by the caller takes precedence over the saved one.
    target_ = add_choice_row(layout_, QStringLiteral("Print to"), TARGETS, target.value_or(form_.choices.target));
    size_ = add_choice_row(layout_, QStringLiteral("Size"), {}, {});  // filled by the target switch
    style_ = add_choice_row(layout_, QStringLiteral("Style"), labels::STYLES, form_.choices.style);
    font_ = add_choice_row(layout_, QStringLiteral("Name font"), labels::NAME_FONTS, form_.choices.name_font);
    dpi_ = add_choice_row(layout_, QStringLiteral("Printer DPI"), DPIS, QString::number(form_.choices.dpi));

    if (form_.product_id) {
        // Filled when the lots arrive from their worker; removed when there are none.
        lot_picker_ = new QComboBox(holder);
        lot_picker_->addItem(READING_LOTS);
        lot_picker_->setEnabled(false);
        layout_->addRow(QStringLiteral("From Lot / Order"), lot_picker_);
    }

    copies_ = new QSpinBox(holder);
    copies_->setRange(1, label_jobs::MAX_COPIES);
    // A count given by the caller is clamped, so 0 becomes 1 and 500 becomes 100; without one the
    // lot decides.
    copies_->setValue(copies ? std::clamp(*copies, 1, label_jobs::MAX_COPIES) : lot_copies(lot_));
    layout_->addRow(QStringLiteral("Copies"), copies_);

    const label_jobs::ProductLabel& p = form_.product;
    // Must hold an entry for each of FIELD_KEYS, since the loop below looks them up with at. The
    // expiry starts blank because nothing in the loaded form supplies it, while the batch comes
    // from the lot.
    const std::map<QString, QString> initial = {
        {"brand", form_.choices.brand}, {"name", p.name},         {"descriptor", p.descriptor},
        {"strength", p.strength},       {"volume", p.volume},     {"batch", batch_text(lot_)},
        {"exp", {}},                    {"purity", form_.choices.purity}, {"storage", p.storage},
        {"formula", p.formula},         {"mw", p.mw},             {"disc1", form_.choices.disc1},
        {"disc2", form_.choices.disc2}, {"qr", form_.default_qr}};
    for (std::size_t i = 0; i < FIELD_KEYS.size(); ++i) {
        auto* edit = new QLineEdit(initial.at(FIELD_KEYS[i]), holder);
        fields_[FIELD_KEYS[i]] = edit;
        layout_->addRow(QString::fromUtf8(FIELD_LABELS[i]), edit);
        connect(edit, &QLineEdit::textChanged, this, redraw);
    }

    if (!form_.coas.empty()) {
        coa_picker_ = new QComboBox(holder);
        coa_picker_->addItem(NO_COA);
        // The data is the index into form_.coas, which lies one below the picker position because
        // of the placeholder: certificate 0 sits at position 1.
        for (std::size_t i = 0; i < form_.coas.size(); ++i)
            coa_picker_->addItem(coa_entry(form_.coas[i]), static_cast<int>(i));
        layout_->addRow(QStringLiteral("From CoA"), coa_picker_);
        connect(coa_picker_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { apply_coa(); }));
        // Runs after the connection above, so selecting the order's certificate also triggers
        // apply_coa. That writes to the QR and purity fields, which is why this block has to
        // follow the field loop.
        choose_order_coa();
    }

    border_ = add_choice_row(layout_, QStringLiteral("Border"), labels::TAG_BORDERS, form_.choices.tag_border);
    graphic_ = add_choice_row(layout_, QStringLiteral("Graphic"), labels::TAG_GRAPHICS, form_.choices.tag_graphic);
    align_ = add_choice_row(layout_, QStringLiteral("Align"), ALIGNS, form_.choices.tag_align);
    for (int n = 0; n < 3; ++n) {
        auto* edit = new QLineEdit(holder);
        tag_lines_[static_cast<std::size_t>(n)] = edit;
        layout_->addRow(QStringLiteral("Tag line %1").arg(n + 1), edit);
        connect(edit, &QLineEdit::textChanged, this, redraw);
    }

    // The preview column.
    auto* side = new QVBoxLayout();
    side->setSpacing(6);
    auto* caption = new QLabel(QStringLiteral("Preview"), this);
    caption->setStyleSheet(label_style::PREVIEW_CAPTION);
    side->addWidget(caption);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("label_preview"));
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setFixedWidth(PREVIEW_BOX_WIDTH);
    preview_->setStyleSheet(label_style::PREVIEW_BOX);
    side->addWidget(preview_);
    side->addStretch(1);
    body->addLayout(side);

    auto* hint = new QLabel(HINT, this);
    hint->setWordWrap(true);
    hint->setStyleSheet(DIALOG_HINT_STYLE);
    column->addWidget(hint);
    status_ = new QLabel(this);
    // Messages can contain paths and error texts; as plain text, characters such as angle brackets
    // are shown literally and not taken as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setStyleSheet(label_style::STATUS_PROGRESS);
    column->addWidget(status_);

    auto* buttons = new QHBoxLayout();
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setStyleSheet(BTN_SECONDARY);
    // Push buttons in a dialog are auto-default, so Enter would press whichever has the focus.
    // Turning it off here and on both export buttons leaves Enter to the print button.
    close_->setAutoDefault(false);
    pdf_ = new QPushButton(QStringLiteral("Export PDF"), this);
    pdf_->setStyleSheet(BTN_SECONDARY);
    pdf_->setAutoDefault(false);
    png_ = new QPushButton(this);
    png_->setStyleSheet(BTN_SECONDARY);
    png_->setAutoDefault(false);
    print_ = new QPushButton(this);
    print_->setStyleSheet(BTN_PRIMARY);
    print_->setDefault(true);
    buttons->addWidget(close_);
    buttons->addStretch(1);
    buttons->addWidget(pdf_);
    buttons->addWidget(png_);
    buttons->addWidget(print_);
    column->addLayout(buttons);

    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(pdf_, &QPushButton::clicked, this, guarded(this, [this] { export_pdf(); }));
    connect(png_, &QPushButton::clicked, this, guarded(this, [this] { export_png(); }));
    connect(print_, &QPushButton::clicked, this, guarded(this, [this] { print(); }));
    // Long entries (a lot's provenance) elide instead of widening the form past the scroll area.
    for (QComboBox* combo : holder->findChildren<QComboBox*>()) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(COMBO_MIN_CHARS);
    }
    // A change of target needs more than a redraw: the sizes, the visible rows and the button
    // texts depend on it.
    connect(target_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { apply_target(); }));
    for (QComboBox* combo : {size_, style_, font_, dpi_, border_, graphic_, align_})
        connect(combo, &QComboBox::currentIndexChanged, this, redraw);
    if (lot_picker_)
        connect(lot_picker_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { on_lot_pick(); }));
    // Once the operator changes the count, later lot picks leave it alone. fill_from_lot blocks
    // this signal for its own changes.
    connect(copies_, &QSpinBox::valueChanged, this, [this] { copies_auto_ = false; });

    forms::settle_minimum(this, column, 720);
    resize(940, 760);
}

// Selects the first certificate that belongs to the same order as the lot, and leaves the picker
// as it is when none does. A lot without an order is turned away first, as its empty id would
// otherwise equal that of a certificate without an order.
void LabelDialog::choose_order_coa() {
    if (!coa_picker_ || !lot_ || !lot_->order_id) return;
    for (std::size_t i = 0; i < form_.coas.size(); ++i)
        if (form_.coas[i].order_id == lot_->order_id) {
            // One is added to step over the placeholder.
            coa_picker_->setCurrentIndex(static_cast<int>(i) + 1);
            return;
        }
}

void LabelDialog::apply_coa() {
    if (coa_picker_->currentIndex() <= 0) return;
    const coa::CoaListing& c = form_.coas.at(static_cast<std::size_t>(coa_picker_->currentData().toInt()));
    // A link or purity missing from the certificate leaves the present field text in place.
    if (c.doc_url && !c.doc_url->isEmpty()) fields_.at("qr")->setText(*c.doc_url);
    if (c.purity && !c.purity->isEmpty()) fields_.at("purity")->setText(*c.purity);
}

// The batch, title, copies (while not typed) and certificate of the lot now chosen.
void LabelDialog::fill_from_lot() {
    // Replaces whatever the field held. With no lot chosen the batch becomes empty and an
    // automatic copy count returns to 1.
    fields_.at("batch")->setText(batch_text(lot_));
    set_title();
    if (copies_auto_) {
        // Without the blocker this setValue would count as an operator's change and switch
        // copies_auto_ off after the first lot.
        const QSignalBlocker quiet(copies_);
        copies_->setValue(lot_copies(lot_));
    }
    choose_order_coa();
}

void LabelDialog::on_lot_pick() {
    const QVariant id = lot_picker_->currentData();
    // Cleared before the search, so the manual entry, which has no data, leaves no lot chosen.
    lot_.reset();
    if (id.isValid())
        for (const fifo::SourceLot& l : lots_)
            if (l.event_id == id.toLongLong()) lot_ = l;
    fill_from_lot();
    // printed refreshes form_.printed after a successful print, so the warning also covers labels
    // made while this dialog was open.
    const auto it = lot_ ? form_.printed.find(lot_->event_id) : form_.printed.end();
    if (it != form_.printed.end())
        set_status(QStringLiteral("Heads up: %1 label(s) were already printed for this lot \u2014 reprint only if you "
                                  "mean to.")
                       .arg(numbers::qty_text(it->second)),
                   true);
    else
        set_status({});
}

// Switches the form between vial label and tag. It runs once at start-up and again on each change
// of target.
void LabelDialog::apply_target() {
    const bool tag = is_d30();
    {
        // Clearing and refilling would otherwise trigger redraws with no size selected. The
        // preview is brought up to date once, at the end.
        const QSignalBlocker quiet(size_);
        size_->clear();
        if (tag)
            for (const labels::LabelSize& s : labels::D30_SIZES) size_->addItem(labels::D30_SIZE_LABEL.at(s.key), s.key);
        else
            for (const labels::LabelSize& s : labels::SIZES) size_->addItem(labels::SIZE_LABEL.at(s.key), s.key);
        // Each target has its own remembered size, so switching there and back does not carry a
        // tag size over to a label.
        select(size_, tag ? form_.choices.tag_size : form_.choices.vial_size);
    }
    // The certificate picker can be null, hence the check in the loop.
    for (QWidget* w : std::initializer_list<QWidget*>{style_, dpi_, coa_picker_})
        if (w) layout_->setRowVisible(w, !tag);
    for (const auto& [key, edit] : fields_) layout_->setRowVisible(edit, !tag);
    for (QWidget* w : std::initializer_list<QWidget*>{border_, graphic_, align_}) layout_->setRowVisible(w, tag);
    for (QLineEdit* line : tag_lines_) layout_->setRowVisible(line, tag);
    print_->setText(tag ? QStringLiteral("Print to D30") : QStringLiteral("Print to M2"));
    png_->setText(tag ? QStringLiteral("Export PNG") : QStringLiteral("Export PNG (Niimbot)"));

    const bool blank = std::all_of(tag_lines_.begin(), tag_lines_.end(),
                                   [](const QLineEdit* l) { return l->text().trimmed().isEmpty(); });
    // Prefilled only if all three lines are blank, so a single typed line is enough to protect the
    // operator's text from a switch of target.
    if (tag && blank) prefill_tag_lines();
    update_preview();
}

// Gives the lines as name with strength, brand, and expiry with batch. An empty expiry and a batch
// of A12 give "LOT A12" as the third line, without a leading gap. There must be three entries, one
// per tag line.
std::vector<QString> LabelDialog::prefilled_tag_lines() const {
    const auto text = [this](const char* key) { return fields_.at(key)->text().trimmed(); };
    const QString exp = text("exp"), batch = text("batch");
    return {joined({text("name"), text("strength")}, " "), text("brand"),
            joined({exp.isEmpty() ? QString() : "EXP " + exp, batch.isEmpty() ? QString() : "LOT " + batch}, "   ")};
}

void LabelDialog::prefill_tag_lines() {
    const std::vector<QString> lines = prefilled_tag_lines();
    // Three text changes would draw the preview three times; held back, they cost one redraw.
    // Restoring the earlier value, and not plain false, keeps the hold in place if the caller had
    // already set it.
    const bool was_building = std::exchange(building_, true);
    for (std::size_t i = 0; i < tag_lines_.size(); ++i) tag_lines_[i]->setText(lines[i]);
    building_ = was_building;
    update_preview();
}

labels::LabelFields LabelDialog::fields() const {
    const auto t = [this](const char* key) { return fields_.at(key)->text(); };
    return {.brand = t("brand"), .name = t("name"), .descriptor = t("descriptor"), .strength = t("strength"),
            .volume = t("volume"), .batch = t("batch"), .exp = t("exp"), .purity = t("purity"),
            .storage = t("storage"), .formula = t("formula"), .mw = t("mw"), .disc1 = t("disc1"),
            .disc2 = t("disc2"), .qr = t("qr")};
}

std::vector<QString> LabelDialog::tag_texts() const {
    return {tag_lines_[0]->text(), tag_lines_[1]->text(), tag_lines_[2]->text()};
}

// The font and resolution are settings of the renderer, not arguments, so they are set before each
// drawing. The resolution is applied for vial labels alone, as its picker is hidden for tags.
QImage LabelDialog::render_current() {
    labels::set_name_font(key_of(font_));
    if (is_d30()) return labels::render_tag(tag_texts(), cur_size(), key_of(border_), key_of(align_), key_of(graphic_));
    labels::set_dpi(dpi_->currentData().toInt());
    return labels::render_label(fields(), cur_size(), key_of(style_));
}

void LabelDialog::update_preview() {
    if (building_) return;
    const QImage image = render_current();
    // Scaled to the screen's own pixels: a preview made at the box's logical width would be
    // stretched again on a screen of scale 2 and come out soft.
    const qreal ratio = preview_->devicePixelRatioF();
    // At a screen scale of 2 the image is made 576 pixels wide, and the ratio set below makes it
    // take up 288 logical ones.
    QImage shown = image.scaledToWidth(qRound(PREVIEW_WIDTH * ratio), Qt::SmoothTransformation);
    shown.setDevicePixelRatio(ratio);
    preview_->setPixmap(QPixmap::fromImage(shown));
    // The logical height is rounded up so that no row is cut off: 144.5 becomes 145, plus the
    // margin of 12 gives 157.
    preview_->setFixedHeight(static_cast<int>(std::ceil(shown.deviceIndependentSize().height())) + PREVIEW_BOX_WIDTH -
                             PREVIEW_WIDTH);
}

void LabelDialog::set_status(const QString& text, bool error) {
    status_->setStyleSheet(error ? label_style::STATUS_ERROR : label_style::STATUS_PROGRESS);
    status_->setText(text);
}

// Collects what is to be remembered from the form. The name, strength, batch and expiry are not
// part of it, so editing those affects the label but not the saved data.
label_jobs::LabelSave LabelDialog::current_save() const {
    const auto t = [this](const char* key) { return fields_.at(key)->text(); };
    // Starts from the loaded choices because the form shows one size at a time; the size of the
    // other target passes through unchanged.
    label_jobs::Choices c = form_.choices;
    c.target = key_of(target_);
    (is_d30() ? c.tag_size : c.vial_size) = cur_size();
    c.style = key_of(style_);
    c.name_font = key_of(font_);
    c.dpi = dpi_->currentData().toInt();
    c.tag_border = key_of(border_);
    c.tag_graphic = key_of(graphic_);
    c.tag_align = key_of(align_);
    c.brand = t("brand");
    c.purity = t("purity");
    c.disc1 = t("disc1");
    c.disc2 = t("disc2");
    return {.product_id = form_.product_id, .descriptor = t("descriptor"), .formula = t("formula"), .mw = t("mw"),
            .qr = t("qr"), .volume = t("volume"), .storage = t("storage"), .choices = c};
}

void LabelDialog::persist() {
    const label_jobs::LabelSave save = current_save();
    // Called without a print run, so this stores the form; the run is passed in a second save once
    // the printer has taken the job.
    label_jobs::save_label_job(conn_, save);
    // What a later switch of target chooses afresh.
    form_.choices.vial_size = save.choices.vial_size;
    form_.choices.tag_size = save.choices.tag_size;
}

// Proposes a file name from the first tag line or the product name, falling back to "label" when
// that is blank. Spaces become hyphens, and the size key and extension follow.
QString LabelDialog::default_name(const QString& extension) const {
    QString text = (is_d30() ? tag_lines_[0]->text() : fields_.at("name")->text()).trimmed();
    if (text.isEmpty()) text = QStringLiteral("label");
    return html_pdf::safe_file_name(text).replace(' ', '-') + '-' + cur_size() + '.' + extension;
}

// ---------------------------------------------------------------- printing

void LabelDialog::print() {
    // Comes before persist, so a refused form is not saved either.
    if (refuse_untyped(this)) return;
    persist();
    const QString target = key_of(target_);
    const QString address = target == label_jobs::TAG_TARGET ? form_.d30_address : form_.niimbot_address;
    // A known address skips the scan. Otherwise scan continues to send by itself after a printer
    // is picked.
    if (!address.isEmpty()) return send(target, address);
    scan(target);
}

void LabelDialog::scan(const QString& target) {
    print_->setEnabled(false);
    set_status(QStringLiteral("Scanning for the %1 over Bluetooth\u2026").arg(printer_word(target)));
    // Becomes null when the dialog is destroyed. The job is tied to the application and not to the
    // dialog, so its report can arrive later than that.
    const QPointer<LabelDialog> dialog(this);
    // Taken apart from the dialog because the failure report below clears the stored address even
    // when the dialog no longer exists.
    db::Connection* conn = &conn_;
    run_async(
        QCoreApplication::instance(),
        [make = make_transport, target] {
            // Owned by the job, so it lives until the discovery call has returned. With no factory
            // set, the options carry a null transport.
            const std::unique_ptr<ble::Transport> transport = make ? make(target) : nullptr;
            const niimbot::DiscoverOptions options{.transport = transport.get()};
            return target == label_jobs::TAG_TARGET ? phomemo::discover_sync(options) : niimbot::discover_sync(options);
        },
        [dialog, target](const std::vector<niimbot::FoundPrinter>& found) {
            if (!dialog) return;
            run_guarded(dialog, [&] {
                // Done before looking at the result, so that finding nothing or cancelling the
                // pick leaves the button usable.
                dialog->print_->setEnabled(true);
                if (found.empty()) {
                    const QString word = printer_word(target);
                    return dialog->set_status(
                        QStringLiteral("No printer found \u2014 turn the %1 on, keep it close, and retry.").arg(word),
                        true);
                }
                QStringList items;
                for (const niimbot::FoundPrinter& p : found) items << p.name + QStringLiteral(" \u2014 ") + p.address;
                // The picker runs its own event loop, during which the label dialog can be
                // destroyed; the pointer is therefore tested again afterwards.
                const std::optional<int> pick = dialog->pick_printer(items);
                if (!dialog) return;
                // A cancelled pick ends here with no address stored, so the next print scans
                // again.
                if (!pick || *pick < 0 || *pick >= static_cast<int>(found.size())) return dialog->set_status({});
                const QString address = found[static_cast<std::size_t>(*pick)].address;
                // Stored in the database for later sessions and, below, in the loaded form for the
                // next print from this dialog.
                label_jobs::set_printer_address(dialog->conn_, target, address);
                (target == label_jobs::TAG_TARGET ? dialog->form_.d30_address : dialog->form_.niimbot_address) =
                    address;
                dialog->send(target, address);
            });
        },
        {.on_failed = [dialog, conn, target](const QString& message) {
            run_guarded(dialog, [&] {
                label_jobs::set_printer_address(*conn, target, {});
                if (dialog) dialog->print_failed(target, message);
            });
        }});
}

// Prepares the job in the dialog's thread, then sends it from a worker. The form may be edited
// while the job runs, so everything the reports need is copied beforehand.
void LabelDialog::send(const QString& target, const QString& address) {
    const bool tag = target == label_jobs::TAG_TARGET;
    const int copies = copies_->value();
    // Rendered and packed here: only bytes cross to the worker.
    const QImage image = render_current();
    const niimbot::InkImage ink = niimbot::qimage_black_fn(image, 128);
    std::vector<QByteArray> data;
    niimbot::PrintOptions m2;
    if (tag) {
        const std::vector<QByteArray> job = phomemo::build_job(ink.width, ink.height, ink.black);
        // The D30 job is repeated in the data itself, while the M2 gets one label and a copy count
        // in its options. A tag of 40 chunks printed 3 times is therefore sent, and reported in
        // the status, as 120 chunks.
        for (int i = 0; i < copies; ++i) data.insert(data.end(), job.begin(), job.end());
        set_status(QStringLiteral("Sending %1 chunks (%2 tag(s)) to the D30\u2026").arg(data.size()).arg(copies));
    } else {
        data = niimbot::image_row_packets(ink.width, ink.height, ink.black);
        m2 = {.width = ink.width, .height = ink.height, .density = form_.niimbot_density, .copies = copies};
        set_status(QStringLiteral("Sending %1 rows \u00d7 %2 label(s) to the M2\u2026").arg(data.size()).arg(copies));
    }
    // Keeps a second job from starting while this one runs. Both printed and print_failed enable
    // the button again, so each way out has to reach one of them.
    print_->setEnabled(false);

    // What the log records is taken now, so a report that arrives after the dialog closed
    // still logs what was sent.
    const label_jobs::LabelSave save = current_save();
    // Without a chosen lot the event id stays empty, and the run is recorded with the batch text
    // alone.
    const label_jobs::PrintRun run{.lot_event_id = lot_ ? std::optional(lot_->event_id) : std::nullopt,
                                   .batch = fields_.at("batch")->text(),
                                   .copies = copies};
    const QPointer<LabelDialog> dialog(this);
    db::Connection* conn = &conn_;
    run_async(
        QCoreApplication::instance(),
        [make = make_transport, target, address, data = std::move(data), m2]() mutable {
            const std::unique_ptr<ble::Transport> transport = make ? make(target) : nullptr;
            if (target == label_jobs::TAG_TARGET) {
                phomemo::print_job_sync(address, std::move(data), {.transport = transport.get()});
            } else {
                // Set inside the worker because the transport is created there and ends with the
                // job. This change to the captured options, like moving the data out, is why the
                // lambda is mutable.
                m2.transport = transport.get();
                niimbot::print_job_sync(address, std::move(data), m2);
            }
        },
        [dialog, conn, save, run, target] {
            run_guarded(dialog, [&] {
                std::map<std::int64_t, double> counts;
                // Saves form and run together once sending has succeeded, whether or not the
                // dialog is still open. Without a product nothing is logged and the counts stay
                // empty.
                if (save.product_id) counts = label_jobs::save_label_job(*conn, save, run);
                if (dialog) dialog->printed(run.lot_event_id, counts, target);
            });
        },
        {.on_failed = [dialog, conn, target](const QString& message) {
            run_guarded(dialog, [&] {
                // Forgets the address, so a printer that was replaced or renumbered is found by a
                // new scan on the next attempt.
                label_jobs::set_printer_address(*conn, target, {});
                if (dialog) dialog->print_failed(target, message);
            });
        }});
}

// Takes the lot id from the job and not from lot_, since the operator may have picked another lot
// while the printer was working.
void LabelDialog::printed(const std::optional<std::int64_t>& lot_event_id,
                          const std::map<std::int64_t, double>& counts, const QString& target) {
    print_->setEnabled(true);
    if (form_.product_id) {
        // Replaces the loaded counts as a whole, so the reprint warning in on_lot_pick works with
        // the new figures.
        form_.printed = counts;
        const auto count = lot_event_id ? counts.find(*lot_event_id) : counts.end();
        // The mark in the picker stands for vial labels; a printed tag does not add one.
        if (target == label_jobs::VIAL_TARGET && lot_picker_ && count != counts.end()) {
            const int at = lot_picker_->findData(QVariant::fromValue<qlonglong>(*lot_event_id));
            // Position 0 is the manual entry and -1 means not listed, so both are left out. An
            // entry that already has a mark does not get a second.
            if (at > 0 && !lot_picker_->itemText(at).contains(QStringLiteral("\u2713")))
                lot_picker_->setItemText(at, lot_picker_->itemText(at) + QStringLiteral(" \u00b7 ") +
                                                 labeled_mark(count->second));
        }
    }
    set_status(QStringLiteral("Sent to the printer \u2713"));
}

void LabelDialog::print_failed(const QString& target, const QString& message) {
    print_->setEnabled(true);
    (target == label_jobs::TAG_TARGET ? form_.d30_address : form_.niimbot_address).clear();
    set_status(QStringLiteral("Print failed: %1. Cleared the saved printer \u2014 retry to re-scan.")
                   .arg(text::without_final_stop(message)),
               true);
}

// ---------------------------------------------------------------- export

void LabelDialog::export_png() {
    // The form is saved before the path is asked for, so its values are kept even when the file
    // dialog is cancelled.
    persist();
    const std::optional<QString> path =
        ask_save_path(QStringLiteral("Export PNG"), default_name(QStringLiteral("png")), QStringLiteral("PNG (*.png)"));
    if (!path) return;
    // Drawn here, as the PDF is: the renderer's fonts and resolution belong to this thread; the
    // worker only encodes and writes.
    const QImage image = render_current();
    const QString shown = QDir::toNativeSeparators(*path);
    const QString note = is_d30() ? QStringLiteral("It's selected in Finder \u2014 ready to share or print.")
                                  : QStringLiteral("It's selected in Finder \u2014 right-click \u2192 Share \u2192 "
                                                   "AirDrop to send it to your phone, then import it into the Niimbot "
                                                   "app to print.");
    // Serves both ways of failing, a write that returns false and a job that reports an error, so
    // the message it receives is not used. The dialog stays open for another try.
    const auto could_not = [this, shown](const QString&) {
        set_status(QStringLiteral("Could not write the PNG to ") + shown, true);
    };
    run_long_job(
        this, {.title = QStringLiteral("Export PNG"), .text = QString::fromUtf8("Writing the PNG\u2026")},
        [image, target = *path](const Progress& progress) { return labels::save_png(image, target, progress); },
        [this, could_not, shown, note, size = image.size(), target = *path](const bool& written) {
            if (!written) return could_not({});
            reveal(target);
            QMessageBox::information(this, QStringLiteral("Exported"),
                                     QStringLiteral("Saved %1\u00d7%2px to:\n%3\n\n%4")
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(shown, note));
            // Reached after a successful write, once the message has been dismissed; exporting
            // thus ends the dialog, whereas printing leaves it open.
            accept();
        },
        could_not);
}

void LabelDialog::export_pdf() {
    persist();
    const std::optional<QString> path =
        ask_save_path(QStringLiteral("Export PDF"), default_name(QStringLiteral("pdf")), QStringLiteral("PDF (*.pdf)"));
    if (!path) return;
    // Drawn here, since the renderer's fonts and resolution belong to this thread; the worker
    // only writes the file.
    const QImage image = render_current();
    // Chosen here and not in the worker, because is_d30 and the text getters read widgets. Each
    // variant captures copies of the texts, size and path, so the job does not touch the form.
    std::function<bool(const Progress&)> write;
    if (is_d30()) {
        // The tag lines travel along with the drawn image, as the PDF writer takes both.
        write = [image, lines = tag_texts(), size = cur_size(), target = *path](const Progress& progress) {
            return labels::tag_image_pdf(image, lines, size, target, progress);
        };
    } else {
        write = [image, f = fields(), size = cur_size(), target = *path](const Progress& progress) {
            return labels::label_image_pdf(image, f, size, target, progress);
        };
    }
    const QString shown = QDir::toNativeSeparators(*path);
    const auto could_not = [this, shown](const QString&) {
        set_status(QStringLiteral("Could not write the PDF to ") + shown, true);
    };
    run_long_job(
        this, {.title = QStringLiteral("Export PDF"), .text = QString::fromUtf8("Writing the PDF\u2026")},
        [write = std::move(write)](const Progress& progress) { return write(progress); },
        [this, could_not, shown, target = *path](const bool& written) {
            // A false result is reported like an error, and the file is neither revealed nor
            // announced as saved.
            if (!written) return could_not({});
            reveal(target);
            QMessageBox::information(this, QStringLiteral("Exported"), QStringLiteral("Saved to:\n") + shown);
            accept();
        },
        could_not);
}

}  // namespace cw::ui

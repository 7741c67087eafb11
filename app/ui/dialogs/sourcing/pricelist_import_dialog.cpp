#include "app/ui/dialogs/sourcing/pricelist_import_dialog.h"

#include "app/core/money.h"
#include "app/stock/pricelist_images.h"
#include "app/stock/suppliers.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace cw::ui {

namespace {

enum Column { CODE = 0, PRODUCT, SPEC, KIT, ACTION };

QLabel* styled_label(const QString& text, const QString& style, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    label->setStyleSheet(style);
    return label;
}

QString bar_label_style() {
    return QStringLiteral("color: %1; font-size: 12px;").arg(INK_SOFT);
}

}  // namespace

PriceListImportDialog::PriceListImportDialog(db::Connection& conn, std::int64_t supplier_id, QWidget* parent)
    : QDialog(parent), conn_(conn), supplier_id_(supplier_id), ocr_(pricelist::ocr_available()) {
    setWindowTitle(QStringLiteral("Import price list"));
    setMinimumSize(720, 520);
    resize(900, 620);

    QString supplier_name;
    if (const auto supplier = suppliers::get_supplier(conn_, supplier_id_)) supplier_name = supplier->text_or_empty("name");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);

    layout->addWidget(styled_label(QStringLiteral("Import price list \u2014 ") + supplier_name,
                                   QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(INK), this));

    QString hint = QStringLiteral("Choose the supplier's CSV, PDF");
    if (ocr_) hint += QStringLiteral(" or photos/scans (JPG/PNG)");
    hint += QStringLiteral(
        " (columns: Code, Product, Specification, Price). Select several images at once if the list spans a stack. "
        "Everything imports as offerings for this supplier; review below, then Apply.");
    hint_ = styled_label(hint, QStringLiteral("font-size: 12px; color: %1;").arg(MUTED), this);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);

    // The bar's controls in their order, on two lines: at the dialog's minimum width one line
    // would clip the check box once the price-column picker shows.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    bar->addWidget(styled_label(QStringLiteral("Channel:"), bar_label_style(), this));
    channel_ = new QComboBox(this);
    channel_->setEditable(true);
    channel_->setInsertPolicy(QComboBox::NoInsert);
    channel_->addItem(QString());
    channel_->addItems(suppliers::CHANNELS);
    channel_->setMinimumContentsLength(24);
    channel_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    channel_->setToolTip(
        QStringLiteral("Which warehouse / route this list is for. Pick a distinct channel (e.g. US single-vial) so it "
                       "lands as its own offering, not over the kit prices."));
    bar->addWidget(channel_);
    choose_ = new QPushButton(QStringLiteral("Choose File\u2026"), this);
    choose_->setStyleSheet(BTN_SECONDARY);
    choose_->setAutoDefault(false);
    bar->addWidget(choose_);
    bar->addStretch(1);
    layout->addLayout(bar);

    auto* options = new QHBoxLayout;
    options->setSpacing(8);
    create_ = new QCheckBox(QStringLiteral("Create new products not in the catalog"), this);
    create_->setChecked(true);
    options->addWidget(create_);
    options->addSpacing(16);
    price_label_ = styled_label(QStringLiteral("Price column:"), bar_label_style(), this);
    price_ = new QComboBox(this);
    price_label_->hide();
    price_->hide();
    options->addWidget(price_label_);
    options->addWidget(price_);
    options->addStretch(1);
    layout->addLayout(options);

    summary_ = styled_label(QStringLiteral("No file chosen."),
                            QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(INK_SOFT), this);
    layout->addWidget(summary_);
    layout->addWidget(styled_label(QStringLiteral("Double-click Code or Product to fix an OCR misread before importing."),
                                   QStringLiteral("color: %1; font-size: 11px;").arg(DISABLED_INK), this));

    table_ = table({QStringLiteral("Code"), QStringLiteral("Product"), QStringLiteral("Spec"), QStringLiteral("Kit $"),
                    QStringLiteral("Action")});
    table_->setParent(this);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked);
    layout->addWidget(table_, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setStyleSheet(BTN_SECONDARY);
    cancel->setAutoDefault(false);
    import_ = buttons->addButton(QStringLiteral("Import"), QDialogButtonBox::AcceptRole);
    import_->setStyleSheet(BTN_PRIMARY);
    import_->setAutoDefault(false);
    import_->setEnabled(false);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(import_, &QPushButton::clicked, this, guarded(this, [this] { import_list(); }));
    connect(choose_, &QPushButton::clicked, this, guarded(this, [this] { choose_files(); }));
    connect(channel_, &QComboBox::editTextChanged, this, guarded(this, [this](const QString&) { refresh_preview(); }));
    connect(create_, &QCheckBox::toggled, this, guarded(this, [this](bool) { refresh_preview(); }));
    connect(price_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int i) { price_column_chosen(i); }));
    connect(table_, &QTableWidget::itemChanged, this, guarded(this, [this](QTableWidgetItem* item) { cell_edited(item); }));

    // The wrapped hint is tallest at the narrowest width; no height below that squeezes the table.
    setMinimumHeight(std::max(520, layout->totalHeightForWidth(720)));
}

void PriceListImportDialog::choose_files() {
    QString filter = QStringLiteral("Price lists (*.csv *.pdf");
    if (ocr_) filter += QStringLiteral(" *.jpg *.jpeg *.png *.webp *.heic");
    filter += QStringLiteral(");;All files (*)");
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Choose supplier price list (one or more files)"), QString(), filter);
    if (paths.isEmpty()) return;
    load_files(paths);
}

void PriceListImportDialog::load_files(const QStringList& paths) {
    pricelist::PriceListRows read;
    try {
        // Recognising photographs takes a while on this thread; the cursor says so.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        read = pricelist::from_files(paths);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("Could not read file"), QString::fromUtf8(e.what()));
        return;
    }
    if (read.empty()) {
        QMessageBox::information(this, QStringLiteral("Nothing found"),
                                 QStringLiteral("No price rows were found in the selected file(s)."));
        return;
    }
    records_ = std::move(read);
    const int tiers = pricelist::max_price_tiers(records_);
    {
        const QSignalBlocker quiet(price_);
        price_->clear();
        for (int i = 1; i <= tiers; ++i) price_->addItem(QStringLiteral("Tier %1").arg(i));
        price_->setCurrentIndex(0);
    }
    price_->setVisible(tiers > 1);
    price_label_->setVisible(tiers > 1);
    pricelist::apply_price_tier(records_, 0);
    refresh_preview();
}

void PriceListImportDialog::price_column_chosen(int index) {
    if (records_.empty() || index < 0) return;
    pricelist::apply_price_tier(records_, index);
    refresh_preview();
}

void PriceListImportDialog::refresh_preview() {
    if (records_.empty()) return;
    preview_ = pricelist::preview(conn_, supplier_id_, records_,
                                  {.create_missing = create_->isChecked(), .channel = channel_->currentText()});
    set_plain_text(summary_, QStringLiteral("%1 offering(s) ready \u00b7 %2 new product(s) \u00b7 %3 error(s)")
                                 .arg(preview_->ready)
                                 .arg(preview_->new_products)
                                 .arg(preview_->errors));
    fill_table();
    import_->setEnabled(preview_->ready > 0);
}

void PriceListImportDialog::fill_table() {
    const QSignalBlocker quiet(table_);
    table_->setRowCount(0);
    if (!preview_) return;
    {
        const TableFill fill(table_);
        table_->setRowCount(static_cast<int>(preview_->rows.size()));
        const QColor error(ERROR_INK);
        const QColor caution(CAUTION_INK);
        for (std::size_t i = 0; i < preview_->rows.size(); ++i) {
            const auto& row = preview_->rows[i];
            const pricelist::PriceListRow* rec = i < records_.size() ? &records_[i] : nullptr;
            // An error row has no plan: its line's own name and pack text show which line it is.
            const QString product = row.data ? row.data->product_name : rec ? rec->product.trimmed() : QString();
            const QString spec = row.data ? row.data->spec : rec ? rec->specification.trimmed() : QString();
            const QString kit = row.data ? money::usd_whole(row.data->cost_full_kit) : QString::fromUtf16(money::ABSENT);
            const QString action = row.action.isEmpty() ? row.message : row.action;
            const QString texts[] = {row.key, product, spec, kit, action};
            for (int c = CODE; c <= ACTION; ++c) {
                auto* item = new QTableWidgetItem(texts[c]);
                Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
                if (c == CODE || c == PRODUCT) flags |= Qt::ItemIsEditable;
                item->setFlags(flags);
                if (c == KIT) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (!row.ready()) {
                    item->setForeground(error);
                } else if (c == ACTION && row.action.contains(QLatin1String("Add product"))) {
                    item->setForeground(caution);
                }
                if (c == ACTION && !row.message.isEmpty()) item->setToolTip(row.message);
                table_->setItem(static_cast<int>(i), c, item);
            }
        }
    }
}

void PriceListImportDialog::cell_edited(QTableWidgetItem* item) {
    if (!item) return;
    const auto r = static_cast<std::size_t>(item->row());
    if (item->row() < 0 || r >= records_.size()) return;
    // The edit counts from the next preview; the table keeps what was typed until then.
    if (item->column() == CODE) records_[r].code = item->text().trimmed();
    if (item->column() == PRODUCT) records_[r].product = item->text().trimmed();
}

void PriceListImportDialog::import_list() {
    refresh_preview();
    if (!preview_ || preview_->ready == 0) return;
    pricelist::ApplyResult result;
    try {
        result = pricelist::apply(conn_, supplier_id_, *preview_);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("Import failed"),
                             QStringLiteral("Nothing was imported: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    QMessageBox::information(this, QStringLiteral("Imported"),
                             QStringLiteral("Imported %1 offering(s); created %2 new product(s).")
                                 .arg(result.imported)
                                 .arg(result.created_products));
    accept();
}

}  // namespace cw::ui

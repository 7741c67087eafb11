// The "Make Label" dialog: vial labels for the Niimbot M2 and packet tags for the Phomemo
// D30. It opens on one read of the product, its lab certificates and the remembered choices;
// the product's lots on the shelf, a walk of its ledger, are read on a worker and fill the
// lot list when they arrive. It shows a live preview while the form changes, prints on a worker
// through the printer drivers, and exports PNG or PDF. Every print or export saves the
// product's label texts and the choices first; a successful print is logged with them.
#pragma once

#include "app/core/db.h"
#include "app/devices/ble_transport.h"
#include "app/labels/labels.h"
#include "app/ops/label_jobs.h"
#include "app/stock/fifo.h"
#include "app/ui/kit/pending_read.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace cw::ui {

class LabelDialog : public QDialog {
    Q_OBJECT
public:
    // `lot` is an on-shelf lot of the product; `target` 'niimbot' (vial label) or 'd30'
    // (packet tag); `copies` 1 to 100 (brought into that range).
    explicit LabelDialog(db::Connection& conn, QWidget* parent = nullptr,
                         std::optional<std::int64_t> product_id = std::nullopt,
                         std::optional<fifo::SourceLot> lot = std::nullopt,
                         std::optional<QString> target = std::nullopt,
                         std::optional<std::int64_t> person_id = std::nullopt,
                         std::optional<int> copies = std::nullopt);

    std::optional<std::int64_t> product_id() const { return form_.product_id; }
    // The lot the dialog was opened with.
    const std::optional<fifo::SourceLot>& lot() const { return opened_lot_; }
    // The current lot: picked, else the one opened with, else (once the lots are in, and
    // unless a batch was typed meanwhile) the oldest without labels.
    const std::optional<fifo::SourceLot>& current_lot() const { return lot_; }
    // True while the lots on the shelf are being read.
    bool reading_lots() const { return lots_read_.pending(); }

    // The fourteen vial-label field keys, in the form's order.
    static const std::array<const char*, 14> FIELD_KEYS;

    // The operator's answers and the outside world, which tests replace. The printer pick
    // gets one "<name> — <address>" per printer found and answers the chosen row, none when
    // cancelled; the save dialog gets its title, the proposed file name and the filter.
    std::function<std::optional<int>(const QStringList& printers)> pick_printer;
    std::function<std::optional<QString>(const QString& title, const QString& proposed, const QString& filter)>
        ask_save_path;
    std::function<void(const QString& path)> reveal;
    // Called on the worker for each scan or print; none (or a null result) means the
    // platform's Bluetooth.
    std::function<std::unique_ptr<ble::Transport>(const QString& target)> make_transport;

    // The proposed export name: the first tag line (tag target) or the Product text (vial
    // target), trimmed, else "label"; made safe as a file name, spaces as '-'; then
    // "-<size>.<extension>".
    QString default_name(const QString& extension) const;

    QComboBox* target_picker() const { return target_; }
    QComboBox* size_picker() const { return size_; }
    QComboBox* style_picker() const { return style_; }
    QComboBox* font_picker() const { return font_; }
    QComboBox* dpi_picker() const { return dpi_; }
    // Disabled while the lots are read; nullptr without a product or on-shelf lots.
    QComboBox* lot_picker() const { return lot_picker_; }
    QSpinBox* copies_field() const { return copies_; }
    QLineEdit* field(const QString& key) const;
    QComboBox* coa_picker() const { return coa_picker_; }  // nullptr without certificates
    QComboBox* border_picker() const { return border_; }
    QComboBox* graphic_picker() const { return graphic_; }
    QComboBox* align_picker() const { return align_; }
    QLineEdit* tag_line(int index) const { return tag_lines_.at(static_cast<std::size_t>(index)); }
    QLabel* preview() const { return preview_; }
    QLabel* status_line() const { return status_; }
    QPushButton* print_button() const { return print_; }
    QPushButton* png_button() const { return png_; }
    QPushButton* pdf_button() const { return pdf_; }
    QPushButton* close_button() const { return close_; }
    bool row_shown(QWidget* field) const;

private:
    void build_form(const std::optional<QString>& target, const std::optional<int>& copies);
    void apply_target();
    void update_preview();
    void read_lots();
    void show_lots(const std::vector<fifo::SourceLot>& lots);
    void drop_lot_row();
    void on_lot_pick();
    void fill_from_lot();
    void choose_order_coa();
    void apply_coa();
    void set_status(const QString& text, bool error = false);
    void set_title();

    bool is_d30() const;
    QString cur_size() const;
    labels::LabelFields fields() const;
    std::vector<QString> tag_texts() const;
    // The tag lines the target switch fills from the vial-label fields.
    std::vector<QString> prefilled_tag_lines() const;
    void prefill_tag_lines();
    label_jobs::LabelSave current_save() const;
    // Saves the texts and choices as a print or an export begins.
    void persist();
    QImage render_current();

    void print();
    void scan(const QString& target);
    void send(const QString& target, const QString& address);
    void printed(const std::optional<std::int64_t>& lot_event_id, const std::map<std::int64_t, double>& counts,
                 const QString& target);
    void print_failed(const QString& target, const QString& message);
    void export_png();
    void export_pdf();

    db::Connection& conn_;
    label_jobs::LabelForm form_;
    std::optional<fifo::SourceLot> opened_lot_;
    std::optional<fifo::SourceLot> lot_;
    std::vector<fifo::SourceLot> lots_;  // on the shelf, oldest first, once read
    PendingRead lots_read_{this};
    bool copies_auto_ = true;
    bool building_ = true;

    QFormLayout* layout_ = nullptr;
    QComboBox* target_ = nullptr;
    QComboBox* size_ = nullptr;
    QComboBox* style_ = nullptr;
    QComboBox* font_ = nullptr;
    QComboBox* dpi_ = nullptr;
    QComboBox* lot_picker_ = nullptr;
    QSpinBox* copies_ = nullptr;
    std::map<QString, QLineEdit*> fields_;
    QComboBox* coa_picker_ = nullptr;
    QComboBox* border_ = nullptr;
    QComboBox* graphic_ = nullptr;
    QComboBox* align_ = nullptr;
    std::array<QLineEdit*, 3> tag_lines_{};
    QLabel* preview_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* pdf_ = nullptr;
    QPushButton* png_ = nullptr;
    QPushButton* print_ = nullptr;
};

}  // namespace cw::ui

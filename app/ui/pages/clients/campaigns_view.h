// The "Campaigns" tab of the Campaigns slot: the operator picks who to reach, writes one
// message template and works the list, copying each personalised message (and marking the
// client contacted), copying all of them at once or exporting the audience as CSV. The page
// never sends anything.
#pragma once

#include "app/clients/campaigns.h"
#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;

namespace cw::ui {

class CampaignsView : public Page {
    Q_OBJECT
public:
    // How long after the last edit the template is stored.
    static constexpr int TEMPLATE_SAVE_MS = 800;

    // Reads the product list and the stored template; the first refresh fills the rest.
    explicit CampaignsView(db::Connection& conn, std::function<void(const QString&)> navigate = {},
                           QWidget* parent = nullptr);

    // Rebuilds the audience from the filters on a worker; every row comes back checked.
    void refresh() override;

    // Copies the selected client's message; with `mark`, also marks them contacted and
    // refreshes, selecting the same row again (or the last, when the list got shorter).
    void copy_selected(bool mark);
    // Copies the messages of every checked row as one text block.
    void copy_all();
    // Writes the checked rows as CSV to the file the operator picks, as a long job (a progress
    // bar and Cancel); the status line says what was written or why it was not.
    void export_csv();

    // The save dialog's answer for a proposed file name; none when cancelled. Tests replace it.
    std::function<std::optional<QString>(const QString& proposed)> ask_save_path;

    QComboBox* audience_picker() const { return audience_; }
    QComboBox* product_picker() const { return product_; }
    QComboBox* show_picker() const { return show_; }
    QSpinBox* skip_field() const { return skip_; }
    QPlainTextEdit* template_editor() const { return editor_; }
    QLabel* preview_label() const { return preview_; }
    QLabel* status_label() const { return status_; }
    QTableView* recipients_table() const { return table_; }
    QTimer* save_timer() const { return save_timer_; }
    const std::vector<campaigns::Recipient>& recipients() const;

protected:
    // The sections' resizes (the page's width less its scroll bar), which lay them out.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The filters in one row.
    static constexpr int FILTER_COLUMNS = 4;
    void lay_out_filters(int columns);

    // What one refresh reads.
    struct Audience {
        std::vector<campaigns::Recipient> recipients = {};
        campaigns::Tokens context = {};
    };
    class Recipients;
    void fill(Audience& read);
    void render_preview();
    void store_template();
    void open_client(int row);
    // The current row while it is selected; -1 otherwise.
    int selected_row() const;
    std::vector<campaigns::Recipient> checked_recipients() const;
    void set_status(const QString& text, bool failed = false);

    db::Connection& conn_;
    std::function<void(const QString&)> navigate_;  // kept for the slot's pages; not used here
    QGridLayout* filters_ = nullptr;
    QWidget* sections_ = nullptr;  // what scrolls above the action bar
    std::vector<QWidget*> filter_pairs_;  // each caption with its control
    int filter_columns_ = 0;
    QComboBox* audience_ = nullptr;
    QComboBox* product_ = nullptr;
    QComboBox* show_ = nullptr;
    QSpinBox* skip_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* status_ = nullptr;
    QTableView* table_ = nullptr;
    Recipients* model_ = nullptr;  // row i of the table is recipient i
    QTimer* save_timer_ = nullptr;
    campaigns::Tokens context_;
    std::optional<int> reselect_;  // the row to select after the next fill
};

}  // namespace cw::ui

// The "Group Buy" tab of the Campaigns slot: edits the one active group-buy campaign and shows
// its progress (committed kits against the threshold, the gap, the days left, whether it is on
// track, the cheapest order that reaches the floor and the clients to nudge). Vials and kits
// only, in dose-free mode too.
#pragma once

#include "app/clients/groupbuy.h"
#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace cw::ui {

class StatCard;

// The order summary as rich text: the progress, the cheapest order or why there is none, and
// the reward line when the campaign has a reward note. Every inserted value is escaped.
QString order_summary_html(const groupbuy::CampaignProgress& progress, const db::Row& campaign);

class GroupBuyView : public Page {
    Q_OBJECT
public:
    // Builds the page with its product list; `navigate` (when given) is the window's way to
    // the Campaigns tab.
    explicit GroupBuyView(db::Connection& conn, std::function<void(const QString&)> navigate = {},
                          QWidget* parent = nullptr);

    // Reloads the channels and the active campaign into the form and shows its progress, read
    // on a worker (the reorder alerts and the monthly demand are heavy on a long-running
    // file). Unsaved edits are replaced.
    void refresh() override;
    // Saves the form as the active campaign and refreshes.
    void save();

    QLineEdit* name_field() const { return name_; }
    QComboBox* product_picker() const { return product_; }
    QComboBox* channel_picker() const { return channel_; }
    QSpinBox* threshold_field() const { return threshold_; }
    QDateEdit* deadline_field() const { return deadline_; }
    QLineEdit* reward_field() const { return reward_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* nudge_button() const { return nudge_button_; }
    QLabel* summary_label() const { return summary_; }
    QTableWidget* nudge_table() const { return table_; }

private:
    void fill(const groupbuy::Readout& readout);
    void reload_channels(const std::vector<QString>& channels);
    void load_form(const db::Row& campaign);
    void show_progress(const groupbuy::CampaignProgress& progress, const db::Row& campaign);
    void show_no_campaign();

    db::Connection& conn_;
    std::function<void(const QString&)> navigate_;
    std::vector<std::int64_t> product_ids_;  // the product picker's products, in its order

    QLineEdit* name_ = nullptr;
    QComboBox* product_ = nullptr;
    QComboBox* channel_ = nullptr;
    QSpinBox* threshold_ = nullptr;
    QDateEdit* deadline_ = nullptr;
    QLineEdit* reward_ = nullptr;
    QPushButton* nudge_button_ = nullptr;
    QPushButton* save_ = nullptr;
    StatCard* committed_ = nullptr;
    StatCard* gap_ = nullptr;
    StatCard* days_ = nullptr;
    StatCard* status_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableWidget* table_ = nullptr;
};

}  // namespace cw::ui

// The "Promos" tab of the Campaigns slot: the supplier's promo feed as cards, pulled only when
// the operator asks (a group-buy card starts the group-buy campaign and opens the Group Buy
// tab), and the operator's own promos with, for the selected one, the clients to send it to,
// ranked by reorder urgency. Nothing about the clients leaves the machine.
#pragma once

#include "app/clients/promos.h"
#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace cw::ui {

class PromosView : public Page {
    Q_OBJECT
public:
    // Builds the page and shows the cached feed and the local promos; `navigate` (when given)
    // is the window's way to the Group Buy tab.
    explicit PromosView(db::Connection& conn, std::function<void(const QString&)> navigate = {},
                        QWidget* parent = nullptr);

    // Shows the cached feed entries (no request), the local promos and the nudge list.
    void refresh() override;
    // Fetches the feed on a worker and shows what it gave, or the cache when it gave nothing.
    void refresh_feed();
    // Starts the group-buy campaign from a feed entry and opens the Group Buy tab.
    void start_campaign(const promos::Entry& entry);
    // Opens LocalPromoDialog for a new promo or the one with `id`; rebuilds the lists when it
    // is accepted.
    void open_promo(std::optional<std::int64_t> id = std::nullopt);

    QLabel* feed_status() const { return status_; }
    QPushButton* refresh_button() const { return refresh_; }
    QWidget* feed_cards() const { return cards_; }
    QTableWidget* promo_table() const { return local_; }
    QLabel* nudge_hint() const { return hint_; }
    QTableWidget* nudge_table() const { return nudge_; }

private:
    void show_cards(const std::vector<promos::Card>& cards);
    QWidget* card(const promos::Card& card);
    void show_local(const std::vector<promos::LocalPromo>& local);
    void show_audience();

    db::Connection& conn_;
    std::function<void(const QString&)> navigate_;
    std::vector<std::int64_t> promo_ids_;  // the local promos, in table order

    QPushButton* refresh_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* cards_ = nullptr;
    QVBoxLayout* card_column_ = nullptr;
    QTableWidget* local_ = nullptr;
    QLabel* hint_ = nullptr;
    QTableWidget* nudge_ = nullptr;
};

}  // namespace cw::ui

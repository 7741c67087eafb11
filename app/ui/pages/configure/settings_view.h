// The "Settings" tool of the Configure page: one scrolling column of cards, each editing a
// group of settings (or every product's flat planning rate) and saying what it drives, down to
// the wholesale scale with its live preview and the backup and restore card.
//
// Every read is one `preferences::` call; every save one engine call. Controls carry object
// names (the setting they edit, or the button's purpose) so that tests can find them.
#pragma once

#include "app/core/db.h"
#include "app/ops/preferences.h"
#include "app/ui/kit/page.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

namespace cw::ui {

class SettingsView : public Page {
    Q_OBJECT
public:
    // Reads the settings shown once and lists the snapshots; the planning list, the
    // re-read fields and the wholesale previews come with the first refresh.
    explicit SettingsView(db::Connection& conn, QWidget* parent = nullptr);

    // Called (queued, after the toggle's slot has returned) once the dose-free flag has been
    // written; the window rebuilds its sidebar through it.
    std::function<void()> on_plan_change;

    // What the page asks the operator outside message boxes: dialogs by default, answered by
    // tests. Each gives nothing when the operator cancels.
    struct Asks {
        // Masked text (a passphrase).
        std::function<std::optional<QString>(const QString& title, const QString& prompt)> secret;
        // The position of the chosen snapshot among `labels` (newest first).
        std::function<std::optional<int>(const QStringList& labels)> snapshot;
        std::function<std::optional<QString>(const QString& proposed_name)> save_backup_path;
        std::function<std::optional<QString>()> open_backup_path;
        std::function<std::optional<QString>(const QString& start)> folder;
    };
    Asks asks;

    // Re-reads, on a worker, the ship-to, explorer and promo-feed fields, the planning rates
    // and the wholesale card (unsaved edits there are lost), with the controls' signals
    // blocked so that nothing is written.
    void refresh() override;

    // The cards' buttons.
    void save_business_profile();
    void save_shipto();
    void save_profiles();  // only the planning rates changed since the last refresh
    void save_pricing();
    void save();           // the wholesale card
    void restore_snapshot();
    void back_up();
    void restore_from_file();
    void browse_documents();

    // The planning list: one row per active product, the rate in the second column.
    QTableWidget* planning_table() const { return planning_; }
    QLabel* reference_box() const { return reference_; }
    QLabel* impact_box() const { return impact_; }
    QLabel* safety_net() const { return safety_net_; }

private:
    QVBoxLayout* add_card(QVBoxLayout* column, const QString& heading, const QString& text = {});
    void build_business_card(QVBoxLayout* column, const preferences::BusinessProfile& profile);
    void build_payment_card(QVBoxLayout* column, const preferences::Form& form);
    void build_planning_card(QVBoxLayout* column);
    void build_pricing_card(QVBoxLayout* column, const preferences::Pricing& pricing);
    void build_wholesale_card(QVBoxLayout* column);
    void build_backup_card(QVBoxLayout* column, const std::vector<preferences::Snapshot>& snapshots);

    void fill(const preferences::Refreshed& read);
    void fill_planning(const preferences::Refreshed& read);
    preferences::WholesaleScale shown_scale() const;
    void show_previews(const preferences::WholesalePreview& preview);
    void update_previews();
    void save_explorer();
    // A trimmed, non-empty passphrase; nothing after a cancel, a blank answer or a mismatch
    // (each said in a box).
    std::optional<QString> prompt_passphrase(const QString& title, const QString& prompt, bool confirm);
    // The messages of a restore that did not happen, whichever half refused it.
    void restore_snapshot_failed(const QString& message);
    void restore_from_file_failed(const QString& message);

    db::Connection& conn_;
    QCheckBox* dose_free_ = nullptr;
    std::map<QString, QLineEdit*> business_lines_;
    QPlainTextEdit* address_ = nullptr;
    QPlainTextEdit* payment_ = nullptr;
    QCheckBox* footer_credit_ = nullptr;
    std::map<QString, QLineEdit*> shipto_;
    QCheckBox* explorer_enabled_ = nullptr;
    QLineEdit* explorer_url_ = nullptr;
    QCheckBox* btc_autofill_ = nullptr;
    QLineEdit* promo_feed_ = nullptr;
    QLineEdit* documents_dir_ = nullptr;
    QTableWidget* planning_ = nullptr;
    bool planning_built_ = false;
    std::map<std::int64_t, double> read_rates_;  // as the last refresh read them, by product id
    QCheckBox* kits_enabled_ = nullptr;
    std::array<QDoubleSpinBox*, 3> margins_ = {};
    QDoubleSpinBox* ship_cost_ = nullptr;
    QDoubleSpinBox* vials_per_order_ = nullptr;
    QDoubleSpinBox* addin_cost_ = nullptr;
    QCheckBox* wholesale_enabled_ = nullptr;
    std::array<QSpinBox*, 4> thresholds_ = {};
    std::array<QDoubleSpinBox*, 4> discounts_ = {};
    QLabel* reference_ = nullptr;
    QLabel* impact_ = nullptr;
    QLabel* safety_net_ = nullptr;
};

// The texts of the wholesale previews, as rich text.
QString wholesale_reference_text(const preferences::WholesaleScale& scale, std::optional<double> reference_price);
QString wholesale_impact_text(bool enabled, const franchisee::WholesaleImpact& impact);
// A snapshot's time as the backup card writes it: "Mar 05, 2026 at 09:07 PM", or with two
// blanks and no word before the hour in the restore picker.
QString snapshot_time(const QDateTime& when, bool in_picker = false);

}  // namespace cw::ui

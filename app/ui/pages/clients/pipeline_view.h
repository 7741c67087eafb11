// The "Pipeline" page: every prospect, best suggested conversion likelihood first, with the
// operator's own status picked in the row, the suggestion and its warning flag, and what the
// prospect would be worth per month, plain and weighted by the likelihood. Prospects are
// added, edited and converted from here.
#pragma once

#include "app/clients/people.h"
#include "app/core/db.h"
#include "app/ui/kit/page.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace cw::ui {

class ChoiceColumn;

class PipelineView : public Page {
    Q_OBJECT
public:
    explicit PipelineView(db::Connection& conn, QWidget* parent = nullptr);
    ~PipelineView() override;

    void refresh() override;

    // The actions of the page, as the buttons, a double-click and the stage pickers run them.
    void add_prospect();
    void convert_selected();
    void edit_selected(int row);
    // Sets a prospect's status as the operator picked it, logs the change and refreshes: the
    // table is rebuilt when the read comes back, after the picker that asked has returned.
    void set_status(std::int64_t person_id, const QString& status);

    QTableWidget* prospects_table() const { return table_; }
    QLabel* hint_label() const { return hint_; }
    QPushButton* convert_button() const { return convert_; }
    QPushButton* add_button() const { return add_; }
    // The stage picker of a row, opened as a click on its cell opens it.
    QComboBox* stage_picker(int row) const;
    // The person id of every row, in table order.
    const std::vector<std::int64_t>& row_ids() const { return ids_; }

private:
    // What one refresh reads.
    struct Prospects;
    void fill(Prospects read);

    db::Connection& conn_;
    QLabel* hint_ = nullptr;
    QTableWidget* table_ = nullptr;
    ChoiceColumn* stages_ = nullptr;
    QPushButton* convert_ = nullptr;
    QPushButton* add_ = nullptr;
    std::vector<std::int64_t> ids_;
    // What the table last showed, to tell whether a read changed anything; none once a pick
    // has written over a cell, so the next read redraws it.
    std::unique_ptr<Prospects> shown_;
};

}  // namespace cw::ui

// The titration-ladder editor: create, rename, copy, edit and delete the named ladders that
// clients, stack items and products follow. Steps are read and written through the ladder
// store, which holds every rule about them; the dialog only shows them and says what the
// store refused. The visible steps are saved on "Save Ladder" and "Close", on every switch
// to another ladder and after a ladder is created, renamed or copied; Escape and the
// window's close control leave without saving them.
#pragma once

#include "app/core/db.h"
#include "app/model/titration.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace cw::ui {

class DoseTemplatesDialog : public QDialog {
    Q_OBJECT
public:
    explicit DoseTemplatesDialog(db::Connection& conn, QWidget* parent = nullptr);

    // Asks for a ladder's name (window title, pre-filled text); nothing when cancelled. An
    // input box by default; tests answer it themselves.
    std::function<std::optional<QString>(const QString& title, const QString& initial)> ask_name;

    // The buttons' actions.
    void save_ladder();
    void new_ladder();
    void rename_ladder();
    void duplicate_ladder();
    void delete_ladder();
    void add_step();
    void remove_step();
    // Saves the visible steps of the current ladder; on a refusal shows it and returns false.
    bool flush();

    QListWidget* ladder_list() const { return list_; }
    QTableWidget* steps_table() const { return table_; }
    QLabel* status_line() const { return status_; }
    QPushButton* button(const QString& text) const;
    std::optional<std::int64_t> current_ladder() const { return current_; }

public slots:
    // "Close": saves first and stays open when the save is refused.
    void accept() override;

private:
    void reload(std::optional<std::int64_t> select = std::nullopt);
    void select_row(int row);
    void show_steps(const std::vector<titration::Step>& steps);
    std::vector<std::pair<double, double>> read_steps() const;
    std::optional<titration::LadderTemplate> read_ladder(std::int64_t id) const;
    // Creates a ladder with these steps as one unit; shows a refused name and returns nothing.
    std::optional<std::int64_t> create_with(const QString& name, const std::vector<std::pair<double, double>>& steps);
    void show_error(const QString& text);
    void show_saved();
    void clear_status();

    db::Connection& conn_;
    std::vector<titration::LadderTemplate> ladders_;
    std::optional<std::int64_t> current_;

    QListWidget* list_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<QPushButton*> buttons_;
};

}  // namespace cw::ui

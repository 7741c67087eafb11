// The "CSV Import" tool of the Configure page: onboarding from CSV files in two steps. A file
// is previewed for the chosen dataset, every row with what importing it would do or why it
// cannot be imported, writing nothing; "Import Valid Rows" then writes the ready rows all
// together or not at all, and the same text is previewed again. The tool has no refresh of
// its own: a preview is made only when a file is loaded and after an import.
#pragma once

#include "app/core/db.h"
#include "app/ops/setup_import.h"
#include "app/ui/kit/page.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace cw::ui {

class ImportsTool : public Page {
    Q_OBJECT
public:
    // Builds the controls and shows the first dataset.
    explicit ImportsTool(db::Connection& conn, QWidget* parent = nullptr);

    // The file to preview and the path to save a template at: file dialogs by default,
    // answered by tests; none when cancelled. The save dialog is given the suggested name.
    std::function<std::optional<QString>()> ask_csv_path;
    std::function<std::optional<QString>(const QString& suggested)> ask_template_path;

    // Previews `text` for the chosen dataset and shows it; `source` is what the source line
    // names (the file's path when a file was chosen). Checks on the calling thread; a chosen
    // file and the preview after an import are checked on a worker instead.
    using SharedPreview = std::shared_ptr<const setup_import::OnboardingPreview>;
    SharedPreview load_text(const QString& text, const QString& source = QStringLiteral("CSV preview"));
    // Reads a file (strict UTF-8, any line ends, a byte-order mark dropped) and previews it on
    // a worker, shown when done; a file that cannot be read is said in a box and nothing
    // changes.
    void load_file(const QString& path);

    // Shows a preview: its file errors in red with an empty table, or its summary line and
    // one table row per preview row (a model over the preview's rows, which the tool shares
    // rather than copies); the import is enabled when a row is ready.
    void show_preview(SharedPreview preview);

    // The buttons' actions; the template and the import run as long jobs (a progress bar and
    // Cancel), the import on a connection of its own, holding the window, a cancel undoing it.
    void choose_csv();
    void save_template();
    void import_rows();

    // The dataset key chosen in the picker.
    QString kind() const;
    const SharedPreview& shown_preview() const { return preview_; }

    QComboBox* kind_picker() const { return kind_; }
    QLabel* description() const { return description_; }
    QLabel* source_line() const { return source_; }
    QLabel* summary() const { return summary_; }
    QTableView* preview_table() const { return table_; }
    QPushButton* import_button() const { return import_; }

    // Test hook: when set, called on the worker's thread with the import's connection before
    // the import uses it.
    std::function<void(db::Connection&)> on_worker_connection;

private:
    // What was loaded, to check again after an import: the file's path (read again then, so a
    // big file's text is not held beside its preview), or the text itself when it came as text.
    struct Loaded {
        QString text;
        std::optional<QString> path;
    };

    void forget();
    // Checks `text` on a worker, the loading line showing meanwhile; a result that arrives
    // after another dataset was chosen or another text loaded is dropped.
    // A file to read first when `path` is given (its text is then what is checked).
    void preview_on_worker(const QString& text, const QString& source, const std::optional<QString>& path = {});
    void take(Loaded loaded, const QString& source, SharedPreview preview);

    db::Connection& conn_;
    QComboBox* kind_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* summary_ = nullptr;
    class Rows;  // the preview's rows as the table's model
    Rows* rows_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* import_ = nullptr;
    std::optional<Loaded> loaded_;
    QString source_label_;
    SharedPreview preview_;
    std::uint64_t asked_ = 0;  // counts the previews asked for and the forgets
};

}  // namespace cw::ui

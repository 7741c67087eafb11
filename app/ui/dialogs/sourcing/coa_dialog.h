// The add or edit dialog of one lab certificate (a certificate of analysis of one batch).
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace cw::ui {

class OptionalDateEdit;

class CoaDialog : public QDialog {
    Q_OBJECT
public:
    // With a `coa_id` the stored result is loaded for editing. When adding, `prefill` may
    // name a "product_id", "supplier_id" and "order_id", each selected when its picker lists it.
    explicit CoaDialog(db::Connection& conn, QWidget* parent = nullptr,
                       std::optional<std::int64_t> coa_id = std::nullopt,
                       const std::map<QString, std::int64_t>& prefill = {});

    // Makes `path` the document (an empty path forgets it).
    void set_document(const QString& path);

    QComboBox* product_picker() const { return product_; }
    QComboBox* supplier_picker() const { return supplier_; }
    QComboBox* order_picker() const { return order_; }
    QLineEdit* batch_field() const { return batch_; }
    QLineEdit* purity_field() const { return purity_; }
    QLineEdit* lab_field() const { return lab_; }
    QLineEdit* result_field() const { return result_; }
    QLineEdit* link_field() const { return link_; }
    OptionalDateEdit* test_date_field() const { return test_date_; }
    QPlainTextEdit* notes_field() const { return notes_; }
    QCheckBox* active_box() const { return active_; }
    QLabel* document_label() const { return doc_label_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    // The id saved by the last accepted OK.
    std::optional<std::int64_t> saved_id() const { return saved_id_; }

public slots:
    void accept() override;

private:
    void fill_pickers();
    void load(std::int64_t coa_id);
    void choose_document();

    db::Connection& conn_;
    std::optional<std::int64_t> coa_id_;
    std::optional<std::int64_t> saved_id_;
    QString doc_path_;
    QString typed_date_;  // the test date's text as last typed, while it makes no day

    QComboBox* product_ = nullptr;
    QComboBox* supplier_ = nullptr;
    QComboBox* order_ = nullptr;
    QLineEdit* batch_ = nullptr;
    OptionalDateEdit* test_date_ = nullptr;
    QLineEdit* purity_ = nullptr;
    QLineEdit* lab_ = nullptr;
    QLineEdit* result_ = nullptr;
    QLineEdit* link_ = nullptr;
    QLabel* doc_label_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QCheckBox* active_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace cw::ui

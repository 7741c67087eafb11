// A row of fields and buttons that wraps onto more lines when the page is too narrow for all
// of them side by side, so a tool's controls still fit the window's minimum width.
#pragma once

#include <QLayout>

#include <vector>

namespace cw::ui {

class FlowRow : public QLayout {
public:
    explicit FlowRow(int spacing = 10);
    ~FlowRow() override;
    FlowRow(const FlowRow&) = delete;
    FlowRow& operator=(const FlowRow&) = delete;

    // Appends a widget at its size hint, centred in its line unless setAlignment puts it at
    // the line's top or bottom. A widget that grows sideways (a line edit) shares the room its
    // line has left over.
    void add(QWidget* widget);
    // Appends a widget that ends the line it lands on, flush with the right edge when no
    // widget of that line grows; every widget added after it does the same.
    void add_right(QWidget* widget);
    // Appends a caption and its field as one widget, so a line never ends between them.
    void add_pair(QWidget* caption, QWidget* field, int spacing = 6);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` line by line (placing them only when `place`); the height used.
    int arrange(const QRect& rect, bool place) const;

    std::vector<QLayoutItem*> items_;
    std::size_t first_right_ = SIZE_MAX;  // the first item that ends its line
};

}  // namespace cw::ui

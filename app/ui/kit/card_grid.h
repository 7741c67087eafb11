// A row of stat cards that wraps onto more rows when the page is too narrow for all of them
// side by side, so a page of five wide cards still fits the window's minimum width.
#pragma once

#include <QWidget>

#include <vector>

class QGridLayout;

namespace cw::ui {

class StatCard;

class CardGrid : public QWidget {
    Q_OBJECT
public:
    explicit CardGrid(QWidget* parent = nullptr);

    // Appends a card (the grid takes it over).
    void add(StatCard* card);
    // How many cards each row holds now.
    int columns() const { return columns_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A card whose figure grew or shrank asks for a new layout: the columns are counted again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // As many columns as fit `width`, at least 1, at most every card.
    int columns_for(int width) const;
    void arrange(int columns);

    QGridLayout* grid_ = nullptr;
    std::vector<StatCard*> cards_;
    int columns_ = 0;
};

}  // namespace cw::ui

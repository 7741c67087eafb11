// The wrapping row of controls, laid out in a real widget under the offscreen platform.
#include "app/ui/kit/flow_row.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace flow_row_tests {

using namespace cw;

namespace {

// Three fixed buttons, a line edit that grows and a button that ends its line.
struct Row {
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    ui::FlowRow* row = new ui::FlowRow(10);
    std::vector<QPushButton*> buttons;
    QLineEdit* notes = new QLineEdit;
    QPushButton* last = new QPushButton(QStringLiteral("Import Valid Rows"));

    Row() {
        host->setLayout(row);
        for (const char* text : {"Clients / Book of Business", "Save CSV Template\u2026", "Choose CSV\u2026"}) {
            buttons.push_back(new QPushButton(QString::fromUtf8(text)));
            row->add(buttons.back());
        }
        row->add(notes);
        row->add_right(last);
    }
    // Lays the row out `width` wide at the height it asks for that width.
    void lay_out(int width) {
        row->setGeometry(QRect(0, 0, width, row->heightForWidth(width)));
    }
    std::vector<QWidget*> all() const {
        std::vector<QWidget*> out(buttons.begin(), buttons.end());
        out.push_back(notes);
        out.push_back(last);
        return out;
    }
};

}  // namespace

// Wide enough, the row is one line with the line edit taking the spare room and the last button
// flush right; narrower, it wraps, never leaves the width, keeps the order and grows in height.
TEST(FlowRow, OneLineWhenItFitsAndWrapsInsideTheWidthWhenNarrower) {
    Row r;
    const int one_line = r.row->sizeHint().width();
    const int line_height = r.row->sizeHint().height();
    r.lay_out(one_line + 200);
    for (QWidget* w : r.all()) EXPECT_EQ(w->geometry().center().y(), r.all()[0]->geometry().center().y());
    EXPECT_EQ(r.last->geometry().right(), one_line + 200 - 1);
    EXPECT_GE(r.notes->width(), r.notes->sizeHint().width() + 200);

    for (const int width : {one_line - 1, one_line / 2, r.row->minimumSize().width()}) {
        r.lay_out(width);
        EXPECT_GT(r.row->heightForWidth(width), line_height) << width;
        int lines = 1;
        const std::vector<QWidget*> all = r.all();
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_GE(all[i]->geometry().left(), 0) << width;
            EXPECT_LE(all[i]->geometry().right(), width - 1) << width;
            if (i == 0) continue;
            const QRect before = all[i - 1]->geometry(), now = all[i]->geometry();
            if (now.top() > before.bottom()) ++lines;  // a new line starts at the left
            else EXPECT_GT(now.left(), before.right()) << width;
        }
        EXPECT_GT(lines, 1) << width;
    }
}

// A hidden widget takes no room, and a line without a widget that can grow (a fixed-width line
// edit cannot) pushes the last button to the right edge.
TEST(FlowRow, AHiddenWidgetTakesNoRoomAndTheLastButtonStaysRight) {
    Row r;
    r.host->show();
    r.notes->hide();
    const int one_line = r.row->sizeHint().width();
    EXPECT_EQ(one_line, r.buttons[0]->sizeHint().width() + r.buttons[1]->sizeHint().width() +
                            r.buttons[2]->sizeHint().width() + r.last->sizeHint().width() + 3 * 10);
    r.lay_out(one_line + 50);
    EXPECT_EQ(r.last->geometry().left(), r.buttons[2]->geometry().right() + 1 + 10 + 50);
    EXPECT_EQ(r.last->geometry().right(), one_line + 50 - 1);

    r.notes->setFixedWidth(80);
    r.notes->show();
    const int with_notes = r.row->sizeHint().width();
    EXPECT_EQ(with_notes, one_line + 80 + 10);
    r.lay_out(with_notes + 50);
    EXPECT_EQ(r.notes->width(), 80);
    EXPECT_EQ(r.last->geometry().left(), r.notes->geometry().right() + 1 + 10 + 50);
}

}  // namespace flow_row_tests

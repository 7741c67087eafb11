/*
 * Builds the widgets application, passes it to the theme hook and returns 0.
 */
#include "app/ui/app_main.h"

#include <QApplication>

namespace cw::ui {

void apply_theme(QApplication&) {}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    apply_theme(app);
    return 0;
}

}  // namespace cw::ui

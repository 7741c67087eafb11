// The desktop application's entry: start-up sequence, theme and main window.
#pragma once

class QApplication;

namespace cw::ui {

int main(int argc, char** argv);
void apply_theme(QApplication& app);

}  // namespace cw::ui

#include "app/ui/shell/app_main.h"

int main(int argc, char** argv) { return cw::ui::main(argc, argv); }

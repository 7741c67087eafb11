#include "app/ui/app_main.h"

int main(int argc, char** argv) { return cw::ui::main(argc, argv); }

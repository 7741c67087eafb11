#include "app/core/paths.h"
#include "app/ui/shell/app_main.h"

int main(int argc, char** argv) {
    const cw::paths::PrivateRuntimeDir runtime_dir;  // before Qt first looks for it
    return cw::ui::main(argc, argv);
}

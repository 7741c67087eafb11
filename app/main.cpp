#include "app/core/paths.h"
#include "app/ui/pages/register_pages.h"
#include "app/ui/shell/app_main.h"

int main(int argc, char** argv) {
    const cw::paths::PrivateRuntimeDir runtime_dir;  // before Qt first looks for it
    const cw::ui::PageRegistry pages = cw::ui::pages::all_pages();
    return cw::ui::main(argc, argv, pages);
}

// Every page of the window, registered in sidebar order with where it sits and how it is
// made. The desktop executable calls this and hands the registry to the window.
#pragma once

#include "app/ui/kit/page_registry.h"

namespace cw::ui::pages {

void register_pages(PageRegistry& registry);
// A registry holding every page, as the desktop executable hands it to the window. The
// window keeps using it, so it must outlive the window.
PageRegistry all_pages();

}  // namespace cw::ui::pages

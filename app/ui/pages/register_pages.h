// Every page of the window, registered in sidebar order with where it sits and how it is
// made. The desktop executable calls this and hands the registry to the window.
#pragma once

#include "app/ui/kit/page_registry.h"

namespace cw::ui::pages {

void register_pages(PageRegistry& registry);

}  // namespace cw::ui::pages

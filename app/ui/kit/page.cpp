#include "app/ui/kit/page.h"

#include "app/ui/kit/guard.h"

namespace cw::ui {

void Page::refresh() {}

void refresh_guarded(Page* page) {
    if (!page) return;
    run_guarded(page, [page] { page->refresh(); }, QStringLiteral("This page could not be brought up to date."));
}

}  // namespace cw::ui

// Links the operator stores (a lab result's verification link, link settings) and the
// program later hands to the desktop: only web addresses are kept and opened, so a stored
// text can never start a local program or open a local file.
#pragma once

#include <QString>

namespace cw::links {

// Whether `text`, trimmed, is a web address: a valid URL whose scheme is http or https (in any
// case) and that names a host. "javascript:…", "file://…" and plain words are not.
bool is_web_link(const QString& text);

}  // namespace cw::links

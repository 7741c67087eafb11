/*
 * Tells whether a text, blanks around it ignored, is a strictly valid http or https URL with a
 * host.
 */
#include "app/core/links.h"

#include <QUrl>

namespace cw::links {

bool is_web_link(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

}  // namespace cw::links

// The guide's text: the sections written into the program, the groups that order them on the
// page (following the sidebar), and the What's New section made from the program's version
// and its release notes.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace cw::ui::guide {

// One section of the guide. The anchor is the short word its contents link jumps to; title
// and body are rich text.
struct Section {
    QString anchor{};
    QString title{};
    QString body{};
};

// A group of the page: its title and its sections' anchors, in the order the page shows them.
struct Group {
    QString title{};
    QStringList anchors{};
};

// The authored sections followed by What's New, whose history is read once, on the first call.
const std::vector<Section>& sections();
// The seven groups. A section's place on the page is given here alone.
const std::vector<Group>& groups();
// The section of `anchor`; throws std::out_of_range when there is none.
const Section& section(const QString& anchor);

// The What's New body: the running version, how to update, then `history_html`.
QString whats_new_body(const QString& history_html);

// The whole page as rich text: its style, heading, contents and every group's sections.
QString page_html();

}  // namespace cw::ui::guide

#include "app/ui/pages/placeholder_page.h"

#include <algorithm>
#include <iterator>

#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>
#include <vector>

namespace cw::ui::pages {

namespace {

// The pages still to be built. A row leaves when its page arrives; the table may be empty.
const std::vector<PlaceholderRow> PLACEHOLDERS = {};

}  // namespace

// The match is exact, case included, and the first matching row wins. With an empty table the loop
// never runs and any key throws.
const PlaceholderRow& placeholder_row(const QString& key) {
    for (const PlaceholderRow& row : PLACEHOLDERS)
        if (key == QLatin1String(row.key)) return row;
    throw std::out_of_range("No placeholder page for \"" + key.toStdString() + "\".");
}

// Uses the same comparison as placeholder_row but answers false instead of throwing, so a caller
// can ask first.
bool has_placeholder(const QString& key) {
    return std::any_of(PLACEHOLDERS.begin(), PLACEHOLDERS.end(),
                       [&](const PlaceholderRow& row) { return key == QLatin1String(row.key); });
}

std::size_t placeholder_count() { return PLACEHOLDERS.size(); }

// The row is read only while the page is built, whereas the connection is kept by reference and
// must outlive the page.
PlaceholderPage::PlaceholderPage(db::Connection& conn, const PlaceholderRow& row, QWidget* parent)
    : Page(parent), conn_(conn) {
    setAccessibleName(QString::fromUtf8(row.title));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(14);
    auto* heading = plain_label(QString::fromUtf8(row.title), this);
    heading->setObjectName(QStringLiteral("page_title"));
    heading->setStyleSheet(PAGE_TITLE_STYLE);
    layout->addWidget(heading);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(PAGE_CARD_STYLE);
    card->setMaximumWidth(720);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(20, 16, 20, 16);
    card_layout->setSpacing(6);
    auto* note = plain_label(QStringLiteral("Not available yet"), card);
    note->setObjectName(QStringLiteral("page_note"));
    note->setStyleSheet(PAGE_NOTE_STYLE);
    auto* sentence = plain_label(QString::fromUtf8(row.sentence), card);
    sentence->setObjectName(QStringLiteral("page_sentence"));
    sentence->setStyleSheet(PAGE_BODY_STYLE);
    sentence->setWordWrap(true);
    card_layout->addWidget(note);
    card_layout->addWidget(sentence);
    layout->addWidget(card);
    // The stretch takes the spare height, which keeps the card under the heading.
    layout->addStretch(1);
}

PageFactory placeholder(const QString& key) {
    // Looked up here and not inside the lambda, so an unknown key fails when the factory is
    // requested.
    const PlaceholderRow& row = placeholder_row(key);
    // Capturing by reference holds because the constant table lives as long as the program.
    return [&row](const PageContext& context) -> Page* { return new PlaceholderPage(context.conn, row); };
}

}  // namespace cw::ui::pages

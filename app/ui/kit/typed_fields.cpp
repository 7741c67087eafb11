#include "app/ui/kit/typed_fields.h"

#include "app/core/numbers.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDate>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>

namespace cw::ui {

namespace {

// What a date field remembers of the part being typed, as properties of the field.
constexpr const char* TYPED_PART = "cw_typed_part";      // the index of the part typed into
constexpr const char* TYPED_DIGITS = "cw_typed_digits";  // the digits typed into it so far
constexpr const char* MOVED_ON = "cw_typed_moved_on";    // Qt moved to the next part by itself

QLineEdit* line_of(const QAbstractSpinBox* field) {
    return field->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

// A field inside a table: its table commits and closes it.
bool in_table(const QWidget* field) {
    for (const QWidget* w = field->parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(w)) return true;
    return false;
}

// Puts `text` in a field's line as it is: the field's validator, and the field itself on the
// change, would make a date that is no real day into one (30 February into the 28th). The
// field keeps its value meanwhile.
void set_text_as_is(QLineEdit* line, const QString& text) {
    QValidator* validator = const_cast<QValidator*>(line->validator());
    const QSignalBlocker quiet(line);
    line->setValidator(nullptr);
    line->setText(text);
    line->setValidator(validator);
}

const QDateTimeEdit* as_date(const QAbstractSpinBox* field) { return qobject_cast<const QDateTimeEdit*>(field); }

// A date field written in digits only (yyyy-MM-dd and the like), whose parts are its digit runs.
bool digits_only(const QDateTimeEdit* field) {
    static const QRegularExpression numeric(QStringLiteral("^(y{2}|y{4}|M{1,2}|d{1,2}|[-/. ])+$"));
    return numeric.match(field->displayFormat()).hasMatch();
}

// An optional date field showing its placeholder has no parts.
bool shows_placeholder(const QDateTimeEdit* field) {
    return !field->specialValueText().isEmpty() && field->dateTime() == field->minimumDateTime();
}

QString cleaned_label(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':'))) text.chop(1);
    return text.trimmed();
}

QString range_text(const QAbstractSpinBox* field) {
    if (const auto* real = qobject_cast<const QDoubleSpinBox*>(field))
        return QStringLiteral("from %1 to %2").arg(numbers::qty_text(real->minimum()), numbers::qty_text(real->maximum()));
    if (const auto* whole = qobject_cast<const QSpinBox*>(field))
        return QStringLiteral("from %1 to %2").arg(whole->minimum()).arg(whole->maximum());
    return {};
}

// The figure a spin box shows, without its prefix and suffix.
QString shown_figure(const QAbstractSpinBox* field) {
    if (const auto* real = qobject_cast<const QDoubleSpinBox*>(field)) return real->cleanText().trimmed();
    if (const auto* whole = qobject_cast<const QSpinBox*>(field)) return whole->cleanText().trimmed();
    return field->text().trimmed();
}

// Leaving a field whose text is not its value: Qt's own leaving runs (it puts the value back),
// then the typed text goes back in, for the save to refuse.
bool keep_on_leaving(QAbstractSpinBox* field, QEvent* event) {
    QLineEdit* line = line_of(field);
    if (!line || !holds_untyped(field)) return false;
    const QString typed = line->text();
    static_cast<QObject*>(field)->event(event);
    if (line->text() != typed) set_text_as_is(line, typed);
    return true;
}

// Return in such a field of a dialog: Qt would put the value back first, then press the
// default button; the button is pressed with the text kept.
bool press_default_as_typed(QAbstractSpinBox* field, const QKeyEvent* key) {
    auto* dialog = qobject_cast<QDialog*>(field->window());
    if (!dialog || !holds_untyped(field)) return false;
    QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
    QCoreApplication::sendEvent(dialog, &copy);
    return true;
}

// The digit runs of a date field's text: its parts, in order.
struct Runs {
    QStringList texts;
    std::vector<qsizetype> starts;
};
Runs digit_runs(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    Runs runs;
    for (auto it = digits.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        runs.texts << m.captured();
        runs.starts.push_back(m.capturedStart());
    }
    return runs;
}

// A digit typed into a part of a date: Qt types it; when Qt did not take what the part now
// holds as typed (it refuses the 0 of 30 in February, keeping 03), the part shows the digits
// as typed instead, and the other parts stay as they were (a month typed under the 30th would
// have Qt make it the 28th).
void type_date_digit(QDateTimeEdit* field, QKeyEvent* key) {
    QLineEdit* line = line_of(field);
    const int part = field->currentSectionIndex();
    const QVariant typed_part = field->property(TYPED_PART);
    const bool fresh = line->hasSelectedText() || !typed_part.isValid() || typed_part.toInt() != part;
    const QString digits = (fresh ? QString() : field->property(TYPED_DIGITS).toString()) + key->text();
    const Runs before = digit_runs(line->text());
    static_cast<QObject*>(field)->event(key);
    field->setProperty(TYPED_PART, part);
    field->setProperty(TYPED_DIGITS, digits);
    field->setProperty(MOVED_ON, field->currentSectionIndex() != part);

    const QString text = line->text();
    const Runs runs = digit_runs(text);
    if (part < 0 || part >= runs.texts.size() || runs.texts.size() != before.texts.size()) return;
    const bool part_as_typed = runs.texts[part].toInt() == digits.toInt();
    QString kept = text;
    for (qsizetype i = runs.texts.size() - 1; i >= 0; --i) {
        const QString& want = i == part ? (part_as_typed ? runs.texts[i] : digits) : before.texts[i];
        if (want != runs.texts[i]) kept.replace(runs.starts[static_cast<std::size_t>(i)], runs.texts[i].size(), want);
    }
    if (kept == text) return;
    set_text_as_is(line, kept);
    if (!part_as_typed) {
        line->setCursorPosition(static_cast<int>(runs.starts[static_cast<std::size_t>(part)] + digits.size()));
        field->setProperty(MOVED_ON, false);
        return;
    }
    // The part was taken as typed and Qt may have moved on: the part it is on stays selected.
    const Runs now = digit_runs(kept);
    const int on = field->currentSectionIndex();
    const QSignalBlocker quiet(line);
    if (on >= 0 && on < now.texts.size())
        line->setSelection(static_cast<int>(now.starts[static_cast<std::size_t>(on)]), static_cast<int>(now.texts[on].size()));
}

bool is_digit_key(const QKeyEvent* key) {
    return !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && key->text().size() == 1 &&
           key->text().at(0).isDigit();
}

}  // namespace

QString field_name(const QAbstractSpinBox* field) {
    const QWidget* window = field->window();
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    for (const QWidget* w = field; w && w != window; w = w->parentWidget())
        for (const QLabel* label : labels)
            if (label->buddy() == w && !cleaned_label(label->text()).isEmpty()) return cleaned_label(label->text());
    if (!field->accessibleName().trimmed().isEmpty()) return field->accessibleName().trimmed();
    return as_date(field) ? QStringLiteral("A date") : QStringLiteral("A figure");
}

bool holds_untyped(const QAbstractSpinBox* field) {
    // A date field's validator takes 30 February as the 28th: its text is set against its day.
    if (const QDateTimeEdit* date = as_date(field))
        return !shows_placeholder(date) &&
               field->text() != date->locale().toString(date->dateTime(), date->displayFormat());
    return !field->hasAcceptableInput();
}

QString untyped_sentence(const QAbstractSpinBox* field) {
    const QString name = field_name(field);
    if (const QDateTimeEdit* date = as_date(field)) {
        const QString shown = field->text().trimmed();
        if (shown.isEmpty()) return QStringLiteral("%1 is empty. Nothing was saved: type the date.").arg(name);
        // A real day outside what the field takes, else no day at all.
        const bool real = QDate::fromString(shown, date->displayFormat()).isValid();
        return QStringLiteral("%1 shows \u201c%2\u201d, which is not %3. Nothing was saved: type the date again.")
            .arg(name, shown,
                 real ? QStringLiteral("a day from %1 to %2")
                            .arg(date->minimumDate().toString(date->displayFormat()),
                                 date->maximumDate().toString(date->displayFormat()))
                      : QStringLiteral("a real day"));
    }
    const QString shown = shown_figure(field);
    if (shown.isEmpty())
        return QStringLiteral("%1 is empty. Nothing was saved: type a figure %2.").arg(name, range_text(field));
    return QStringLiteral("%1 shows \u201c%2\u201d, which is not a figure %3. Nothing was saved: type the figure again.")
        .arg(name, shown, range_text(field));
}

bool refuse_untyped(QWidget* dialog, const QString& title) {
    for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain()) {
        auto* field = qobject_cast<QAbstractSpinBox*>(w);
        if (!field || !dialog->isAncestorOf(field) || !field->isVisibleTo(dialog) || !field->isEnabled() ||
            field->isReadOnly() || in_table(field) || !holds_untyped(field))
            continue;
        QMessageBox box(QMessageBox::Warning, title, untyped_sentence(field), QMessageBox::Ok, dialog);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        field->setFocus(Qt::OtherFocusReason);
        // A date's text is left as typed: selecting it whole would step it to a real day.
        if (!as_date(field)) field->selectAll();
        return true;
    }
    return false;
}

namespace typed_fields {

bool filter(QWidget* widget, QEvent* event) {
    if (event->type() != QEvent::FocusOut && event->type() != QEvent::KeyPress) return false;
    auto* field = qobject_cast<QAbstractSpinBox*>(widget);
    if (!field || in_table(field)) return false;
    if (event->type() == QEvent::FocusOut) return keep_on_leaving(field, event);

    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return press_default_as_typed(field, key);
    auto* date = qobject_cast<QDateTimeEdit*>(field);
    if (!date || !digits_only(date) || shows_placeholder(date)) return false;
    if (is_digit_key(key)) {
        type_date_digit(date, key);
        return true;
    }
    // Tab right after a part that moved on by itself stays on the part it moved to.
    const bool moved_on = date->property(MOVED_ON).toBool();
    date->setProperty(MOVED_ON, false);
    const bool tab = key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    if (moved_on && tab) {
        date->setSelectedSection(date->currentSection());
        return true;
    }
    // Between the parts of a date that is no real day, Tab and Shift+Tab move on without Qt
    // having the last word: its own move reads the text and makes 30 February the 28th. The
    // part is chosen through Qt (which then knows where the cursor is), and the text as typed
    // put back with that part selected.
    const bool back = key->key() == Qt::Key_Backtab ||
                      (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if ((tab || back) && holds_untyped(date)) {
        const int to = date->currentSectionIndex() + (back ? -1 : 1);
        const Runs runs = digit_runs(line_of(date)->text());
        if (to >= 0 && to < date->sectionCount() && to < runs.texts.size()) {
            QLineEdit* line = line_of(date);
            const QString typed = line->text();
            date->setProperty(TYPED_PART, QVariant());
            date->setCurrentSectionIndex(to);
            date->setSelectedSection(date->sectionAt(to));
            set_text_as_is(line, typed);
            const QSignalBlocker quiet(line);
            line->setSelection(static_cast<int>(runs.starts[static_cast<std::size_t>(to)]),
                               static_cast<int>(runs.texts[to].size()));
            return true;
        }
    }

    // Any other key ends the part being typed.
    date->setProperty(TYPED_PART, QVariant());
    return false;
}

}  // namespace typed_fields

}  // namespace cw::ui

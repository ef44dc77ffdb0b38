/*
 * Walks the shown widgets below a root, parents before children, and appends one line of text per
 * fault to a list that all the checks share. Each widget has its place checked first, then its
 * text by the check for its class. The text checks work out the width the text needs and the width
 * the widget leaves it, and most hand both to reportCut. Everything is read from current geometry
 * and style, so the screen must be shown and laid out beforehand.
 */
#include "support/layout_fit.h"

#include "app/core/text_label.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>
#include <QToolButton>

#include <algorithm>

namespace tv::testing {
namespace {

using namespace Qt::StringLiterals;

// Gives for example "QLabel#title in QWidget#panel". Ancestors whose names start with qt_ are
// passed over, as Qt gives such names to its own inner widgets, a scroll area's viewport among
// them.
QString nameOf(const QWidget *w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += u'#' + w->objectName();
    // The nearest named ancestor tells which part of the screen it is.
    for (const QWidget *up = w->parentWidget(); up; up = up->parentWidget()) {
        if (!up->objectName().isEmpty() && !up->objectName().startsWith(u"qt_"_s)) {
            name += u" in "_s + QString::fromLatin1(up->metaObject()->className()) + u'#' + up->objectName();
            break;
        }
    }
    return name;
}

QString span(int from, int to)
{
    return QString::number(from) + u".."_s + QString::number(to);
}

// horizontalAdvance does not break at newlines, so each line is measured alone and the widest
// counts.
int widestLine(const QFontMetrics &metrics, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The widest piece that a wrapping label cannot break, by the same line
// break opportunities Qt wraps at (spaces, and also a zero-width space).
int widestWord(const QFontMetrics &metrics, const QString &text)
{
    // Each pass measures the piece between two break opportunities, so "Save all files" is
    // measured as "Save", "all" and "files". Trimming drops the space left at the end of a piece,
    // which needs no room where a line wraps. Empty text gives 0.
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    int widest = 0;
    qsizetype start = 0;
    while (breaks.toNextBoundary() != -1) {
        const qsizetype end = breaks.position();
        widest = std::max(widest, metrics.horizontalAdvance(text.mid(start, end - start).trimmed()));
        start = end;
    }
    return widest;
}

// Turns a button's text into what is drawn: "Save && &Exit" becomes "Save & Exit". The doubled
// ampersand is parked as a control character first, or removing the single ones would take it too.
QString withoutMnemonics(QString text)
{
    text.replace(u"&&"_s, u"\x01"_s);
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// A child of a scroll area's viewport: where it may be. Null when the
// parent is no viewport.
const QAbstractScrollArea *areaOfViewport(const QWidget *parent)
{
    // A viewport is itself a child of its scroll area, so the area is the grandparent of the
    // widget being placed. The comparison rules out the area's other children, such as its scroll
    // bar containers.
    auto *area = parent ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent ? area : nullptr;
}

void checkPlace(const QWidget *w, QStringList &out)
{
    const QWidget *parent = w->parentWidget();
    const QRect at = w->geometry();
    if (const QAbstractScrollArea *area = areaOfViewport(parent)) {
        // A list's rows and a scroll area's content scroll on purpose; only
        // a content wider than a viewport that does not scroll sideways is
        // cut.
        auto *scroll = qobject_cast<const QScrollArea *>(area);
        if (!scroll || scroll->widget() != w || scroll->horizontalScrollBar()->isVisible())
            return;
        // QRect::right() is left + width - 1, so content 100 wide at x 0 ends at 99 and fits a
        // viewport of 100, while content 101 wide ends at 100 and is reported.
        if (at.left() < 0 || at.right() >= parent->width())
            out << nameOf(w) + u" is wider than its scroll area: "_s + span(at.left(), at.right()) + u" of "_s
                    + QString::number(parent->width());
        return;
    }
    if (!parent->rect().contains(at))
        out << nameOf(w) + u" lies outside its parent "_s + nameOf(parent) + u": x "_s + span(at.left(), at.right())
                + u" of "_s + QString::number(parent->width()) + u", y "_s + span(at.top(), at.bottom()) + u" of "_s
                + QString::number(parent->height());
}

// Text exactly as wide as its room fits: 80 in 80 is no fault, 81 in 80 is.
void reportCut(const QWidget *w, const QString &text, int needed, int room, QStringList &out)
{
    if (needed > room)
        out << nameOf(w) + u" cuts \""_s + text + u"\": "_s + QString::number(needed) + u" > "_s
                + QString::number(room);
}

void checkLabel(const QLabel *label, QStringList &out)
{
    const QString text = label->text();
    if (text.isEmpty() || !label->pixmap().isNull())
        return;
    if (auto *own = qobject_cast<const TextLabel *>(label); own && own->elidedLines() > 0)
        return;
    // Markup is laid out by its own document; the screens show plain text.
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
        return;
    const QFontMetrics metrics = label->fontMetrics();
    // The margin applies on both sides, the indent on one: contents of 100 with margin 4 and
    // indent 10 leave 82. With a negative indent QLabel picks its own, half the width of an "x",
    // if the label has a frame.
    int room = label->contentsRect().width() - 2 * label->margin();
    if (label->indent() > 0)
        room -= label->indent();
    else if (label->indent() < 0 && label->frameWidth() > 0)
        room -= metrics.horizontalAdvance(u'x') / 2;
    if (!label->wordWrap()) {
        reportCut(label, text, widestLine(metrics, text), room, out);
        return;
    }
    // A wrapping label can fail in two ways, and both are reported: a single word wider than the
    // room, or more lines at the present width than the height holds.
    reportCut(label, text, widestWord(metrics, text), room, out);
    const int needed = label->heightForWidth(label->width());
    if (needed > label->height())
        out << nameOf(label) + u" cuts the lines of \""_s + text + u"\": "_s + QString::number(needed)
                + u" px high > "_s + QString::number(label->height());
}

// The room the style leaves a button's text: its contents less the icon
// and the menu arrow.
int buttonRoom(const QAbstractButton *button)
{
    // initFrom fills in only what any widget has, such as rectangle, state and font metrics. The
    // text, icon and button features must be set by hand before the style is asked for the
    // contents.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    int room = 0;
    if (auto *push = qobject_cast<const QPushButton *>(button)) {
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->isDefault() || push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->menu()) {
            option.features |= QStyleOptionButton::HasMenu;
            // Room goes negative here for a moment; the contents width is added below. A push
            // button with contents 100, arrow 12 and icon 16 ends at 100 - 12 - 16 - 4 = 68.
            room -= button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
        }
    } else if (qobject_cast<const QCheckBox *>(button)) {
        contents = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton *>(button)) {
        contents = QStyle::SE_RadioButtonContents;
    }
    room += button->style()->subElementRect(contents, &option, button).width();
    if (!button->icon().isNull() && contents == QStyle::SE_PushButtonContents)
        room -= button->iconSize().width() + 4;
    return room;
}

// An icon drawn from the icon font: one glyph of the private use area.
bool isIconGlyph(const QString &text)
{
    // A glyph beyond the 16-bit range is stored as two surrogates, so those are accepted as well.
    // The test for empty text is needed because all_of is true for an empty range.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_PrivateUse || c.isSurrogate() || c.isSpace();
    });
}

// Compares the exact class, where qobject_cast would also accept subclasses. A subclass with its
// own Q_OBJECT is therefore not stock and is judged by its size hint.
bool isStock(const QWidget *w)
{
    const QMetaObject *meta = w->metaObject();
    return meta == &QPushButton::staticMetaObject || meta == &QCheckBox::staticMetaObject
        || meta == &QRadioButton::staticMetaObject || meta == &QToolButton::staticMetaObject;
}

void checkButton(const QAbstractButton *button, QStringList &out)
{
    const QString text = withoutMnemonics(button->text());
    if (text.isEmpty() || isIconGlyph(text))
        return;
    // A button that draws itself says in its size hint what its text and
    // icon need.
    if (!isStock(button)) {
        const int needed = button->sizeHint().width();
        if (button->width() < needed)
            out << nameOf(button) + u" squeezes \""_s + text + u"\": "_s + QString::number(button->width())
                    + u" wide, its content needs "_s + QString::number(needed);
        return;
    }
    const QFontMetrics metrics = button->fontMetrics();
    if (auto *tool = qobject_cast<const QToolButton *>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        // A tool button's room is reckoned from its full width: 80 wide with a 16 px icon beside
        // the text leaves 80 - 6 - 20 = 54.
        int room = tool->width() - 6;
        if (tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !tool->icon().isNull())
            room -= tool->iconSize().width() + 4;
        reportCut(button, text, widestLine(metrics, text), room, out);
        return;
    }
    reportCut(button, text, widestLine(metrics, text), buttonRoom(button), out);
}

void checkSpinBox(const QAbstractSpinBox *spin, QStringList &out)
{
    // The spin box draws its text in an inner line edit, so the room is measured there but the
    // fault is reported under the spin box. checkLineEdit skips such inner fields, which keeps one
    // cut from being listed twice.
    const auto *edit = spin->findChild<const QLineEdit *>();
    if (!edit || spin->text().isEmpty())
        return;
    // The field's own side margins, 2 px each.
    const QMargins margins = edit->textMargins();
    const int room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
    reportCut(spin, spin->text(), edit->fontMetrics().horizontalAdvance(spin->text()), room, out);
}

void checkLineEdit(const QLineEdit *edit, QStringList &out)
{
    // What the user is typing scrolls in the field on purpose.
    if (edit->text().isEmpty() || edit->hasFocus() || qobject_cast<const QAbstractSpinBox *>(edit->parentWidget()))
        return;
    QStyleOptionFrame option;
    option.initFrom(edit);
    // initFrom does not set the frame width, and the style insets the contents by it, so a
    // frameless field must say 0 to be given its full width.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QMargins margins = edit->textMargins();
    // Qt keeps two pixels clear on each side of a field's text.
    const int room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() - margins.left()
        - margins.right() - 4;
    reportCut(edit, edit->text(), edit->fontMetrics().horizontalAdvance(edit->text()), room, out);
}

void checkComboBox(const QComboBox *choice, const LayoutFitOptions &options, QStringList &out)
{
    // An editable drop-down shows its text in a child line edit, which the walk reaches and checks
    // by itself.
    if (choice->isEditable())
        return;
    const QString text = options.comboText ? options.comboText(choice) : choice->currentText();
    if (text.isEmpty())
        return;
    QStyleOptionComboBox option;
    option.initFrom(choice);
    const int room
        = choice->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, choice).width()
        - 2;
    reportCut(choice, text, choice->fontMetrics().horizontalAdvance(text), room, out);
}

// The continue comes before the recursion, so a skipped, hidden or separate window takes its whole
// subtree with it. The classes tested below are unrelated to each other, so at most one text check
// runs per widget.
void visit(const QWidget *parent, const LayoutFitOptions &options, QStringList &out)
{
    for (QObject *child : parent->children()) {
        auto *w = qobject_cast<const QWidget *>(child);
        if (!w || w->isWindow() || !w->isVisible() || (options.skip && options.skip(w)))
            continue;
        checkPlace(w, out);
        if (auto *label = qobject_cast<const QLabel *>(w))
            checkLabel(label, out);
        else if (auto *button = qobject_cast<const QAbstractButton *>(w))
            checkButton(button, out);
        else if (auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
            checkSpinBox(spin, out);
        else if (auto *edit = qobject_cast<const QLineEdit *>(w))
            checkLineEdit(edit, out);
        else if (auto *choice = qobject_cast<const QComboBox *>(w))
            checkComboBox(choice, options, out);
        // Controls are descended into as well, since they can hold child widgets of their own.
        visit(w, options, out);
    }
}

} // namespace

// A null or hidden root gives an empty list, the same answer as a screen that fits, so callers
// must show the root first. The root's own place and text are not checked.
QStringList layoutFaults(QWidget *root, const LayoutFitOptions &options)
{
    QStringList out;
    if (root && root->isVisible())
        visit(root, options, out);
    return out;
}

} // namespace tv::testing

#pragma once

// Whether a shown screen fits its rectangles, by Qt's own metrics: every
// shown child inside its parent's visible area, and every text as wide as
// its widget lets it be drawn. Deliberate cuts are not faults: a TextLabel
// that elides, a word-wrapped label with the height its lines need, a list
// that scrolls its rows, and a scroll area's content that is taller
// than its viewport (only its width must fit, unless it scrolls sideways).

#include <QStringList>

#include <functional>

class QComboBox;
class QWidget;

namespace tv::testing {

struct LayoutFitOptions
{
    // Parts under a widget this returns true for are not looked at (a
    // panel another change is still fixing, a canvas drawn on purpose
    // beyond its edge).
    std::function<bool(const QWidget *)> skip;
    // The text a drop-down draws for its current entry: its current text,
    // unless the screen's own kind of drop-down draws it otherwise (cut
    // with an ellipsis, say).
    std::function<QString(const QComboBox *)> comboText;
};

// One line per fault under root (root's own children and below; windows of
// their own are left to their own call): the widget's class and object
// name, its text, and the widths that disagree. Empty when all fits.
QStringList layoutFaults(QWidget *root, const LayoutFitOptions &options = {});

} // namespace tv::testing

#pragma once

// The mouse wheel over a scrolling panel scrolls the panel. Qt hands a
// wheel turn to the slider, spin box or combo box under the pointer, so
// scrolling down a column of effects changes whichever control passes
// under it (a border width jumps to 20 px and frames every photo). Over
// such a control inside a scroll area the turn goes to the scroll area
// instead, unless the user has given the control the focus by clicking or
// tabbing to it; elsewhere the control keeps Qt's own behaviour. A wheel
// turn gives none of these controls the focus.

class QApplication;

namespace tv {

// Once per run, on the application object.
void scrollPanelsWithTheWheel(QApplication &app);

} // namespace tv

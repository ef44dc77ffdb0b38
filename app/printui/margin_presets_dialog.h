#pragma once

// The margin presets dialog of the print sidebar: the three built-in
// presets, the user's own with their delete buttons, the box that saves an
// applied preset for the current printer, and the button that adds the
// current margins as a new named preset.

class QWidget;

namespace tv {

class PrintSidebarState;
class ScrollableDialogFrame;

// Opens the dialog over parent and returns it (it deletes itself when
// closed).
ScrollableDialogFrame *showMarginPresetsDialog(PrintSidebarState &state, QWidget *parent);

} // namespace tv

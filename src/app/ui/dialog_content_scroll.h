#pragma once

class QScrollArea;
class QWidget;

namespace corvanta {

// Sizes a dialog's scrolling content column: the column keeps its width (no horizontal
// scroll bar), and the area starts tall enough for the content plus `slack` pixels for lines
// that appear later (errors), up to `maxHeight` and to what the screen leaves beside the
// dialog's title and buttons; taller content scrolls. The dialog holding the area is sized
// to its content within the screen when it opens (fitDialogToScreen).
void fitDialogScrollArea(QScrollArea* area, QWidget* content, int contentWidth, int slack = 0, int maxHeight = 560);

} // namespace corvanta

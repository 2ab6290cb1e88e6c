#pragma once

class QScrollArea;
class QWidget;

namespace corvanta {

// Sizes a dialog's scrolling content column: the column keeps its width (no horizontal
// scroll bar), and the area starts tall enough for the content plus `slack` pixels for lines
// that appear later (errors), up to `maxHeight`; taller content scrolls.
void fitDialogScrollArea(QScrollArea* area, QWidget* content, int contentWidth, int slack = 0, int maxHeight = 560);

} // namespace corvanta

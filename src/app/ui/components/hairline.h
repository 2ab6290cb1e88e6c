#pragma once

class QFrame;
class QWidget;

namespace corvanta {

// A one-pixel divider in the border colour (the theme's `role="hairline"`). A plain
// QFrame::HLine draws as a bright bevelled bar under the style sheet.
QFrame* makeHairline(QWidget* parent = nullptr);

} // namespace corvanta

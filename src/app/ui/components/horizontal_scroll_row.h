#pragma once

#include <QScrollArea>

class QHBoxLayout;

namespace corvanta {

// A row of widgets (chips, tiles) that scrolls sideways on its own when it is wider than the
// room it is given, so that it never widens its page. It is as tall as its widgets, plus the
// scroll bar while the bar shows. An upright wheel over the row moves it sideways (down: on to
// the right) while it can move that way; at its end, or when it all fits, the turn goes on to
// the page, so the row never traps the page's scrolling.
class HorizontalScrollRow : public QScrollArea {
    Q_OBJECT
public:
    explicit HorizontalScrollRow(QWidget* parent = nullptr);

    // The row's layout: add the widgets here (parented to strip()).
    QHBoxLayout* row() const { return row_; }
    QWidget* strip() const { return widget(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void fitHeight();

    QHBoxLayout* row_ = nullptr;
};

} // namespace corvanta

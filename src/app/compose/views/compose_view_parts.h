#pragma once

#include "ui/app_icons.h"

#include <QString>
#include <QTextEdit>

class QColor;
class QFrame;
class QLabel;
class QWidget;

namespace corvanta {

// The rounded, bordered frame of the compose page's cards.
void styleComposeCard(QFrame* frame);
QFrame* makeComposeCard(QWidget* parent);

QLabel* makeComposeIconLabel(AppIcon icon, const QColor& color, int size, QWidget* parent);

// Read-only text that wraps like a word-wrapped label, except that a word longer than the line
// (an address) breaks where it must instead of widening the page. Selecting and copying give the
// text as it is.
class ComposeWrappedText final : public QTextEdit {
public:
    explicit ComposeWrappedText(QWidget* parent = nullptr);
    // Replaces the text when it differs (a selection survives an unchanged text).
    void setShownText(const QString& text);
    // At most this many lines tall (0: as tall as the text); a longer text scrolls inside.
    void setMaximumLines(int lines);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int maxLines_ = 0;
};

// A style sheet's text colour at the given opacity.
QString composeTextColorStyle(const QColor& color, double opacity = 1.0);

} // namespace corvanta

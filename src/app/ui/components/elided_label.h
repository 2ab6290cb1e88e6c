#pragma once

#include <QLabel>

namespace corvanta {

// A one-line label (or one of a few lines) that ends its text with "…" when the text is wider
// than the label, instead of cutting it through a word or a letter. text() stays the whole text; the label asks for the
// text's width but takes any width its layout gives it. The shown text is worked out once per
// text, width and font, and from no more of a long text than one line can show.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    explicit ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

    // Wraps the text over up to `lines` lines (1, the default: one line); the last line ends
    // with "…" when the text goes on.
    void setMaximumLines(int lines);
    int maximumLines() const { return maxLines_; }

    // The text as drawn at the label's present width, its lines joined by line feeds.
    QString shownText() const;
    // Whether the shown text leaves some of the text out.
    bool isElided() const;
    // How many times the shown text has been worked out.
    int elisionCount() const { return elisions_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

    // Texts up to this many characters are measured whole; of a longer one a line shows only
    // its start.
    static constexpr qsizetype kMeasuredWhole = 4096;
    // `text` elided at `width` pixels: Qt's elision for texts up to kMeasuredWhole characters,
    // else the elision of a prefix no longer than a line of `width` pixels can show.
    static QString elide(const QFontMetrics& metrics, const QString& text, int width);
    // The start of `text` that measuring a line of `width` pixels needs (the whole text when short).
    static QStringView measuredPart(const QString& text, int width);
    // `text` wrapped at `width` pixels into at most `maxLines` lines (line feeds start a new
    // one); when more would follow, the last line is the rest of its paragraph elided, or ends
    // with "…". Of a long text only what the lines can show is laid out.
    static QStringList elideLines(
        const QFont& font, const QString& text, int width, int maxLines, bool* elided = nullptr);
    // A tooltip lays out all of its text: a long text gives its start and "…".
    static QString toolTipText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect textRect() const;
    // The frame, margin and contents margins around the text.
    QSize extraSize() const;

    int maxLines_ = 1;
    mutable QString shownFor_;
    mutable QString shown_;
    mutable int shownWidth_ = -1;
    mutable bool elided_ = false;
    mutable int elisions_ = 0;
    mutable QString heightFor_;
    mutable int heightWidth_ = -1;
    mutable int height_ = 0;
};

} // namespace corvanta

#pragma once

#include <QLabel>

namespace corvanta {

// A one-line label that ends its text with "…" when the text is wider than the label, instead
// of cutting it through a word or a letter. text() stays the whole text; the label asks for the
// text's width but takes any width its layout gives it. The shown text is worked out once per
// text, width and font, and from no more of a long text than one line can show.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    explicit ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

    // The text as drawn at the label's present width.
    QString shownText() const;
    // How many times the shown text has been worked out.
    int elisionCount() const { return elisions_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Texts up to this many characters are measured whole; of a longer one a line shows only
    // its start.
    static constexpr qsizetype kMeasuredWhole = 4096;
    // `text` elided at `width` pixels: Qt's elision for texts up to kMeasuredWhole characters,
    // else the elision of a prefix no longer than a line of `width` pixels can show.
    static QString elide(const QFontMetrics& metrics, const QString& text, int width);
    // The start of `text` that measuring a line of `width` pixels needs (the whole text when short).
    static QStringView measuredPart(const QString& text, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect textRect() const;
    // The frame, margin and contents margins around the text.
    QSize extraSize() const;

    mutable QString shownFor_;
    mutable QString shown_;
    mutable int shownWidth_ = -1;
    mutable int elisions_ = 0;
};

} // namespace corvanta

#pragma once

#include <QLabel>

namespace corvanta {

// A one-line label that ends its text with "…" when the text is wider than the label, instead
// of cutting it through a word or a letter. text() stays the whole text; the label asks for the
// text's width but takes any width its layout gives it.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    explicit ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

    // The text as drawn at the label's present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
};

} // namespace corvanta

#pragma once

#include <QComboBox>

namespace corvanta {

// A drop-down whose closed face ends a long current text with "…" instead of cutting it at the
// arrow; its tooltip holds the whole text (the start of a very long one).
class ElidedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ElidedComboBox(QWidget* parent = nullptr);

    // The text the closed face shows at the present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The face's text before elision: the current text, or the placeholder without one.
    QString faceText() const;
    int faceTextWidth() const;
};

} // namespace corvanta

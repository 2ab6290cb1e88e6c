#pragma once

#include <QFrame>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvanta {

// A warning strip across a page: an icon, a sentence that wraps, and an optional button that
// leads on. Hidden until a page has something to say.
class NoticeBanner : public QFrame {
    Q_OBJECT
public:
    explicit NoticeBanner(QWidget* parent = nullptr);

    // Shows the text (and the button when it has a label and a callback); none hides the banner.
    void setNotice(const std::optional<QString>& text, const std::optional<QString>& actionLabel = std::nullopt,
        std::function<void()> onAction = {});

    QLabel* textLabel() const { return text_; }
    QPushButton* actionButton() const { return button_; }

private:
    QLabel* text_ = nullptr;
    QPushButton* button_ = nullptr;
    std::function<void()> onAction_;
};

} // namespace corvanta

#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "account/views/password_reset_dialog.h"
#include "ui/busy_focus_keeper.h"

#include <QImage>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace corvanta {

class AuthScreenController;
class CircularProgressIndicator;
class PasswordField;

// The decorative backdrop of the sign-in screen: the packaged photo, strongly blurred, under a
// dark gradient, with a violet glow beyond the top-left corner and a green one beyond the
// bottom-right. The gradient and the glows come first; the photo is decoded, scaled and
// blurred once on a worker after the first frame and then covers the page at any size.
// Without the photo only the gradient and the glows are drawn.
class AuthBackground : public QWidget {
    Q_OBJECT
public:
    static inline const QString kImagePath = QStringLiteral(":/assets/backgrounds/auth-backdrop.jpg");
    static constexpr double kBlurRadius = 22;

    explicit AuthBackground(QWidget* parent = nullptr, const QString& imagePath = kImagePath);
    bool hasImage() const { return !photo_.isNull(); }
    // The blurred photo as drawn, scaled to the page; null until it has arrived.
    const QImage& photo() const { return photo_; }
    // True once the photo's preparation has ended, with or without a photo.
    bool photoSettled() const { return photoState_ == PhotoState::settled; }

signals:
    void photoReady();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class PhotoState { notStarted, preparing, settled };
    struct Glow {
        QPoint at;
        QImage image;
    };
    static Glow makeGlow(const QSize& page, const QPointF& centre, double radius, const QColor& colour);
    Task<void> preparePhoto();

    QString imagePath_;
    QImage photo_;
    PhotoState photoState_ = PhotoState::notStarted;
    QSize glowsSize_;
    std::vector<Glow> glows_;
};

// The language pill of the sign-in screen: a globe and the current choice; its menu offers
// following the system, English and Simplified Chinese.
class LanguageMenuButton : public QToolButton {
    Q_OBJECT
public:
    LanguageMenuButton(ProviderContainer& ref, QWidget* parent = nullptr);
    // Label, tooltip, entry texts and the marked entry from the override and catalogue.
    void refresh();
    QAction* systemEntry() const { return system_; }
    QAction* englishEntry() const { return english_; }
    QAction* chineseEntry() const { return chinese_; }

private:
    ProviderContainer& ref_;
    QAction* system_ = nullptr;
    QAction* english_ = nullptr;
    QAction* chinese_ = nullptr;
};

// The sign-in screen: one card that signs in or signs up, opens the password reset and offers
// the language of the interface. Its rules live in AuthScreenController; this renders them.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardMaxWidth = 440;

    AuthScreen(ProviderContainer& ref, bool startInSignUp, QWidget* parent = nullptr);
    ~AuthScreen() override;

    AuthScreenController* controller() const { return controller_; }
    AuthBackground* background() const { return background_; }
    QFrame* card() const { return card_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* emailLabel() const { return emailLabel_; }
    QLineEdit* emailField() const { return email_; }
    QLabel* passwordLabel() const { return passwordLabel_; }
    PasswordField* passwordField() const { return password_; }
    QLabel* displayNameLabel() const { return displayNameLabel_; }
    QLineEdit* displayNameField() const { return displayName_; }
    QPushButton* primaryButton() const { return primary_; }
    CircularProgressIndicator* primaryProgress() const { return primaryProgress_; }
    QPushButton* modeLink() const { return modeLink_; }
    QLabel* adminNote() const { return adminNote_; }
    QPushButton* forgotPasswordLink() const { return forgot_; }
    LanguageMenuButton* languageMenu() const { return language_; }
    // The open password reset dialog, if any.
    PasswordResetDialog* resetDialog() const { return resetDialog_; }

    void openPasswordResetDialog();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void syncFields();
    void submit();

    ProviderContainer& ref_;
    AuthScreenController* controller_ = nullptr;
    AuthBackground* background_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QFrame* card_ = nullptr;
    QLabel* brandName_ = nullptr;
    LanguageMenuButton* language_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* emailLabel_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    PasswordField* password_ = nullptr;
    QLabel* displayNameLabel_ = nullptr;
    QLineEdit* displayName_ = nullptr;
    QPushButton* primary_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    CircularProgressIndicator* primaryProgress_ = nullptr;
    QPushButton* modeLink_ = nullptr;
    QLabel* adminNote_ = nullptr;
    QPushButton* forgot_ = nullptr;
    QPointer<PasswordResetDialog> resetDialog_;
    Subscription localeSub_;
    Subscription catalogueSub_;
    bool tracked_ = false;
};

} // namespace corvanta

#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace corvanta {

class PostScopeHeaderController;
class ProviderContainer;

// What both post scope cards share: a thin loading bar, the failure line or the card, and the
// rule that the shown ids are written into the scope after the card's frame.
class ScopeHeaderFrame : public QFrame {
    Q_OBJECT
public:
    PostScopeHeaderController* controller() const { return controller_; }
    QProgressBar* progress() const { return progress_; }
    // The failure text, when a list failed.
    QLabel* failureLabel() const { return failure_; }
    QWidget* card() const { return card_; }

protected:
    // Derived cards call their own render() at the end of their constructor.
    ScopeHeaderFrame(ProviderContainer& ref, const QString& objectName, QWidget* parent);
    virtual void render() = 0;
    // Shows the loading bar or the failure line and answers true; false when the card is due.
    bool showLoadingOrFailure();
    // Shows the card; the scope settles after its next paint.
    void showCard();
    void paintEvent(QPaintEvent* event) override;

    ProviderContainer& ref_;
    PostScopeHeaderController* controller_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* failure_ = nullptr;
    QWidget* card_ = nullptr;

private:
    bool settlePending_ = false;
};

} // namespace corvanta

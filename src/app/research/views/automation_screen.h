#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <chrono>
#include <functional>

#include <QWidget>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class AutomationScreenController;
class KestrumAppBar;

// The automation page: renders its controller and forwards taps.
class AutomationScreen : public QWidget {
    Q_OBJECT
public:
    // `pollDelay` replaces the run poll's two-second wait (tests).
    AutomationScreen(ProviderContainer& ref, QWidget* parent = nullptr,
        std::function<Task<void>(std::chrono::milliseconds)> pollDelay = {});
    ~AutomationScreen() override;

    AutomationScreenController* controller() const { return controller_; }
    KestrumAppBar* appBar() const { return appBar_; }
    QToolButton* refreshButton() const { return refresh_; }
    // Built anew on each change; found by text in tests.
    QPushButton* button(const QString& text) const;
    QStringList shownTexts() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    AutomationScreenController* controller_ = nullptr;
    KestrumAppBar* appBar_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    bool loaded_ = false;
};

} // namespace corvanta

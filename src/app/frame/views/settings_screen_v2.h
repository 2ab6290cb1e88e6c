/*
 * Declares a settings widget whose account actions run as coroutines against one controller. The
 * accessors hand out objects that belong to the widget's own object tree, so callers must not
 * delete them or keep them longer than the screen.
 */
#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "ui/busy_focus_keeper.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QMenu;

namespace corvanta {

class AvatarBadge;
class SettingsController;
class TapFrame;

// The Settings page: the account card with its actions and the rows to the personalisation,
// capture and developer pages. Outcomes are reported by the controller.
class SettingsScreenV2 : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreenV2(ProviderContainer& ref, QWidget* parent = nullptr);
    ~SettingsScreenV2() override;

    SettingsController* controller() const { return controller_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* emailLabel() const { return email_; }
    AvatarBadge* avatar() const { return avatar_; }
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* accountMenu() const { return menu_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* signOutButton() const { return signOut_; }
    // Finds a menu row by its exact title; null when there is none.
    TapFrame* row(const QString& title) const;

private:
    void renderCard();
    Task<void> editDisplayName();
    Task<void> changeEmail();
    Task<void> changePassword();
    Task<void> deleteAccount();
    Task<void> signOut();

    // Not owned; it has to outlive the screen, since the rows read it whenever they are tapped.
    ProviderContainer& ref_;
    SettingsController* controller_ = nullptr;
    AvatarBadge* avatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* email_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* signOut_ = nullptr;
    // Initialised before the constructor body runs, which lets renderCard() use it from there.
    BusyFocusKeeper focusKeeper_{this};
};

} // namespace corvanta

#pragma once

#include "core/registry.h"
#include "operations/system_sync_controller.h"
#include "ui/app_icons.h"
#include "ui/busy_focus_keeper.h"

#include <QPushButton>
#include <QWidget>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace corvanta {

class CircularProgressIndicator;
class StatusPill;

// One tappable row of the System page: an icon in a rounded square, a title, a subtitle, an
// optional count badge and a chevron.
class SystemPageRow : public QPushButton {
    Q_OBJECT
public:
    SystemPageRow(const QString& title, QWidget* parent = nullptr);
    void setIcon(AppIcon icon, const QColor& color);
    void setSubtitle(const QString& subtitle);
    // Hidden for 0.
    void setCount(int count);

    QString title() const;
    QString subtitle() const;
    QLabel* badge() const { return badge_; }
    AppIcon iconShown() const { return icon_; }

private:
    QLabel* iconLabel_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* badge_ = nullptr;
    AppIcon icon_ = AppIcon::sync;
};

// "System": run a sync by hand and see how it went, reach the open sync conflicts, and send a
// bug report or a feature request; says when others may change the database's folder. Pushed over the shell from More.
class SystemScreenV2 : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFeedbackRoute = QStringLiteral("/settings/system");

    explicit SystemScreenV2(
        ProviderContainer& ref, std::shared_ptr<const Clock> clock = systemClock(), QWidget* parent = nullptr);

    SystemSyncController* syncController() const { return sync_; }
    QPushButton* syncButton() const { return syncButton_; }
    // The pill on show, or null.
    StatusPill* statusPill() const { return pill_; }
    QLabel* lastRunLabel() const { return lastRun_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* databaseFolderLabel() const { return folderWarning_; }
    QLabel* recordsLostLabel() const { return recordsLost_; }
    SystemPageRow* conflictsRow() const { return conflicts_; }
    SystemPageRow* bugReportRow() const { return bugRow_; }
    SystemPageRow* featureRequestRow() const { return featureRow_; }
    int openConflictCount() const { return sync_->openConflictCount(); }

private:
    void renderSync();
    void renderConflicts();
    void renderFolderWarning();

    ProviderContainer& ref_;
    SystemSyncController* sync_;
    QVBoxLayout* pillSlot_ = nullptr;
    StatusPill* pill_ = nullptr;
    QLabel* lastRun_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* error_ = nullptr;
    QFrame* folderCard_ = nullptr;
    QLabel* folderWarning_ = nullptr;
    QLabel* recordsLost_ = nullptr;
    QPushButton* syncButton_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    CircularProgressIndicator* spinner_ = nullptr;
    SystemPageRow* conflicts_ = nullptr;
    SystemPageRow* bugRow_ = nullptr;
    SystemPageRow* featureRow_ = nullptr;
};

// What the More page's "Sync & connectivity" row calls: pushes the System page over the shell
// (inside a host page named "SystemScreenHost").
void pushSystemScreen(ProviderContainer& ref);

// Goes to `location` (the More page unless given) and pushes the System page over it: the way
// back to it from a page it went to.
void returnToSystemScreen(ProviderContainer& ref, const QString& location = QStringLiteral("/settings"));

} // namespace corvanta

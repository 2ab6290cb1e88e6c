#pragma once

#include "core/task.h"
#include "data/db/app_database.h"
#include "publishing/assisted_publish_service.h"
#include "publishing/queue_publish_item_actions.h"
#include "ui/bottom_sheet.h"

#include <QPointer>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace corvanta {

class ProviderContainer;

// The item actions' effects through the registry and the page: clipboard, link opener,
// transient messages, the confirm dialog, the cancel question, the date and time pickers and
// the feedback flow. Messages and follow-ups only while `page` is shown.
QueueItemActionDeps queueItemActionDeps(ProviderContainer& ref, QWidget* page);

// The actions on one queued post: its text (resolved once when the sheet opens) and five
// buttons. "Copy", the open button and "Reschedule" keep it open; the confirm button and
// "Cancel" close it once their action is over.
class QueuePublishItemSheet : public BottomSheet {
    Q_OBJECT
public:
    QueuePublishItemSheet(ProviderContainer& ref, QWidget* page, ScheduledPost item);

    const ScheduledPost& item() const { return item_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* timeStatusLabel() const { return timeStatus_; }
    QLabel* latestNote() const { return latest_; }
    QPlainTextEdit* textBox() const { return text_; }
    QPushButton* button(QueuePublishItemAction action) const;
    QToolButton* closeButton() const { return close_; }

private:
    void run(QueuePublishItemAction action);
    void showResolved(const AssistedPublishText& text);

    ProviderContainer& ref_;
    QPointer<QWidget> page_;
    ScheduledPost item_;
    QLabel* title_ = nullptr;
    QLabel* timeStatus_ = nullptr;
    QLabel* latest_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QToolButton* close_ = nullptr;
    QPushButton* buttons_[5] = {};
};

// Opens the item's sheet over the page's window and completes when it closes.
Task<void> showQueuePublishItemSheet(QWidget* context, ProviderContainer& ref, ScheduledPost item);

} // namespace corvanta

/*
 * Starts the queue's item sheet as a detached task, so the caller gets no result back.
 */
#include "frame/views/queue_item_sheet_entry.h"

#include "publishing/views/queue_publish_item_sheet.h"

namespace corvanta {

void openQueueItemSheet(QWidget* page, ProviderContainer& ref, const ScheduledPost& item)
{
    runDetached(showQueuePublishItemSheet(page, ref, item));
}

} // namespace corvanta

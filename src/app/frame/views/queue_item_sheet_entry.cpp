#include "frame/views/queue_item_sheet_entry.h"

#include "ui/bottom_sheet.h"
#include "ui/components/placeholder_page.h"

#include <QVBoxLayout>
#include <QWidget>

namespace corvanta {

void openQueueItemSheet(QWidget* page, ProviderContainer&, const ScheduledPost& item)
{
    if (!page || !page->window())
        return;
    auto* sheet = new BottomSheet(page->window());
    sheet->setObjectName(QStringLiteral("QueuePublishItemSheet"));
    sheet->setProperty("scheduledPostId", item.id);
    sheet->body()->addWidget(new PlaceholderPage(QStringLiteral("showQueuePublishItemSheet"),
        QStringLiteral("Queue item"), AppIcon::paperPlane, sheet->panel()));
    QObject::connect(sheet, &BottomSheet::finished, sheet, &QObject::deleteLater);
    sheet->open();
}

} // namespace corvanta

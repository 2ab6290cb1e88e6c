#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace corvanta {

// What a page lends the queue action: whether it is still shown, where "Open queue" leads,
// and the time it reads.
struct ComposeQueuePage {
    QPointer<QObject> page;
    std::function<void(const QString& route)> go;
    std::shared_ptr<const Clock> clock = systemClock();
};

// Asks for a day and a time and stores the text as a queued post of the variant. Cancelling
// either picker, or a page closed meanwhile, queues nothing.
Task<void> queueVariantFromCompose(
    QString content, ComposeQueuePage page, QString platform, ProviderContainer& ref, QString variantId);

} // namespace corvanta

#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTime>
#include <functional>
#include <memory>

namespace corvanta {

// Where the pickers of a queued variant start: today is the first day, one hour from now the
// suggested moment, a year from now the last day.
struct QueuePickerStart {
    QDate firstDate;
    QDate initialDate;
    QDate lastDate;
    QTime initialTime;
};
QueuePickerStart queuePickerStart(const QDateTime& nowLocal);

// The picked day at the picked hour and minute (seconds 0) in local time, as an instant.
Instant pickedLocalMoment(QDate day, QTime time);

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

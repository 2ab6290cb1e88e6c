#pragma once

#include "data/db/app_database.h"

class QWidget;

namespace corvanta {

class ProviderContainer;

// The one way the home page opens a queue item: the queue's item sheet.
void openQueueItemSheet(QWidget* page, ProviderContainer& ref, const ScheduledPost& item);

} // namespace corvanta

#pragma once

#include "data/db/app_database.h"

class QWidget;

namespace corvanta {

class ProviderContainer;

// The one way the home page opens a queue item. Until the queue's own item sheet exists it
// shows a stand-in sheet naming it.
void openQueueItemSheet(QWidget* page, ProviderContainer& ref, const ScheduledPost& item);

} // namespace corvanta

#pragma once

#include "core/task.h"

#include <QObject>
#include <chrono>

namespace corvanta {

// Waits `delay`, or only until the next turn of the event loop once `owner` is destroyed, so a
// poll owned by a page ends with the page instead of sleeping on.
Task<void> waitUnlessGone(QObject* owner, std::chrono::milliseconds delay);

} // namespace corvanta

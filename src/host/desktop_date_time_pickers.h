#pragma once

#include "platform/date_time_pickers.h"

namespace corvanta {

// Qt's calendar and time editor in small dialogs, window-modal on the active window; awaited,
// never run in a nested loop.
class DesktopDateTimePickers final : public DateTimePickers {
public:
    QCoro::Task<std::optional<QDate>> pickDate(QDate first, QDate initial, QDate last) override;
    QCoro::Task<std::optional<QTime>> pickTime(QTime initial) override;
};

} // namespace corvanta

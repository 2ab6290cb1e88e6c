#pragma once

#include <QCoroTask>
#include <QDate>
#include <QTime>
#include <optional>

namespace corvanta {

// The system's date and time pickers. Each answers the picked value, or none when the user
// cancelled; the caller checks afterwards whether its page is still there.
class DateTimePickers {
public:
    static constexpr char kPluginName[] = "date_time_pickers";
    virtual ~DateTimePickers() = default;
    // A day between first and last (both included), starting on initial.
    virtual QCoro::Task<std::optional<QDate>> pickDate(QDate first, QDate initial, QDate last) = 0;
    // An hour and minute, starting on initial.
    virtual QCoro::Task<std::optional<QTime>> pickTime(QTime initial) = 0;
};

} // namespace corvanta

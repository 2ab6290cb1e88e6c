#pragma once

// Recording stand-ins for the frame's message host and the analytics sink.

#include "core/transient_message_host.h"
#include "operations/analytics_sink.h"

#include <QStringList>
#include <vector>

namespace corvanta {

// Keeps what it was asked to show; for tests.
class RecordingMessageHost final : public TransientMessageHost {
public:
    void show(const TransientMessage& message) override { messages.push_back(message); }
    void hideCurrent() override { ++hides; }
    QStringList texts() const
    {
        QStringList out;
        for (const auto& m : messages)
            out.append(m.text);
        return out;
    }
    // The texts its raisers marked as failures.
    QStringList failureTexts() const
    {
        QStringList out;
        for (const auto& m : messages)
            if (reportsFailureOrLoss(m))
                out.append(m.text);
        return out;
    }
    std::vector<TransientMessage> messages;
    int hides = 0;
};

// Keeps every call; for tests.
class RecordingAnalyticsSink final : public AnalyticsSink {
public:
    struct ScreenView {
        QString route;
        Json properties;
    };
    struct Event {
        QString name;
        QString route;
        QString status;
        Json properties;
        bool operator==(const Event&) const = default;
    };
    void trackScreenView(const QString& route, const Json& properties) override
    {
        screenViews.push_back({route, properties});
    }
    void trackAppOpened() override { ++appOpened; }
    void track(const QString& event, const QString& route, const QString& status, const Json& properties) override
    {
        events.push_back({event, route, status, properties});
    }
    std::vector<ScreenView> screenViews;
    std::vector<Event> events;
    int appOpened = 0;
};

} // namespace corvanta

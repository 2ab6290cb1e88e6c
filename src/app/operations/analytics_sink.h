#pragma once

#include "core/json.h"
#include "core/registry.h"

#include <QString>
#include <memory>
#include <vector>

namespace corvanta {

// What the frame reports to analytics. The analytics service implements it; calls never
// fail their caller and do not wait for the backend.
class AnalyticsSink {
public:
    virtual ~AnalyticsSink() = default;
    virtual void trackScreenView(const QString& route, const Json& properties) = 0;
    virtual void trackAppOpened() = 0;
    // One event with its route and status ("requested", "succeeded", "failed").
    virtual void track(const QString& event, const QString& route, const QString& status, const Json& properties)
    {
        (void)event, (void)route, (void)status, (void)properties;
    }
};

class NoAnalyticsSink final : public AnalyticsSink {
public:
    void trackScreenView(const QString&, const Json&) override {}
    void trackAppOpened() override {}
};

extern const Provider<std::shared_ptr<AnalyticsSink>> analyticsSinkProvider;

} // namespace corvanta

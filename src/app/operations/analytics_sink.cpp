/*
 * Supplies the analytics sink by watching the analytics service provider, so both hand out the
 * same service object.
 */
#include "operations/analytics_sink.h"

#include "operations/analytics_service.h"

namespace corvanta {

const Provider<std::shared_ptr<AnalyticsSink>> analyticsSinkProvider(QStringLiteral("analyticsSinkProvider"),
    [](Ref& ref) -> std::shared_ptr<AnalyticsSink> { return ref.watch(analyticsServiceProvider); });

} // namespace corvanta

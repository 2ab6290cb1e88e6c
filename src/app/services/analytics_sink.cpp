/*
 * Supplies a NoAnalyticsSink by default, so readers get an object instead of null.
 */
#include "services/analytics_sink.h"

namespace corvanta {

const Provider<std::shared_ptr<AnalyticsSink>> analyticsSinkProvider(QStringLiteral("analyticsSinkProvider"),
    [](Ref&) -> std::shared_ptr<AnalyticsSink> { return std::make_shared<NoAnalyticsSink>(); });

} // namespace corvanta

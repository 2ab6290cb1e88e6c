#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QString>

class QWidget;

namespace corvanta {

// Opens the bug-report dialog over `page` with the registry's screenshot picker and report
// service; a sent report shows "Bug report sent: <id>" while the page is still open.
Task<void> showBugReportFlow(QWidget* page, ProviderContainer& ref, QString route);
// The same for a feature request ("Feature request sent: <id>").
Task<void> showFeatureRequestFlow(QWidget* page, ProviderContainer& ref, QString route);

} // namespace corvanta

#pragma once

#include "publishing/publish_log_actions.h"

#include <QPointer>
#include <QWidget>

namespace corvanta {

class ProviderContainer;

// The log pages' effects through the registry and the page: transient messages, the router,
// the clipboard, the link opener and the one confirm dialog.
PublishLogPageDeps publishLogPageDeps(ProviderContainer& ref, QWidget* page);

} // namespace corvanta

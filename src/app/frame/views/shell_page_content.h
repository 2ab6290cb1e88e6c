#pragma once

#include "frame/kestrum_page.h"

class QWidget;

namespace corvanta {

class ProviderContainer;

// The page content the shell shows for its page value, with the query values each page
// takes. Pages that are not built yet are placeholders named after their screen class.
QWidget* buildShellPageContent(ProviderContainer& ref, const KestrumShellArgs& args, QWidget* parent);

} // namespace corvanta

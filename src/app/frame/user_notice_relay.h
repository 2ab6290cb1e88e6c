#pragma once

namespace corvanta {

class ProviderContainer;

// Shows the run's user notices (see UserNotices) through the main window's message host:
// those posted before the call at once, later ones as they come.
void relayUserNotices(ProviderContainer& ref);

} // namespace corvanta

#pragma once

#include "core/task.h"

#include <QString>
#include <optional>

namespace corvanta {

class ProviderContainer;

// The project a fresh post belongs to: the active project, else the remembered one when it
// still exists, else the most recently updated one; none without projects.
Task<std::optional<QString>> resolveActiveComposeProjectId(ProviderContainer& ref);

// Selects a blank post of that project to write on, reusing one that was never written on
// (so repeated "Create" does not pile up empty posts) or creating it, and yields its id.
// Failures reach the caller.
Task<QString> createFreshComposePost(ProviderContainer& ref);

// The compose route that opens a draft: "/compose?draftId=" and the id as a query component.
QString composeDraftRoute(const QString& draftId);

} // namespace corvanta

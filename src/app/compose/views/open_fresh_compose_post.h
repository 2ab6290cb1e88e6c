#pragma once

#include "core/task.h"

class QWidget;

namespace corvanta {

class ProviderContainer;

// Prepares a fresh post and, while `view` is still shown, goes to "/compose". On failure,
// with the view still shown, shows "Could not start a new post: " and the error.
Task<void> openFreshComposePost(QWidget* view, ProviderContainer& ref);

} // namespace corvanta

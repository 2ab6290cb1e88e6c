#pragma once

#include "ui/app_icons.h"

#include <QString>
#include <functional>

class QWidget;

namespace corvanta {

class ProviderContainer;

// Pushes a full-window page over the shell. The page is built once it is on the navigator,
// so its app bar offers Back.
QWidget* pushPage(ProviderContainer& ref, const std::function<QWidget*(QWidget* host)>& build);
// A page of a later issue: an app bar titled `title` over a placeholder naming `screenName`.
QWidget* pushPlaceholderPage(ProviderContainer& ref, const QString& screenName, const QString& title, AppIcon icon);

} // namespace corvanta

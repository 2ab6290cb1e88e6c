#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace corvanta {

class ProviderContainer;

// Pushes a full-window page over the shell. The page is built once it is on the navigator,
// so its app bar offers Back.
QWidget* pushPage(ProviderContainer& ref, const std::function<QWidget*(QWidget* host)>& build);

} // namespace corvanta

#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace corvanta {

class ProviderContainer;

// Pushes a full-window page over the shell. The page is built once it is on the navigator,
// so its app bar offers Back.
QWidget* pushPage(ProviderContainer& ref, const std::function<QWidget*(QWidget* host)>& build);
// The same for a page built from the registry alone: a route gone to from over it leads back
// to it, built afresh.
QWidget* pushPage(ProviderContainer& ref, QWidget* (*build)(ProviderContainer& ref, QWidget* host));
// The same for a page built from the registry and what `build` holds (ids, never widgets).
QWidget* pushReopenablePage(ProviderContainer& ref, std::function<QWidget*(ProviderContainer& ref, QWidget* host)> build);

} // namespace corvanta

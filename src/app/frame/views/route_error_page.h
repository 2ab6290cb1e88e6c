#pragma once

#include <QWidget>

namespace corvanta {

class ProviderContainer;

// Shown for a location that matches no route, with a way back home.
class RouteErrorPage : public QWidget {
    Q_OBJECT
public:
    RouteErrorPage(ProviderContainer& ref, const QString& location, QWidget* parent = nullptr);
};

} // namespace corvanta

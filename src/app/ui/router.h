#pragma once

#include "core/registry.h"

#include <QObject>
#include <QString>

class QStackedWidget;
class QWidget;

namespace corvanta {

// The root navigator over the main window's page area, as pages see it. The current route's
// view is at the bottom of the stack; pushed pages cover it until popped.
class Router : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void go(const QString& location) = 0;
    virtual void push(QWidget* page) = 0;
    // Removes the top pushed page; nothing when there is nothing to pop.
    virtual void pop() = 0;
    virtual bool canPop() const = 0;

    virtual QString location() const = 0;
    virtual QWidget* currentPage() const = 0;
    // The view of the current route (below any pushed pages).
    virtual QWidget* routeView() const = 0;
    virtual int depth() const = 0;
    virtual QStackedWidget* pageArea() const = 0;

signals:
    void locationChanged(const QString& location);
    void stackChanged();
};

// The root navigator of the run; start-up sets it.
extern const Provider<Router*> routerProvider;

} // namespace corvanta

#pragma once

#include "core/registry.h"

#include <QObject>
#include <QString>
#include <functional>

class QStackedWidget;
class QWidget;

namespace corvanta {

// The root navigator over the main window's page area, as pages see it. The current route's
// view is at the bottom of the stack; pushed pages cover it until popped.
class Router : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Replaces the current route. Its page can lead back to where the user was: the location left
    // here, with the pushed pages that can be opened again.
    virtual void go(const QString& location) = 0;
    // The same, with how to lead back: `back` rebuilds where the user was.
    virtual void go(const QString& location, std::function<void()> back) = 0;
    // Leads back to where the user was when the current route was gone to, and from there on
    // further back the way the user came; empty when no page led there (the start).
    virtual std::function<void()> backAction() const = 0;
    virtual void push(QWidget* page) = 0;
    // Pushes a page that a way back can open again: `reopen` pushes it afresh, and must hold
    // nothing the page owns.
    virtual void push(QWidget* page, std::function<void()> reopen) = 0;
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
    // The session ended by itself and its pages go without asking anyone: each keeps now what
    // it holds unsaved (to its row, or held for the account as the quit holds it).
    void sessionEnding();
};

// The root navigator of the run; start-up sets it.
extern const Provider<Router*> routerProvider;

// Runs `keep` while `receiver` lives, when the session ends by itself (Router::sessionEnding);
// nothing when no router is set up (a page shown on its own).
void keepWhenSessionEnds(ProviderContainer& ref, QObject* receiver, std::function<void()> keep);

} // namespace corvanta

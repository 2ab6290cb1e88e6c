#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace corvanta {

class ProviderContainer;

// The page app bar: a leading Back button when the router can pop or, for a page gone to from
// another, leads back to it (asked once, when the bar is built), else a Home button that goes
// to "/"; the title; the given actions. A page that has a way back of its own gives it as
// `back`: then the leading button is Back whatever the router holds, and runs `back` when there
// is nothing to pop.
class KestrumAppBar : public QWidget {
    Q_OBJECT
public:
    KestrumAppBar(ProviderContainer& ref, const QString& title, const QList<QWidget*>& actions, QWidget* parent,
        std::function<void()> back = {});
    QToolButton* leadingButton() const { return leading_; }
    QString title() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* leading_ = nullptr;
    QLabel* title_ = nullptr;
};

KestrumAppBar* buildKestrumAppBar(ProviderContainer& ref, const QString& title, const QList<QWidget*>& actions = {},
    QWidget* parent = nullptr, std::function<void()> back = {});

} // namespace corvanta

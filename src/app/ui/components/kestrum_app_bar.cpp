#include "ui/components/kestrum_app_bar.h"

#include "core/registry.h"
#include "core/task.h"
#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

namespace corvanta {

namespace {
constexpr int kPageMargin = 16;
} // namespace

KestrumAppBar::KestrumAppBar(ProviderContainer& ref, const QString& title, const QList<QWidget*>& actions,
    QWidget* parent, std::function<void()> back)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KestrumAppBar"));
    setFixedHeight(56);
    auto* layout = new QHBoxLayout(this);
    // The leading button's own padding makes up the rest of the page margin on its side; the
    // actions end that margin short of the window's edge.
    layout->setContentsMargins(8, 0, kPageMargin, 1);
    layout->setSpacing(4);

    Router* router = ref.read(routerProvider);
    const bool canPop = router && router->canPop();
    // A page gone to from another leads back to it, the way the router remembers.
    const bool wayBack = !canPop && !back && router && router->backAction();
    const bool backShown = canPop || back || wayBack;
    leading_ = new QToolButton(this);
    leading_->setObjectName(QStringLiteral("AppBarLeading"));
    leading_->setIconSize(QSize(22, 22));
    leading_->setCursor(Qt::PointingHandCursor);
    leading_->setIcon(appIcon(backShown ? AppIcon::back : AppIcon::home, KestrumColors::appBarForeground, false, 22));
    leading_->setToolTip(backShown ? QStringLiteral("Back") : QStringLiteral("Home"));
    QPointer<Router> target(router);
    connect(leading_, &QToolButton::clicked, this, [target, canPop, wayBack, back = std::move(back)] {
        runGuarded([&] {
            // A copy: leading back replaces this page, and this bar with it.
            std::function<void()> leave = back;
            if (wayBack && target)
                leave = target->backAction();
            if (canPop) {
                if (target)
                    target->pop();
            } else if (leave) {
                leave();
            } else if (target) {
                target->go(QStringLiteral("/"));
            }
        });
    });
    layout->addWidget(leading_);

    title_ = new QLabel(title, this);
    title_->setProperty("role", "title");
    layout->addWidget(title_, 1);
    for (QWidget* action : actions) {
        action->setParent(this);
        layout->addWidget(action);
    }
}

QString KestrumAppBar::title() const
{
    return title_->text();
}

void KestrumAppBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), KestrumColors::background);
    p.fillRect(QRect(0, height() - 1, width(), 1), KestrumColors::border);
}

KestrumAppBar* buildKestrumAppBar(ProviderContainer& ref, const QString& title, const QList<QWidget*>& actions,
    QWidget* parent, std::function<void()> back)
{
    return new KestrumAppBar(ref, title, actions, parent, std::move(back));
}

} // namespace corvanta

#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

namespace corvanta::testing {

// Watches the geometry work under one widget from its creation on: resizes, layout requests,
// widgets shown or hidden. A layout that feeds itself never stops producing them, often inside
// one turn of the event loop; past `limit` events the watch swallows the events that carry the
// work on (queued calls included), so that the test ends and reports it instead of hanging.
class LayoutWatch final : public QObject {
public:
    explicit LayoutWatch(QWidget* root, int limit = 20000) : root_(root), limit_(limit)
    {
        qApp->installEventFilter(this);
    }
    ~LayoutWatch() override { qApp->removeEventFilter(this); }

    // Holds when the work stops: the event loop runs in `rounds` bounded turns (no clock
    // involved) and the last `quiet` of them see no geometry event under the root.
    ::testing::AssertionResult settles(int rounds = 120, int quiet = 60)
    {
        int before = 0;
        for (int round = 0; round < rounds && count_ < limit_; ++round) {
            if (round == rounds - quiet)
                before = count_;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        if (count_ >= limit_)
            return ::testing::AssertionFailure()
                << "the layout never settled: " << count_ << " geometry events, the last on " << last_.toStdString();
        if (count_ == before)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << count_ - before << " geometry events in the last " << quiet
                                             << " turns of the event loop, the last on " << last_.toStdString();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        const bool geometry = type == QEvent::Resize || type == QEvent::LayoutRequest || type == QEvent::Show ||
            type == QEvent::Hide;
        if (!geometry && type != QEvent::MetaCall)
            return false;
        QObject* owner = watched;
        while (owner && !owner->isWidgetType())
            owner = owner->parent();
        auto* widget = static_cast<QWidget*>(owner);
        if (!widget || !root_ || (widget != root_ && !root_->isAncestorOf(widget)))
            return false;
        if (count_ >= limit_)
            return true;
        if (geometry) {
            ++count_;
            last_ = QStringLiteral("%1 \"%2\" (event %3)")
                        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
                        .arg(int(type));
        }
        return false;
    }

private:
    QPointer<QWidget> root_;
    int limit_;
    int count_ = 0;
    QString last_;
};

} // namespace corvanta::testing

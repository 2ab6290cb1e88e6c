#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "data/db/app_database.h"
#include "frame/views/tap_frame.h"
#include "ui/busy_focus_keeper.h"

#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class HomeController;
struct HomeQueueRow;

// An in-progress post: its colour tile, title and type, an archive button; a tap opens it.
class HomeDraftRow : public TapFrame {
    Q_OBJECT
public:
    HomeDraftRow(const Post& post, QWidget* parent);
    const Post& post() const { return post_; }
    QToolButton* archiveButton() const { return archive_; }

private:
    Post post_;
    QToolButton* archive_ = nullptr;
};

// A queue item: its platform badge, title, time and state pill; a tap opens it.
class HomeQueueItemRow : public TapFrame {
    Q_OBJECT
public:
    HomeQueueItemRow(const HomeQueueRow& row, QWidget* parent);
    const ScheduledPost& item() const { return item_; }
    QLabel* timeLabel() const { return time_; }

private:
    ScheduledPost item_;
    QLabel* time_ = nullptr;
};

// Covers the page while a step runs: a spinner and what is being done; it takes every click.
class HomeBusyOverlay : public QWidget {
    Q_OBJECT
public:
    explicit HomeBusyOverlay(QWidget* parent);
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* text_ = nullptr;
};

// The Home destination: greeting, sync notices, the ways to start writing, the posts in
// progress and the queue. It draws the controller's snapshot and forwards taps.
class HomeScreenV2 : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreenV2(
        ProviderContainer& ref, std::shared_ptr<const Clock> clock = systemClock(), QWidget* parent = nullptr);
    ~HomeScreenV2() override;

    HomeController* controller() const { return controller_; }
    TapFrame* startPostCard() const { return startCard_; }
    QPushButton* quickDraftButton() const { return quickDraft_; }
    QLabel* greetingTitle() const { return greetingTitle_; }
    QLabel* greetingLine() const { return greetingLine_; }
    TapFrame* conflictBanner() const { return conflictBanner_; }
    QWidget* syncingBanner() const { return syncBanner_; }
    HomeBusyOverlay* busyOverlay() const { return overlay_; }
    std::vector<HomeDraftRow*> draftRows() const;
    std::vector<HomeQueueItemRow*> missedRows() const;
    std::vector<HomeQueueItemRow*> upcomingRows() const;
    // The visible section headings, top to bottom.
    QStringList sectionTitles() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void renderBusy();
    void go(const QString& location);

    ProviderContainer& ref_;
    HomeController* controller_ = nullptr;
    QLabel* greetingTitle_ = nullptr;
    QLabel* greetingLine_ = nullptr;
    QWidget* syncBanner_ = nullptr;
    TapFrame* conflictBanner_ = nullptr;
    QLabel* conflictText_ = nullptr;
    TapFrame* startCard_ = nullptr;
    QPushButton* quickDraft_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    QWidget* sections_ = nullptr;
    QVBoxLayout* sectionsLayout_ = nullptr;
    HomeBusyOverlay* overlay_ = nullptr;
    // What the sections show; a delivery that changes none of it leaves them alone.
    QStringList shownKey_;
};

} // namespace corvanta

#pragma once

#include "publishing/history_screen_controller.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

namespace corvanta {

class AsyncView;
class ElidedLabel;
class HistoryOutlineModel;
class PostThumbnailCache;
class SideDrawer;
class HistoryMenuModel;

// The history page: publish logs grouped by day, topic and post, narrowed by post, window,
// platform, status, mode, version and text, with the "Previous posts" side menu.
class HistoryScreen : public QWidget {
    Q_OBJECT
public:
    HistoryScreen(ProviderContainer& ref, const HistoryRouteArgs& args, QWidget* parent = nullptr);
    HistoryScreen(ProviderContainer& ref, const HistoryRouteArgs& args, PublishLogPageDeps deps,
        std::shared_ptr<const Clock> clock, QWidget* parent = nullptr);

    HistoryScreenController* controller() const { return controller_; }
    QToolButton* exportButton() const { return export_; }
    QToolButton* menuButton() const { return menuButton_; }
    QCheckBox* includeAllSwitch() const { return includeAll_; }
    // "Only selected post (…)" or the all-posts line under the switch, elided to the page's width.
    ElidedLabel* switchSubtitle() const { return switchSubtitle_; }
    QLineEdit* searchField() const { return search_; }
    QLineEdit* versionField() const { return version_; }
    QComboBox* platformBox() const { return boxes_[0]; }
    QComboBox* statusBox() const { return boxes_[1]; }
    QComboBox* modeBox() const { return boxes_[2]; }
    QListView* outline() const { return outline_; }
    // The controller's outline, as the list shows it.
    HistoryOutlineModel* outlineModel() const { return outlineModel_; }
    SideDrawer* sideMenu() const { return drawer_; }
    QListView* sideMenuList() const { return menuList_; }
    // Loading, the failure of a list, or the page's body.
    AsyncView* bodyView() const { return body_; }
    // The outline, or the empty state with why nothing is listed.
    AsyncView* listArea() const { return listArea_; }
    PostThumbnailCache* thumbnails() const { return thumbnails_; }
    // The platform detail rows' logs in the order shown.
    std::vector<PublishLog> shownLogs() const;
    void openSideMenu();
    // Opens the actions menu of a shown log; the menu is returned for tests to trigger.
    QMenu* showActions(const QString& logId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void renderSideMenu();

    ProviderContainer& ref_;
    HistoryScreenController* controller_ = nullptr;
    QToolButton* export_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QCheckBox* includeAll_ = nullptr;
    ElidedLabel* switchSubtitle_ = nullptr;
    QWidget* controls_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLineEdit* version_ = nullptr;
    QList<QPushButton*> windowChips_;
    QComboBox* boxes_[3] = {};
    QWidget* versionRow_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    AsyncView* body_ = nullptr;
    AsyncView* listArea_ = nullptr;
    PostThumbnailCache* thumbnails_ = nullptr;
    QListView* outline_ = nullptr;
    HistoryOutlineModel* outlineModel_ = nullptr;
    SideDrawer* drawer_ = nullptr;
    QPushButton* allPosts_ = nullptr;
    QListView* menuList_ = nullptr;
    HistoryMenuModel* menuModel_ = nullptr;
    QLabel* menuMessage_ = nullptr;
    AsyncView* menuBody_ = nullptr;
    bool firstShown_ = false;
};

} // namespace corvanta

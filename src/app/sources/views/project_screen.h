/*
 * Declares the page widget for the projects workspace, built from a header, a pane selector and
 * the overview, posts and settings sections. The page keeps pointers to its child widgets, list
 * models and controller, and public accessors hand these out unchanged, so a caller reaches the
 * live objects rather than copies. Separate build and render methods cover the sections, while
 * Qt's show, resize and event-filter hooks bring window events in. A free function returns the
 * page as a plain QWidget.
 */
#pragma once

#include "sources/project_screen_controller.h"
#include "ui/components/elided_label.h"

#include <QWidget>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

// Forward declarations are enough here because the accessors return these pointers without
// converting them. A caller that uses the object behind one must include its full definition.
class AsyncView;
class KestrumAppBar;
class PostListModel;
class PostRowDelegate;
class StatusPill;

// The projects workspace on "/projects". The rules live in ProjectScreenController; this page
// renders it and forwards input.
class ProjectScreen : public QWidget {
    Q_OBJECT
public:
    // With a null parent the page is a top-level widget, and whoever creates it must delete it.
    explicit ProjectScreen(ProviderContainer& ref, QWidget* parent = nullptr);

    ProjectScreenController* controller() const { return controller_; }
    AsyncView* body() const { return body_; }
    QLabel* loadError() const { return loadError_; }
    QPushButton* newProjectButton() const { return newProject_; }
    QWidget* emptyCard() const { return emptyCard_; }
    QPushButton* createProjectButton() const { return createProject_; }
    QWidget* projectCard() const { return projectCard_; }
    // The member is an ElidedLabel but callers get a QLabel. That conversion needs the full class
    // definition, which is why elided_label.h is included instead of forward declared.
    QLabel* projectName() const { return projectName_; }
    QLabel* projectDescription() const { return projectDescription_; }
    // "Show all" under a description cut to its first lines, "Show less" once it is whole.
    QPushButton* descriptionToggle() const { return descriptionToggle_; }
    // The whole description, shown instead of its first lines after "Show all".
    QLabel* wholeDescription() const { return wholeDescription_; }
    StatusPill* statusPill() const { return pill_; }
    QComboBox* projectPicker() const { return projectPicker_; }
    QPushButton* editButton() const { return edit_; }
    QToolButton* deleteButton() const { return delete_; }
    // True when the picker and its buttons share one row.
    bool headerSharesRow() const { return headerSharesRow_; }
    QPushButton* paneButton(ProjectPane pane) const;
    QWidget* paneContent(ProjectPane pane) const;
    // The four metric tiles' value labels, in order; and how many stand in one row.
    QList<QLabel*> metricValues() const { return metricValues_; }
    int metricsPerRow() const { return metricsPerRow_; }
    // An index outside the list gives null instead of failing: with four tiles, 0 to 3 return a
    // tile, while 4 or -1 return null. Check the result before using it.
    QWidget* metricTile(int i) const { return metricTiles_.value(i); }
    QWidget* detailsPanel() const { return details_; }
    // The list is returned by value, so adding or removing entries in it leaves the page alone,
    // but its pointers still refer to the page's own labels.
    QList<QLabel*> detailValues() const { return detailValues_; }
    QPushButton* newPostButton() const { return newPost_; }
    QLabel* emptyPosts() const { return emptyPosts_; }
    QListView* postList() const { return postList_; }
    PostListModel* postModel() const { return postModel_; }
    PostRowDelegate* postDelegate() const { return postDelegate_; }
    QWidget* legacyPanel() const { return legacyPanel_; }
    QListView* legacyList() const { return legacyList_; }
    PostListModel* legacyModel() const { return legacyModel_; }
    PostRowDelegate* legacyDelegate() const { return legacyDelegate_; }
    QComboBox* projectProfilePicker() const { return projectProfile_; }
    QComboBox* postProfilePicker() const { return postProfile_; }
    QLabel* postProfileLabel() const { return postProfileLabel_; }
    QPushButton* openSettingsButton() const { return openSettings_; }

protected:
    // Qt calls this each time the page is about to be shown, not just the first time, so work
    // placed here must tolerate repeats.
    void showEvent(QShowEvent* event) override;
    // The widget already has its new size when Qt calls this.
    void resizeEvent(QResizeEvent* event) override;
    // Runs only for objects this page has been installed on as a filter. Returning true stops the
    // event before the watched object sees it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildPaneSelector(QWidget* parent);
    QWidget* buildOverview(QWidget* parent);
    QWidget* buildPosts(QWidget* parent);
    QWidget* buildSettings(QWidget* parent);
    void render();
    void renderHeader();
    // The toggle shows while the description is cut or opened whole.
    void placeDescriptionToggle();
    void renderOverview();
    void renderPosts();
    void renderSettings();
    void placeResponsive();

    // A reference, so the container must outlive the page.
    ProviderContainer& ref_;
    ProjectScreenController* controller_ = nullptr;
    bool rendering_ = false;

    QVBoxLayout* root_ = nullptr;
    KestrumAppBar* appBar_ = nullptr;
    QPushButton* newProject_ = nullptr;
    AsyncView* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QLabel* loadError_ = nullptr;

    QWidget* emptyCard_ = nullptr;
    QPushButton* createProject_ = nullptr;
    QWidget* projectCard_ = nullptr;
    QLabel* projectName_ = nullptr;
    ElidedLabel* projectDescription_ = nullptr;
    QLabel* wholeDescription_ = nullptr;
    QPushButton* descriptionToggle_ = nullptr;
    bool descriptionExpanded_ = false;
    QString descriptionProjectId_;
    QWidget* pillHolder_ = nullptr;
    StatusPill* pill_ = nullptr;
    QGridLayout* pickerGrid_ = nullptr;
    QWidget* pickerBox_ = nullptr;
    QComboBox* projectPicker_ = nullptr;
    QWidget* headerButtons_ = nullptr;
    QPushButton* edit_ = nullptr;
    QToolButton* delete_ = nullptr;
    bool headerSharesRow_ = true;

    QList<QPushButton*> paneButtons_;
    QList<QWidget*> paneContents_;

    QProgressBar* overviewProgress_ = nullptr;
    QLabel* overviewError_ = nullptr;
    QWidget* metricsBox_ = nullptr;
    QGridLayout* metricsGrid_ = nullptr;
    QList<QWidget*> metricTiles_;
    QList<QLabel*> metricValues_;
    // Starting value until a layout changes it: four tiles at 4 per row fill one row, at 2 per row
    // they fill two.
    int metricsPerRow_ = 4;
    QWidget* details_ = nullptr;
    QList<QLabel*> detailValues_;

    QPushButton* newPost_ = nullptr;
    QProgressBar* postsProgress_ = nullptr;
    QLabel* postsError_ = nullptr;
    QLabel* emptyPosts_ = nullptr;
    QListView* postList_ = nullptr;
    PostListModel* postModel_ = nullptr;
    PostRowDelegate* postDelegate_ = nullptr;
    QWidget* legacyPanel_ = nullptr;
    QListView* legacyList_ = nullptr;
    // Same model and delegate classes as the main post list, but separate instances, so editing
    // either class affects both lists.
    PostListModel* legacyModel_ = nullptr;
    PostRowDelegate* legacyDelegate_ = nullptr;

    QProgressBar* profilesProgress_ = nullptr;
    QLabel* profilesError_ = nullptr;
    QWidget* profilePickers_ = nullptr;
    QComboBox* projectProfile_ = nullptr;
    QLabel* postProfileLabel_ = nullptr;
    QComboBox* postProfile_ = nullptr;
    QPushButton* openSettings_ = nullptr;
};

// Returns the base type, so a caller needing the accessors must cast to ProjectScreen first.
QWidget* buildProjectScreen(ProviderContainer& ref, QWidget* parent);

} // namespace corvanta

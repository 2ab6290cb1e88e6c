#pragma once

#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "publishing/publish_readiness_check.h"

#include <QFrame>
#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class QCheckBox;

namespace corvanta {

// Ready or not at a glance, with a button that runs the readiness check.
class PublishReadinessSummaryCard : public QFrame {
    Q_OBJECT
public:
    PublishReadinessSummaryCard(
        int passed, int total, bool loading, std::function<void()> onCheck, QWidget* parent = nullptr);
    QString title() const;
    QString text() const;
    QPushButton* checkButton() const { return check_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* check_ = nullptr;
    QBoxLayout* row_ = nullptr;
};

// The rubric, one row per check in its order.
class PublishChecklistPanel : public QFrame {
    Q_OBJECT
public:
    explicit PublishChecklistPanel(const std::vector<PublishReadinessCheck>& checks, QWidget* parent = nullptr);
    QString blockersText() const;

private:
    QLabel* blockers_ = nullptr;
};

// Which project and post the checklist looks at, and the all-posts switch.
class PublishChecklistScopeStrip : public QFrame {
    Q_OBJECT
public:
    PublishChecklistScopeStrip(const std::optional<QString>& projectName, const std::optional<QString>& postTitle,
        bool allPosts, std::function<void(bool)> onAllPostsChanged, QWidget* parent = nullptr);
    QCheckBox* allPostsSwitch() const { return switch_; }

private:
    QCheckBox* switch_ = nullptr;
};

// The chosen draft, its score and context, and the page's actions.
class PublishChecklistDraftPanel : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(std::optional<QString>)> selectDraft;
        std::function<QString(const Draft&)> labelOf;
        std::function<void()> openInCompose;
        std::function<void()> copyReport;
        std::function<void()> copyRevisionPrompt;
    };
    PublishChecklistDraftPanel(const std::vector<Draft>& drafts, const Draft& selected,
        const std::optional<Post>& activePost, bool allPosts, int passed, int total,
        std::optional<int> scopedSourceCount, Actions actions, QWidget* parent = nullptr);
    QComboBox* draftField() const { return drafts_; }

private:
    QComboBox* drafts_ = nullptr;
};

// Shown when there is no draft to check.
class EmptyChecklistDraftCard : public QFrame {
    Q_OBJECT
public:
    EmptyChecklistDraftCard(bool allPosts, std::function<void()> openCompose, QWidget* parent = nullptr);
};

// The three steps of assisted publishing, for orientation.
class AssistedPublishFlowPanel : public QFrame {
    Q_OBJECT
public:
    explicit AssistedPublishFlowPanel(QWidget* parent = nullptr);
};

} // namespace corvanta

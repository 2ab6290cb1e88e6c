#pragma once

#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "ui/busy_focus_keeper.h"
#include "writing/post_tag_suggestions.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace corvanta {

class CircularProgressIndicator;
class FlowLayout;

// Suggested tags for a post as copyable chips: the override list (the backend's or a refreshed one) when
// it holds tags, else local suggestions recomputed whenever the draft editor's text changes.
class PostTagSuggestionCard : public QFrame {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QStringList&)> copyAll;
        std::function<void(const QString&)> copyOne;
        std::function<void()> refresh;
    };

    // The draft is scored from its first `draftUnits` (see draftTextForTags()).
    PostTagSuggestionCard(Post post, QPlainTextEdit* draftEditor, QList<SourceItem> sources, Callbacks callbacks,
        QWidget* parent = nullptr, qsizetype draftUnits = kDraftTagScoringUnits);

    void setPost(Post post);
    void setSources(QList<SourceItem> sources);
    void setOverride(std::optional<QStringList> tags, bool fromAi);
    void setRefreshing(bool refreshing);

    const QStringList& shownTags() const { return shown_; }
    QLabel* caption() const { return caption_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* copyAllButton() const { return copyAll_; }
    QLabel* emptyLabel() const { return empty_; }
    QList<QToolButton*> chips() const;

private:
    void readDraft();
    void redraw();

    Post post_;
    QPointer<QPlainTextEdit> editor_;
    qsizetype draftUnits_;
    // What the draft is scored from, read when the editor's text changes.
    QString draftHead_;
    QList<SourceItem> sources_;
    Callbacks callbacks_;
    std::optional<QStringList> override_;
    bool fromAi_ = false;
    bool refreshing_ = false;
    QStringList shown_;

    QLabel* caption_ = nullptr;
    QPushButton* refresh_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    CircularProgressIndicator* refreshProgress_ = nullptr;
    QPushButton* copyAll_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* chipArea_ = nullptr;
    FlowLayout* chipLayout_ = nullptr;
};

} // namespace corvanta

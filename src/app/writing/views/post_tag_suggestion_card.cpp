/*
 * Keeps a post, its sources, the start of a draft and an optional override list, and turns them
 * into a row of tag chips. Each setter stores its value and calls redraw(), which works out the
 * shown tags and rebuilds the chips from scratch. Draft text takes a longer path: a change in the
 * editor starts a zero-delay timer, which calls readDraft() and then redraw(). Copying and
 * refreshing are left to the callbacks.
 */
#include "writing/views/post_tag_suggestion_card.h"

#include "core/task.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/flow_layout.h"
#include "ui/kestrum_theme.h"
#include "writing/post_tag_suggestions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

PostTagSuggestionCard::PostTagSuggestionCard(
    Post post, QPlainTextEdit* draftEditor, QList<SourceItem> sources, Callbacks callbacks, QWidget* parent,
    qsizetype draftUnits)
    : QFrame(parent), post_(std::move(post)), editor_(draftEditor), draftUnits_(draftUnits),
      sources_(std::move(sources)), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("PostTagSuggestionCard"));
    setProperty("role", "card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Suggested tags"), this);
    title->setProperty("role", "heading");
    header->addWidget(title, 1);
    refresh_ = new QPushButton(QStringLiteral("Refresh tags"), this);
    refresh_->setObjectName(QStringLiteral("RefreshTags"));
    refresh_->setProperty("variant", "text");
    auto* refreshLayout = new QHBoxLayout(refresh_);
    refreshLayout->setContentsMargins(8, 0, 0, 0);
    refreshProgress_ = new CircularProgressIndicator(14, 2, KestrumColors::muted, refresh_);
    refreshLayout->addWidget(refreshProgress_, 0, Qt::AlignVCenter);
    refreshLayout->addStretch(1);
    header->addWidget(refresh_);
    copyAll_ =
        new QPushButton(appIcon(AppIcon::copy, KestrumColors::accent, false, 16), QStringLiteral("Copy all"), this);
    copyAll_->setObjectName(QStringLiteral("CopyAllTags"));
    copyAll_->setProperty("variant", "text");
    header->addWidget(copyAll_);
    layout->addLayout(header);

    caption_ = new QLabel(this);
    caption_->setProperty("role", "muted");
    caption_->setWordWrap(true);
    layout->addWidget(caption_);

    empty_ = new QLabel(QStringLiteral("No tags yet."), this);
    empty_->setProperty("role", "secondary");
    layout->addWidget(empty_);
    chipArea_ = new QWidget(this);
    chipLayout_ = new FlowLayout(chipArea_);
    layout->addWidget(chipArea_);

    // A callback may be left unset, in which case the click does nothing.
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (callbacks_.refresh)
            runGuarded(callbacks_.refresh);
    });
    // shown_ is read at the click, so the list copied is the one on display then.
    connect(copyAll_, &QPushButton::clicked, this, [this] {
        if (callbacks_.copyAll)
            runGuarded([this] { callbacks_.copyAll(shown_); });
    });
    // The editor may be null; the draft then counts as empty and no timer is set up.
    if (editor_) {
        // Scoring runs once the keystroke has been handled, and a burst of changes in one turn
        // scores once; the post, sources and states delivered meanwhile reuse what was read.
        auto* rescore = new QTimer(this);
        rescore->setSingleShot(true);
        rescore->setInterval(0);
        // The draft is read first, because redraw() scores the stored draftHead_ and not the
        // editor.
        connect(rescore, &QTimer::timeout, this, [this] {
            readDraft();
            redraw();
        });
        // The overload without arguments keeps the interval of 0. Starting a timer that is already
        // running restarts it, so five changes in one turn lead to one timeout.
        connect(editor_, &QPlainTextEdit::textChanged, rescore, qOverload<>(&QTimer::start));
    }

    readDraft();
    redraw();
}

void PostTagSuggestionCard::readDraft()
{
    // editor_ is a QPointer, so an editor destroyed before the card reads as null here and gives
    // an empty draft.
    draftHead_ = editor_ ? draftTextForTags(*editor_->document(), draftUnits_) : QString();
}

void PostTagSuggestionCard::setPost(Post post)
{
    post_ = std::move(post);
    redraw();
}

void PostTagSuggestionCard::setSources(QList<SourceItem> sources)
{
    sources_ = std::move(sources);
    redraw();
}

void PostTagSuggestionCard::setOverride(std::optional<QStringList> tags, bool fromAi)
{
    // An unset value and an empty list both bring the local suggestions back.
    override_ = std::move(tags);
    fromAi_ = fromAi;
    redraw();
}

void PostTagSuggestionCard::setRefreshing(bool refreshing)
{
    refreshing_ = refreshing;
    redraw();
}

QList<QToolButton*> PostTagSuggestionCard::chips() const
{
    // The chips are not kept in a member; they are found as the direct children of chipArea_, the
    // parent that redraw() gives them.
    return chipArea_->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
}

void PostTagSuggestionCard::redraw()
{
    // An empty override counts as none, so the caption does not announce tags that the override
    // lacks.
    const bool overrideShown = override_ && !override_->isEmpty();
    shown_ = shownPostTags(override_, post_, sources_, draftHead_);
    caption_->setText(postTagSuggestionCaption(overrideShown, fromAi_));

    // Qt takes the focus from a widget that gets disabled, and this button is disabled for as long
    // as a refresh runs, so the change goes through focusKeeper_ and not a direct setEnabled().
    focusKeeper_.setEnabled(refresh_, !refreshing_);
    refresh_->setIcon(refreshing_ ? QIcon() : appIcon(AppIcon::wand, KestrumColors::accent, false, 16));
    refreshProgress_->setVisible(refreshing_);
    copyAll_->setEnabled(!shown_.isEmpty());

    // The old chips have to go first, or the new ones would be added after them.
    chipLayout_->clear();
    empty_->setVisible(shown_.isEmpty());
    chipArea_->setVisible(!shown_.isEmpty());
    for (const QString& tag : shown_) {
        auto* chip = new QToolButton(chipArea_);
        chip->setObjectName(QStringLiteral("TagChip"));
        chip->setText(tag);
        chip->setIcon(appIcon(AppIcon::copy, KestrumColors::textSecondary, false, 14));
        chip->setIconSize(QSize(14, 14));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setToolTip(QStringLiteral("Copy \"%1\"").arg(tag));
        // The tag is captured by value: the loop variable refers into shown_, which the next
        // redraw() replaces while the connection needs its own text.
        connect(chip, &QToolButton::clicked, this, [this, tag] {
            if (callbacks_.copyOne)
                runGuarded([this, &tag] { callbacks_.copyOne(tag); });
        });
        chipLayout_->addWidget(chip);
    }
}

} // namespace corvanta

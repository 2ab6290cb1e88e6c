/*
 * Shows the sources in scope for a post and lets the user choose among them, with the controller
 * holding the real state. The scope boxes, the include-all button and the list's delegate pass
 * user actions to the controller; its changed signal leads to render, which copies the state back
 * into the widgets. AsyncView switches between loading, error and the page, and within the page
 * the list and the empty state take turns. Opening a source runs a detached dialog task.
 */
#include "wizard/views/step_source.h"

#include "sources/views/source_link_content_dialog.h"
#include "ui/async_view.h"
#include "ui/components/empty_state.h"
#include "ui/kestrum_theme.h"
#include "ui/full_height_list_view.h"
#include "wizard/views/polish_source_delegate.h"
#include "wizard/views/wizard_widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Returns just the checkbox, which the caller connects and render keeps in step; a click elsewhere
// on the tile does not toggle it. The box has no text of its own, so the title is set as its
// accessible name.
QCheckBox* toggleTile(const QString& title, const QString& subtitle, QWidget* parent, QVBoxLayout* layout)
{
    auto* tile = new QFrame(parent);
    tile->setProperty("role", "card");
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(14, 10, 14, 10);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(new QLabel(title, tile));
    texts->addWidget(makeHintLine(subtitle, tile));
    row->addLayout(texts, 1);
    auto* box = new QCheckBox(tile);
    box->setAccessibleName(title);
    row->addWidget(box);
    layout->addWidget(tile);
    return box;
}

// The item is a copy held in the coroutine's frame, so the model may change while the dialog is
// open. The container is a bare pointer and has to outlive the task.
Task<void> openSource(QPointer<QWidget> page, ProviderContainer* ref, SourceItem item)
{
    if (!page)
        co_return;
    auto show = showSourceLinkContentDialog(*ref, page, std::move(item));
    co_await show;
}

} // namespace

StepSource::StepSource(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("StepSource"));
    controller_ = new SourceStepController(ref, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The scope and the sources scroll as one page: on a small window the list keeps the
    // height of its rows instead of the sliver left under the scope.
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(8);
    layout->addWidget(makeSectionLabel(QStringLiteral("Scope"), content));
    project_ = toggleTile(QStringLiteral("Include project sources"),
        QStringLiteral("Files attached to the active project"), content, layout);
    global_ = toggleTile(QStringLiteral("Include global sources"),
        QStringLiteral("Material shared across all projects"), content, layout);
    auto* header = new QHBoxLayout();
    header->addWidget(makeSectionLabel(QStringLiteral("Pull material from"), content));
    header->addStretch(1);
    includeAll_ = new QPushButton(QStringLiteral("Include all"), content);
    includeAll_->setProperty("variant", "text");
    header->addWidget(includeAll_);
    layout->addLayout(header);
    empty_ = new EmptyState(AppIcon::link,
        QStringLiteral("No sources in scope. Toggle scope above or add\nmaterial from the Sources tab."), std::nullopt,
        {}, content);
    layout->addWidget(empty_, 1);
    // A view does not take ownership of its delegate, so the step is made its parent. Row
    // selection is turned off below; toggling and opening arrive through the delegate's signals
    // instead.
    delegate_ = new PolishSourceDelegate(this);
    list_ = new FullHeightListView(content);
    list_->setObjectName(QStringLiteral("WizardSourceList"));
    list_->setModel(controller_->model());
    list_->setItemDelegate(delegate_);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    layout->addWidget(list_);
    count_ = makeHintLine(QString(), content);
    layout->addWidget(count_);
    // Room left under a short list stays below it; the empty state, with its stretch, takes it.
    layout->addStretch(0);

    body_ = new AsyncView(scroll,
        {AppIcon::link, QString(), QStringLiteral("Couldn't load sources."), [this] { controller_->retry(); }}, this);
    outer->addWidget(body_);

    connect(project_, &QCheckBox::toggled, this, [this](bool on) { controller_->setIncludeProject(on); });
    connect(global_, &QCheckBox::toggled, this, [this](bool on) { controller_->setIncludeGlobal(on); });
    connect(includeAll_, &QPushButton::clicked, this, [this] { controller_->includeAll(); });
    connect(delegate_, &PolishSourceDelegate::includeToggled, this,
        [this](const QString& id, bool included) { controller_->setIncluded(id, included); });
    connect(delegate_, &PolishSourceDelegate::opened, this, &StepSource::open);
    connect(controller_, &SourceStepController::changed, this, &StepSource::render);
    // Draws the first state by hand, since changed had no listener while the controller was being
    // constructed.
    render();
}

// Draws nothing itself; the screen follows when the controller emits changed.
void StepSource::setPost(const Post& post)
{
    controller_->setPost(post);
}

// The id is looked up again at the time of the click, and a null row opens nothing.
void StepSource::open(const QString& sourceId)
{
    const int row = controller_->model()->rowOf(sourceId);
    const SourceItem* item = controller_->model()->rowAt(row);
    if (item)
        runDetached(openSource(QPointer<QWidget>(this), &ref_, *item));
}

void StepSource::render()
{
    using Body = SourceStepController::Body;
    // While loading or failed, the widgets inside the page keep their last values; they are
    // refreshed the next time the body is empty or list.
    switch (controller_->body()) {
    case Body::loading:
        body_->showLoading();
        return;
    case Body::failed:
        body_->showError(QString());
        return;
    case Body::empty:
    case Body::list:
        body_->showData();
        break;
    }
    // setChecked emits toggled when the value changes, which would send the controller's own value
    // back to it and could set off another render. The blockers last until the end of the method,
    // so both calls below are covered.
    const QSignalBlocker a(project_);
    const QSignalBlocker b(global_);
    project_->setChecked(controller_->includeProject());
    global_->setChecked(controller_->includeGlobal());
    const bool any = controller_->body() == Body::list;
    includeAll_->setVisible(any);
    empty_->setVisible(!any);
    list_->setVisible(any);
    count_->setVisible(any);
    count_->setText(controller_->countLine());
}

} // namespace corvanta

/*
 * Draws one card from the controller's current view: a post field, a project field, buttons and
 * chips. render() reduces the view to a signature string and returns early while it is unchanged;
 * otherwise it discards the card's children and builds new ones. Choices and clicks go out to
 * pickComposePost(), reassignPostProject(), a dialog or the router, and the handlers leave the
 * card's own fields alone until a later render(). placePickers() only moves the two finished cells
 * between one row and two, after a rebuild and on resize.
 */
#include "compose/views/compose_post_scope_header.h"

#include "compose/compose_post_scope_actions.h"
#include "core/transient_message_host.h"
#include "publishing/views/edit_post_dialog.h"
#include "sources/post_scope_header_controller.h"
#include "sources/views/post_scope_header.h"
#include "ui/app_icons.h"
#include "ui/components/elided_combo_box.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// render() uses this for the margins and placePickers() subtracts it twice from the width, so both
// must share one value.
constexpr int kCardPadding = 16;

QPushButton* tonalButton(AppIcon icon, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(appIcon(icon, KestrumColors::accent, false, 18), text, parent);
    button->setProperty("variant", "tonal");
    return button;
}

// The icon, then the field or picker, stretched.
QWidget* iconCell(AppIcon icon, QWidget* content, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(cell);
    label->setPixmap(appIcon(icon, KestrumColors::muted, false, 20).pixmap(20, 20));
    row->addWidget(label, 0, Qt::AlignVCenter);
    // The field was created as a child of the card; inside the cell it goes away together with the
    // cell when render() sweeps the card's direct children.
    content->setParent(cell);
    row->addWidget(content, 1);
    return cell;
}

// One line per title; the closed picker ends a long one with "…" and holds it whole in its tooltip.
QComboBox* densePicker(const QString& label, QWidget* parent)
{
    auto* box = new ElidedComboBox(parent);
    box->setToolTip(label);
    box->setAccessibleName(label);
    // The width follows the minimum of eight characters and not the longest title, so long titles
    // do not push the card wider.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    return box;
}

// A free coroutine: the card (and the lambda that started this) may go while the dialog is open.
Task<void> editPost(QPointer<QWidget> card, ProviderContainer& ref, Post post)
{
    // The pointer is already null if the card went away before this body began to run.
    if (!card)
        co_return;
    // The dialog saves, repairs the remembered post and selects the post itself.
    auto edit = showEditPostDialog(card, ref, std::move(post));
    co_await edit;
}

} // namespace

ComposePostScopeHeader::ComposePostScopeHeader(ProviderContainer& ref, QWidget* parent)
    : ScopeHeaderFrame(ref, QStringLiteral("ComposePostScopeHeader"), parent)
{
    render();
}

QString ComposePostScopeHeader::postFieldText() const
{
    // postField_ points to the picker itself when there is one, so the picker is checked before
    // the field is read as read-only text.
    return postPicker_ ? QString() : readOnlyScopeFieldValue(postField_);
}

QString ComposePostScopeHeader::projectFieldText() const
{
    return projectPicker_ ? QString() : readOnlyScopeFieldValue(projectField_);
}

void ComposePostScopeHeader::render()
{
    if (showLoadingOrFailure())
        return;
    const PostScopeView& view = controller_->view();
    showCard();

    const std::optional<QString> currentProject = currentProjectIdOfPost(view.post, view.projects);
    const QString postKey = composePostPickerKey(view.post);
    const QString projectKey = composeProjectPickerKey(view.post, currentProject);
    QStringList signature{postKey, projectKey};
    for (const Post& post : view.posts)
        signature << post.id << post.title;
    // Marks where the posts end. Without it, one post (a, b) with no projects and no posts with
    // one project (a, b) would give the same signature.
    signature << QStringLiteral("|");
    for (const Project& project : view.projects)
        signature << project.id << project.name;
    if (view.post)
        signature << postScopeChips(*view.post);
    // A control character keeps neighbouring entries apart: "ab", "c" and "a", "bc" would
    // otherwise join to the same text.
    const QString joined = signature.join(QChar(0x1f));
    // Rebuilt only when something shown changed, so an open picker is not taken away.
    if (card_->layout() && card_->property("signature").toString() == joined)
        return;
    // Stored on the card it describes; a card that has no layout yet is built whatever this says.
    card_->setProperty("signature", joined);

    // A widget takes a new layout only once the old one is gone. Deleting it also deletes the
    // nested pickerGrid_, but not the widgets, which the loop below removes.
    delete card_->layout();
    // Later: the press that led here may still be running inside one of them.
    for (QWidget* child : card_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // deleteLater() acts only once control is back in the event loop; until then the old child
        // would show through the new ones.
        child->hide();
        child->setObjectName(QString());
        child->deleteLater();
    }
    // These three are not built in every case, and their accessors must return null when they are
    // absent.
    postPicker_ = nullptr;
    projectPicker_ = nullptr;
    edit_ = nullptr;
    auto* box = new QVBoxLayout(card_);
    box->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    box->setSpacing(10);
    QPointer<ComposePostScopeHeader> self(this);

    if (view.posts.empty()) {
        postField_ =
            buildReadOnlyScopeField(QStringLiteral("Post"), QStringLiteral("No posts in this project yet"), card_);
    } else {
        postPicker_ = densePicker(QStringLiteral("Post"), card_);
        postPicker_->setObjectName(postKey);
        for (const Post& post : view.posts) {
            postPicker_->addItem(post.title, post.id);
            if (view.post && post.id == view.post->id)
                postPicker_->setCurrentIndex(postPicker_->count() - 1);
        }
        // Copies, because view refers to the controller's state, which may have moved on by the
        // time a post is chosen.
        const std::vector<Post> listed = view.posts;
        const std::optional<Project> activeProject = view.project;
        // activated comes only from a user's choice, so filling the picker and setting its index
        // above do not pick a post.
        connect(postPicker_, &QComboBox::activated, this, [this, listed, activeProject](int index) {
            const QString id = postPicker_->itemData(index).toString();
            runGuarded([&] { pickComposePost(ref_, id, listed, activeProject); });
        });
        postField_ = postPicker_;
    }
    postCell_ = iconCell(AppIcon::layers, postField_, card_);

    if (view.projects.empty()) {
        projectField_ =
            buildReadOnlyScopeField(QStringLiteral("Project"), QStringLiteral("No project available"), card_);
    } else {
        projectPicker_ = densePicker(QStringLiteral("Project"), card_);
        projectPicker_->setObjectName(projectKey);
        projectPicker_->setPlaceholderText(QStringLiteral("Project"));
        for (const Project& project : view.projects)
            projectPicker_->addItem(project.name, project.id);
        // A combo box makes its first item current by itself; -1 undoes that and shows the
        // placeholder when the post has no listed project.
        projectPicker_->setCurrentIndex(currentProject ? projectPicker_->findData(*currentProject) : -1);
        projectPicker_->setEnabled(view.post.has_value());
        if (view.post) {
            const Post post = *view.post;
            connect(projectPicker_, &QComboBox::activated, this, [this, self, post](int index) {
                const QString id = projectPicker_->itemData(index).toString();
                if (id.isEmpty())
                    return;
                // The move runs detached and may outlast this card, so it gets a guarded pointer.
                // The message goes through the container and can still appear once the card is
                // gone.
                QPointer<QObject> card(self.data());
                QPointer<ProviderContainer> container(&ref_);
                runDetached(reassignPostProject(card, ref_, post, id, [container](const QString& text) {
                    if (container)
                        showTransientMessage(*container, text);
                }));
            });
        }
        projectField_ = projectPicker_;
    }
    projectCell_ = iconCell(AppIcon::folder, projectField_, card_);

    pickerGrid_ = new QGridLayout();
    pickerGrid_->setHorizontalSpacing(12);
    pickerGrid_->setVerticalSpacing(10);
    pickerGrid_->addWidget(postCell_, 0, 0, Qt::AlignTop);
    pickerGrid_->addWidget(projectCell_, 0, 1, Qt::AlignTop);
    // Must match the grid as just filled: placePickers() returns at once when the wanted
    // arrangement equals this flag.
    pickersShareRow_ = true;
    box->addLayout(pickerGrid_);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    QPointer<ProviderContainer> container(&ref_);
    const auto go = [container] {
        if (container)
            runGuarded([&] { container->read(routerProvider)->go(QStringLiteral("/projects")); });
    };
    // Without a post there is nothing to edit, so edit_ stays null and only the button to the
    // projects page is made.
    if (!view.post) {
        manage_ = tonalButton(AppIcon::checklist, QStringLiteral("Manage posts"), card_);
    } else {
        edit_ = tonalButton(AppIcon::pencil, QStringLiteral("Edit post"), card_);
        const Post post = *view.post;
        connect(edit_, &QPushButton::clicked, this, [this, post] { runDetached(editPost(this, ref_, post)); });
        actions->addWidget(edit_);
        manage_ = tonalButton(AppIcon::palette, QStringLiteral("Manage in project screen"), card_);
    }
    connect(manage_, &QPushButton::clicked, this, go);
    actions->addWidget(manage_);
    box->addLayout(actions);

    chips_.clear();
    if (view.post) {
        chips_ = postScopeChips(*view.post);
        box->addWidget(buildScopeChips(chips_, card_));
    }
    // A rebuild need not cause a resize, so the new cells are fitted to the present width here.
    placePickers();
}

void ComposePostScopeHeader::placePickers()
{
    // A resize can arrive before render() has got past the loading or failure state, when no cells
    // exist yet.
    if (!pickerGrid_ || !postCell_)
        return;
    // Measured inside the padding: a width of 892 leaves 892 - 32 = 860 and shares the row, while
    // 891 leaves 859 and stacks the fields.
    const bool share = width() - 2 * kCardPadding >= 860;
    if (share == pickersShareRow_)
        return;
    pickersShareRow_ = share;
    // removeWidget() only takes the cell out of the grid; it stays alive and visible and can be
    // added again at once.
    pickerGrid_->removeWidget(postCell_);
    pickerGrid_->removeWidget(projectCell_);
    if (share) {
        pickerGrid_->addWidget(postCell_, 0, 0, Qt::AlignTop);
        pickerGrid_->addWidget(projectCell_, 0, 1, Qt::AlignTop);
        pickerGrid_->setColumnStretch(0, 1);
        pickerGrid_->setColumnStretch(1, 1);
    } else {
        // Each cell spans both columns, so a stacked field gets the full width whatever column
        // stretch remains from the shared row.
        pickerGrid_->addWidget(postCell_, 0, 0, 1, 2);
        pickerGrid_->addWidget(projectCell_, 1, 0, 1, 2);
    }
}

void ComposePostScopeHeader::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placePickers();
}

} // namespace corvanta

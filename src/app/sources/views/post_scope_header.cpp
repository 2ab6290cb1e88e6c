/*
 * Shows the active project and post as a card whose buttons lead to the projects page. Free
 * functions build the fields and chips and arrange a field with its button, and render() puts them
 * together from the controller's view. After each build, and again on resize, placeRows() compares
 * the width with its limits and moves a button beside or under its field. A render that reaches
 * the card replaces its widgets, so pointers got from the accessors do not outlast it.
 */
#include "sources/views/post_scope_header.h"

#include "sources/post_scope_header_controller.h"
#include "ui/app_icons.h"
#include "ui/components/elided_label.h"
#include "ui/components/flow_layout.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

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

// Used both as the layout's margin and in the width sum of placeRows(), which must agree for the
// row limits to hold.
constexpr int kCardPadding = 16;

QPushButton* tonalButton(AppIcon icon, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(appIcon(icon, KestrumColors::accent, false, 18), text, parent);
    button->setProperty("variant", "tonal");
    return button;
}

QLabel* iconLabel(AppIcon icon, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(appIcon(icon, KestrumColors::muted, false, 20).pixmap(20, 20));
    return label;
}

// The icon, then the field, stretched.
QWidget* withIcon(AppIcon icon, QWidget* field, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(iconLabel(icon, holder), 0, Qt::AlignVCenter);
    field->setParent(holder);
    row->addWidget(field, 1);
    return holder;
}

void goToProjects(ProviderContainer& ref)
{
    ref.read(routerProvider)->go(QStringLiteral("/projects"));
}

} // namespace

// The full value is also kept in the "scopeValue" property, so readOnlyScopeFieldValue() returns
// it whole even where the label or the tooltip is cut.
QWidget* buildReadOnlyScopeField(const QString& label, const QString& value, QWidget* parent)
{
    auto* field = new QFrame(parent);
    field->setObjectName(QStringLiteral("ReadOnlyScopeField"));
    field->setProperty("role", "card");
    field->setProperty("scopeValue", value);
    auto* box = new QVBoxLayout(field);
    box->setContentsMargins(12, 4, 12, 6);
    box->setSpacing(0);
    auto* caption = new QLabel(label, field);
    caption->setProperty("role", "muted");
    caption->setStyleSheet(QStringLiteral("font-size: 11px;"));
    box->addWidget(caption);
    // One line that ends with "…" where the field is narrower than its value.
    auto* text = new ElidedLabel(value, field);
    text->setObjectName(QStringLiteral("ScopeFieldValue"));
    // A tooltip lays out all of its text: a long value shows its start.
    constexpr qsizetype kToolTipLength = 500;
    // A value of 600 characters shows its first 500 and an ellipsis; one of exactly 500 is shown
    // as it is.
    text->setToolTip(value.size() > kToolTipLength ? value.left(kToolTipLength) + QChar(0x2026) : value);
    text->setMinimumWidth(40);
    // Ignored drops the text's own width from the layout's sums, so a long title cannot push the
    // card wider; the minimum of 40 still holds.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    box->addWidget(text);
    return field;
}

// A null field, or a widget without the property, gives an empty string.
QString readOnlyScopeFieldValue(const QWidget* field)
{
    return field ? field->property("scopeValue").toString() : QString();
}

QWidget* buildScopeChips(const QStringList& chips, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* flow = new FlowLayout(row, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& chip : chips) {
        auto* label = new QLabel(chip, row);
        label->setObjectName(QStringLiteral("ScopeChip"));
        label->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 2px 8px;")
                                 .arg(KestrumColors::border.name()));
        flow->addWidget(label);
    }
    return row;
}

// Both widgets leave the grid first, since adding one that is still placed would leave it with two
// cells. Removing does not delete them. Stacked, each spans both columns, so the button can sit at
// the far right of row 1.
void placeFieldAndButton(QGridLayout* grid, QWidget* field, QWidget* button, bool oneRow)
{
    grid->removeWidget(field);
    grid->removeWidget(button);
    if (oneRow) {
        grid->addWidget(field, 0, 0);
        grid->addWidget(button, 0, 1, Qt::AlignVCenter);
    } else {
        grid->addWidget(field, 0, 0, 1, 2);
        grid->addWidget(button, 1, 0, 1, 2, Qt::AlignRight);
    }
    grid->setColumnStretch(0, 1);
}

// The first render has to start here: a virtual call made in the base constructor would not reach
// this class's render().
PostScopeHeader::PostScopeHeader(ProviderContainer& ref, QWidget* parent)
    : ScopeHeaderFrame(ref, QStringLiteral("PostScopeHeader"), parent)
{
    render();
}

QString PostScopeHeader::projectText() const
{
    return readOnlyScopeFieldValue(projectField_);
}

// Without a post, postField_ is the "No posts" entry, which carries its title in the same
// property. hasPost_ keeps that title from being taken for a post.
QString PostScopeHeader::postText() const
{
    return hasPost_ ? readOnlyScopeFieldValue(postField_) : QString();
}

// While loading or after a failure this returns early and leaves the card, its pointers and the
// flags as the last full build set them.
void PostScopeHeader::render()
{
    if (showLoadingOrFailure())
        return;
    const PostScopeView& view = controller_->view();
    // The card is rebuilt whole: a handful of widgets, and the layout differs with a post.
    delete card_->layout();
    // Later: the press that led here may still be running inside one of them.
    for (QWidget* child : card_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Deletion waits for the event loop, so until then the old child is hidden and loses its
        // name; it neither shows beside its replacement nor answers a search for that name.
        child->hide();
        child->setObjectName(QString());
        child->deleteLater();
    }
    auto* box = new QVBoxLayout(card_);
    box->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    box->setSpacing(10);
    // The click handler holds the container weakly and does nothing once it is gone.
    QPointer<ProviderContainer> container(&ref_);
    const auto go = [container] {
        if (container)
            runGuarded([&] { goToProjects(*container); });
    };

    // Made without a parent and owned by the card's layout from addLayout() on. Deleting that
    // layout in the next render deletes this grid but not the widgets in it, hence the separate
    // loop above.
    projectGrid_ = new QGridLayout();
    projectField_ = buildReadOnlyScopeField(
        QStringLiteral("Project"), view.project ? view.project->name : QStringLiteral("No project selected"), card_);
    projectButton_ = tonalButton(AppIcon::palette, QStringLiteral("Project screen"), card_);
    connect(projectButton_, &QPushButton::clicked, this, go);
    // The grid holds this wrapper while projectField_ stays the inner field, so placeRows() has to
    // fetch the wrapper from cell (0, 0).
    QWidget* projectRow = withIcon(AppIcon::folder, projectField_, card_);
    projectGrid_->addWidget(projectRow, 0, 0);
    projectGrid_->addWidget(projectButton_, 0, 1);
    box->addLayout(projectGrid_);

    postGrid_ = new QGridLayout();
    hasPost_ = view.post.has_value();
    chips_.clear();
    if (!view.post) {
        auto* entry = new QWidget(card_);
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(iconLabel(AppIcon::checklist, entry), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        auto* title = new QLabel(QStringLiteral("No posts in this project yet"), entry);
        auto* subtitle = new QLabel(QStringLiteral("Create a post to organize Sources and drafting."), entry);
        subtitle->setProperty("role", "muted");
        subtitle->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        postField_ = entry;
        entry->setProperty("scopeValue", title->text());
        postButton_ = tonalButton(AppIcon::checklist, QStringLiteral("Manage posts"), card_);
    } else {
        postField_ = withIcon(
            AppIcon::layers, buildReadOnlyScopeField(QStringLiteral("Active post"), view.post->title, card_), card_);
        // postField_ is the wrapper with the icon, unlike projectField_, so the value is copied
        // onto it for postText() to find.
        postField_->setProperty("scopeValue", view.post->title);
        postButton_ = tonalButton(AppIcon::palette, QStringLiteral("Manage in project screen"), card_);
        chips_ = postScopeChips(*view.post);
    }
    connect(postButton_, &QPushButton::clicked, this, go);
    postGrid_->addWidget(postField_, 0, 0);
    postGrid_->addWidget(postButton_, 0, 1);
    box->addLayout(postGrid_);
    chipsRow_ = nullptr;
    if (view.post) {
        chipsRow_ = buildScopeChips(chips_, card_);
        box->addWidget(chipsRow_);
    }
    // Both rows were just laid out on one line.
    projectRowShared_ = true;
    postRowShared_ = true;
    placeRows();
    // The scope is settled once this frame has been drawn, never while it is being built.
    showCard();
}

// A width of 800 leaves 800 - 32 = 768 inside the padding: the project row is stacked below 860,
// while a row without a post stays on one line down to 700. With a post both rows follow the 860
// limit. A row is placed again only when its answer changes.
void PostScopeHeader::placeRows()
{
    // A resize can come before the first full render, when there is no grid yet.
    if (!projectGrid_ || stack_->currentWidget() == failure_)
        return;
    const int inner = width() - 2 * kCardPadding;
    const bool projectShared = inner >= 860;
    const bool postShared = hasPost_ ? projectShared : inner >= 700;
    if (projectShared != projectRowShared_) {
        projectRowShared_ = projectShared;
        placeFieldAndButton(projectGrid_, projectGrid_->itemAtPosition(0, 0)->widget(), projectButton_, projectShared);
    }
    if (postShared != postRowShared_) {
        postRowShared_ = postShared;
        placeFieldAndButton(postGrid_, postField_, postButton_, postShared);
    }
}

void PostScopeHeader::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeRows();
}

} // namespace corvanta

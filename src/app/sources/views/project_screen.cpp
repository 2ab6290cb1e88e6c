/*
 * Builds the projects page once and then refreshes it from its controller. The constructor creates
 * the header, the pane selector and three panes, then ties the controller's changed signal to
 * render(), which chooses between loading, error and data and fills the blocks. Input runs the
 * other way: buttons, pickers and lists call the controller. Widths form a second path, where
 * resizes lead to placeResponsive() and placeDescriptionToggle(). The build methods set the widget
 * pointers that the render methods use without a test, so they must run first.
 */
#include "sources/views/project_screen.h"

#include "sources/views/post_row_delegate.h"
#include "sources/views/project_form_dialogs.h"
#include "ui/app_icons.h"
#include "ui/async_view.h"
#include "ui/components/elided_label.h"
#include "ui/components/hairline.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/components/status_pill.h"
#include "ui/components/thin_progress_bar.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"
#include "ui/router.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int kMaxColumnWidth = 980;
// The header shows this much of a description until the user opens it whole.
constexpr int kDescriptionLines = 3;

// The rounded, bordered panel around each block.
QFrame* surface(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("role", "card");
    frame->setObjectName(QStringLiteral("ProjectSurface"));
    return frame;
}

QLabel* iconTile(AppIcon icon, QWidget* parent)
{
    auto* tile = new QLabel(parent);
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(appIcon(icon, KestrumColors::accent, false, 22).pixmap(22, 22));
    // HexArgb keeps the tint's alpha, which the plain name() would leave out.
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 12px;").arg(KestrumColors::accentTint.name(QColor::HexArgb)));
    return tile;
}

QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", "muted");
    label->setWordWrap(true);
    return label;
}

// Four labels share this object name, the page's own and one in each pane, so a search by name
// should start from the pane that is meant.
QLabel* errorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("ProjectLoadError"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// Fills a combo box with entries (label, value) and shows `current`, without reporting it.
void fillProfilePicker(
    QComboBox* box, const std::vector<StyleProfileChoice>& choices, const std::optional<QString>& current)
{
    const QSignalBlocker block(box);
    box->clear();
    // Falls back to the first entry when no id matches. With the choices (none, a, b) a current b
    // gives 2, and an id that is no longer listed gives 0.
    int shown = 0;
    for (const StyleProfileChoice& choice : choices) {
        // A choice without an id stores an invalid QVariant, which pickedProfile() turns back into
        // an empty optional.
        box->addItem(choice.label, choice.id ? QVariant(*choice.id) : QVariant());
        if (choice.id == current)
            shown = box->count() - 1;
    }
    box->setCurrentIndex(shown);
}

// The reverse of the filling above. An index outside the box has no data either and reads as no
// profile.
std::optional<QString> pickedProfile(QComboBox* box, int index)
{
    const QVariant value = box->itemData(index);
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

// The controller is made before the build methods run, because they copy its pointer into their
// click handlers and the pane loop asks it for the current pane.
ProjectScreen::ProjectScreen(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("ProjectScreen"));
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);

    ProjectScreenController::Deps deps;
    deps.dialogs = projectDialogHost(this, ref);
    // The route callback is stored in the controller's dependencies, so it holds the container
    // weakly and ignores a request that comes after it is gone.
    QPointer<ProviderContainer> container(&ref);
    deps.go = [container](const QString& route) {
        if (container)
            container->read(routerProvider)->go(route);
    };
    controller_ = new ProjectScreenController(ref_, std::move(deps), this);
    auto* controller = controller_;

    // Created here but given its place by showEvent(), which hands it to the app bar.
    newProject_ = new QPushButton(
        appIcon(AppIcon::plus, KestrumColors::appBarForeground, false, 18), QStringLiteral("New project"), this);
    newProject_->setObjectName(QStringLiteral("NewProjectButton"));
    connect(newProject_, &QPushButton::clicked, this, [controller] { runDetached(controller->newProject()); });

    scroll_ = new QScrollArea();
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* outer = new QWidget();
    auto* outerRow = new QHBoxLayout(outer);
    outerRow->setContentsMargins(16, 16, 16, 24);
    column_ = new QWidget(outer);
    column_->setMaximumWidth(kMaxColumnWidth);
    // Centred and filling up to its maximum width (an alignment would shrink it to its hint).
    outerRow->addStretch(1);
    // With 1180 pixels inside the margins the column stops at 980 and the stretches take 100 each.
    // Below 980 the factor of 1000 against 1 leaves the stretches next to nothing.
    outerRow->addWidget(column_, 1000);
    outerRow->addStretch(1);
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildHeader(column_));
    column->addWidget(buildPaneSelector(column_));
    // Only the chosen pane is shown, and the page is as long as that pane (a stack would be as
    // long as its longest page).
    paneContents_ = {buildOverview(column_), buildPosts(column_), buildSettings(column_)};
    // The position in this list must equal the number of the pane: render() and paneContent()
    // index by it, and the render methods name panes 0, 1 and 2 directly.
    for (int i = 0; i < paneContents_.size(); ++i) {
        column->addWidget(paneContents_[i]);
        paneContents_[i]->setVisible(i == int(controller_->pane()));
    }
    // Takes up the spare height, so a short pane stays at the top instead of being spread over the
    // page.
    column->addStretch(1);
    scroll_->setWidget(outer);

    // The load error stands alone in the body, centred.
    auto* errorPage = new QWidget();
    auto* errorBox = new QVBoxLayout(errorPage);
    loadError_ = errorLabel(errorPage);
    errorBox->addWidget(loadError_, 0, Qt::AlignCenter);
    auto* stack = new QStackedWidget();
    // The order matters: render() selects page 0 for the workspace and page 1 for the load error
    // by number.
    stack->addWidget(scroll_);
    stack->addWidget(errorPage);
    body_ = new AsyncView(stack, {AppIcon::folder, QString(), std::nullopt, {}, 32}, this);
    root_->addWidget(body_, 1);

    // Their own widths decide the switches, known only once the layout has placed them.
    projectCard_->installEventFilter(this);
    metricsBox_->installEventFilter(this);
    connect(controller_, &ProjectScreenController::changed, this, &ProjectScreen::render);
    // Called once by hand, to show the state the controller already has without waiting for its
    // next change.
    render();
}

// Listens to the resizes of three inner widgets and passes the event on, so they still handle it
// themselves. The page's own resizeEvent() is not enough, as an inner width can change while the
// page keeps its size.
bool ProjectScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == projectCard_ || watched == metricsBox_))
        placeResponsive();
    // The description's width decides whether it is cut; the toggle under it takes no part in
    // that width.
    if (event->type() == QEvent::Resize && watched == projectDescription_)
        placeDescriptionToggle();
    return QWidget::eventFilter(watched, event);
}

// Builds both the card for an empty workspace and the card of a project; renderHeader() later
// shows at most one of them. The text and the picker entries are filled there too.
QWidget* ProjectScreen::buildHeader(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    auto* controller = controller_;

    auto* empty = surface(holder);
    emptyCard_ = empty;
    emptyCard_->setObjectName(QStringLiteral("CreateFirstProjectCard"));
    auto* emptyBox = new QVBoxLayout(empty);
    emptyBox->setContentsMargins(24, 24, 24, 24);
    emptyBox->addWidget(iconTile(AppIcon::folder, empty), 0, Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(QStringLiteral("Create your first project"), empty);
    emptyTitle->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    emptyBox->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    auto* emptyLine = mutedLabel(QStringLiteral("Projects keep posts, sources, and writing styles together."), empty);
    emptyLine->setAlignment(Qt::AlignCenter);
    emptyBox->addWidget(emptyLine);
    createProject_ = new QPushButton(QStringLiteral("Create project"), empty);
    createProject_->setProperty("variant", "filled");
    connect(createProject_, &QPushButton::clicked, this, [controller] { runDetached(controller->newProject()); });
    emptyBox->addWidget(createProject_, 0, Qt::AlignHCenter);
    box->addWidget(empty);

    auto* card = surface(holder);
    projectCard_ = card;
    projectCard_->setObjectName(QStringLiteral("ProjectWorkspaceHeader"));
    auto* cardBox = new QVBoxLayout(card);
    cardBox->setContentsMargins(20, 20, 20, 20);
    cardBox->setSpacing(12);
    auto* top = new QHBoxLayout();
    top->setSpacing(14);
    top->addWidget(iconTile(AppIcon::folder, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* caption = mutedLabel(QStringLiteral("PROJECT WORKSPACE"), card);
    caption->setStyleSheet(QStringLiteral("font-size: 11px; letter-spacing: 1px;"));
    texts->addWidget(caption);
    // A long name or description shows its first lines ending with "…"; the whole
    // description opens under "Show all".
    auto* name = new ElidedLabel(card);
    name->setMaximumLines(2);
    projectName_ = name;
    projectName_->setObjectName(QStringLiteral("ProjectName"));
    projectName_->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700;"));
    texts->addWidget(projectName_);
    projectDescription_ = new ElidedLabel(card);
    projectDescription_->setProperty("role", "muted");
    projectDescription_->setMaximumLines(kDescriptionLines);
    projectDescription_->setObjectName(QStringLiteral("ProjectDescription"));
    projectDescription_->installEventFilter(this);
    texts->addWidget(projectDescription_);
    // Takes the place of the cut label when the description is opened. It stays empty while
    // hidden, and its text can be selected with the mouse.
    wholeDescription_ = mutedLabel(QString(), card);
    wholeDescription_->setObjectName(QStringLiteral("ProjectDescriptionWhole"));
    wholeDescription_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    wholeDescription_->hide();
    texts->addWidget(wholeDescription_);
    descriptionToggle_ = new QPushButton(QStringLiteral("Show all"), card);
    descriptionToggle_->setObjectName(QStringLiteral("ProjectDescriptionToggle"));
    descriptionToggle_->setProperty("variant", "text");
    descriptionToggle_->setCursor(Qt::PointingHandCursor);
    descriptionToggle_->hide();
    connect(descriptionToggle_, &QPushButton::clicked, this, [this] {
        // Only the flag changes here; placeDescriptionToggle() compares it with what is shown and
        // swaps the labels.
        descriptionExpanded_ = !descriptionExpanded_;
        placeDescriptionToggle();
    });
    texts->addWidget(descriptionToggle_, 0, Qt::AlignLeft);
    top->addLayout(texts, 1);
    pillHolder_ = new QWidget(card);
    auto* pillBox = new QHBoxLayout(pillHolder_);
    pillBox->setContentsMargins(0, 0, 0, 0);
    top->addWidget(pillHolder_, 0, Qt::AlignTop);
    cardBox->addLayout(top);

    pickerGrid_ = new QGridLayout();
    pickerGrid_->setHorizontalSpacing(8);
    pickerGrid_->setVerticalSpacing(8);
    pickerBox_ = new QWidget(card);
    auto* pickerColumn = new QVBoxLayout(pickerBox_);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    pickerColumn->setSpacing(2);
    auto* pickerCaption = mutedLabel(QStringLiteral("Current project"), pickerBox_);
    pickerCaption->setStyleSheet(QStringLiteral("font-size: 11px;"));
    pickerColumn->addWidget(pickerCaption);
    projectPicker_ = new QComboBox(pickerBox_);
    projectPicker_->setObjectName(QStringLiteral("CurrentProjectPicker"));
    projectPicker_->setToolTip(QStringLiteral("Current project"));
    // The picker's width follows the minimum of eight characters set below and not the longest
    // project name, which could otherwise force the card wider than the page.
    projectPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    projectPicker_->setMinimumContentsLength(8);
    connect(projectPicker_, &QComboBox::activated, this, [this](int index) {
        // Copied out before the call, because picking a project may lead to renderHeader(), which
        // clears the picker and its data.
        const QString id = projectPicker_->itemData(index).toString();
        runGuarded([&] { controller_->pickProject(id); });
    });
    pickerColumn->addWidget(projectPicker_);
    headerButtons_ = new QWidget(card);
    auto* buttons = new QHBoxLayout(headerButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    edit_ = new QPushButton(
        appIcon(AppIcon::pencil, KestrumColors::accent, false, 18), QStringLiteral("Edit"), headerButtons_);
    edit_->setObjectName(QStringLiteral("EditProjectButton"));
    connect(edit_, &QPushButton::clicked, this, [controller] { runDetached(controller->editProject()); });
    delete_ = new QToolButton(headerButtons_);
    delete_->setObjectName(QStringLiteral("DeleteProjectButton"));
    delete_->setIcon(appIcon(AppIcon::trash, KestrumColors::danger, false, 20));
    delete_->setToolTip(QStringLiteral("Delete project"));
    connect(delete_, &QToolButton::clicked, this, [controller] { runDetached(controller->deleteProject()); });
    buttons->addWidget(edit_);
    buttons->addWidget(delete_);
    // Starts with both on one row; placeResponsive() moves the buttons under the picker where the
    // width does not allow it.
    pickerGrid_->addWidget(pickerBox_, 0, 0);
    pickerGrid_->addWidget(headerButtons_, 0, 1, Qt::AlignBottom);
    pickerGrid_->setColumnStretch(0, 1);
    cardBox->addLayout(pickerGrid_);
    box->addWidget(card);
    return holder;
}

QWidget* ProjectScreen::buildPaneSelector(QWidget* parent)
{
    auto* selector = surface(parent);
    selector->setObjectName(QStringLiteral("ProjectPaneSelector"));
    auto* row = new QHBoxLayout(selector);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    // Appended in the order of the pane numbers, since render() and paneButton() use the number as
    // the index.
    for (ProjectPane pane : {ProjectPane::overview, ProjectPane::posts, ProjectPane::settings}) {
        auto* button = new QPushButton(projectPaneLabel(pane), selector);
        button->setCheckable(true);
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, [this, pane] { controller_->setPane(pane); });
        row->addWidget(button, 1);
        paneButtons_.append(button);
    }
    return selector;
}

QWidget* ProjectScreen::buildOverview(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    auto* box = new QVBoxLayout(pane);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);
    overviewProgress_ = newThinProgressBar(pane);
    box->addWidget(overviewProgress_);
    overviewError_ = errorLabel(pane);
    box->addWidget(overviewError_);
    metricsBox_ = new QWidget(pane);
    metricsGrid_ = new QGridLayout(metricsBox_);
    metricsGrid_->setContentsMargins(0, 0, 0, 0);
    metricsGrid_->setSpacing(8);
    // The order is tied to the values array in renderOverview(), which fills the tiles by index.
    // The tiles get no cell in the grid here: placeResponsive() places them once it knows how many
    // fit on a row.
    for (const char* label : {"Posts", "Active", "With cover", "Content types"}) {
        auto* tile = surface(metricsBox_);
        tile->setFixedHeight(92);
        auto* tileBox = new QVBoxLayout(tile);
        tileBox->setContentsMargins(14, 10, 14, 10);
        auto* value = new QLabel(QStringLiteral("0"), tile);
        value->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 700;"));
        auto* caption = mutedLabel(QString::fromLatin1(label), tile);
        caption->setWordWrap(false);
        tileBox->addWidget(value);
        tileBox->addWidget(caption);
        metricTiles_.append(tile);
        metricValues_.append(value);
    }
    box->addWidget(metricsBox_);
    details_ = surface(pane);
    details_->setObjectName(QStringLiteral("ProjectDetails"));
    auto* detailsBox = new QVBoxLayout(details_);
    detailsBox->setContentsMargins(20, 16, 20, 16);
    auto* heading = new QLabel(QStringLiteral("Project details"), details_);
    heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
    detailsBox->addWidget(heading);
    // renderOverview() writes the values by these positions, so a new row has to be added in both
    // places.
    const QStringList labels{
        QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Created"), QStringLiteral("Last updated")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* row = new QHBoxLayout();
        auto* label = mutedLabel(labels[i], details_);
        label->setFixedWidth(110);
        auto* value = new QLabel(details_);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(label);
        row->addWidget(value, 1);
        detailsBox->addLayout(row);
        detailValues_.append(value);
        // Lines go between rows and not after the last: four rows get three lines.
        if (i + 1 < labels.size()) {
            detailsBox->addWidget(makeHairline(details_));
        }
    }
    box->addWidget(details_);
    return pane;
}

// Uses the same model and delegate classes for two lists. The project's posts show type and status
// with an arrow, and a click on a row selects the post; the unassigned ones show the type alone
// with a "Move here" button.
QWidget* ProjectScreen::buildPosts(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    auto* box = new QVBoxLayout(pane);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);
    auto* controller = controller_;

    auto* panel = surface(pane);
    auto* panelBox = new QVBoxLayout(panel);
    panelBox->setContentsMargins(16, 16, 16, 16);
    auto* head = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Posts"), panel);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    head->addWidget(title, 1);
    newPost_ =
        new QPushButton(appIcon(AppIcon::plus, KestrumColors::accent, false, 18), QStringLiteral("New post"), panel);
    newPost_->setObjectName(QStringLiteral("NewPostButton"));
    connect(newPost_, &QPushButton::clicked, this, [controller] { runDetached(controller->newPost()); });
    head->addWidget(newPost_);
    panelBox->addLayout(head);
    postsProgress_ = newThinProgressBar(panel);
    panelBox->addWidget(postsProgress_);
    postsError_ = errorLabel(panel);
    panelBox->addWidget(postsError_);
    emptyPosts_ = mutedLabel(QStringLiteral("No posts yet. Create one to start writing."), panel);
    emptyPosts_->setObjectName(QStringLiteral("EmptyPosts"));
    panelBox->addWidget(emptyPosts_);
    postModel_ = new PostListModel(this);
    // The empty text chooses the arrow, and with it the tooltip in helpEvent().
    postDelegate_ = new PostRowDelegate(PostRowDelegate::Subtitle::typeAndStatus, QString(), this);
    postList_ = new QListView(panel);
    postList_->setObjectName(QStringLiteral("ProjectPostList"));
    postList_->setModel(postModel_);
    postList_->setItemDelegate(postDelegate_);
    fitRowsToViewport(postList_);
    postList_->setFrameShape(QFrame::NoFrame);
    // The list does not scroll by itself: renderPosts() makes it as tall as all its rows, and the
    // page around it scrolls.
    postList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    postList_->setMouseTracking(true);
    connect(postList_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Looked up at the moment of the click, since a render replaces the model's rows; a row
        // that is not found is ignored.
        if (const Post* post = postModel_->rowAt(index.row()))
            runGuarded([&] { controller_->selectPost(*post); });
    });
    connect(postDelegate_, &PostRowDelegate::actionClicked, this, [this](const QModelIndex& index) {
        if (const Post* post = postModel_->rowAt(index.row()))
            runGuarded([&] { controller_->openPost(*post); });
    });
    panelBox->addWidget(postList_);
    box->addWidget(panel);

    legacyPanel_ = surface(pane);
    legacyPanel_->setObjectName(QStringLiteral("UnassignedPosts"));
    auto* legacyBox = new QVBoxLayout(legacyPanel_);
    legacyBox->setContentsMargins(16, 16, 16, 16);
    auto* legacyTitle = new QLabel(QStringLiteral("Unassigned posts"), legacyPanel_);
    legacyTitle->setStyleSheet(QStringLiteral("font-weight: 600;"));
    legacyBox->addWidget(legacyTitle);
    legacyBox->addWidget(mutedLabel(QStringLiteral("Move older posts into this project."), legacyPanel_));
    legacyModel_ = new PostListModel(this);
    legacyDelegate_ = new PostRowDelegate(PostRowDelegate::Subtitle::typeOnly, QStringLiteral("Move here"), this);
    legacyList_ = new QListView(legacyPanel_);
    legacyList_->setObjectName(QStringLiteral("UnassignedPostList"));
    legacyList_->setModel(legacyModel_);
    legacyList_->setItemDelegate(legacyDelegate_);
    fitRowsToViewport(legacyList_);
    legacyList_->setFrameShape(QFrame::NoFrame);
    legacyList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the button is connected for this list. A click elsewhere on an unassigned row has no
    // handler here, so the post is moved by the button alone.
    connect(legacyDelegate_, &PostRowDelegate::actionClicked, this, [this](const QModelIndex& index) {
        if (const Post* post = legacyModel_->rowAt(index.row()))
            runDetached(controller_->moveHere(*post));
    });
    legacyBox->addWidget(legacyList_);
    box->addWidget(legacyPanel_);
    return pane;
}

QWidget* ProjectScreen::buildSettings(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    auto* box = new QVBoxLayout(pane);
    box->setContentsMargins(0, 0, 0, 0);
    auto* panel = surface(pane);
    auto* panelBox = new QVBoxLayout(panel);
    panelBox->setContentsMargins(20, 16, 20, 16);
    panelBox->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Writing style"), panel);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    panelBox->addWidget(title);
    panelBox->addWidget(
        mutedLabel(QStringLiteral("Set the default voice for this project and its selected post."), panel));
    profilesProgress_ = newThinProgressBar(panel);
    panelBox->addWidget(profilesProgress_);
    profilesError_ = errorLabel(panel);
    panelBox->addWidget(profilesError_);
    // One holder for both pickers and their labels, so a failed load hides them in one call while
    // the link to the app settings below stays usable.
    profilePickers_ = new QWidget(panel);
    auto* pickers = new QVBoxLayout(profilePickers_);
    pickers->setContentsMargins(0, 0, 0, 0);
    pickers->addWidget(new QLabel(QStringLiteral("Project default"), profilePickers_));
    projectProfile_ = new QComboBox(profilePickers_);
    projectProfile_->setObjectName(QStringLiteral("ProjectProfilePicker"));
    // activated reports choices by the user, so refilling the box in renderSettings() does not
    // write a profile back to the project.
    connect(projectProfile_, &QComboBox::activated, this,
        [this](int index) { runDetached(controller_->setProjectStyleProfile(pickedProfile(projectProfile_, index))); });
    pickers->addWidget(projectProfile_);
    // Left without text here: renderSettings() words it according to the active post, or the lack
    // of one.
    postProfileLabel_ = new QLabel(profilePickers_);
    pickers->addWidget(postProfileLabel_);
    postProfile_ = new QComboBox(profilePickers_);
    postProfile_->setObjectName(QStringLiteral("PostProfilePicker"));
    connect(postProfile_, &QComboBox::activated, this,
        [this](int index) { runDetached(controller_->setPostStyleProfile(pickedProfile(postProfile_, index))); });
    pickers->addWidget(postProfile_);
    panelBox->addWidget(profilePickers_);
    panelBox->addWidget(makeHairline(panel));
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("App-wide voice profiles and defaults"), panel), 1);
    openSettings_ = new QPushButton(
        appIcon(AppIcon::palette, KestrumColors::accent, false, 18), QStringLiteral("Open settings"), panel);
    connect(openSettings_, &QPushButton::clicked, this, [this] { runGuarded([&] { controller_->openSettings(); }); });
    row->addWidget(openSettings_);
    panelBox->addLayout(row);
    box->addWidget(panel);
    return pane;
}

// value() returns null for a number outside the list instead of failing, so a caller has to expect
// null.
QPushButton* ProjectScreen::paneButton(ProjectPane pane) const
{
    return paneButtons_.value(int(pane));
}

QWidget* ProjectScreen::paneContent(ProjectPane pane) const
{
    return paneContents_.value(int(pane));
}

void ProjectScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built once the page is placed, so that it offers Back when it was pushed.
    if (!appBar_) {
        // A page can be shown again after it was hidden; the test on appBar_ keeps this to the
        // first time. Position 0 puts the bar above the body, which the constructor has already
        // added.
        appBar_ = buildKestrumAppBar(ref_, QStringLiteral("Projects"), {newProject_}, this);
        root_->insertWidget(0, appBar_);
    }
    placeResponsive();
}

// Brings the two description labels and the button in line with descriptionExpanded_. It can be
// called at any time after the header is built, and repeated calls with nothing changed leave the
// labels alone.
void ProjectScreen::placeDescriptionToggle()
{
    descriptionToggle_->setText(descriptionExpanded_ ? QStringLiteral("Show less") : QStringLiteral("Show all"));
    // True when the flag and the screen disagree: opened while the whole text is hidden, or closed
    // while it still shows. Skipping the other cases matters because showing a label can resize it
    // and bring the event filter back here. isHidden() looks at the label's own state, so the test
    // also works before the page is visible.
    if (descriptionExpanded_ == wholeDescription_->isHidden()) {
        wholeDescription_->setText(descriptionExpanded_ ? projectDescription_->text() : QString());
        wholeDescription_->setVisible(descriptionExpanded_);
        projectDescription_->setVisible(!descriptionExpanded_);
    }
    // Once opened, the button has to stay as the way back, whatever the cut label says. When
    // closed, a description that fits needs no button.
    descriptionToggle_->setVisible(descriptionExpanded_ || projectDescription_->isElided());
}

void ProjectScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeResponsive();
}

void ProjectScreen::placeResponsive()
{
    // Takes off the card's left and right layout margins, 20 each: a card 700 wide offers its row
    // 660.
    const int headerWidth = projectCard_->contentsRect().width() - 40;
    const bool share = workspaceHeaderSharesRow(headerWidth);
    // Rearranges only when the answer changes, since this runs for each resize step and moving
    // widgets starts a new layout.
    if (share != headerSharesRow_) {
        headerSharesRow_ = share;
        pickerGrid_->removeWidget(pickerBox_);
        pickerGrid_->removeWidget(headerButtons_);
        // On a shared row the picker keeps to column 0 and the buttons sit beside it. Stacked,
        // both span two columns, so the picker gets the full width and the buttons can align to
        // the far right of row 1.
        pickerGrid_->addWidget(pickerBox_, 0, 0, 1, share ? 1 : 2);
        if (share)
            pickerGrid_->addWidget(headerButtons_, 0, 1, Qt::AlignBottom);
        else
            pickerGrid_->addWidget(headerButtons_, 1, 0, 1, 2, Qt::AlignRight);
    }
    const int perRow = metricTilesPerRow(metricsBox_->width());
    // The tests on the grid cover the first pass, when the tiles have no cells yet although the
    // count may already match.
    if (perRow != metricsPerRow_ || metricsGrid_->count() == 0 || metricsGrid_->itemAtPosition(0, 0) == nullptr) {
        metricsPerRow_ = perRow;
        for (QWidget* tile : metricTiles_)
            metricsGrid_->removeWidget(tile);
        // Fills row by row: with two per row, tile 2 goes to row 1, column 0 and tile 3 to row 1,
        // column 1. The count per row is a divisor here and must not be 0.
        for (int i = 0; i < metricTiles_.size(); ++i)
            metricsGrid_->addWidget(metricTiles_[i], i / perRow, i % perRow);
        // Goes over all four columns and not just those in use. After a change from four to two,
        // columns 2 and 3 would otherwise keep their stretch and hold half of the width empty.
        for (int c = 0; c < 4; ++c)
            metricsGrid_->setColumnStretch(c, c < perRow ? 1 : 0);
    }
}

// The error is tested first, so it wins even if an older list is still held. Both early returns
// leave the header and panes as they were, hidden behind the error page or the loading view.
void ProjectScreen::render()
{
    const auto& projects = controller_->projects();
    if (projects.hasError()) {
        loadError_->setText(projectsLoadErrorText(projects.errorText()));
        // The cast relies on the constructor having given body_ a QStackedWidget as its content.
        static_cast<QStackedWidget*>(body_->content())->setCurrentIndex(1);
        // The error counts as data for the AsyncView, because the second page of the stack draws
        // it.
        body_->showData();
        return;
    }
    if (!projects.hasValue()) {
        body_->showLoading();
        return;
    }
    static_cast<QStackedWidget*>(body_->content())->setCurrentIndex(0);
    body_->showData();
    const int pane = int(controller_->pane());
    for (int i = 0; i < paneButtons_.size(); ++i) {
        paneButtons_[i]->setChecked(i == pane);
        QFont f = paneButtons_[i]->font();
        f.setBold(i == pane);
        paneButtons_[i]->setFont(f);
    }
    for (int i = 0; i < paneContents_.size(); ++i)
        paneContents_[i]->setVisible(i == pane);
    renderHeader();
    renderOverview();
    renderPosts();
    renderSettings();
    // Comes last, because the calls above may have shown a card or a pane whose widths now ask for
    // another arrangement.
    placeResponsive();
}

void ProjectScreen::renderHeader()
{
    const std::vector<Project> projects = controller_->projects().valueOr({});
    const std::optional<Project>& project = controller_->project();
    emptyCard_->setVisible(projects.empty());
    // With projects but none chosen, this card and the empty one are both hidden.
    projectCard_->setVisible(!projects.empty() && project.has_value());
    if (!project)
        return;
    projectName_->setText(project->name);
    projectName_->setToolTip(ElidedLabel::toolTipText(project->name));
    // Another project starts with its description closed, while a refresh of the same project
    // keeps it open if the user opened it.
    if (project->id != descriptionProjectId_) {
        descriptionProjectId_ = project->id;
        descriptionExpanded_ = false;
    }
    projectDescription_->setText(projectDescriptionText(project->description));
    // Laid out only while it shows.
    wholeDescription_->setText(descriptionExpanded_ ? projectDescription_->text() : QString());
    // Has to follow the new text, since it asks the label whether that text is cut. It does not
    // refresh the text of a description that stays open, which is why the line above does.
    placeDescriptionToggle();
    // The pill is replaced only when its label or tone differs, so most refreshes that leave the
    // status alone keep the widget.
    if (!pill_ || pill_->label() != capitalizeFirst(project->status) ||
        pill_->tone() != projectStatusTone(project->status)) {
        delete pill_;
        pill_ = new StatusPill(
            capitalizeFirst(project->status), projectStatusTone(project->status), std::nullopt, pillHolder_);
        pillHolder_->layout()->addWidget(pill_);
    }
    // Keeps the refill silent up to the end of the method: clear(), the first addItem() and
    // setCurrentIndex() all change the current index.
    const QSignalBlocker block(projectPicker_);
    projectPicker_->clear();
    for (const Project& p : projects) {
        projectPicker_->addItem(p.name, p.id);
        if (p.id == project->id)
            projectPicker_->setCurrentIndex(projectPicker_->count() - 1);
    }
}

// Hides the pane's parts first and then shows those that fit the state. Without a project nothing
// is left; after an error the message stands alone.
void ProjectScreen::renderOverview()
{
    QWidget* pane = paneContents_[0];
    const std::optional<Project>& project = controller_->project();
    const auto& posts = controller_->scopedPosts();
    for (QWidget* child : pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setVisible(false);
    if (!project)
        return;
    if (posts.hasError()) {
        overviewError_->setText(projectsLoadErrorText(posts.errorText()));
        overviewError_->setVisible(true);
        return;
    }
    // Loading and having a value are asked separately, so posts that reload while an older value
    // is held show the bar together with the numbers.
    overviewProgress_->setVisible(posts.isLoading());
    metricsBox_->setVisible(posts.hasValue());
    details_->setVisible(posts.hasValue());
    // Without a value this counts an empty list, and the resulting numbers land in tiles that are
    // hidden.
    const ProjectMetrics m = computeProjectMetrics(posts.valueOr({}));
    // Same order as the labels in buildOverview().
    const int values[] = {m.posts, m.active, m.withCover, m.contentTypes};
    for (int i = 0; i < 4; ++i)
        metricValues_[i]->setText(QString::number(values[i]));
    detailValues_[0]->setText(project->name);
    detailValues_[1]->setText(capitalizeFirst(project->status));
    detailValues_[2]->setText(formatProjectDate(project->createdAt));
    detailValues_[3]->setText(formatProjectDate(project->updatedAt));
}

void ProjectScreen::renderPosts()
{
    QWidget* pane = paneContents_[1];
    const std::optional<Project>& project = controller_->project();
    const bool shown = project.has_value();
    // Sets both panels alike; the panel of unassigned posts is hidden again further down when it
    // has nothing to list.
    for (QWidget* child : pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setVisible(shown);
    if (!shown)
        return;
    const auto& posts = controller_->scopedPosts();
    postsProgress_->setVisible(posts.isLoading());
    postsError_->setVisible(posts.hasError());
    if (posts.hasError())
        postsError_->setText(projectsLoadErrorText(posts.errorText()));
    // After an error the list is emptied, so that older posts do not stand under the message.
    const std::vector<Post> list = posts.hasError() ? std::vector<Post>() : posts.valueOr({});
    // The notice needs a loaded and empty value: a first load still under way has no posts either,
    // but must not claim so.
    emptyPosts_->setVisible(!posts.hasError() && posts.hasValue() && list.empty());
    // Goes in before the rows, so that the new rows already answer the right selected flag when
    // the view first asks.
    postModel_->setSelectedId(
        controller_->activePost() ? std::optional<QString>(controller_->activePost()->id) : std::nullopt);
    postModel_->setRows(list);
    postList_->setVisible(!list.empty());
    // The 56 is the row height of PostRowDelegate, and the lists cannot scroll, so the two must
    // match. Three posts give 3 * 56 + 4 = 172 pixels.
    postList_->setFixedHeight(int(list.size()) * 56 + 4);

    const std::vector<Post> legacy = controller_->legacyPosts();
    legacyModel_->setRows(legacy);
    // Decided by the list alone, so the unassigned posts can show even while the project's own
    // posts are loading or have failed.
    legacyPanel_->setVisible(!legacy.empty());
    legacyList_->setFixedHeight(int(legacy.size()) * 56 + 4);
}

void ProjectScreen::renderSettings()
{
    QWidget* pane = paneContents_[2];
    const std::optional<Project>& project = controller_->project();
    const bool shown = project.has_value();
    for (QWidget* child : pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setVisible(shown);
    if (!shown)
        return;
    const auto& profiles = controller_->styleProfiles();
    profilesProgress_->setVisible(profiles.isLoading());
    profilesError_->setVisible(profiles.hasError());
    // Hidden on an error but not during loading, when the pickers are filled from an empty list of
    // profiles.
    profilePickers_->setVisible(!profiles.hasError());
    if (profiles.hasError()) {
        profilesError_->setText(projectsLoadErrorText(profiles.errorText()));
        // Leaves the entries of the hidden pickers as they were; the next render without an error
        // fills them anew.
        return;
    }
    const std::vector<StyleProfile> list = profiles.valueOr({});
    fillProfilePicker(projectProfile_, styleProfileChoices(list, QStringLiteral("Use global default")),
        shownStyleProfileChoice(project->styleProfileId, list));
    const std::optional<Post>& post = controller_->activePost();
    postProfileLabel_->setText(postOverridePickerLabel(post));
    // Without an active post the current profile is empty, which selects the entry that has no id,
    // or the first one. The box is then disabled below, so no profile can be picked for a post
    // that is not there.
    fillProfilePicker(postProfile_, styleProfileChoices(list, QStringLiteral("Inherit project default")),
        post ? shownStyleProfileChoice(post->styleProfileId, list) : std::nullopt);
    postProfile_->setEnabled(post.has_value());
}

QWidget* buildProjectScreen(ProviderContainer& ref, QWidget* parent)
{
    return new ProjectScreen(ref, parent);
}

} // namespace corvanta

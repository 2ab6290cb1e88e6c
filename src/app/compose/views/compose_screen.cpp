/*
 * Builds the compose page and keeps it in step with one ComposeController. The constructor makes
 * the controller, then the app bar and the sections, then connects the signals and runs their
 * slots once by hand to show the starting state. State flows from the controller through
 * refresh(), applyTexts() and onScopedSources() into the widgets; typed text flows back through
 * handEditorText(), at once for normal drafts and after a pause for very large ones. Dialogs the
 * controller needs are handed to it as callbacks that hold a guarded pointer to the page.
 */
#include "compose/views/compose_screen.h"

#include "ui/components/notice_banner.h"

#include "compose/views/auto_flow_input_dialog.h"
#include "compose/views/compose_auto_flow_status_card.h"
#include "compose/views/compose_auto_flow_template_card.h"
#include "compose/views/compose_cover_dialogs.h"
#include "compose/views/compose_cover_section.h"
#include "compose/views/compose_editor_section.h"
#include "compose/views/compose_polish_cards.h"
#include "compose/views/compose_post_scope_header.h"
#include "compose/views/compose_title_card.h"
#include "compose/views/compose_view_parts.h"
#include "compose/compose_polish_rules.h"
#include "data/repos/post_scope_providers.h"
#include "ui/dialog_request.h"
#include "writing/views/post_tag_suggestion_card.h"
#include "compose/views/title_suggestions_dialog.h"
#include "compose/views/variant_edit_dialog.h"
#include "data/repos/stream_providers.h"
#include "publishing/views/assisted_publish_confirm_dialog.h"
#include "publishing/views/post_publish_feedback_flow.h"
#include "core/platform_providers.h"
#include "core/transient_message_host.h"
#include "ui/router.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "platform/platform_plugin_registry.h"
#include "ui/app_icons.h"
#include "ui/async_view.h"
#include "ui/components/flow_layout.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/confirm_action_dialog.h"
#include "ui/kestrum_theme.h"
#include "ui/typing_hold.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Above this size the editor's text is read once typing pauses for kTypingPauseMs.
constexpr int kTypingReadAtPauseChars = 1'000'000;
constexpr int kTypingPauseMs = 400;

// Asks outside the controller so the dialog's parent is the page that still exists.
Task<bool> confirmOnPage(QPointer<QWidget> page, QString title, QString text, QString confirmLabel)
{
    // A page that is gone counts as a refusal, so the caller does not go on with the action.
    if (!page)
        co_return false;
    co_return co_await ConfirmActionDialog::ask(page, title, text, confirmLabel, ConfirmActionDialog::Tone::normal);
}

} // namespace

ComposeScreen::ComposeScreen(ProviderContainer& ref, ComposeRouteArgs route, QWidget* parent)
    : QWidget(parent), ref_(ref), route_(std::move(route))
{
    setObjectName(QStringLiteral("ComposeScreen"));
    // Made before the bar and the body, because their widgets receive this pointer. As a child of
    // the page it is deleted with it.
    controller_ = new ComposeController(ref_, route_, makeDeps(), this);
    installComposeCoverPorts(ref_, controller_, this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    buildAppBar(root);
    buildBody(root);

    // Connected only after the widgets exist: refresh() and applyTexts() use several of them
    // without a null check.
    connect(controller_, &ComposeController::changed, this, &ComposeScreen::refresh);
    connect(controller_, &ComposeController::textsApplied, this, &ComposeScreen::applyTexts);
    connect(controller_, &ComposeSession::scopedSourcesChanged, this, &ComposeScreen::onScopedSources);
    // Sources that arrived before the connection above would not be announced again, so the cards
    // take the present ones here.
    onScopedSources();
    connect(controller_, &ComposeController::editorEdited, this, &ComposeScreen::refreshCanonicalStatus);
    applyTexts();
    refresh();
}

// Runs while controller_ is not yet assigned, so the callbacks capture the page and the container
// and not the controller. Once the page is gone, the dialog callbacks answer as if the user had
// given no choice.
ComposeController::Deps ComposeScreen::makeDeps()
{
    ComposeController::Deps deps;
    deps.clock = systemClock();
    const PlatformPluginRegistry* plugins = ref_.read(platformPluginsProvider);
    // Without a registry the clipboard and the link opener stay empty in the returned Deps.
    if (plugins) {
        deps.clipboard = plugins->findShared<Clipboard>();
        deps.linkOpener = plugins->findShared<LinkOpener>();
    }
    deps.messages = ref_.read(messageHostProvider);
    QPointer<QWidget> page(this);
    deps.confirm = [page](QString title, QString text, QString confirmLabel) {
        return confirmOnPage(page, std::move(title), std::move(text), std::move(confirmLabel));
    };
    // The captured page belongs to the lambda object and not to the coroutine's frame, so this and
    // the callbacks below read their captures only before the co_await. The parameters are taken
    // by value and live in the frame.
    deps.polish.askVariantPolishNote = [page](QString title, QString global, QString note,
                                           QString platform) -> Task<std::optional<QString>> {
        if (!page)
            co_return std::nullopt;
        co_return co_await askDialog(new VariantPolishNoteDialog(title, global, note, platform, page.data()));
    };
    // A plain pointer, not a guarded one: the container must outlive the callbacks that hold it.
    ProviderContainer* ref = &ref_;
    deps.go = [ref](QString location) {
        if (Router* router = ref->read(routerProvider))
            router->go(location);
    };
    deps.titles.titleSuggestionsDialog =
        [page](TitleSuggestionsDialogContent content) -> Task<TitleSuggestionsDialogChoice> {
        // A default-made choice stands for no choice.
        if (!page)
            co_return TitleSuggestionsDialogChoice{};
        auto asked = askDialog(new TitleSuggestionsDialog(content, page));
        const TitleSuggestionsDialogChoice choice = co_await asked;
        co_return choice;
    };
    deps.variants.editVariantText = [page, ref](QString title,
                                        Variant variant) -> Task<std::optional<ComposeVariantsController::TextEdit>> {
        if (!page)
            co_return std::nullopt;
        QPointer<VariantEditDialog> dialog = new VariantEditDialog(title, variant.body, page);
        // A pull may change the variant while the dialog is open.
        Subscription rowChanges = ref->listen(
            draftVariantsStreamProvider(variant.draftId),
            [dialog, id = variant.id](const auto&, const AsyncValue<std::vector<Variant>>& rows) {
                // The dialog may be deleted while the subscription is still open, since that is
                // closed only after the answer has come back.
                if (!dialog)
                    return;
                // While the stream holds no value the list is empty, and the dialog keeps the text
                // it has.
                for (const Variant& row : rows.valueOr({})) {
                    if (row.id == id)
                        dialog->followRow(row.body);
                }
            },
            false);
        // The function reads the result from the dialog itself: no answer gives nullopt, while an
        // answer is paired with loadedText(), so the controller receives both texts.
        auto ask = askDialog(
            dialog.data(), [](VariantEditDialog& d) -> std::optional<ComposeVariantsController::TextEdit> {
                if (!d.answer())
                    return std::nullopt;
                return ComposeVariantsController::TextEdit{d.loadedText(), *d.answer()};
            });
        const std::optional<ComposeVariantsController::TextEdit> answer = co_await ask;
        // Ends the subscription as soon as the dialog is answered, so that later rows no longer
        // reach the lambda.
        rowChanges.close();
        co_return answer;
    };
    // The shared owner travels to the controller in the same Deps, which keeps this pointer valid
    // for as long as the controller holds them. It is null when there is no clipboard.
    Clipboard* clipboard = deps.clipboard.get();
    deps.variants.confirmPublish =
        [page, clipboard](QString platform, QString text, std::optional<QString> title,
            std::optional<QString> url) -> Task<std::optional<AssistedPublishConfirmResult>> {
        if (!page)
            co_return std::nullopt;
        co_return co_await showAssistedPublishConfirmDialog(page, clipboard, platform, text, title, url);
    };
    deps.autoFlow.askAutoFlowInput = [page](AutoFlowInput defaults) -> Task<std::optional<AutoFlowInput>> {
        if (!page)
            co_return std::nullopt;
        co_return co_await askDialog(new AutoFlowInputDialog(defaults, page.data()));
    };
    deps.variants.publishFeedback = [page, ref]() -> Task<void> {
        if (page)
            co_await maybeShowPostPublishFeedbackFlow(page, *ref, QStringLiteral("/compose"));
    };
    return deps;
}

// --- App bar -------------------------------------------------------------------------------

void ComposeScreen::buildAppBar(QVBoxLayout* root)
{
    // Made first because the bar takes it as its only action widget. The accessors below forward
    // to it, so the page keeps no second copy of the bar's state.
    appBarActions_ = new ComposeAppBarActions(controller_, this);
    KestrumAppBar* bar = buildKestrumAppBar(ref_, QStringLiteral("Compose"), {appBarActions_}, this);
    // The window may become narrower than all actions: the bar then switches to its menu.
    bar->setMinimumWidth(1);
    root->addWidget(bar);
}

QToolButton* ComposeScreen::actionButton(ComposeAction action) const
{
    return appBarActions_->actionButton(action);
}

QToolButton* ComposeScreen::overflowButton() const
{
    return appBarActions_->overflowButton();
}

QLabel* ComposeScreen::statusErrorIcon() const
{
    return appBarActions_->statusErrorIcon();
}

QLabel* ComposeScreen::draftLabel() const
{
    return appBarActions_->draftLabel();
}

std::vector<ComposeMenuEntry> ComposeScreen::overflowEntries() const
{
    return appBarActions_->overflowEntries();
}

bool ComposeScreen::isCompact() const
{
    return appBarActions_->isCompact();
}

void ComposeScreen::refreshAppBar()
{
    // The window's width decides how many actions fit. A page without a parent is its own window,
    // and then its own width counts.
    const QWidget* win = window();
    appBarActions_->refresh(win && win != this ? win->width() : width());
}

void ComposeScreen::runAction(ComposeAction action)
{
    appBarActions_->run(action);
}

// --- Body ----------------------------------------------------------------------------------

void ComposeScreen::buildBody(QVBoxLayout* root)
{
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(scroll_);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(12);
    // The enum's order is the order on the page, and variants must stay its last value: a section
    // declared after it would not be built. Sections without a widget are left out of the map as
    // well.
    for (int i = 0; i <= static_cast<int>(ComposeSection::variants); ++i) {
        const auto section = static_cast<ComposeSection>(i);
        if (QWidget* widget = sectionWidget(section)) {
            sections_[section] = widget;
            layout->addWidget(widget);
        }
    }
    // Takes up spare height, so that a short page keeps its sections at the top.
    layout->addStretch(1);
    scroll_->setWidget(column);
    QPointer<ComposeController> controller = controller_;
    AsyncView::Options options;
    options.onRetry = [controller] {
        if (controller)
            controller->retryLoad();
    };
    // Sits outside the async view, so a notice stays visible while that shows loading or an error.
    // The row carries the margins and is hidden as a whole, so an empty notice leaves no gap.
    auto* noticeRow = new QWidget(this);
    auto* noticeLayout = new QVBoxLayout(noticeRow);
    noticeLayout->setContentsMargins(16, 8, 16, 0);
    notice_ = new NoticeBanner(noticeRow);
    noticeLayout->addWidget(notice_);
    noticeRow->hide();
    root->addWidget(noticeRow);
    // Wraps the scroll area, so the sections live on while the view shows loading or an error in
    // their place.
    body_ = new AsyncView(scroll_, options, this);
    root->addWidget(body_, 1);
}

// Makes the widget for one section and, for sections that are updated later, stores it in the
// member the refresh methods use. buildBody() calls this once for each value; a second call would
// replace those members while the first widget still exists.
QWidget* ComposeScreen::sectionWidget(ComposeSection section)
{
    // Sections of later features return their widget here; until then they take no place.
    switch (section) {
    case ComposeSection::postScopeHeader:
        return new ComposePostScopeHeader(ref_, this);
    case ComposeSection::postTitleRow:
        return buildTitleRow();
    case ComposeSection::recentActivity:
        return buildActivityCard();
    case ComposeSection::quickStart:
        return buildQuickStart();
    case ComposeSection::polishInstruction:
        return instruction_ = new ComposeInstructionField(controller_, this);
    case ComposeSection::canonicalStatus:
        return canonicalStatus_ = new ComposeCanonicalStatusRow(controller_, this);
    case ComposeSection::draftEditor:
        return buildEditor();
    case ComposeSection::variantError:
        return buildVariantError();
    case ComposeSection::humanizeStrength:
        return buildHumanizeRow();
    case ComposeSection::variants:
        return variants_ = new ComposeVariantsSection(controller_, this);
    case ComposeSection::cover:
        return new ComposeCoverSection(ref_, controller_, this);
    case ComposeSection::tagSuggestions:
        return buildTagSection();
    case ComposeSection::polishContext:
        return polishContext_ = new ComposePolishContextCard(ref_, controller_, this);
    case ComposeSection::styleDebug:
        return styleDebug_ = new ComposeStyleDebugCard(this);
    case ComposeSection::styleControlOverride:
        return styleOverride_ = new ComposeStyleOverrideCard(controller_, this);
    case ComposeSection::voiceModeOverride:
        return voiceOverride_ = new ComposeVoiceOverrideCard(controller_, this);
    case ComposeSection::titleSuggestions:
        return titleCard_ = new ComposeTitleSuggestionsCard(controller_, this);
    case ComposeSection::autoFlowTemplate:
        return autoFlowTemplateCard_ = new ComposeAutoFlowTemplateCard(controller_, this);
    case ComposeSection::autoFlowStatus:
        return autoFlowStatusCard_ = new ComposeAutoFlowStatusCard(this);
    }
    // Reached only by a value without a case; buildBody() then skips it.
    return nullptr;
}

// Returns null for a section that was not built, so callers must check the result.
QWidget* ComposeScreen::section(ComposeSection section) const
{
    const auto it = sections_.find(section);
    return it == sections_.end() ? nullptr : it->second;
}

QPlainTextEdit* ComposeScreen::instructionField() const
{
    return instruction_->field();
}

QLabel* ComposeScreen::canonicalStatusLabel() const
{
    return canonicalStatus_->label();
}

QWidget* ComposeScreen::buildTitleRow()
{
    QFrame* box = makeComposeCard(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 8, 8);
    row->addWidget(makeComposeIconLabel(AppIcon::pencil, KestrumColors::textSecondary, 18, box));
    titleText_ = new ComposeWrappedText(box);
    // A huge title must not push the editor down the page: three lines, the rest scrolls.
    titleText_->setMaximumLines(3);
    row->addWidget(titleText_, 1, Qt::AlignVCenter);
    suggestTitle_ = new QToolButton(box);
    suggestTitle_->setText(QStringLiteral("Suggest"));
    suggestTitle_->setIcon(appIcon(AppIcon::lightbulb, KestrumColors::accent, false, 18));
    suggestTitle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addWidget(suggestTitle_);
    connect(suggestTitle_, &QToolButton::clicked, this, [this] {
        // Read at the click, so the dialog gets the newest sources. It is told they are loading
        // only when there is no list yet: a reload over an existing list passes that list and
        // false.
        const std::optional<std::vector<SourceItem>>& sources = controller_->scopedSources();
        runDetached(controller_->titles().showTitleSuggestionsDialog(
            sources.value_or(std::vector<SourceItem>{}), controller_->scopedSourcesLoading() && !sources));
    });
    copyTitle_ = new QToolButton(box);
    copyTitle_->setIcon(appIcon(AppIcon::copy, KestrumColors::textSecondary, false, 18));
    copyTitle_->setAutoRaise(true);
    connect(copyTitle_, &QToolButton::clicked, this, [this] {
        // The title is looked up again at the click, and a post without one copies nothing.
        const ComposeTitleRow title = composeTitleRow(controller_->titles().shownPost());
        if (title.hasTitle)
            controller_->copyPostTitle(title.title);
    });
    row->addWidget(copyTitle_);
    return box;
}

QWidget* ComposeScreen::buildActivityCard()
{
    QFrame* box = makeComposeCard(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    auto* heading = new QLabel(QStringLiteral("Recent activity"), box);
    heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
    column->addWidget(heading);
    // Left empty here; refreshActivity() fills it and replaces its labels on each refresh.
    auto* chips = new QWidget(box);
    activityChips_ = new FlowLayout(chips, 8, 6);
    column->addWidget(chips);
    return box;
}

QWidget* ComposeScreen::buildQuickStart()
{
    QFrame* box = makeComposeCard(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(makeComposeIconLabel(AppIcon::wand, KestrumColors::accent, 18, box));
    auto* text = new QLabel(
        QStringLiteral("Quick start: run a full pass, polish the draft, then regenerate versions as needed."), box);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return box;
}

QWidget* ComposeScreen::buildEditor()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    editor_ = new QPlainTextEdit(box);
    editor_->setPlaceholderText(QStringLiteral("Write canonical markdown draft..."));
    // A word longer than the line (an address) breaks where it must instead of scrolling sideways.
    editor_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    connect(editor_, &QPlainTextEdit::textChanged, this, &ComposeScreen::onEditorTextChanged);
    typingPause_ = new QTimer(this);
    // Each key restarts the timer. Keys at 0, 300 and 500 ms lead to one reading at 900 ms, not to
    // three.
    typingPause_->setSingleShot(true);
    typingPause_->setInterval(kTypingPauseMs);
    connect(typingPause_, &QTimer::timeout, this, &ComposeScreen::handEditorText);
    // Before the controller saves or follows the draft's row it takes what the editor holds.
    controller_->setHeldTypingSource([self = QPointer<ComposeScreen>(this)] {
        // Reads the text only while words are held back; otherwise the controller already has it
        // and a large draft is not copied again.
        if (self && self->typingHeld_)
            self->handEditorText();
    });
    // Moving the cursor or the selection is a change of the editor's value as well.
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, [this] { controller_->editorSelectionChanged(); });
    connect(editor_, &QPlainTextEdit::selectionChanged, this, [this] { controller_->editorSelectionChanged(); });
    column->addWidget(editor_);
    editorHold_ = makeTypingHoldLine(box);
    column->addWidget(editorHold_);
    return box;
}

QWidget* ComposeScreen::buildVariantError()
{
    variantErrorText_ = new QLabel(this);
    variantErrorText_->setWordWrap(true);
    variantErrorText_->setStyleSheet(composeTextColorStyle(KestrumColors::amber));
    return variantErrorText_;
}

QWidget* ComposeScreen::buildHumanizeRow()
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Humanize strength"), box));
    humanize_ = new QSlider(Qt::Horizontal, box);
    // The slider counts tenths: 0 to 10 stands for a strength of 0.0 to 1.0.
    humanize_->setRange(0, 10);
    humanize_->setPageStep(1);
    connect(humanize_, &QSlider::valueChanged, this, [this](int tenths) {
        humanize_->setToolTip(QString::number(tenths / 10.0, 'f', 1));
        // refresh() also moves the slider, which lands here. With a state of 0.68 it sets 7, and
        // as qRound(6.8) is 7 too, nothing is written back; without this test the state would
        // become 0.7.
        if (qRound(controller_->state().humanizeStrictness * 10) != tenths)
            controller_->setHumanizeStrictness(tenths / 10.0);
    });
    row->addWidget(humanize_, 1);
    humanizeValue_ = new QLabel(box);
    row->addWidget(humanizeValue_);
    return box;
}

// --- Refresh -------------------------------------------------------------------------------

void ComposeScreen::refresh()
{
    const ComposeScreenState& state = controller_->state();
    // Comes before the early returns below, so that the actions also follow the loading and error
    // states.
    refreshAppBar();
    // Above the page's sections, so that it shows wherever the page is scrolled to. A deleted
    // post leads on to the post the scope card shows.
    const std::optional<QString> gone = composeGoneNotice(state);
    // Only a deleted post gets the button that leads on; any other notice is shown as text alone.
    if (gone && state.postDeleted) {
        QPointer<ComposeController> c(controller_);
        notice_->setNotice(gone, QStringLiteral("Show the selected post"), [c] {
            if (c)
                c->leaveDeletedPost();
        });
    } else {
        notice_->setNotice(gone);
    }
    notice_->parentWidget()->setVisible(gone.has_value());
    // Loading wins over an error, and both return before the sections are touched. These keep
    // their last content until the data is shown again.
    if (state.isLoading) {
        body_->showLoading();
        return;
    }
    if (state.loadError) {
        body_->showError(*state.loadError);
        return;
    }
    body_->showData();
    refreshSections();
    refreshTitleRow();
    refreshActivity();
    refreshCanonicalStatus();
    variantErrorText_->setText(state.variantError.value_or(QString()));
    refreshPolishCards();
    if (autoFlowTemplateCard_)
        autoFlowTemplateCard_->refresh();
    if (autoFlowStatusCard_)
        autoFlowStatusCard_->showStatus(state.autoFlowStatus, state.autoFlowReady);
    // Moves the slider only when the rounded tenths differ, while the label below shows the
    // state's value to one decimal.
    if (qRound(state.humanizeStrictness * 10) != humanize_->value())
        humanize_->setValue(qRound(state.humanizeStrictness * 10));
    humanizeValue_->setText(QString::number(state.humanizeStrictness, 'f', 1));
    variants_->refresh();
    layoutBoxes(); // the variants box follows the number of items it shows
}

void ComposeScreen::refreshSections()
{
    ComposeSectionInputs inputs;
    inputs.postActive = controller_->activePost().has_value();
    inputs.wizard = route_.wizard;
    inputs.draftRowAvailable = controller_->draftRow().has_value();
    inputs.styleProfileResolved = controller_->styleProfile().has_value();
    // One rule function decides what is shown from the state and these four facts, so a new
    // condition belongs there and not in this loop.
    const std::vector<ComposeSection> visible = composeVisibleSections(controller_->state(), inputs);
    // A deleted post's sections stay on screen, greyed and deaf to keys; its scope card still
    // picks another post.
    const bool postDeleted = controller_->state().postDeleted;
    for (auto& [section, widget] : sections_) {
        widget->setVisible(std::find(visible.begin(), visible.end(), section) != visible.end());
        if (section != ComposeSection::postScopeHeader)
            focusKeeper_.setEnabled(widget, !postDeleted);
    }
}

void ComposeScreen::refreshTitleRow()
{
    const ComposeTitleRow row = composeTitleRow(controller_->titles().shownPost());
    titleText_->setShownText(row.title);
    // The buttons follow the post's title row and are switched through focusKeeper_, like the
    // sections in refreshSections().
    focusKeeper_.setEnabled(suggestTitle_, row.suggestEnabled);
    focusKeeper_.setEnabled(copyTitle_, row.copyEnabled);
    copyTitle_->setToolTip(row.copyTooltip);
}

void ComposeScreen::refreshActivity()
{
    // takeAt() only removes the item from the layout. The label and the item are separate objects,
    // and both must be deleted, or the old chips would stay on screen.
    while (QLayoutItem* item = activityChips_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ComposeActivityChip& chip : composeActivityChips(controller_->state(), controller_->services().now())) {
        auto* label = new QLabel(chip.text);
        label->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 12px; padding: 3px 10px;")
                                 .arg(KestrumColors::border.name()));
        activityChips_->addWidget(label);
    }
}

// Connected to editorEdited on its own, so an edit can update the status row without a full
// refresh().
void ComposeScreen::refreshCanonicalStatus()
{
    canonicalStatus_->refresh();
}

void ComposeScreen::applyTexts()
{
    const ComposeScreenState& state = controller_->state();
    // Assigned while the controller marks the texts as its own: the change listeners ignore them.
    // Words held back from a very large draft are newer than any text applied: they stay, and
    // go to the controller once typing pauses.
    if (editorShown_ != state.editorText && !typingHeld_) {
        // A newer text (another device's, pulled) keeps the cursor and the scroll where they
        // were, as far as the new text reaches.
        // (Positions, not the cursor: a cursor follows the document's own changes.)
        const int anchor = editor_->textCursor().anchor();
        const int position = editor_->textCursor().position();
        const int scroll = editor_->verticalScrollBar()->value();
        // Replacing the text resets the cursor and the scroll, so their old values are read above
        // and put back below.
        editor_->setPlainText(state.editorText);
        // Needed for a large text: its change handler returns before it stores anything, and the
        // next call would assign the same text again.
        editorShown_ = state.editorText;
        QTextCursor cursor = editor_->textCursor();
        const int end = static_cast<int>(state.editorText.size());
        // Positions past the end are cut to it. With the anchor at 10, the cursor at 25 and a new
        // text of 20 characters, 10 to 20 stays selected. The anchor goes first, because a plain
        // setPosition() moves both ends.
        cursor.setPosition(std::min(anchor, end));
        cursor.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
        editor_->setTextCursor(cursor);
        // Comes after setTextCursor(), which may itself scroll to bring the cursor into view.
        editor_->verticalScrollBar()->setValue(scroll);
    }
    instruction_->applyText();
    if (voiceOverride_)
        voiceOverride_->applyTexts();
    canonicalStatus_->forget();
}

ComposeScreen::~ComposeScreen()
{
    // The controller goes with the page's children, after this: it takes what the editor holds first.
    if (typingHeld_)
        handEditorText();
    // The guarded pointer in the source still counts the page as alive until the base class is
    // destroyed. Clearing the source keeps the controller, deleted later than this, from calling
    // into a page whose members are gone.
    controller_->setHeldTypingSource({});
}

// Hands a normal draft over at each change and holds a large one back. The count includes the
// document's closing paragraph mark, so 999,999 characters count as 1,000,000 and are handed over
// at once, while one more is held.
void ComposeScreen::onEditorTextChanged()
{
    // Reading a draft of tens of megabytes takes a second: at each key the page would stop.
    if (editor_->document()->characterCount() > kTypingReadAtPauseChars) {
        // While this is set the controller's text lags behind the editor, and applyTexts() leaves
        // the editor alone so that the newer words are not overwritten.
        typingHeld_ = true;
        typingPause_->start();
        return;
    }
    handEditorText();
}

void ComposeScreen::handEditorText()
{
    // Callers other than the timer can arrive while it runs; stopping it saves a second reading of
    // the same text.
    typingPause_->stop();
    // Cleared before the controller is called: with the flag still set, a request for the held
    // text during that call would come back here. For the same reason editorShown_ is set first,
    // so applyTexts() finds the text already shown.
    typingHeld_ = false;
    editorShown_ = editor_->toPlainText();
    controller_->setEditorText(editorShown_);
}

// --- Geometry and focus --------------------------------------------------------------------

void ComposeScreen::layoutBoxes()
{
    // Both boxes are sized from the visible height of the body and not from the scrolled column,
    // whose height depends on them.
    const double available = body_->height();
    editor_->setFixedHeight(composeEditorBoxHeight(available));
    // The height needed depends on the box's width, so this has to run again when that changes.
    if (QWidget* variants = section(ComposeSection::variants))
        variants->setFixedHeight(variants_->boxHeight(static_cast<int>(available), variants->width()));
}

bool ComposeScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The header may wrap at the box's new width, which changes the room the items need.
    if (event->type() == QEvent::Resize && watched == section(ComposeSection::variants)) {
        // layoutBoxes() changes the box's height, which is a resize as well. Only a new width
        // counts, so going from 800x300 to 800x420 does not start another round.
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width())
            layoutBoxes();
    }
    return QWidget::eventFilter(watched, event);
}

void ComposeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBoxes();
    // A new width may move the bar between its buttons and its menu.
    refreshAppBar();
}

void ComposeScreen::mousePressEvent(QMouseEvent* event)
{
    // A tap outside the fields ends editing.
    if (QWidget* focused = focusWidget(); focused == editor_ || focused == instruction_->field())
        focused->clearFocus();
    QWidget::mousePressEvent(event);
}

// --- Polish context, tags and override cards ----------------------------------------------

QWidget* ComposeScreen::buildTagSection()
{
    // The tag card needs a post; it is made once one is active.
    tagSection_ = new QWidget(this);
    // refreshPolishCards() adds the card through this layout, so the section needs one from the
    // start.
    auto* layout = new QVBoxLayout(tagSection_);
    layout->setContentsMargins(0, 0, 0, 0);
    return tagSection_;
}

void ComposeScreen::onScopedSources()
{
    // Kept as a copy because the tag card may be made later than the sources arrive, and its
    // refresh callback reads them from here.
    scopedSources_ = controller_->scopedSources();
    if (polishContext_)
        polishContext_->setSources(scopedSources_, controller_->scopedSourcesError());
    if (titleCard_)
        titleCard_->setSources(scopedSources_, controller_->scopedSourcesError());
    if (tagCard_) {
        // The tag card takes a plain list, so sources that are not known yet reach it as an empty
        // one.
        const std::vector<SourceItem> list = scopedSources_.value_or(std::vector<SourceItem>{});
        tagCard_->setSources(QList<SourceItem>(list.begin(), list.end()));
    }
}

void ComposeScreen::refreshPolishCards()
{
    const ComposeScreenState& state = controller_->state();
    setTypingHeld(editor_, editorHold_, composeEditorHoldReason(state));
    instruction_->setTypingHeld(composeTypingHoldReason(state));
    if (polishContext_)
        polishContext_->refresh();
    if (styleOverride_)
        styleOverride_->refresh();
    if (voiceOverride_)
        voiceOverride_->refresh();
    if (styleDebug_)
        styleDebug_->refresh(state);
    const std::optional<Post>& post = controller_->activePost();
    // Makes the tag card once, at the first refresh with an active post. Later refreshes go to the
    // branch below and give the same card the new post.
    if (post && !tagCard_ && tagSection_) {
        const std::vector<SourceItem> list = scopedSources_.value_or(std::vector<SourceItem>{});
        QPointer<ComposeController> c = controller_;
        PostTagSuggestionCard::Callbacks callbacks;
        callbacks.copyAll = [c](const QStringList& tags) {
            if (c)
                c->titles().copySuggestedTags(tags);
        };
        callbacks.copyOne = [c](const QString& tag) {
            if (c)
                c->titles().copySuggestedTag(tag);
        };
        QPointer<ComposeScreen> self(this);
        // Looks up the sources through the page at the moment of the call, so it uses the newest
        // ones and not those the card was made with.
        callbacks.refresh = [self] {
            if (self && self->controller_)
                runDetached(self->controller_->titles().refreshSuggestedTags(self->scopedSources_, false));
        };
        tagCard_ = new PostTagSuggestionCard(
            *post, editor_, QList<SourceItem>(list.begin(), list.end()), std::move(callbacks), tagSection_);
        tagSection_->layout()->addWidget(tagCard_);
    } else if (post && tagCard_) {
        tagCard_->setPost(*post);
    }
    if (tagCard_) {
        // Runs on the refresh that makes the card too, so a new card shows tags already in the
        // state. A missing flag counts as false.
        tagCard_->setOverride(state.suggestedTags, state.suggestedTagsLlmUsed.value_or(false));
        tagCard_->setRefreshing(state.isRefreshingTags);
    }
}

// Lets a caller get the page as a plain QWidget. The parent owns it; without one, the caller has
// to delete it.
QWidget* buildComposeScreen(ProviderContainer& ref, const ComposeRouteArgs& route, QWidget* parent)
{
    return new ComposeScreen(ref, route, parent);
}

} // namespace corvanta

/*
 * Lays out the widgets for editing one style profile and keeps them in step with a controller.
 * Input travels from a widget's callback to a controller setter; the controller's changed signal
 * runs render(), which writes the state back into the widgets while filling_ keeps the text fields
 * from reporting those writes as edits. Questions go the other way: pageDeps() gives the
 * controller callbacks that open dialogs through coroutines and return the answer. The constructor
 * has to create the controller before the widgets and the widgets before the first render, and the
 * app bar follows on the first show.
 */
#include "writing/views/voice_profile_screen_v2.h"

#include "ui/components/notice_banner.h"
#include "ui/components/transient_message_overlay.h"

#include "core/platform_providers.h"
#include "core/registry.h"
#include "core/transient_message_host.h"
#include "data/normalizers/voice_mode_settings.h"
#include "platform/clipboard.h"
#include "ui/app_icons.h"
#include "ui/async_view.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"
#include "writing/views/import_profile_json_dialog.h"
#include "writing/views/new_profile_dialog.h"
#include "writing/views/profile_switch_sheet.h"
#include "writing/views/voice_profile_controls.h"
#include "writing/voice_profile_screen_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

using Controller = VoiceProfileScreenController;

// Free coroutines: they must not live in lambda objects that the page may destroy meanwhile.
Task<bool> askConfirm(QPointer<QWidget> page, QString title, QString text, QString confirmLabel,
    ConfirmActionDialog::Tone tone, QString cancelLabel)
{
    // The pointer reads null once the page is destroyed, and there is nothing to show the dialog
    // over by then. The caller gets false, the same answer as a refusal, so a vanished page never
    // confirms a deletion.
    if (!page)
        co_return false;
    // Held in a named local, the pending question lives in the coroutine frame until the answer
    // arrives.
    auto ask = ConfirmActionDialog::ask(page, title, text, confirmLabel, tone, cancelLabel);
    const bool confirmed = co_await ask;
    co_return confirmed;
}

// Gives the user's choice, or nullopt without opening a dialog when the page is already gone.
Task<std::optional<Controller::NewProfileChoice>> askNewProfile(QPointer<QWidget> page, QString suggested)
{
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new NewProfileDialog(suggested, page));
    auto choice = co_await ask;
    co_return choice;
}

Task<std::optional<Controller::SwitcherChoice>> askSwitch(
    QPointer<QWidget> page, std::vector<StyleProfile> profiles, QString currentId)
{
    if (!page)
        co_return std::nullopt;
    // The sheet is built on the top-level window, so destroying the page would not by itself end
    // it. The connection below rejects it then, which finishes the wait instead of leaving the
    // coroutine suspended with a sheet for a page that no longer exists.
    auto* sheet = new ProfileSwitchSheet(page->window(), profiles, currentId);
    // The sheet covers the window, not the page: it goes when the page goes.
    QObject::connect(page, &QObject::destroyed, sheet, &BottomSheet::reject);
    auto ask = askDialog(sheet);
    auto choice = co_await ask;
    co_return choice;
}

Task<std::optional<QString>> askImportText(QPointer<QWidget> page)
{
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new ImportProfileJsonDialog(page));
    auto text = co_await ask;
    co_return text;
}

// Builds the callbacks through which the controller reaches the user. The dialog callbacks are
// plain lambdas that call the free coroutines above: arguments are passed by value into the
// coroutine's frame, so a running question does not depend on the lambda that started it.
Controller::Deps pageDeps(ProviderContainer& ref, QWidget* page)
{
    // Captured as a pointer, so the lambdas refer to the caller's container instead of copying it.
    // The container must outlive whoever holds these callbacks.
    ProviderContainer* container = &ref;
    // Each dialog callback copies this guarded pointer, so a call after the page's end finds null
    // and takes the early return in the coroutine.
    const QPointer<QWidget> guarded(page);
    Controller::Deps deps;
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.showFailure = [container](const QString& text) { showFailureMessage(*container, text); };
    deps.setClipboardText = [container](
                                const QString& text) { requirePlatformPlugin<Clipboard>(*container).setText(text); };
    // True means "Discard" was chosen; goBack() relies on that sense when it decides whether to
    // leave the page.
    deps.confirmDiscard = [guarded] {
        return askConfirm(guarded, Controller::kDiscardTitle, Controller::kDiscardText, QStringLiteral("Discard"),
            ConfirmActionDialog::Tone::destructive, QStringLiteral("Keep editing"));
    };
    deps.askNewProfile = [guarded](QString suggested) { return askNewProfile(guarded, std::move(suggested)); };
    deps.confirmDelete = [guarded](QString title, QString text) {
        return askConfirm(guarded, std::move(title), std::move(text), QStringLiteral("Delete"),
            ConfirmActionDialog::Tone::destructive, QStringLiteral("Cancel"));
    };
    deps.showSwitcher = [guarded](std::vector<StyleProfile> profiles, QString currentId) {
        return askSwitch(guarded, std::move(profiles), std::move(currentId));
    };
    deps.askImportText = [guarded] { return askImportText(guarded); };
    // Uses the normal tone, unlike the two destructive questions above, and "Skip" as the
    // declining answer.
    deps.confirmApplyLearned = [guarded](QString text) {
        return askConfirm(guarded, QStringLiteral("Apply learned style controls?"), std::move(text),
            QStringLiteral("Apply"), ConfirmActionDialog::Tone::normal, QStringLiteral("Skip"));
    };
    return deps;
}

// Writes only a real change. QLineEdit::setText() moves the cursor to the end and clears the undo
// history, so an unconditional write from render() would disturb someone typing in the middle of a
// word; after a keystroke the field and the state normally hold the same text already, and nothing
// is written.
void setTextIfDifferent(QLineEdit* field, const QString& text)
{
    if (field->text() != text)
        field->setText(text);
}

// The same guard for multi-line fields, where setPlainText() would also reset the cursor and the
// undo history.
void setTextIfDifferent(QPlainTextEdit* field, const QString& text)
{
    if (field->toPlainText() != text)
        field->setPlainText(text);
}

// Makes a text field whose height stays between minLines and maxLines rows of text. With a line
// spacing of 16, a document margin of 4 and a frame width of 1, the extra is 8 + 2 + 4 = 14, so 2
// to 5 lines give a height from 46 to 94. Longer text scrolls inside the field.
QPlainTextEdit* multiLineField(const QString& hint, int minLines, int maxLines, QWidget* parent)
{
    auto* field = new QPlainTextEdit(parent);
    field->setPlaceholderText(hint);
    // Tab moves on to the next control instead of inserting a tab character, so the keyboard can
    // leave the field.
    field->setTabChangesFocus(true);
    // Measured once, at creation: a later font change does not adjust the height limits.
    const int line = field->fontMetrics().lineSpacing();
    const int frame = int(field->document()->documentMargin() * 2) + field->frameWidth() * 2 + 4;
    field->setMinimumHeight(line * minLines + frame);
    field->setMaximumHeight(line * maxLines + frame);
    return field;
}

QLabel* mutedNote(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // A dynamic property, which a style sheet can select on; no colour is set here.
    label->setProperty("role", "muted");
    label->setWordWrap(true);
    return label;
}

QPushButton* tonalButton(const QString& text, AppIcon icon, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", "tonal");
    button->setIcon(appIcon(icon, KestrumColors::textPrimary, false, 18));
    return button;
}

} // namespace

// The order matters. buildEditor() copies controller_ into its callbacks, so the controller comes
// first; render() dereferences nearly every widget, so it comes after all of them; and changed is
// connected before load() starts, so that no change made by loading is missed.
VoiceProfileScreenV2::VoiceProfileScreenV2(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("VoiceProfileScreenV2"));
    controller_ = new Controller(ref, pageDeps(ref, this), this);

    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);

    // Created here but placed in no layout: showEvent() hands it to the app bar, which does not
    // exist yet. render() keeps it hidden until a profile is loaded.
    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("ProfileActions"));
    menuButton_->setToolTip(QStringLiteral("Profile actions"));
    menuButton_->setAutoRaise(true);
    menuButton_->setIcon(appIcon(AppIcon::moreDots, KestrumColors::appBarForeground, false, 22));
    // The menu opens on press; the button has no click action of its own.
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(menuButton_);
    menu_->addAction(appIcon(AppIcon::plus, KestrumColors::textPrimary), QStringLiteral("New profile"), this,
        [this] { runDetached(controller_->createNew()); });
    // Kept in a field, like the import action below, because render() disables both once the
    // profile has been deleted elsewhere. "New profile" and "Copy JSON" need no such handle and
    // stay available.
    deleteAction_ = menu_->addAction(appIcon(AppIcon::trash, KestrumColors::danger),
        QStringLiteral("Delete this profile"), this, [this] { runDetached(controller_->deleteCurrent()); });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Copy JSON"), this, [this] { controller_->copyProfileJson(); });
    importAction_ = menu_->addAction(
        QStringLiteral("Import JSON"), this, [this] { runDetached(controller_->importProfileJson()); });
    menuButton_->setMenu(menu_);

    // This row exists to carry the banner's margins. render() shows and hides it through
    // notice_->parentWidget(), so the banner must stay a direct child of the row; hiding the row
    // also removes its margins from the page.
    auto* noticeRow = new QWidget(this);
    auto* noticeLayout = new QVBoxLayout(noticeRow);
    noticeLayout->setContentsMargins(16, 10, 16, 0);
    notice_ = new NoticeBanner(noticeRow);
    noticeLayout->addWidget(notice_);
    noticeRow->hide();
    root_->addWidget(noticeRow);

    auto* scroll = new QScrollArea;
    // Lets the column follow the width of the viewport instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    editorArea_ = buildEditor();
    scroll->setWidget(editorArea_);
    AsyncView::Options options;
    options.emptyIcon = AppIcon::error;
    options.onRetry = [this] { runDetached(controller_->load()); };
    body_ = new AsyncView(scroll, options, this);
    // The stretch factor gives the body all the height left over by the bars and the notice.
    root_->addWidget(body_, 1);

    bottomBar_ = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottomBar_);
    bottomLayout->setContentsMargins(16, 8, 16, 12);
    save_ = new QPushButton(bottomBar_);
    save_->setObjectName(QStringLiteral("VoiceProfileSave"));
    save_->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 16px; min-height: 46px; max-height: 46px; }"));
    save_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A layout inside the button places the spinner at its left edge, over the button's own
    // drawing. The stretch keeps it there, and render() removes the icon while the spinner is
    // visible.
    auto* saveLayout = new QHBoxLayout(save_);
    saveLayout->setContentsMargins(16, 0, 16, 0);
    saveSpinner_ = new CircularProgressIndicator(16, 2, palette().buttonText().color(), save_);
    saveLayout->addWidget(saveSpinner_, 0, Qt::AlignVCenter);
    saveLayout->addStretch(1);
    bottomLayout->addWidget(save_);
    root_->addWidget(bottomBar_);
    keepClearOfMessages(bottomBar_);
    connect(save_, &QPushButton::clicked, this, [this] { runDetached(controller_->save()); });

    connect(controller_, &Controller::changed, this, &VoiceProfileScreenV2::render);
    // Puts the controller's initial state on screen before loading begins, so the widgets never
    // show their construction defaults.
    render();
    runDetached(controller_->load());
}

// Creates the whole editor column and fills the lookup maps. The label strings used here are also
// the map keys: render() looks up sliders and chip editors by the same text and uses the result
// unchecked, so changing a label such as "Tone" here without changing it there leads to a null
// dereference.
QWidget* VoiceProfileScreenV2::buildEditor()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 24);
    layout->setSpacing(18);
    // The callbacks below copy this pointer, not the field, so controller_ must already be set and
    // must not be replaced later.
    Controller* c = controller_;

    switcher_ = new ProfileSwitcherCard([c] { runDetached(c->showSwitcher()); }, column);
    layout->addWidget(switcher_);

    layout->addWidget(sectionLabel(QStringLiteral("Voice name"), column));
    voiceName_ = new QLineEdit(column);
    voiceName_->setObjectName(QStringLiteral("VoiceNameField"));
    voiceName_->setPlaceholderText(QStringLiteral("Tovin"));
    layout->addWidget(voiceName_);
    // textChanged fires for setText() as well as for typing, so without the filling_ check each
    // render would feed its own writes back to the controller.
    connect(voiceName_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!filling_)
            controller_->setVoiceName(text);
    });

    // Adds a slider to the given layout and registers it under its label. A second slider with the
    // same label would take over the map entry, so labels have to be unique, including those of
    // the surface rates added further down.
    const auto addSlider = [&](const QString& label, const QString& start, const QString& end,
                               std::function<void(double)> onChange, QVBoxLayout* into) {
        auto* slider = new StyleSlider(label, start, end, std::move(onChange), column);
        sliders_[label] = slider;
        into->addWidget(slider);
        return slider;
    };
    addSlider(
        QStringLiteral("Tone"), QStringLiteral("Casual"), QStringLiteral("Formal"), [c](double v) { c->setTone(v); },
        layout);
    addSlider(
        QStringLiteral("Punchiness"), QStringLiteral("Long-form"), QStringLiteral("Punchy"),
        [c](double v) { c->setPunch(v); }, layout);
    addSlider(
        QStringLiteral("Confidence"), QStringLiteral("Tentative"), QStringLiteral("Confident"),
        [c](double v) { c->setConfidence(v); }, layout);

    layout->addWidget(sectionLabel(QStringLiteral("Emoji level"), column));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (const QString& level : VoiceProfileEditState::emojiLevels()) {
        // Only the caption is capitalised, so a level "some" would read "Some". The raw level
        // remains the map key, the object name suffix and the value sent to the controller.
        auto* segment = new QPushButton(level.left(1).toUpper() + level.mid(1), column);
        // No button group ties the segments together. render() makes the choice exclusive by
        // checking just the segment whose level equals the state's.
        segment->setCheckable(true);
        segment->setObjectName(QStringLiteral("EmojiSegment_") + level);
        segment->setStyleSheet(QStringLiteral("QPushButton { border-radius: 0px; } QPushButton:checked "
                                              "{ background: %1; border: 1px solid %2; }")
                                   .arg(KestrumColors::accentTint.name(QColor::HexArgb), KestrumColors::accent.name()));
        segments->addWidget(segment, 1);
        emojiSegments_[level] = segment;
        connect(segment, &QPushButton::clicked, this, [c, level] { c->setEmoji(level); });
    }
    layout->addLayout(segments);

    // Like addSlider, registers the editor under its label, which must be unique among the chip
    // editors.
    const auto addChips = [&](const QString& label, const QString& help, const QString& hint,
                              std::function<void(const QStringList&)> onChange, QVBoxLayout* into) {
        auto* editor = new ChipListEditor(label, help, hint, std::move(onChange), column);
        chipEditors_[label] = editor;
        into->addWidget(editor);
    };
    addChips(
        QStringLiteral("Personal traits"), QStringLiteral("Words and habits the AI should lean into."),
        QStringLiteral("e.g. concrete examples"), [c](const QStringList& items) { c->setTraits(items); }, layout);
    addChips(
        QStringLiteral("Banned phrases"), QStringLiteral("Things the AI should never write."),
        QStringLiteral("e.g. game-changer"), [c](const QStringList& items) { c->setBanned(items); }, layout);

    layout->addWidget(sectionLabel(QStringLiteral("Default voice modes"), column));
    auto* modes = new QWidget(column);
    auto* modeFlow = new FlowLayout(modes, 8, 8);
    for (const VoiceModePreset& preset : voiceModePresets()) {
        // The custom preset gets no chip, so voiceModeChip() returns null for that key.
        if (preset.key == u"custom")
            continue;
        // The key is copied into the callback, which runs long after the loop's reference to the
        // preset has gone out of scope.
        auto* chip = new ToggleChip(
            preset.label, [c, key = preset.key] { c->toggleVoiceModePreset(key); }, modes);
        chip->setObjectName(QStringLiteral("VoiceModeChip_") + preset.key);
        modeFlow->addWidget(chip);
        modeChips_[preset.key] = chip;
    }
    layout->addWidget(modes);
    addSlider(
        QStringLiteral("Voice mode strength"), QStringLiteral("Subtle"), QStringLiteral("Pronounced"),
        [c](double v) { c->setModeStrength(v); }, layout);

    // A click only tells the controller. Whether the section is open is controller state, which
    // render() applies through setOpen().
    advanced_ = new CollapsibleSection(
        QStringLiteral("Advanced"), [c] { c->toggleAdvanced(); }, column, int(AppIcon::palette));
    layout->addWidget(advanced_);
    QVBoxLayout* adv = advanced_->body();

    addChips(
        QStringLiteral("Preferred discourse markers"), QStringLiteral("Connectors the AI should reach for."),
        QStringLiteral("e.g. but, instead, so"), [c](const QStringList& items) { c->setPreferredMarkers(items); }, adv);
    auto* catalogRow = new QHBoxLayout;
    loadCatalog_ = new QPushButton(QStringLiteral("Load full catalog"), column);
    loadCatalog_->setProperty("variant", "outlined");
    appendCatalog_ = new QPushButton(QStringLiteral("Append catalog"), column);
    appendCatalog_->setProperty("variant", "outlined");
    catalogRow->addWidget(loadCatalog_);
    catalogRow->addWidget(appendCatalog_);
    catalogRow->addStretch(1);
    adv->addLayout(catalogRow);
    connect(loadCatalog_, &QPushButton::clicked, this, [c] { c->loadFullDiscourseCatalog(); });
    connect(appendCatalog_, &QPushButton::clicked, this, [c] { c->appendDiscourseCatalog(); });
    addChips(
        QStringLiteral("Avoided discourse markers"), QStringLiteral("Connectors that don't feel like you."),
        QStringLiteral("e.g. furthermore, henceforth"), [c](const QStringList& items) { c->setAvoidedMarkers(items); },
        adv);
    addChips(
        QStringLiteral("Differentiation points"),
        QStringLiteral("Angles or perspectives that make the writing distinctly yours."),
        QStringLiteral("e.g. operator-not-engineer take"),
        [c](const QStringList& items) { c->setDifferentiation(items); }, adv);

    adv->addWidget(sectionLabel(QStringLiteral("Custom prompt"), column));
    adv->addWidget(mutedNote(QStringLiteral("Free-form instructions appended to every polish pass."), column));
    customPrompt_ = multiLineField(
        QStringLiteral("Write like an operator who has shipped, not a consultant who has watched."), 2, 5, column);
    customPrompt_->setObjectName(QStringLiteral("CustomPromptField"));
    adv->addWidget(customPrompt_);
    // Guarded by filling_ for the same reason as the voice name: setPlainText() in render() emits
    // textChanged too.
    connect(customPrompt_, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling_)
            controller_->setCustomPrompt(customPrompt_->toPlainText());
    });

    addChips(
        QStringLiteral("Intentional typos"), QStringLiteral("Words you actually spell this way."),
        QStringLiteral("e.g. lol, smh"), [c](const QStringList& items) { c->setIntentionalTypos(items); }, adv);

    adv->addWidget(sectionLabel(QStringLiteral("Surface controls"), column));
    const auto& choiceSpecs = SurfaceHabitsForm::choiceSpecs();
    const auto& rateSpecs = SurfaceHabitsForm::rateSpecs();
    // Builds one choice field from its spec. The index ties together the spec, the slot in
    // choices_ and the argument of setSurfaceChoice(), so the three must keep the same order.
    const auto addChoice = [&](int index) {
        choices_[size_t(index)] = new ChoiceField(
            choiceSpecs[size_t(index)].label, choiceSpecs[size_t(index)].options,
            [c, index](const QString& key) { c->setSurfaceChoice(index, key); }, column);
        adv->addWidget(choices_[size_t(index)]);
    };
    // On screen the rates stand between choice 0 and choices 1 and 2. render() goes through every
    // index below kChoiceCount without a null check, so each of them has to be built here, and the
    // count must fit the three slots of choices_.
    addChoice(0);
    for (int i = 0; i < SurfaceHabitsForm::kRateCount; ++i) {
        const auto& rate = rateSpecs[size_t(i)];
        // Rate sliders are stored twice: by index for render(), and by label in sliders_ through
        // addSlider. rateSliders_ has six slots, so kRateCount must not exceed 6.
        rateSliders_[size_t(i)] = addSlider(
            rate.label, rate.startLabel, rate.endLabel, [c, i](double v) { c->setSurfaceRate(i, v); }, adv);
    }
    addChoice(1);
    addChoice(2);

    adv->addWidget(sectionLabel(QStringLiteral("Surface notes"), column));
    adv->addWidget(mutedNote(QStringLiteral("Small things about how you write that don't fit elsewhere."), column));
    surfaceNotes_ =
        multiLineField(QStringLiteral("Prefer em-dashes. Avoid ALL CAPS. Lowercase ledes are fine."), 2, 3, column);
    surfaceNotes_->setObjectName(QStringLiteral("SurfaceNotesField"));
    adv->addWidget(surfaceNotes_);
    connect(surfaceNotes_, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling_)
            controller_->setSurfaceNotes(surfaceNotes_->toPlainText());
    });

    // Unlike the "Advanced" section, this panel keeps its open state in the widget itself, and
    // render() leaves it alone. The callback reads jsonPanel_ through this when clicked, by which
    // time the assignment is complete.
    jsonPanel_ = new CollapsibleSection(
        QStringLiteral("Advanced surface habits JSON"), [this] { jsonPanel_->setOpen(!jsonPanel_->isOpen()); }, column);
    surfaceJson_ = multiLineField(QString(), 6, 12, column);
    surfaceJson_->setObjectName(QStringLiteral("SurfaceJsonField"));
    jsonPanel_->body()->addWidget(surfaceJson_);
    applyJson_ = tonalButton(QStringLiteral("Apply JSON to controls"), AppIcon::check, column);
    jsonPanel_->body()->addWidget(applyJson_, 0, Qt::AlignLeft);
    adv->addWidget(jsonPanel_);
    // Typing only passes the raw text to the controller; applying it to the controls is a separate
    // call, made by the button below.
    connect(surfaceJson_, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling_)
            controller_->setSurfaceJsonText(surfaceJson_->toPlainText());
    });
    connect(applyJson_, &QPushButton::clicked, this, [c] { c->applySurfaceJsonToControls(); });

    auto* actions = new QHBoxLayout;
    learn_ = tonalButton(QStringLiteral("Learn from drafts"), AppIcon::sparkles, column);
    learn_->setObjectName(QStringLiteral("LearnFromDrafts"));
    // Places the spinner at the left edge of the button, as on the save button.
    auto* learnLayout = new QHBoxLayout(learn_);
    learnLayout->setContentsMargins(12, 0, 12, 0);
    learnSpinner_ = new CircularProgressIndicator(14, 2, KestrumColors::textPrimary, learn_);
    learnLayout->addWidget(learnSpinner_, 0, Qt::AlignVCenter);
    learnLayout->addStretch(1);
    copyJson_ = tonalButton(QStringLiteral("Copy JSON"), AppIcon::layers, column);
    importJson_ = tonalButton(QStringLiteral("Import JSON"), AppIcon::inbox, column);
    actions->addWidget(learn_);
    actions->addWidget(copyJson_);
    actions->addWidget(importJson_);
    actions->addStretch(1);
    adv->addLayout(actions);
    connect(learn_, &QPushButton::clicked, this, [c] { runDetached(c->learnFromRecentDrafts()); });
    connect(copyJson_, &QPushButton::clicked, this, [c] { c->copyProfileJson(); });
    connect(importJson_, &QPushButton::clicked, this, [c] { runDetached(c->importProfileJson()); });

    layout->addStretch(1);
    return column;
}

// Uses find() rather than operator[], so an unknown label gives null and adds no empty entry to
// the map.
StyleSlider* VoiceProfileScreenV2::slider(const QString& label) const
{
    const auto it = sliders_.find(label);
    return it == sliders_.end() ? nullptr : it->second;
}

ChipListEditor* VoiceProfileScreenV2::chipEditor(const QString& label) const
{
    const auto it = chipEditors_.find(label);
    return it == chipEditors_.end() ? nullptr : it->second;
}

QPushButton* VoiceProfileScreenV2::emojiSegment(const QString& level) const
{
    const auto it = emojiSegments_.find(level);
    return it == emojiSegments_.end() ? nullptr : it->second;
}

// Null for an unknown key and for presets without a chip.
ToggleChip* VoiceProfileScreenV2::voiceModeChip(const QString& presetKey) const
{
    const auto it = modeChips_.find(presetKey);
    return it == modeChips_.end() ? nullptr : it->second;
}

// Qt calls this on every show, for instance when the page reappears after another one covered it;
// the appBar_ check makes the rest run once.
void VoiceProfileScreenV2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built once the page is on the navigator, so that it offers Back rather than Home.
    if (appBar_)
        return;
    appBar_ = buildKestrumAppBar(ref_, Controller::kTitle, {menuButton_}, this);
    // Index 0 puts the bar above the notice row, which the constructor has already added.
    root_->insertWidget(0, appBar_);
    // The click is taken over only if the bar has a leading button and the router has a page to
    // return to. Otherwise the button keeps the action the bar gave it.
    if (QToolButton* back = appBar_->leadingButton(); back && ref_.read(routerProvider)->canPop()) {
        // Unsaved edits are never dropped by the plain pop of the bar.
        disconnect(back, &QToolButton::clicked, nullptr, nullptr);
        connect(back, &QToolButton::clicked, this, [this] { runDetached(goBack()); });
    }
    // Sets the menu button's visibility afresh, now that it has been handed to the bar.
    render();
}

// Writes the controller's whole state into the widgets instead of tracking what changed. filling_
// stays raised from the first write to the last; an early return in between would leave it set,
// and the text fields would then ignore everything the user types.
void VoiceProfileScreenV2::render()
{
    const Controller& c = *controller_;
    const VoiceProfileEditState& s = c.state();
    filling_ = true;

    // Loading takes precedence over an error, and an error over the data, so a retry shows the
    // loading view even if an earlier error is still set.
    if (c.isLoading())
        body_->showLoading();
    else if (c.error())
        body_->showError(*c.error());
    else
        body_->showData();

    const bool loaded = c.profile().has_value();
    const bool deleted = c.isDeletedElsewhere();
    // The profile's fields stay on screen (unsaved edits included, for "Copy JSON") and take
    // no typing; the banner says why and leads on.
    if (deleted)
        notice_->setNotice(Controller::kDeletedElsewhereText, QStringLiteral("Open the selected profile"),
            [this] { runDetached(controller_->leaveDeletedProfile()); });
    else
        notice_->setNotice(std::nullopt);
    // Hides the row around the banner, not just the banner, so that no empty margin remains.
    notice_->parentWidget()->setVisible(deleted);
    // Covers the whole column, including its own JSON buttons. The menu lies outside the column,
    // which is why its import and delete actions are switched off separately while its "Copy JSON"
    // stays usable.
    focusKeeper_.setEnabled(editorArea_, !deleted);
    deleteAction_->setEnabled(!deleted);
    importAction_->setEnabled(!deleted);
    menuButton_->setVisible(loaded);
    bottomBar_->setVisible(loaded);
    // Label, enabled state and busy state are taken from one answer of the controller, so they
    // cannot contradict each other within a render.
    const auto button = c.saveButton();
    save_->setText(button.label);
    focusKeeper_.setEnabled(save_, button.enabled);
    save_->setIcon(button.busy ? QIcon() : appIcon(AppIcon::check, palette().buttonText().color(), false, 18));
    saveSpinner_->setVisible(button.busy);

    // The card shows the name held by the profile, while the field below shows the edit state, so
    // the two can differ while a rename is unsaved. The profile is dereferenced only when loaded.
    switcher_->setName(loaded ? c.profile()->voiceName : QString());
    setTextIfDifferent(voiceName_, s.voiceName);
    slider(QStringLiteral("Tone"))->setValue(s.tone);
    slider(QStringLiteral("Punchiness"))->setValue(s.punch);
    slider(QStringLiteral("Confidence"))->setValue(s.confidence);
    slider(QStringLiteral("Voice mode strength"))->setValue(s.modeStrength);
    for (const auto& [level, segment] : emojiSegments_)
        segment->setChecked(level == s.emoji);
    chipEditor(QStringLiteral("Personal traits"))->setItems(s.traits);
    chipEditor(QStringLiteral("Banned phrases"))->setItems(s.banned);
    chipEditor(QStringLiteral("Preferred discourse markers"))->setItems(s.preferredMarkers);
    chipEditor(QStringLiteral("Avoided discourse markers"))->setItems(s.avoidedMarkers);
    chipEditor(QStringLiteral("Differentiation points"))->setItems(s.differentiation);
    chipEditor(QStringLiteral("Intentional typos"))->setItems(s.surface.intentionalTypos);
    for (const auto& [key, chip] : modeChips_)
        chip->setSelected(s.isVoiceModePresetSelected(key));
    advanced_->setOpen(c.isAdvancedOpen());
    setTextIfDifferent(customPrompt_, s.customPrompt);
    for (int i = 0; i < SurfaceHabitsForm::kChoiceCount; ++i)
        choices_[size_t(i)]->setValue(s.surface.choices[size_t(i)]);
    for (int i = 0; i < SurfaceHabitsForm::kRateCount; ++i)
        rateSliders_[size_t(i)]->setValue(s.surface.rates[size_t(i)]);
    setTextIfDifferent(surfaceNotes_, s.surface.notes);
    setTextIfDifferent(surfaceJson_, s.surfaceJsonText);

    // While learning runs, the label changes, the icon gives way to the spinner and the button is
    // disabled, so a second run cannot be started from it.
    focusKeeper_.setEnabled(learn_, !c.isLearning());
    learn_->setText(c.isLearning() ? QStringLiteral("Learning...") : QStringLiteral("Learn from drafts"));
    learn_->setIcon(c.isLearning() ? QIcon() : appIcon(AppIcon::sparkles, KestrumColors::textPrimary, false, 18));
    learnSpinner_->setVisible(c.isLearning());

    // Only now do changes in the text fields count as the user's edits again.
    filling_ = false;
}

// The page can be destroyed while the question is open, so self is tested before any member is
// touched after the wait. With no unsaved edits nothing is awaited and the page closes directly; a
// refusal leaves both page and edits as they are.
Task<void> VoiceProfileScreenV2::goBack()
{
    QPointer<VoiceProfileScreenV2> self(this);
    if (controller_->isDirty()) {
        auto ask = controller_->confirmDiscard();
        const bool discard = co_await ask;
        if (!self || !discard)
            co_return;
    }
    close();
}

// Pops only when this page is on top. If another page has been pushed meanwhile, an unconditional
// pop would remove that one instead. The name hides QWidget::close(), which would merely close the
// widget without telling the router.
void VoiceProfileScreenV2::close()
{
    Router* router = ref_.read(routerProvider);
    if (router && router->currentPage() == this)
        router->pop();
}

// The page starts loading in its constructor, before it is pushed, and builds its app bar on the
// first show. It keeps a reference to the container, which must therefore outlive it.
void openVoiceProfileScreen(ProviderContainer& ref)
{
    ref.read(routerProvider)->push(new VoiceProfileScreenV2(ref));
}

} // namespace corvanta

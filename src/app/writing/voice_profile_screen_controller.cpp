/*
 * Runs the voice profile page: it loads the selected profile, takes edits, and saves them while
 * the stored row may change underneath. state_ is what the page shows, loaded_ the values edits
 * are measured against, and profile_ the row last taken over. Setters change state_ through
 * edit(), rows from the stream are merged in by _showRow(), and save() writes the difference
 * between state_ and loaded_. Coroutines that touch members after a wait check a QPointer first,
 * because the page can be destroyed meanwhile. The flags for saving, deleting and outside deletion
 * decide what a stream event may do.
 */
#include "writing/voice_profile_screen_controller.h"
#include "core/transient_message_host.h"

#include "core/exception.h"
#include "core/loaded_value.h"
#include "core/text.h"
#include "data/normalizers/discourse_marker_settings.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "logging/user_error_log.h"
#include "writing/style_learning_service.h"
#include "writing/writing_providers.h"

#include <QPointer>
#include <QRegularExpression>
#include <cmath>

namespace corvanta {

namespace {

// Must be called inside a catch block, as it reads the exception being handled at that moment.
QString failureText(const QString& prefix)
{
    return prefix + loggedUserErrorText(std::current_exception(), QStringLiteral("voice_profile"));
}

Json parseJsonOrThrow(const QString& text)
{
    try {
        return Json::parse(toStd(text));
    } catch (const Json::parse_error& e) {
        // The parser's position helps whoever wrote the JSON; its own error id does not.
        static const QRegularExpression errorId(QStringLiteral("^\\[json\\.exception\\.[a-z_]+\\.[0-9]+\\] "));
        throw FormatException(QString::fromUtf8(e.what()).remove(errorId), FormatException::Origin::typed);
    }
}

// The page's values in the form a save stores them, so that an edit and the row compare alike.
StyleProfilesCompanion storedFields(const VoiceProfileEditState& s)
{
    // Only the field values are compared or written from this result, so no row has to be named.
    return styleProfileStoredFields(s.toUpdate(QString()));
}

// Every field of the page but the surface habits, with the column it is stored in.
template <typename F>
void forEachPlainField(F&& field)
{
    using S = VoiceProfileEditState;
    using C = StyleProfilesCompanion;
    // Each pair ties a page member to its column; the callback must be generic because the member
    // types differ. A new plain field has to be added here, or _showRow() would not refresh it and
    // save() would not move its base.
    field(&S::voiceName, &C::voiceName);
    field(&S::customPrompt, &C::customPrompt);
    field(&S::tone, &C::casualFormal);
    field(&S::punch, &C::punchiness);
    field(&S::confidence, &C::confidence);
    field(&S::emoji, &C::emojiLevel);
    field(&S::traits, &C::personalTraits);
    field(&S::banned, &C::bannedPhrases);
    field(&S::voiceModes, &C::voiceModes);
    field(&S::modeStrength, &C::modeStrength);
    field(&S::preferredMarkers, &C::preferredDiscourseMarkers);
    field(&S::avoidedMarkers, &C::avoidedDiscourseMarkers);
    field(&S::differentiation, &C::differentiationPoints);
}

// The surface controls, the JSON panel included: one field, as the panel shows them all.
bool surfaceEdited(const VoiceProfileEditState& shown, const VoiceProfileEditState& loaded)
{
    // Text typed into the panel counts as an edit even before it is applied. Without that part, a
    // row arriving from the stream would overwrite it.
    return !(storedFields(shown).surfaceHabits == storedFields(loaded).surfaceHabits) ||
        shown.surfaceJsonText != loaded.surfaceJsonText;
}

void copySurface(VoiceProfileEditState& to, const VoiceProfileEditState& from)
{
    // The form, the map and the panel text describe one thing and are copied together, so that
    // they cannot drift apart.
    to.surface = from.surface;
    to.surfaceHabits = from.surfaceHabits;
    to.surfaceJsonText = from.surfaceJsonText;
}

// True when `stored` holds the same surface controls as `structured`; extras may differ.
bool sameSurfaceControls(const Json& stored, const Json& structured)
{
    try {
        // The stored map goes through the form and back before the comparison, so both sides have
        // the shape the controls produce. A map that cannot be read counts as different.
        return SurfaceHabitsForm::hydrateSurfaceHabits(stored).surfaceHabitsFromControls() == structured;
    } catch (...) {
        return false;
    }
}

} // namespace

VoiceProfileScreenController::VoiceProfileScreenController(ProviderContainer& ref, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps))
{
    if (!deps_.clock)
        deps_.clock = systemClock();
    // The callback can fire after the page is gone, so it holds a guarded pointer and not `this`.
    QPointer<VoiceProfileScreenController> self(this);
    rowChanges_ = ref_.listen(
        styleProfilesStreamProvider, [self](const auto&, const AsyncValue<std::vector<StyleProfile>>& rows) {
            // A save ends by following the row it wrote.
            if (!self || !self->profile_ || self->saving_ || !rows.valueOrNull())
                return;
            const std::vector<StyleProfile>& list = *rows.valueOrNull();
            if (self->deletedElsewhere_) {
                // Back ("Keep mine" over its delete): the page takes edits again, and what was
                // typed before the delete stays to be saved.
                for (const StyleProfile& row : list) {
                    if (row.id == self->profile_->id) {
                        self->deletedElsewhere_ = false;
                        self->_followRow(row);
                        // Sent whether or not the row brought new values, because the button and
                        // the fields come out of their blocked state.
                        emit self->changed();
                        break;
                    }
                }
                return;
            }
            bool shown = false;
            for (const StyleProfile& row : list) {
                if (row.id == self->profile_->id) {
                    shown = true;
                    // The view is told only when the row was taken over; a list event that repeats
                    // the same row stays silent.
                    if (self->_followRow(row))
                        emit self->changed();
                    break;
                }
            }
            // The shown profile went away under the page: it stays on it and says so, and never
            // turns into another profile by itself (the next keystroke would edit that one).
            if (!shown && !self->deletingShown_ && !self->loading_) {
                // Not reached during the page's own delete: deletingShown_ is set then, and
                // deleteCurrent() loads the next profile itself.
                self->deletedElsewhere_ = true;
                emit self->changed();
                return;
            }
            // Another one arrived that may take the place of the default this device made: the
            // page follows the selection.
            if (!shown || list.size() > 1)
                runDetached(self->followSelection());
        });
}

bool VoiceProfileScreenController::_followRow(const StyleProfile& row)
{
    // A row equal to the one held is dropped here, which makes repeated events cheap. Callers use
    // the result to decide whether the view needs a signal.
    if (!profile_ || row.id != profile_->id || row == *profile_)
        return false;
    return _showRow(row);
}

// Merges a row into the page from three versions of each field: what is shown, what was loaded and
// what the row holds now. Edited fields keep the user's value while the others move to the row's.
bool VoiceProfileScreenController::_showRow(const StyleProfile& row)
{
    std::optional<VoiceProfileEditState> fromRow;
    try {
        // The conversion can throw, so it runs before any member is touched.
        fromRow = VoiceProfileEditState::fromProfile(row);
    } catch (...) {
        return false; // a row the page cannot show; a reload reports it
    }
    profile_ = row;
    // All three are taken before the loop, which changes state_ and loaded_ as it goes.
    const StyleProfilesCompanion shown = storedFields(state_);
    const StyleProfilesCompanion loaded = storedFields(loaded_);
    const StyleProfilesCompanion now = storedFields(*fromRow);
    forEachPlainField([&](auto member, auto column) {
        LoadedValue field(loaded.*column);
        // Take a tone loaded as 0.4 and a row that now holds 0.6. If the user has not edited it,
        // loaded_ moves to 0.6. If the user has set 0.7, loaded_ stays at 0.4, the base on which
        // that edit was made.
        const bool edited = field.edited(shown.*column);
        if (field.follow(shown.*column, now.*column))
            state_.*member = (*fromRow).*member;
        if (!edited)
            loaded_.*member = (*fromRow).*member;
    });
    // The surface is merged as a whole: one edited control or a changed panel text keeps the
    // page's entire surface and its base.
    if (!surfaceEdited(state_, loaded_)) {
        if (!(now.surfaceHabits == shown.surfaceHabits))
            copySurface(state_, *fromRow);
        copySurface(loaded_, *fromRow);
        // Moves together with loaded_, because save() uses it to tell extras changed on the page
        // from extras changed in the row.
        baseExtras_ = fromRow->surface.extras;
    }
    return true;
}

std::shared_ptr<StyleProfileRepo> VoiceProfileScreenController::repo() const
{
    return ref_.read(styleProfileRepoProvider);
}

void VoiceProfileScreenController::show(const QString& text) const
{
    if (deps_.showMessage)
        deps_.showMessage(text);
}

void VoiceProfileScreenController::fail(const QString& text) const
{
    tellFailure(deps_, text);
}

VoiceProfileScreenController::SaveButtonState VoiceProfileScreenController::saveButton() const
{
    // Checked first because dirty_ stays set until the save has finished.
    if (saving_)
        return {QString::fromUtf8("Saving\u2026"), true, false};
    // The label still tells whether edits are pending, but the last value stays false as there is
    // no row to save to.
    if (deletedElsewhere_)
        return {dirty_ ? QStringLiteral("Save") : QStringLiteral("Saved"), false, false};
    if (dirty_)
        return {QStringLiteral("Save"), false, true};
    return {QStringLiteral("Saved"), false, false};
}

void VoiceProfileScreenController::_markDirty()
{
    if (deletedElsewhere_)
        return;
    // Counted even when dirty_ is already set, so that save() can notice a change made while it
    // runs. The signal goes out only on the first one.
    ++edits_;
    if (dirty_)
        return;
    dirty_ = true;
    emit changed();
}

void VoiceProfileScreenController::edit(const std::function<void(VoiceProfileEditState&)>& change)
{
    // A deleted profile takes no edits; the fields show again what they held.
    if (deletedElsewhere_) {
        emit changed();
        return;
    }
    // The row is merged again afterwards, but not during a save: save() still compares with
    // loaded_ when it resumes, so that base must not move.
    change(state_);
    // A field taken back to what it showed follows the row, which may have changed meanwhile.
    if (profile_ && !saving_)
        _showRow(*profile_);
    // Each accepted change counts, even one that leaves the values as they were; save() compares
    // this counter before and after its waits.
    ++edits_;
    dirty_ = true;
    emit changed();
}

void VoiceProfileScreenController::_updateSurfaceHabit(const std::function<void(SurfaceHabitsForm&)>& change)
{
    // Control and rebuild belong to one edit, so the merge in edit() already sees a map and a
    // panel text that match the form.
    edit([&change](VoiceProfileEditState& s) {
        change(s.surface);
        s.rebuildSurfaceHabits();
    });
}

Task<void> VoiceProfileScreenController::followSelection()
{
    // One lookup at a time is enough: list events can come in quick succession.
    if (following_)
        co_return;
    QPointer<VoiceProfileScreenController> self(this);
    following_ = true;
    std::optional<QString> selected;
    try {
        const auto repository = repo();
        auto read = repository->getSelectedProfileIdOrDefault();
        selected = co_await read;
    } catch (...) {
        // The next change of the list, or a reload, tries again.
    }
    if (!self)
        co_return;
    // Cleared before the checks below, so that none of their early exits blocks later lookups.
    // Those checks come after the wait because edits, a save or a load may have begun meanwhile.
    following_ = false;
    // Unsaved edits stay on screen; a switch asks about them first.
    if (!selected || !profile_ || *selected == profile_->id || dirty_ || saving_ || loading_)
        co_return;
    co_await load();
}

// Reads and converts into locals first and touches the page only when both have succeeded. A
// failed load sets error_ and leaves the profile, the fields and unsaved edits in place.
Task<void> VoiceProfileScreenController::load()
{
    QPointer<VoiceProfileScreenController> self(this);
    std::optional<StyleProfile> row;
    std::optional<VoiceProfileEditState> loaded;
    std::optional<QString> failure;
    try {
        const auto repository = repo();
        auto read = repository->getSelectedOrDefaultProfile();
        row = co_await read;
        loaded = VoiceProfileEditState::fromProfile(*row);
    } catch (...) {
        failure = loggedUserErrorText(std::current_exception(), QStringLiteral("voice_profile.load"));
    }
    if (!self)
        co_return;
    loading_ = false;
    if (failure) {
        error_ = failure;
        emit changed();
        co_return;
    }
    profile_ = std::move(row);
    deletedElsewhere_ = false;
    state_ = std::move(*loaded);
    // Both states start equal, so no field counts as edited.
    loaded_ = state_;
    baseExtras_ = state_.surface.extras;
    error_.reset();
    // Pending edits are gone from here on, which is why showSwitcher() and createNew() ask before
    // they get this far. edits_ is not reset; it is only compared for equality.
    dirty_ = false;
    emit changed();
}

Task<void> VoiceProfileScreenController::save()
{
    if (!profile_ || saving_ || deletedElsewhere_)
        co_return;
    QPointer<VoiceProfileScreenController> self(this);
    // From here until it is cleared, the stream listener ignores rows, a second save returns at
    // once and edit() skips its merge.
    saving_ = true;
    emit changed();

    // The counter, the state, the extras and the id are taken before the first wait, since the
    // user can go on typing while the save runs.
    const quint64 editsAtStart = edits_;
    const VoiceProfileEditState atStart = state_;
    const Json extrasAtStart = state_.surface.extras;
    const QString id = profile_->id;
    // Only what the user changed is written, over the values the page loaded: another device's
    // change of any other field stays.
    StyleProfilesCompanion base = storedFields(loaded_);
    StyleProfilesCompanion edit = storedFields(state_);
    const bool surfaceChanged = !(edit.surfaceHabits == base.surfaceHabits);
    // Extras the page left as loaded take the row's current value, so that journal thoughts,
    // polish notes and other writers' members saved meanwhile survive.
    SurfaceHabitsMerge merge = [structured = state_.surface.surfaceHabitsFromControls(), mine = extrasAtStart,
                                   extrasBase = baseExtras_](const Json& stored) {
        // Works on captured copies, so it gives the result for the moment the save began even if
        // state_ has changed since. The page's controls come first and the merged extras are laid
        // over them key by key.
        Json out = structured;
        const Json extras =
            SurfaceHabitsForm::mergeExtras(mine, extrasBase, SurfaceHabitsForm::extractSurfaceHabitExtras(stored));
        for (auto it = extras.begin(); it != extras.end(); ++it)
            out[it.key()] = it.value();
        return out;
    };
    const Json loadedControls = loaded_.surface.surfaceHabitsFromControls();
    std::optional<StyleProfile> saved;
    repo::EditOutcome outcome;
    std::optional<QString> failure;
    try {
        const auto repository = repo();
        if (surfaceChanged) {
            // The current row is needed only when the habits changed, because their extras must be
            // merged with what is stored now.
            auto read = repository->getById(id);
            const std::optional<StyleProfile> current = co_await read;
            if (current) {
                // If another writer added only an extra member, the row's whole map also becomes
                // the base, and the write then differs from it only by the page's own changes. If
                // the controls differ too, the base stays as loaded.
                edit.surfaceHabits = merge(current->surfaceHabits);
                // Only other members written meanwhile: merged above, not a second version.
                if (sameSurfaceControls(current->surfaceHabits, loadedControls))
                    base.surfaceHabits = current->surfaceHabits;
            }
        }
        auto write = repository->saveEdit(id, base, edit);
        outcome = co_await write;
        if (outcome.found) {
            // Read again because the row can hold other writers' values in fields this save did
            // not touch, and the page must stand on the full row.
            auto reread = repository->getById(id);
            saved = co_await reread;
        }
        // Covers both a row missing at the write and one that vanished before the second read.
        // Throwing here sends both through the same failure path.
        if (!saved)
            throw StateError(QStringLiteral("This profile no longer exists."));
    } catch (...) {
        failure = loggedUserErrorText(std::current_exception(), QStringLiteral("voice_profile.save"));
    }
    if (!self)
        co_return;
    saving_ = false;
    // loaded_, dirty_ and the edits are untouched at this point, so the user can simply save
    // again.
    if (failure) {
        emit changed();
        fail(QStringLiteral("Save failed: ") + *failure);
        co_return;
    }

    // The page now stands on the saved row; extras edited while the save ran stay edits.
    const Json savedExtras = SurfaceHabitsForm::extractSurfaceHabitExtras(saved->surfaceHabits);
    const Json rebased = SurfaceHabitsForm::mergeExtras(state_.surface.extras, extrasAtStart, savedExtras);
    if (rebased != state_.surface.extras) {
        // Compared before the map changes. Panel text that still matches the old map is generated
        // again below, while text typed by hand is left alone.
        const bool panelUntouched = state_.surfaceJsonText == SurfaceHabitsForm::prettyJson(state_.surfaceHabits);
        state_.surface.extras = rebased;
        state_.surfaceHabits = state_.surface.surfaceHabitsFromControlsAndExtras();
        if (panelUntouched)
            state_.surfaceJsonText = SurfaceHabitsForm::prettyJson(state_.surfaceHabits);
    }
    // Nothing was typed during the save, so the whole page is now the saved state.
    if (edits_ == editsAtStart) {
        loaded_ = state_;
    } else {
        // Saved values become the base; what was typed during the save stays an edit.
        const StyleProfilesCompanion written = storedFields(atStart);
        // Only fields this save wrote move their base. A tone loaded as 0.2, saved as 0.5 and
        // since set to 0.6 gets 0.5 in loaded_, and 0.6 still counts as an edit. Fields not
        // written keep their base until _followRow() merges the row below.
        const StyleProfilesCompanion before = storedFields(loaded_);
        forEachPlainField([&](auto member, auto column) {
            if (!(written.*column == before.*column))
                loaded_.*member = atStart.*member;
        });
        if (surfaceChanged) {
            loaded_.surface = atStart.surface;
            // The saved extras can include members from other writers, so they replace the ones
            // captured at the start before the map and the text are rebuilt.
            loaded_.surface.extras = savedExtras;
            loaded_.rebuildSurfaceHabits();
        }
    }
    baseExtras_ = savedExtras;
    dirty_ = edits_ != editsAtStart;
    // Has to run before profile_ is replaced, since _followRow() ignores a row equal to the one
    // held. It also needs the new base set above, or values just saved would still look like
    // edits.
    _followRow(*saved);
    profile_ = std::move(saved);
    emit changed();
    // The other version is kept in the sync conflicts; the user hears of it once.
    show(outcome.conflict ? repo::kEditConflictMessage : QStringLiteral("Voice profile saved."));
}

Task<void> VoiceProfileScreenController::leaveDeletedProfile()
{
    if (!deletedElsewhere_)
        co_return;
    QPointer<VoiceProfileScreenController> self(this);
    auto ask = confirmDiscard();
    const bool discard = co_await ask;
    // Checked again because the row may have come back while the question was open; the page then
    // keeps its edits and does not load another profile.
    if (!self || !discard || !deletedElsewhere_)
        co_return;
    auto reload = load();
    co_await reload;
}

Task<bool> VoiceProfileScreenController::confirmDiscard()
{
    // With nothing to lose there is no question. With edits but no dialog to ask through, the
    // answer is no, so they are kept.
    if (!dirty_)
        co_return true;
    // The local copy keeps the callback alive during the wait, even if the page and its deps_ are
    // destroyed.
    const auto confirm = deps_.confirmDiscard;
    if (!confirm)
        co_return false;
    auto ask = confirm();
    co_return co_await ask;
}

Task<void> VoiceProfileScreenController::showSwitcher()
{
    QPointer<VoiceProfileScreenController> self(this);
    // Asked before the list is opened, so that declining leaves both the page and the selection as
    // they were.
    if (dirty_) {
        auto ask = confirmDiscard();
        const bool discard = co_await ask;
        if (!self || !discard)
            co_return;
    }
    std::vector<StyleProfile> profiles;
    try {
        const auto repository = repo();
        auto list = repository->listProfiles();
        profiles = co_await list;
    } catch (...) {
        if (self)
            fail(failureText(QStringLiteral("Couldn't list profiles: ")));
        co_return;
    }
    if (!self)
        co_return;
    const auto sheet = deps_.showSwitcher;
    auto ask = sheet(std::move(profiles), profile_ ? profile_->id : QString());
    const std::optional<SwitcherChoice> choice = co_await ask;
    if (!self || !choice)
        co_return;
    // A choice without an id is the request for a new profile.
    if (!choice->profileId) {
        auto create = createNew();
        co_await create;
        co_return;
    }
    const auto repository = repo();
    // The selection must be stored before load() runs, because load() asks the repository for the
    // selected profile.
    auto select = repository->setSelectedProfileId(*choice->profileId);
    co_await select;
    if (!self)
        co_return;
    auto reload = load();
    co_await reload;
}

Task<void> VoiceProfileScreenController::createNew()
{
    QPointer<VoiceProfileScreenController> self(this);
    if (dirty_) {
        auto confirm = confirmDiscard();
        const bool discard = co_await confirm;
        if (!self || !discard)
            co_return;
    }
    // A page showing Blog suggests "Blog copy"; without a profile a fixed name is offered.
    const QString suggested = profile_ ? profile_->voiceName + QStringLiteral(" copy") : QStringLiteral("New profile");
    const auto askNew = deps_.askNewProfile;
    auto ask = askNew(suggested);
    const std::optional<NewProfileChoice> choice = co_await ask;
    if (!self || !choice)
        co_return;

    NewStyleProfile options;
    options.voiceName = choice->voiceName;
    // The copy is based on the stored row, not on state_, so edits not yet saved do not go into
    // the new profile.
    if (choice->copyCurrent)
        options.basedOn = profile_;
    try {
        const auto repository = repo();
        auto create = repository->createProfile(options);
        co_await create;
    } catch (...) {
        if (self)
            fail(failureText(QStringLiteral("Create failed: ")));
        co_return;
    }
    if (!self)
        co_return;
    auto reload = load();
    co_await reload;
    if (!self)
        co_return;
    show(QStringLiteral("Created \"") + trimText(choice->voiceName) + QStringLiteral("\"."));
}

Task<void> VoiceProfileScreenController::deleteCurrent()
{
    if (!profile_)
        co_return;
    QPointer<VoiceProfileScreenController> self(this);
    // Kept before the question opens, so the profile deleted is the one the user was asked about
    // even if the page changes meanwhile.
    const QString id = profile_->id;
    const auto confirm = deps_.confirmDelete;
    auto ask = confirm(QStringLiteral("Delete \"") + profile_->voiceName + QStringLiteral("\"?"), kDeleteText);
    const bool sure = co_await ask;
    if (!self || !sure)
        co_return;
    bool deleted = false;
    // Keeps the stream listener from reporting this delete as one made elsewhere. Each path that
    // goes on with the page must clear it again.
    deletingShown_ = true;
    try {
        const auto repository = repo();
        auto remove = repository->deleteProfile(id);
        deleted = co_await remove;
    } catch (...) {
        if (self) {
            deletingShown_ = false;
            fail(failureText(QStringLiteral("Delete failed: ")));
        }
        co_return;
    }
    if (!self)
        co_return;
    // The repository refused and the row still exists, so the page stays as it is.
    if (!deleted) {
        deletingShown_ = false;
        fail(QStringLiteral("Can't delete the last profile."));
        co_return;
    }
    // The flag is still set during the reload, since the list without the deleted row may arrive
    // before the next profile is shown.
    auto reload = load();
    co_await reload;
    if (!self)
        co_return;
    deletingShown_ = false;
    show(QStringLiteral("Profile deleted."));
}

void VoiceProfileScreenController::copyProfileJson()
{
    // Taken from state_, so the text matches the screen and not the stored row. Without a profile
    // the id is null.
    const Json payload =
        state_.profileJsonPayload(profile_ ? std::optional(profile_->id) : std::nullopt, deps_.clock->now());
    if (deps_.setClipboardText)
        deps_.setClipboardText(jsonPretty(payload));
    show(QStringLiteral("Style profile JSON copied."));
}

Task<void> VoiceProfileScreenController::importProfileJson()
{
    QPointer<VoiceProfileScreenController> self(this);
    const auto askText = deps_.askImportText;
    auto ask = askText();
    const std::optional<QString> text = co_await ask;
    // A cancelled dialog and an empty text both end quietly.
    if (!self || !text || text->isEmpty())
        co_return;
    std::optional<VoiceProfileEditState> next;
    try {
        const Json document = parseJsonOrThrow(*text);
        if (!document.is_object())
            throw AppException(QStringLiteral("JSON must be an object"));
        // Applied to the state as it is after the dialog closed, so members the document lacks can
        // keep recent edits. Parsing, the object check and this step share one catch, and state_
        // is not touched if any of them fails.
        next = state_.applyProfileJson(document);
    } catch (...) {
        fail(failureText(QStringLiteral("Import failed: ")));
        co_return;
    }
    // The import is an ordinary unsaved edit; nothing is stored until the user saves.
    edit([&next](VoiceProfileEditState& s) { s = std::move(*next); });
    show(QStringLiteral("Style profile JSON imported."));
}

void VoiceProfileScreenController::applySurfaceJsonToControls()
{
    std::optional<SurfaceHabitsForm> form;
    try {
        // The form is built completely before edit() is called, so invalid text leaves the
        // controls alone and stays in the panel to be corrected.
        const Json object = parseJsonOrThrow(trimText(state_.surfaceJsonText));
        if (!object.is_object())
            throw AppException(QStringLiteral("surface_habits must be a JSON object"));
        form = SurfaceHabitsForm::hydrateSurfaceHabits(object);
    } catch (...) {
        fail(failureText(QStringLiteral("Surface habits JSON invalid: ")));
        return;
    }
    // setSurface() also writes the panel text again, so the user sees what the form made of the
    // input, which can differ from what was typed.
    edit([&form](VoiceProfileEditState& s) { s.setSurface(std::move(*form)); });
    show(QStringLiteral("Surface habits JSON applied."));
}

Task<void> VoiceProfileScreenController::learnFromRecentDrafts()
{
    if (!profile_ || learning_)
        co_return;
    QPointer<VoiceProfileScreenController> self(this);
    learning_ = true;
    emit changed();
    const QString profileId = profile_->id;
    // Ends each outcome in one place: the flag is cleared before the message goes out. It uses
    // `this`, so callers must have checked `self` before calling it.
    const auto finish = [this](const QString& message, bool failed = false) {
        learning_ = false;
        emit changed();
        if (failed)
            fail(message);
        else
            show(message);
    };

    // Held in a local so that the service outlives both waits, whatever happens to the page.
    std::shared_ptr<StyleLearningService> service;
    QStringList samples;
    try {
        service = ref_.read(styleLearningServiceProvider);
        auto read = service->recentSamples();
        samples = co_await read;
    } catch (...) {
        if (self)
            finish(failureText(QStringLiteral("Learn failed: ")), true);
        co_return;
    }
    if (!self)
        co_return;
    // Without samples there is nothing to learn from, so the service is not asked.
    if (samples.isEmpty()) {
        finish(QStringLiteral("No recent draft text available."));
        co_return;
    }

    Json answer;
    try {
        auto learn = service->learn(profileId, samples);
        answer = co_await learn;
    } catch (...) {
        if (self)
            finish(failureText(QStringLiteral("Learn failed: ")), true);
        co_return;
    }
    if (!self)
        co_return;

    // An answer without suggestions is not a failure: the question is skipped and the closing
    // message still appears.
    const auto suggested = answer.find("suggested_controls");
    if (suggested != answer.end() && suggested->is_object() && !suggested->empty()) {
        std::optional<LearnedStyleControls> learned;
        try {
            // Checked before the user is asked, so a level of the wrong kind ends the run and no
            // half-usable suggestion is offered.
            learned = state_.learnedControls(*suggested);
        } catch (...) {
            finish(failureText(QStringLiteral("Learn failed: ")), true);
            co_return;
        }
        const QString text = QStringLiteral("Tone ") + VoiceProfileEditState::percentLabel(learned->tone) +
            QStringLiteral(", Punchiness ") + VoiceProfileEditState::percentLabel(learned->punchiness) +
            QStringLiteral(", Confidence ") + VoiceProfileEditState::percentLabel(learned->confidence) +
            QStringLiteral(", Emoji ") + learned->emojiLevel + u'.';
        const auto confirm = deps_.confirmApplyLearned;
        auto ask = confirm(text);
        const bool apply = co_await ask;
        if (!self)
            co_return;
        // Declining changes no field, and the run still ends with the normal message. Accepting
        // makes one unsaved edit of four fields.
        if (apply) {
            edit([&learned](VoiceProfileEditState& s) {
                s.tone = learned->tone;
                s.punch = learned->punchiness;
                s.confidence = learned->confidence;
                s.emoji = learned->emojiLevel;
            });
        }
    }

    const auto confidence = answer.find("sample_confidence");
    // A missing or unreadable confidence counts as 0. Where the unit rule leaves 0.724, the
    // product is 72.4 and the message says 72%.
    const double fraction = SurfaceHabitsForm::unitRule(
        (confidence == answer.end() ? std::nullopt : SurfaceHabitsForm::asDouble(*confidence)).value_or(0));
    finish(QStringLiteral("Style learned. Samples=%1, confidence=%2%.")
               .arg(samples.size())
               .arg(std::llround(fraction * 100)));
}

void VoiceProfileScreenController::loadFullDiscourseCatalog()
{
    // Replaces the user's own preferred markers, while appendDiscourseCatalog() keeps them.
    edit([](VoiceProfileEditState& s) { s.preferredMarkers = commonDiscourseMarkerCatalog(); });
}

void VoiceProfileScreenController::appendDiscourseCatalog()
{
    edit([](VoiceProfileEditState& s) {
        // The user's markers come first in the joined list, and the normalizer then runs over the
        // whole of it.
        s.preferredMarkers = normalizeDiscourseMarkers(s.preferredMarkers + commonDiscourseMarkerCatalog());
    });
}

void VoiceProfileScreenController::setVoiceName(const QString& text)
{
    // Capturing by reference is sound here and in the setters below because edit() runs the change
    // before it returns and does not keep it.
    edit([&text](VoiceProfileEditState& s) { s.voiceName = text; });
}

void VoiceProfileScreenController::setCustomPrompt(const QString& text)
{
    edit([&text](VoiceProfileEditState& s) { s.customPrompt = text; });
}

void VoiceProfileScreenController::setTone(double value)
{
    edit([value](VoiceProfileEditState& s) { s.tone = value; });
}

void VoiceProfileScreenController::setPunch(double value)
{
    edit([value](VoiceProfileEditState& s) { s.punch = value; });
}

void VoiceProfileScreenController::setConfidence(double value)
{
    edit([value](VoiceProfileEditState& s) { s.confidence = value; });
}

void VoiceProfileScreenController::setEmoji(const QString& level)
{
    // Stored as given, without the clean-up an import gets, so callers should pass one of
    // emojiLevels().
    edit([&level](VoiceProfileEditState& s) { s.emoji = level; });
}

void VoiceProfileScreenController::setTraits(const QStringList& items)
{
    edit([&items](VoiceProfileEditState& s) { s.traits = items; });
}

void VoiceProfileScreenController::setBanned(const QStringList& items)
{
    edit([&items](VoiceProfileEditState& s) { s.banned = items; });
}

void VoiceProfileScreenController::toggleVoiceModePreset(const QString& presetKey)
{
    edit([&presetKey](VoiceProfileEditState& s) { s.toggleVoiceModePreset(presetKey); });
}

void VoiceProfileScreenController::setModeStrength(double value)
{
    edit([value](VoiceProfileEditState& s) { s.modeStrength = value; });
}

void VoiceProfileScreenController::setPreferredMarkers(const QStringList& items)
{
    edit([&items](VoiceProfileEditState& s) { s.preferredMarkers = items; });
}

void VoiceProfileScreenController::setAvoidedMarkers(const QStringList& items)
{
    edit([&items](VoiceProfileEditState& s) { s.avoidedMarkers = items; });
}

void VoiceProfileScreenController::setDifferentiation(const QStringList& items)
{
    edit([&items](VoiceProfileEditState& s) { s.differentiation = items; });
}

void VoiceProfileScreenController::setIntentionalTypos(const QStringList& items)
{
    edit([&items](VoiceProfileEditState& s) { s.surface.intentionalTypos = items; });
}

void VoiceProfileScreenController::setSurfaceChoice(int index, const QString& key)
{
    // An index outside the array is ignored before edit() is reached, so the page does not become
    // dirty.
    if (index < 0 || index >= SurfaceHabitsForm::kChoiceCount)
        return;
    _updateSurfaceHabit([index, &key](SurfaceHabitsForm& f) { f.choices[size_t(index)] = key; });
}

void VoiceProfileScreenController::setSurfaceRate(int index, double value)
{
    // Valid indexes run from 0 to kRateCount - 1; the check also protects the unsigned conversion
    // below from a negative value.
    if (index < 0 || index >= SurfaceHabitsForm::kRateCount)
        return;
    _updateSurfaceHabit([index, value](SurfaceHabitsForm& f) { f.rates[size_t(index)] = value; });
}

void VoiceProfileScreenController::setSurfaceNotes(const QString& text)
{
    _updateSurfaceHabit([&text](SurfaceHabitsForm& f) { f.notes = text; });
}

void VoiceProfileScreenController::setSurfaceJsonText(const QString& text)
{
    // Changes the text alone. The controls, and with them what a save writes, follow only after
    // applySurfaceJsonToControls().
    edit([&text](VoiceProfileEditState& s) { s.surfaceJsonText = text; });
}

void VoiceProfileScreenController::toggleAdvanced()
{
    // Part of the view and not of the profile, so it bypasses edit(): it marks nothing as unsaved
    // and still works after the profile was deleted.
    advancedOpen_ = !advancedOpen_;
    emit changed();
}

} // namespace corvanta

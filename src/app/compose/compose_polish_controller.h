#pragma once

#include "compose/compose_session.h"
#include "core/busy_guard.h"
#include "writing/polish_request_payload.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// The polish of the compose page: the draft polish with its sources card, the polish of one
// variant with its own note, and humanize for one variant or every visible one.
class ComposePolishController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        // The variant polish note dialog: title, global instruction (empty when none), the
        // remembered note, the platform in upper case; the trimmed note, none when cancelled.
        std::function<Task<std::optional<QString>>(
            QString title, QString globalInstruction, QString note, QString platform)>
            askVariantPolishNote;
        // Refreshes the tag suggestions silently once the draft text was polished.
        std::function<void()> refreshSuggestedTags;
    };

    ComposePolishController(ComposeSession& session, Deps deps, QObject* parent = nullptr);

    // "Polish draft": the draft text with the selected sources and the post's style, through the
    // backend or, when it declines, the local rules.
    Task<void> polishDraft();

    // The sources card: a row's tap includes or excludes it; "Use all" clears every exclusion.
    void toggleSource(const QString& sourceId);
    void useAllSources();

    // "Polish with note": asks for the variant's note, then polishes the variant with it.
    Task<void> polishVariant(Variant variant);
    // A variant row's "Humanize".
    Task<void> humanizeVariant(Variant variant);
    // True when the variant was rewritten; a failure is told to the user while the page is open,
    // a success only when `showMessage`.
    Task<bool> humanizeOne(Variant variant, bool showMessage);
    // Humanizes the given variants that are not busy, one after another.
    Task<void> humanizeVisible(std::vector<Variant> variants);

    // The polish request of a text with the profile's and the page's style settings; the auto
    // flow's draft step builds its request with it too.
    PolishRequestInput polishRequestInput(const StyleProfile& profile, const std::optional<QString>& personalPrompt,
        const QString& markdown, const Json& sourceMaterials, const std::optional<QString>& instruction) const;

private:
    Task<bool> polishVariantWithNote(Variant variant, QString note);

    ComposeSession& session_;
    Deps deps_;
    // Keeps `isPolishingDraft` of the state: one draft polish at a time.
    BusyGuard draftPolish_;
};

} // namespace corvanta

#pragma once

#include "compose/compose_screen_state.h"
#include "core/json.h"
#include "data/db/tables/style_profiles_table.h"
#include "data/db/tables/variants_table.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/voice_mode_settings.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace corvanta {

// The nine platforms the compose page asks variants for, in request order.
const QStringList& composeVariantPlatforms();

// Platform key → previous text, in first-seen key order.
using PreviousVariants = std::vector<std::pair<QString, QString>>;

// The inputs of one variants request body.
struct VariantsRequestInput {
    QStringList platforms;
    QString styleProfileId;
    EffectivePostStyleControls style;
    std::optional<QString> contentType;
    QString canonicalMarkdown;
    EffectiveVoiceModeSettings voice;
    double humanizeStrength = 0.7;
    QStringList preferredMarkers;
    QStringList avoidedMarkers;
    Json surfaceHabits = Json::object();
    PreviousVariants previousVariants;
};

// The request inputs of a post's resolved profile under the page's override state.
VariantsRequestInput composeVariantsRequestInput(const ComposeScreenState& state, const StyleProfile& profile,
    std::optional<QString> contentType, QStringList platforms, PreviousVariants previousVariants);

// The body of POST "/drafts/<id>/variants", keys in the order the backend documents.
Json _buildVariantsRequestPayload(const VariantsRequestInput& input);

// The page's override switches stand for the post's stored overrides.
EffectivePostStyleControls _effectiveStyleControlsForStyleProfile(
    const ComposeScreenState& state, const StyleProfile& profile);
EffectiveVoiceModeSettings _effectiveVoiceModeSettingsForStyleProfile(
    const ComposeScreenState& state, const StyleProfile& profile);
QStringList _voiceModesOverrideList(const QString& modesText);

QString _normalizedPlatform(const QString& platform);
// Oldest first in, the last non-empty text per requested platform out.
PreviousVariants _previousVariantsByPlatform(const std::vector<Variant>& variants, const QStringList& platforms);

// Writes the three style-meta fields from a variants answer; keys that do not qualify leave
// their field as it was.
void captureStyleMetaFromResponse(ComposeScreenState& state, const Json& answer);

int _countVariantServerIssues(const std::vector<Json>& items);
std::optional<QString> _variantServerIssueMessage(
    const Json& answer, int changedCount, bool hadPreviousVariants, const std::vector<Json>& items);

// An answer item's "platform" as the backend gave it; an item without one is an X variant.
QString variantAnswerItemPlatform(const Json& item);
// The object elements of the answer's "variants".
std::vector<Json> variantAnswerItems(const Json& answer);
// The items with a locally built item appended for every one of the nine platforms they lack.
std::vector<Json> _ensureExpectedVariantsPresent(const QString& draftText, std::vector<Json> items);
QString _composeVariantFallback(const QString& platform, const QString& draftText);
QString _normalizeLegacyLinkedInOutlineVariant(const QString& text, const QString& draftText, const QString& platform);

} // namespace corvanta

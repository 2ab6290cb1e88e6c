#pragma once

#include "core/json.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/app_database.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/voice_mode_settings.h"
#include "publishing/bundle_checklist_rules.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

enum class BundleTemplateFamily { guide, aiTool, general };

BundleTemplateFamily bundleTemplateFamily(const std::optional<QString>& contentType);

// "# <name>", the family's hook, one line per source (at most five), the family's tail.
QString bundleCanonicalLocalText(
    const QString& bundleName, BundleTemplateFamily family, const std::vector<SourceItem>& linkedSources);
// The built-in variant text of a platform; "Platform variant draft" outside the nine.
QString bundleVariantTemplate(BundleTemplateFamily family, const QString& platform);

struct FromSourcesRequest {
    std::vector<SourceItem> sources;
    QString contentType;
    EffectivePostStyleControls controls;
    EffectiveVoiceModeSettings voice;
    QString audience;
    std::optional<QString> postId;
    QString postTitle;
    std::optional<QString> postGoal;
    double humanizeStrength = 0.7;
    std::optional<QString> personalPrompt;
    StyleProfile profile;
};
// The "/drafts/from_sources" body, keys in the backend's order.
Json fromSourcesBody(const FromSourcesRequest& request);

Json backfillBody(const QStringList& platforms, const StyleProfile& profile, const EffectiveVoiceModeSettings& voice,
    const QString& contentType);

struct BundleRepairDeps {
    std::function<void(const QString& text)> showMessage;
    std::function<bool()> shown = [] { return true; };
    // A failure, shown ahead of ordinary messages; tellFailure uses showMessage where none is given.
    std::function<void(const QString& text)> showFailure;
};

// Asks the backend for a canonical draft from the bundle's linked sources, falls back to the
// local text, stores the draft and links it. Repository errors propagate.
Task<void> generateBundleCanonicalDraft(ProviderContainer& ref, BundleRepairDeps deps, BundleReport report);
// Asks the backend for the missing platforms' variants of the bundle's draft, falls back to
// the local templates, stores them and adds them to the bundle.
Task<void> backfillBundleVariants(ProviderContainer& ref, BundleRepairDeps deps, BundleReport report);

} // namespace corvanta

/*
 * Holds the state behind the page where bundles are put together from variants. Stream data and
 * the user's choices are kept as members, the getters either return them or derive a filtered list
 * or text from them, and changed() tells the page to read them again. Dialogs, messages and
 * navigation come in as functions, so the class itself needs no widgets. The actions are tasks
 * that take their arguments by value, since they go on after the caller has returned.
 */
#pragma once

#include "core/registry.h"
#include "data/db/app_database.h"
#include "publishing/bundle_queue_action.h"
#include "publishing/bundle_rules.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

namespace corvanta {

// The fields of the create and edit forms.
struct BundleForm {
    QString name;
    QString anchorType = QStringLiteral("youtube");
    QString anchorRef;
    QString notes;
};

// The functions without a default must be set before an action uses them, as calling an empty
// std::function throws.
struct BundleBuilderDeps {
    std::function<void(const QString& text)> showMessage;
    // Asked after a wait, before a message is shown; the default suits a page that counts as
    // visible for its whole life.
    std::function<bool()> shown = [] { return true; };
    std::function<void(const QString& location)> go;
    // The edit dialog filled from the bundle; nothing when cancelled.
    std::function<Task<std::optional<BundleForm>>(Bundle bundle)> editBundle;
    // "Delete bundle?"; true only on "Delete".
    std::function<Task<bool>()> confirmDelete;
    BundleQueueDeps queue;
};

// The bundle builder without its widgets: the scope, the selection, and the bundle actions.
class BundleBuilderController : public QObject {
    Q_OBJECT
public:
    BundleBuilderController(ProviderContainer& ref, BundleBuilderDeps deps, QObject* parent = nullptr);

    bool includeAllPosts() const { return includeAllPosts_; }
    void setIncludeAllPosts(bool on);
    std::optional<QString> activePostId() const;

    const QStringList& selection() const { return selection_; }
    void setSelected(const QString& variantId, bool selected);
    bool isSelected(const QString& variantId) const { return selection_.contains(variantId); }

    const AsyncValue<std::vector<Variant>>& variants() const { return variants_; }
    const AsyncValue<std::vector<Draft>>& drafts() const { return drafts_; }
    const AsyncValue<std::vector<Bundle>>& bundles() const { return bundles_; }
    const AsyncValue<std::vector<SourceItem>>& sources() const { return sources_; }
    // Empty while variants or drafts load.
    std::vector<Variant> visibleVariants() const;
    std::vector<Bundle> visibleBundlesNow() const;
    // Gives 0 for a bundle id that has no linked source or is not known.
    int sourceCountFor(const QString& bundleId) const { return sourceCounts_.value(bundleId); }
    const VariantsById& variantsMap() const { return variantsById_; }

    // True when the bundle was created (the page then clears its form).
    Task<bool> create(BundleForm form);
    Task<void> edit(Bundle bundle);
    Task<void> remove(Bundle bundle);
    Task<void> queue(Bundle bundle);
    QString waveText(const Bundle& bundle) const { return bundleWaveText(bundle, variantsById_); }
    QString youtubeText(const Bundle& bundle) const { return bundleYoutubeMetadataText(bundle, variantsById_); }

signals:
    // Carries no detail and may also fire when nothing differs, for instance when a selected id is
    // selected again.
    void changed();

private:
    // A reference, so the container must outlive the controller.
    ProviderContainer& ref_;
    BundleBuilderDeps deps_;
    bool includeAllPosts_ = false;
    // Ids only, so an entry may name a variant that has since left the visible list; create checks
    // the selection against that list.
    QStringList selection_;
    std::optional<Post> activePost_;
    AsyncValue<std::vector<Variant>> variants_ = AsyncValue<std::vector<Variant>>::loading();
    AsyncValue<std::vector<Draft>> drafts_ = AsyncValue<std::vector<Draft>>::loading();
    AsyncValue<std::vector<Bundle>> bundles_ = AsyncValue<std::vector<Bundle>>::loading();
    AsyncValue<std::vector<SourceItem>> sources_ = AsyncValue<std::vector<SourceItem>>::loading();
    // Derived from variants_ and renewed with each loaded list; both have to change together.
    VariantsById variantsById_;
    QHash<QString, int> sourceCounts_;
    Subscription variantsSub_, draftsSub_, bundlesSub_, sourcesSub_, activeSub_;
};

} // namespace corvanta

#pragma once

#include "compose/compose_session.h"
#include "compose/compose_variant_outcomes.h"
#include "publishing/assisted_publish_confirm.h"
#include "writing/backend_answer.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// The variants of the compose page: generate all, regenerate the visible ones and undo that,
// the list's item actions, and the repairs the list needs when it arrives (missing platforms
// filled in, old LinkedIn outlines rewritten).
class ComposeVariantsController : public QObject {
    Q_OBJECT
public:
    // What the edit dialog answers at "Save": the text it shows and the one it last took from
    // the row (it follows the row while unedited), which the save is written over.
    struct TextEdit {
        QString base;
        QString text;
    };
    struct Deps {
        // The edit dialog of one variant: its title and the variant in, the edit or none.
        std::function<Task<std::optional<TextEdit>>(QString title, Variant variant)> editVariantText;
        // The assisted-publish confirmation: platform, text, post title, known address.
        std::function<Task<std::optional<AssistedPublishConfirmResult>>(
            QString platform, QString text, std::optional<QString> postTitle, std::optional<QString> externalUrl)>
            confirmPublish;
        // The feedback flow after an outcome "posted" was recorded.
        std::function<Task<void>()> publishFeedback;
    };

    ComposeVariantsController(ComposeSession& session, Deps deps, QObject* parent = nullptr);

    // The newest "posted" log of each variant, live.
    const QHash<QString, PublishLog>& postedLogs() const { return postedLogs_; }
    // The visible variants: all, or those of the platform filter.
    std::vector<Variant> visibleVariants() const;

    Task<void> generate();
    Task<void> regenerateVisible(std::vector<Variant> visible);
    // `written`: the text the run stored over each saved copy, by variant id.
    Task<void> undoRegeneration(
        QStringList createdIds, std::vector<VariantSnapshot> saved, QHash<QString, QString> written);
    // The number of the draft's variants the sync added or changed against `before`.
    Task<int> recoverAfterTimeout(QString draftId, VariantStamps before);

    Task<void> copyText(QString text);
    Task<void> openComposer(QString platform, QString text);
    Task<void> edit(Variant variant);
    Task<void> remove(Variant variant);
    Task<void> confirmPosted(
        QString variantId, QString platform, QString body, std::optional<QString> initialExternalUrl);
    Task<void> queue(QString body, QString platform, QString variantId);
    Task<void> exportCsv();

    // The list's repairs; each is started after the frame once the list shows it is needed.
    Task<void> backfillMissing(QString draftId, QStringList missing);
    Task<void> repairLegacyLinkedIn(QString draftId, std::vector<Variant> targets);

signals:
    void postedLogsChanged();

private:
    void checkListRepairs();
    void scheduleMissingBackfill(const std::vector<Variant>& variants);
    void scheduleLegacyLinkedInRepair(const std::vector<Variant>& variants);
    // Starts `work` once the current frame is drawn, unless the page has closed by then.
    void runAfterFrame(std::function<Task<void>(ComposeVariantsController&)> work);
    Task<void> pushDraft(QString draftId);
    Task<BackendAnswer> postVariants(QString draftId, Json body);

    ComposeSession& session_;
    Deps deps_;
    QHash<QString, PublishLog> postedLogs_;
    Subscription postedLogsSub_;
};

} // namespace corvanta

/*
 * Lets two simulated devices sync through one fake backend and requires them to end with the same
 * content, once for each way of applying a pulled page. The first device is seeded, its rows
 * travel through the backend to the second, and edits made there travel back. Both databases are
 * turned into payload JSON for comparison. The order of the runs matters: a device sees a change
 * only if it syncs after the one that pushed it.
 */
#include "sync_fixture.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// name becomes part of the test's name, so it must be unique in the list and made of letters,
// digits or underscores.
struct ApplyStep {
    const char* name;
    PulledPageApplier apply;
};

std::vector<ApplyStep> applySteps()
{
    std::vector<ApplyStep> steps{{"simple", applyPulledPageSimply}};
    steps.push_back({"real", [](DbTx& tx, const PulledPage& page, SyncRunState& state) {
                         // The applier's signature has no clock, while applyPulledPage needs one;
                         // the static gives this captureless lambda a clock that lives across
                         // calls.
                         static const SystemClock clock;
                         applyPulledPage(tx, page, state, clock);
                     }});
    return steps;
}

// Orders rows by id, so two devices that stored the same rows in a different order still give
// equal arrays.
template <typename R, typename F>
Json payloadsOf(SyncDevice& d, F toPayload)
{
    Json rows = Json::array();
    for (const R& row : await(d.db->select<R>(Query().orderBy(QStringLiteral("id"))))) {
        // Private items stay on their device and would make equal devices look different. The
        // constexpr test is needed because the branch reads category, and it is compiled for
        // SourceItem alone.
        if constexpr (std::is_same_v<R, SourceItem>) {
            if (normalizeSourceCategory(row.category) == QLatin1String("private"))
                continue;
        }
        rows.push_back(toPayload(row));
    }
    return rows;
}

// What the device would send of every synchronised row, table by table.
Json contentOf(SyncDevice& d)
{
    Json out = Json::object();
    // A table without a line here is not compared, so a newly synchronised table needs its own
    // entry.
    out["source_items"] = payloadsOf<SourceItem>(d, [](const SourceItem& r) { return sourceItemToPayload(r); });
    out["projects"] = payloadsOf<Project>(d, [](const Project& r) { return projectToPayload(r); });
    out["posts"] = payloadsOf<Post>(d, [](const Post& r) { return postToPayload(r); });
    out["bundles"] = payloadsOf<Bundle>(d, [](const Bundle& r) { return bundleToPayload(r); });
    out["drafts"] = payloadsOf<Draft>(d, [](const Draft& r) { return draftToPayload(r); });
    out["variants"] = payloadsOf<Variant>(d, [](const Variant& r) { return variantToPayload(r); });
    out["publish_logs"] = payloadsOf<PublishLog>(d, [](const PublishLog& r) { return publishLogToPayload(r); });
    out["style_profiles"] = payloadsOf<StyleProfile>(d, [](const StyleProfile& r) { return styleProfileToPayload(r); });
    out["scheduled_posts"] =
        payloadsOf<ScheduledPost>(d, [](const ScheduledPost& r) { return scheduledPostToPayload(r); });
    return out;
}

// Puts rows in the nine tables contentOf compares and links them, for instance p1 to pr1 and the
// log to v1, so links have to survive the trip as well as text.
void seedContent(SyncDevice& d)
{
    auto project = stamped(ProjectsCompanion::insert(QStringLiteral("pr1"), QStringLiteral("Launch")));
    project.description = QStringLiteral("Spring launch");
    d.insert(project);
    auto post = plainPost(QStringLiteral("p1"), QStringLiteral("Hello"));
    post.projectId = QStringLiteral("pr1");
    post.coverImageUrl = QStringLiteral("https://cdn.example/p1.png");
    post.voiceModesOverride = QStringList{QStringLiteral("mentoring")};
    d.insert(post);
    auto draft = draftRow(QStringLiteral("d1"), QStringLiteral("# Über **draft**"));
    draft.postId = QStringLiteral("p1");
    // No source s9 is inserted: the list must travel as written, even when it names an unknown
    // item.
    draft.polishExcludedSourceIds = QStringList{QStringLiteral("s9")};
    d.insert(draft);
    d.insert(variantRow(QStringLiteral("v1"), QStringLiteral("First variant")));
    // Neither the bundle, the log nor the scheduled post names v2, so the test can delete it
    // without disturbing them.
    d.insert(variantRow(QStringLiteral("v2"), QStringLiteral("Second variant")));
    auto source = noteSource(QStringLiteral("s1"), QStringLiteral("a note"));
    source.tags = QStringList{QStringLiteral("ideas")};
    source.postId = QStringLiteral("p1");
    d.insert(source);
    d.insert(noteSource(QStringLiteral("s2"), QStringLiteral("private thoughts"), QStringLiteral("private")));
    auto profile = stamped(StyleProfilesCompanion::insert(QStringLiteral("sp1")));
    profile.surfaceHabits = Json{{"journal_entries", Json::array({"walked"})}};
    d.insert(profile);
    auto bundle = stamped(BundlesCompanion::insert(QStringLiteral("b1"), QStringLiteral("Bundle")));
    bundle.relatedVariantIds = QStringList{QStringLiteral("v1")};
    d.insert(bundle);
    auto log =
        stamped(PublishLogsCompanion::insert(QStringLiteral("l1"), QStringLiteral("x"), QStringLiteral("assisted")));
    log.variantId = QStringLiteral("v1");
    log.status = QStringLiteral("posted");
    d.insert(log);
    auto scheduled = stamped(ScheduledPostsCompanion::insert(QStringLiteral("sc1"), QStringLiteral("x"),
        QStringLiteral("First variant"), Instant::fromSeconds(1'709'294'400)));
    scheduled.variantId = QStringLiteral("v1");
    d.insert(scheduled);
}

} // namespace

// The backend is declared before the store that is built on it. Test devices take the same
// backend, which is their sole connection to each other.
class SyncConvergence : public ::testing::TestWithParam<ApplyStep> {
protected:
    FakeBackend backend;
    FakeSyncStore store{backend};
    DiagnosticCapture console;
};

TEST_P(SyncConvergence, TwoDatabasesConvergeThroughTheStore)
{
    SyncDevice a(backend, GetParam().apply);
    SyncDevice b(backend, GetParam().apply);
    seedContent(a);

    await(a.service->syncNow());
    await(b.service->syncNow());
    // A's next run pulls back what it pushed, as the backend holds it.
    await(a.service->syncNow());
    EXPECT_EQ(contentOf(b), contentOf(a));
    EXPECT_EQ(b.cell(QStringLiteral("SELECT count(*) FROM source_items WHERE id = 's2'")).toInt(), 0)
        << "private stays home";

    // B edits one row, deletes another and adds a post; A follows.
    VariantsCompanion edit;
    // Sets three columns, leaving the others as they are. The dirty mark gets the row pushed, and
    // the stamp makes it newer than the seeded version.
    edit.body = QStringLiteral("First variant, edited on B");
    edit.updatedAt = kRowStamp.plusSeconds(600);
    edit.syncStatus = QStringLiteral("dirty");
    await(b.db->update(edit, Where::eq(QStringLiteral("id"), QStringLiteral("v1"))));
    await(b.db->deleteWhere<Variant>(Where::eq(QStringLiteral("id"), QStringLiteral("v2"))));
    // Deleting the row leaves nothing to push, so the tombstone has to be added by hand to carry
    // the deletion to the backend.
    b.insert(tombstoneFor(QStringLiteral("variants"), QStringLiteral("v2"), kRowStamp.plusSeconds(600)));
    b.insert(plainPost(QStringLiteral("p2"), QStringLiteral("From B")));

    const SyncSummary pushedByB = await(b.service->syncNow());
    // One of each: the rows B had pulled earlier must not be counted as its own changes and sent
    // back.
    EXPECT_EQ(pushedByB.pushedVariants, 1);
    EXPECT_EQ(pushedByB.pushedDeletedVariants, 1);
    EXPECT_EQ(pushedByB.pushedPosts, 1);
    const SyncSummary pulledByA = await(a.service->syncNow());
    EXPECT_EQ(pulledByA.deletedVariants, 1);

    EXPECT_EQ(contentOf(a), contentOf(b));
    const Json variants = contentOf(a)["variants"];
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_EQ(variants[0]["text"], "First variant, edited on B");
    // The edit of v1 replaced its stored row instead of adding one, and v2 is remembered as
    // deleted rather than merely absent.
    EXPECT_EQ(store.rows(QStringLiteral("variants")).size(), 1u);
    EXPECT_TRUE(store.isDeleted(QStringLiteral("variants"), QStringLiteral("v2")));

    // Both are settled: nothing dirty but the private note, no tombstones, nothing to push.
    for (SyncDevice* d : {&a, &b}) {
        EXPECT_EQ(d->cell(QStringLiteral("SELECT count(*) FROM sync_tombstones")).toInt(), 0);
        EXPECT_EQ(d->cell(QStringLiteral("SELECT count(*) FROM variants WHERE sync_status != 'clean'")).toInt(), 0);
        EXPECT_EQ(d->cell(QStringLiteral("SELECT count(*) FROM posts WHERE sync_status != 'clean'")).toInt(), 0);
    }
    // Taken once both are settled; a further run on each must pull without pushing, or the two
    // would keep echoing rows to each other.
    const int pushesBefore = store.pushCount();
    await(a.service->syncNow());
    await(b.service->syncNow());
    EXPECT_EQ(store.pushCount(), pushesBefore);
    // Both devices have read up to the store's latest change, B's own pushes included.
    EXPECT_EQ(a.storedCursor(), store.cursor());
    EXPECT_EQ(b.storedCursor(), store.cursor());
}

// Runs the test once per applier, named simple and real, so a failure in just one of them points
// to the applier rather than the sync service.
INSTANTIATE_TEST_SUITE_P(ApplySteps, SyncConvergence, ::testing::ValuesIn(applySteps()),
    [](const ::testing::TestParamInfo<ApplyStep>& info) { return std::string(info.param.name); });

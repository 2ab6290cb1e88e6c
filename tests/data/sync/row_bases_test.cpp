// What a row's base holds once a write first turns the clean row dirty, whichever way the write
// goes, and that writes leaving a row clean (a pulled row first of all) keep no base at all.

#include "data/db/app_database.h"
#include "data/db/legacy_schema.h"
#include "data/sync/row_bases.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_value_meaning.h"
#include "support/async_helpers.h"
#include "support/temp_database.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace corvanta {
namespace {

using testing::await;
using testing::TempDatabase;

constexpr std::int64_t kSynced = 1'709'294'400; // 2024-03-01T12:00:00Z
const QString kId = QStringLiteral("d1");

// The draft as this device last had it in common with the account.
DraftsCompanion syncedDraft()
{
    auto row = DraftsCompanion::insert(kId);
    row.canonicalMarkdown = QStringLiteral("as synced");
    row.tone = 0.4;
    row.polishInstruction = std::optional<QString>(QStringLiteral("tighten"));
    row.polishExcludedSourceIds = QStringList{QStringLiteral("s1")};
    row.createdAt = Instant::fromSeconds(kSynced - 3600);
    row.updatedAt = Instant::fromSeconds(kSynced);
    row.syncStatus = QStringLiteral("clean");
    return row;
}

// The same draft in a file of schema version 19, written by the program of that time.
void writeSyncedDraftAtVersion19(const QString& path)
{
    testing::writeLegacyFile(path, 19, [](SqliteConnection& c) {
        c.execute(QStringLiteral("INSERT INTO drafts (id, canonical_markdown, tone, polish_instruction, "
                                 "polish_excluded_source_ids, sync_status, created_at, updated_at) "
                                 "VALUES (?, 'as synced', 0.4, 'tighten', '[\"s1\"]', 'clean', ?, ?)"),
            {SqlValue(kId), SqlValue(kSynced - 3600), SqlValue(kSynced)});
    });
}

// The whole draft as edited here, its sync status set to `status` or left out of the write.
DraftsCompanion typed(const std::optional<QString>& status)
{
    auto row = syncedDraft();
    row.canonicalMarkdown = QStringLiteral("typed here");
    row.updatedAt = Instant::fromSeconds(kSynced + 60);
    row.syncStatus = status ? Value<QString>(*status) : Value<QString>();
    return row;
}

Draft draftIn(TempDatabase& temp)
{
    return await(temp->selectSingle<Draft>(Query(Where::eq(QStringLiteral("id"), kId))));
}

std::optional<StoredRowBase> entryOf(TempDatabase& temp)
{
    return await(temp->run([](DbTx& tx) {
        const auto found = readSyncRowBases(tx, QStringLiteral("drafts"), {SqlValue(kId)});
        return found.contains(kId) ? std::optional(found.value(kId)) : std::nullopt;
    }));
}

struct BaseCase {
    const char* name;
    std::function<void(TempDatabase&)> write;
    // Whether the write turned the clean row dirty; otherwise the row stays clean.
    bool dirties;
    // The file holds the draft at schema version 19 and `write` opens it.
    bool fromVersion19 = false;
    // Before the write, the row was edited and that edit pushed and accepted: clean again,
    // with the base of the edit kept.
    bool pushedSince = false;
};

void editAndPush(TempDatabase& temp)
{
    DraftsCompanion edit;
    edit.canonicalMarkdown = QStringLiteral("pushed from here");
    edit.syncStatus = QStringLiteral("dirty");
    await(temp->update(edit, Where::eq(QStringLiteral("id"), kId)));
    DraftsCompanion accepted;
    accepted.syncStatus = QStringLiteral("clean");
    await(temp->update(accepted, Where::eq(QStringLiteral("id"), kId)));
}

// Runs one case on a file of its own.
void checkBaseCase(const BaseCase& c)
{
    TempDatabase temp;
    if (c.fromVersion19) {
        temp.close();
        QFile::remove(temp.filePath());
        writeSyncedDraftAtVersion19(temp.filePath());
    } else {
        await(temp->insert(syncedDraft()));
    }
    const std::optional<Draft> synced = c.fromVersion19 ? std::nullopt : std::optional(draftIn(temp));
    if (c.pushedSince)
        editAndPush(temp);
    const std::optional<Draft> before = c.fromVersion19 ? std::nullopt : std::optional(draftIn(temp));

    c.write(temp);

    const Draft after = draftIn(temp);
    EXPECT_EQ(after.syncStatus, c.dirties ? "dirty" : "clean");
    const std::optional<StoredRowBase> entry = entryOf(temp);
    if (!c.dirties) {
        EXPECT_FALSE(entry.has_value());
        EXPECT_EQ(temp.cell(QStringLiteral("SELECT COUNT(*) FROM sync_row_bases")).toInt(), 0);
        return;
    }
    ASSERT_TRUE(entry.has_value());
    ASSERT_TRUE(entry->base.has_value());
    const std::optional<Draft> base = recordFromRowBase<Draft>(*entry->base);
    ASSERT_TRUE(base.has_value()) << entry->base->dump();
    // The file of version 19 held the draft as the current schema reads it, clean.
    Draft expected = synced.value_or(after);
    if (c.fromVersion19) {
        expected.syncStatus = QStringLiteral("clean");
        expected.updatedAt = Instant::fromSeconds(kSynced);
    }
    EXPECT_EQ(*base, expected);
    EXPECT_EQ(base->canonicalMarkdown, "as synced");
    // The version pushed since joins the base it was edited from.
    if (c.pushedSince) {
        ASSERT_EQ(entry->pushes.size(), 1u);
        EXPECT_EQ(recordFromRowBase<Draft>(entry->pushes.front()), before);
    } else {
        EXPECT_TRUE(entry->pushes.empty());
    }
}

TEST(RowBases, TheWriteThatFirstTurnsARowDirtyKeepsItsCleanCellsAndNoOtherWriteKeepsAny)
{
    const auto dirty = std::optional<QString>(QStringLiteral("dirty"));
    const auto clean = std::optional<QString>(QStringLiteral("clean"));
    const BaseCase cases[] = {
        {"an update", [&](TempDatabase& t) { await(t->update(typed(dirty), Where::eq(QStringLiteral("id"), kId))); },
            true},
        {"an upsert", [&](TempDatabase& t) { await(t->upsert(typed(dirty))); }, true},
        {"an insert-or-replace", [&](TempDatabase& t) { await(t->insertOrReplace(typed(dirty))); }, true},
        {"an insert-or-replace leaving the status to its default",
            [](TempDatabase& t) { await(t->insertOrReplace(typed(std::nullopt))); }, true},
        {"an update in a job of several writes",
            [&](TempDatabase& t) {
                await(t->transaction([&](DbTx& tx) {
                    tx.update(typed(dirty), Where::eq(QStringLiteral("id"), kId));
                    tx.update(typed(dirty), Where::eq(QStringLiteral("id"), kId));
                }));
            },
            true},
        {"the upgrade step that pushes polished drafts again", [](TempDatabase& t) { t.reopen(); }, true, true},
        {"an update after a push accepted since the base was taken",
            [&](TempDatabase& t) { await(t->update(typed(dirty), Where::eq(QStringLiteral("id"), kId))); }, true, false,
            true},
        {"a pulled version",
            [](TempDatabase& t) {
                PulledPage page;
                page.upserts[QStringLiteral("drafts")] = {Json{{"id", "d1"}, {"canonical_markdown", "from elsewhere"},
                    {"created_at", "2024-03-01T11:00:00.000Z"}, {"updated_at", "2024-03-01T12:05:00.000Z"}}};
                SyncRunState state;
                const ManualClock clock(Instant::fromSeconds(kSynced + 600));
                await(t->transaction([&](DbTx& tx) { applyPulledPage(tx, page, state, clock); }));
            },
            false},
        {"an upsert leaving the status as it is", [](TempDatabase& t) { await(t->upsert(typed(std::nullopt))); },
            false},
        {"an update that keeps the row clean",
            [&](TempDatabase& t) { await(t->update(typed(clean), Where::eq(QStringLiteral("id"), kId))); }, false},
        {"an update the file refuses, its failure caught in the job",
            [&](TempDatabase& t) {
                await(t->transaction([&](DbTx& tx) {
                    auto other = syncedDraft();
                    other.id = QStringLiteral("d2");
                    tx.insert(other);
                    auto edit = typed(dirty);
                    edit.id = QStringLiteral("d2");
                    EXPECT_ANY_THROW(tx.update(edit, Where::eq(QStringLiteral("id"), kId)));
                }));
            },
            false},
        {"an update of another row",
            [&](TempDatabase& t) { await(t->update(typed(dirty), Where::eq(QStringLiteral("id"), "d2"))); }, false},
    };
    for (const BaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        checkBaseCase(c);
    }
}

// A file written while triggers took the bases loses them when it is opened: writes that leave a
// row clean run nothing for the bases. A row's entry still goes with the row.
TEST(RowBases, TheTriggersOfAnEarlierFileGoAndADeleteStillTakesTheEntryAlong)
{
    TempDatabase temp;
    await(temp->insert(syncedDraft()));
    temp.exec(QStringLiteral("CREATE TRIGGER sync_row_base_edited_drafts AFTER UPDATE ON drafts BEGIN SELECT 1; END"));
    temp.exec(QStringLiteral("CREATE TRIGGER sync_row_base_replaced_posts BEFORE INSERT ON posts BEGIN SELECT 1; END"));
    temp.reopen();

    const auto triggers = temp.rows(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name NOT LIKE 'sync_row_base_deleted_%'"));
    EXPECT_TRUE(triggers.empty()) << triggers.front().at(0).toText().toStdString();

    await(temp->update(typed(QStringLiteral("dirty")), Where::eq(QStringLiteral("id"), kId)));
    ASSERT_TRUE(entryOf(temp).has_value());
    await(temp->deleteWhere<Draft>(Where::eq(QStringLiteral("id"), kId)));
    EXPECT_FALSE(entryOf(temp).has_value());
}

// A base keeps what a merge needs, not a second copy of the row: a large text as the digest of
// its meaning, and each push since as the cells it changed. An entry an earlier program wrote,
// with its latest push whole, still reads.
TEST(RowBases, AnEntryKeepsLargeTextsAsDigestsAndEachPushAsWhatItChanged)
{
    TempDatabase temp;
    const QString large = QString(200 * 1024, QLatin1Char('w'));
    auto synced = syncedDraft();
    synced.canonicalMarkdown = large;
    await(temp->insert(synced));
    for (int push = 1; push <= 5; ++push) {
        DraftsCompanion edit;
        edit.polishInstruction = std::optional<QString>(QStringLiteral("push %1").arg(push));
        edit.updatedAt = Instant::fromSeconds(kSynced + push);
        edit.syncStatus = QStringLiteral("dirty");
        await(temp->update(edit, Where::eq(QStringLiteral("id"), kId)));
        DraftsCompanion accepted;
        accepted.syncStatus = QStringLiteral("clean");
        await(temp->update(accepted, Where::eq(QStringLiteral("id"), kId)));
    }
    DraftsCompanion typedAgain;
    typedAgain.canonicalMarkdown = QStringLiteral("typed");
    typedAgain.syncStatus = QStringLiteral("dirty");
    await(temp->update(typedAgain, Where::eq(QStringLiteral("id"), kId)));

    EXPECT_LT(temp.cell(QStringLiteral("SELECT length(base) + length(pushed) FROM sync_row_bases")).toInt(), 4096);
    const std::optional<StoredRowBase> entry = entryOf(temp);
    ASSERT_TRUE(entry && entry->base);
    const Json text = entry->base->value("canonical_markdown", Json());
    EXPECT_TRUE(isSyncValueDigest(text));
    EXPECT_TRUE(sameSyncValueMeaning("canonical_markdown", text, Json(large.toStdString())));
    EXPECT_FALSE(sameSyncValueMeaning("canonical_markdown", text, Json(large.toStdString() + "!")));
    ASSERT_EQ(entry->pushes.size(), 5u);
    for (int push = 1; push <= 5; ++push) {
        const auto version = recordFromRowBase<Draft>(entry->pushes[std::size_t(push - 1)]);
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(version->polishInstruction, QStringLiteral("push %1").arg(push));
        EXPECT_EQ(version->updatedAt, Instant::fromSeconds(kSynced + push));
        EXPECT_EQ(version->tone, 0.4);
    }

    temp.exec(QStringLiteral("UPDATE sync_row_bases SET base = json_object('canonical_markdown', 'as synced'), "
                             "pushed = json_object('canonical_markdown', 'pushed whole')"));
    const std::optional<StoredRowBase> earlier = entryOf(temp);
    ASSERT_TRUE(earlier && earlier->base);
    ASSERT_EQ(earlier->pushes.size(), 1u);
    EXPECT_EQ(earlier->pushes.front().value("canonical_markdown", Json()), "pushed whole");
}

} // namespace
} // namespace corvanta

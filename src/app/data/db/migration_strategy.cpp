/*
 * Builds the tables of a database file and brings an older file up to the current schema. Migrator
 * turns table descriptions into statements run on its DbTx, upgradeSchema chooses steps by the
 * file's starting version, and appMigrationStrategy wraps both, with the date repair, as the
 * callbacks run on opening. The steps must stay in version order, because later ones alter tables
 * and read columns that earlier ones made. New tables are created from the current descriptions,
 * so later column steps find those columns present and skip them.
 */
#include "data/db/migration_strategy.h"

#include "core/exception.h"
#include "data/db/legacy_date_time_repair.h"
#include "data/sync/row_bases.h"

namespace corvanta {

void Migrator::createAll()
{
    for (const TableInfo* table : entities_)
        createTable(*table);
}

void Migrator::createTable(const TableInfo& table)
{
    // A table that already exists is left exactly as it is, columns included. That is why a new
    // column needs its own upgrade step as well as its place in the description.
    tx_.customStatement(table.createStatement());
}

bool Migrator::hasColumn(const QString& table, const QString& column)
{
    const auto rows = tx_.customSelect(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    for (const auto& row : rows) {
        if (row.value(QStringLiteral("name")).toText() == column)
            return true;
    }
    return false;
}

void Migrator::addColumn(const TableInfo& table, const QString& column)
{
    const ColumnInfo* info = table.column(column);
    // Thrown before any statement has run, so a wrong column name leaves the table untouched.
    if (!info)
        throw StateError(QStringLiteral("Table %1 has no column \"%2\"").arg(table.name(), column));
    QString declaration = info->declaration();
    // SQLite refuses ADD COLUMN with an expression default (the current-second stamp): add
    // the column with a constant default and stamp the existing rows with the current second.
    const bool expressionDefault = info->defaultSql() && info->defaultSql()->startsWith(QLatin1Char('('));
    // Swaps the default inside the declaration: "... DEFAULT (expr)" becomes "... DEFAULT 0". The
    // match is on the exact text " DEFAULT " followed by defaultSql(), so ColumnInfo must write
    // its declaration in that form.
    if (expressionDefault)
        declaration.replace(QStringLiteral(" DEFAULT ") + *info->defaultSql(), QStringLiteral(" DEFAULT 0"));
    const QString alter = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table.name(), declaration);
    if (!expressionDefault) {
        // A single ALTER either adds the column or fails as a whole, so it needs no savepoint.
        tx_.customStatement(alter);
        return;
    }
    // Both or neither: a column left at 0 would never be stamped, since a later run finds it.
    tx_.customStatement(QStringLiteral("SAVEPOINT add_stamped_column"));
    try {
        tx_.customStatement(alter);
        // QString::arg fills only numbered markers, so strftime's %s reaches SQLite unchanged.
        // There is no WHERE because every row present has just received the placeholder 0.
        tx_.customStatement(QStringLiteral("UPDATE %1 SET %2 = CAST(strftime('%s', 'now') AS INTEGER)")
                                .arg(quoteIdentifier(table.name()), quoteIdentifier(column)));
        tx_.customStatement(QStringLiteral("RELEASE add_stamped_column"));
    } catch (...) {
        // ROLLBACK TO undoes the ALTER and the UPDATE but leaves the savepoint open; the RELEASE
        // after it closes it. The rethrow then passes on the first error.
        tx_.customStatement(QStringLiteral("ROLLBACK TO add_stamped_column"));
        tx_.customStatement(QStringLiteral("RELEASE add_stamped_column"));
        throw;
    }
}

bool Migrator::addColumnIfMissing(const TableInfo& table, const QString& column)
{
    if (hasColumn(table.name(), column))
        return false;
    addColumn(table, column);
    return true;
}

namespace {

// An unknown table name throws, so a misspelt step stops the upgrade instead of being skipped.
const TableInfo& tableOf(const Migrator& m, const QString& name)
{
    for (const TableInfo* table : m.entities()) {
        if (table->name() == name)
            return *table;
    }
    throw StateError(QStringLiteral("No table named ") + name);
}

// Checks the columns one by one, so a table that has some of them gets just the rest. The
// descriptions are those of the current schema: a column named in an old step must still be
// declared there, or addColumn throws for a file that lacks it.
void addIfMissing(Migrator& m, const char* table, std::initializer_list<const char*> columns)
{
    const TableInfo& info = tableOf(m, QString::fromLatin1(table));
    for (const char* column : columns)
        m.addColumnIfMissing(info, QString::fromLatin1(column));
}

void create(Migrator& m, const char* table)
{
    m.createTable(tableOf(m, QString::fromLatin1(table)));
}

// A source item with a post but no project takes its post's project.
const char* const kBackfillSourceProjects = R"sql(
    UPDATE source_items
    SET project_id = (SELECT posts.project_id FROM posts WHERE posts.id = source_items.post_id)
    WHERE post_id IS NOT NULL AND (project_id IS NULL OR project_id = ''))sql";

// Drafts that carry polish settings are pushed again so the backend learns them.
const char* const kPolishedDrafts = R"sql(
    COALESCE(TRIM(polish_instruction), '') != '' OR COALESCE(polish_excluded_source_ids, '[]') != '[]')sql";
// Stops at WHERE on purpose: kPolishedDrafts is appended when it runs, so the rows marked dirty
// are chosen by the same condition as the rows whose sync bases are kept first.
const char* const kBackfillDirtyPolishedDrafts = R"sql(
    UPDATE drafts
    SET sync_status = 'dirty', updated_at = CAST(strftime('%s', 'now') AS INTEGER)
    WHERE )sql";

// A post without a polish instruction takes the one of its most recently updated draft.
const char* const kBackfillPostPolishInstruction = R"sql(
    UPDATE posts
    SET polish_instruction = (
        SELECT drafts.polish_instruction FROM drafts
        WHERE drafts.post_id = posts.id AND COALESCE(TRIM(drafts.polish_instruction), '') != ''
        ORDER BY drafts.updated_at DESC LIMIT 1)
    WHERE COALESCE(TRIM(posts.polish_instruction), '') = '')sql";

} // namespace

// The tests are independent, not a chain of else branches: a file at version 27 runs the last two
// steps, one at version 3 runs every step from "from < 4" on except the one for exactly 8. A new
// step goes at the end with the next number.
void upgradeSchema(Migrator& m, int from)
{
    auto sql = [&m](const char* statement) { m.tx().customStatement(QString::fromUtf8(statement)); };

    if (from < 2) {
        addIfMissing(m, "drafts", {"sync_status"});
        addIfMissing(m, "variants", {"sync_status"});
        addIfMissing(m, "publish_logs", {"updated_at", "sync_status"});
        addIfMissing(m, "style_profiles", {"sync_status"});
    }
    if (from < 3)
        create(m, "sync_conflicts");
    if (from < 4)
        create(m, "bundles");
    if (from < 5)
        addIfMissing(m, "source_items", {"bundle_id"});
    if (from < 6)
        addIfMissing(m, "bundles", {"canonical_draft_id"});
    if (from < 7)
        create(m, "scheduled_posts");
    // The steps below that alter posts, and the project backfill that reads it, rely on the table
    // made here.
    if (from < 8) {
        create(m, "projects");
        create(m, "posts");
        addIfMissing(m, "source_items", {"post_id"});
        addIfMissing(m, "drafts", {"post_id", "content_type"});
        addIfMissing(m, "style_profiles", {"personal_traits", "differentiation_points", "custom_prompt"});
    }
    // Only version 8 made these two tables without their sync status; older files get
    // them whole from the step above.
    if (from == 8) {
        addIfMissing(m, "projects", {"sync_status"});
        addIfMissing(m, "posts", {"sync_status"});
    }
    if (from < 10) {
        addIfMissing(m, "publish_logs", {"post_id"});
        addIfMissing(m, "scheduled_posts", {"post_id"});
    }
    if (from < 11)
        addIfMissing(m, "bundles", {"post_id"});
    if (from < 12)
        addIfMissing(m, "bundles", {"sync_status"});
    if (from < 13)
        addIfMissing(m, "source_items", {"sync_status"});
    if (from < 14)
        create(m, "sync_tombstones");
    if (from < 15)
        addIfMissing(m, "posts", {"cover_image_url", "cover_image_data_uri", "cover_image_prompt"});
    if (from < 16) {
        addIfMissing(m, "source_items", {"project_id"});
        // Needs post_id from the version 8 step and project_id from the line above. Items that
        // already have a project fall outside its WHERE, so running it again does not overwrite
        // them.
        sql(kBackfillSourceProjects);
    }
    if (from < 17)
        addIfMissing(m, "drafts", {"polish_excluded_source_ids"});
    if (from < 18)
        addIfMissing(m, "drafts", {"polish_instruction"});
    if (from < 19)
        addIfMissing(m, "posts", {"humanize_strictness"});
    // The condition reads polish_excluded_source_ids and polish_instruction, so this must stay
    // after the steps for 17 and 18. An instruction of blanks trims to '' and does not count as a
    // setting.
    if (from < 20) {
        // As any edit: what the drafts had in common with the account stays known.
        keepSyncRowBasesBeforeDirtying(
            m.tx(), QStringLiteral("drafts"), Where::raw(QString::fromUtf8(kPolishedDrafts)));
        m.tx().customStatement(QString::fromUtf8(kBackfillDirtyPolishedDrafts) + QString::fromUtf8(kPolishedDrafts));
    }
    if (from < 21) {
        addIfMissing(m, "posts", {"draft_template_type", "polish_instruction"});
        // Runs after the posts column is added, and reads the drafts column that the step for 18
        // provides.
        sql(kBackfillPostPolishInstruction);
    }
    if (from < 22)
        addIfMissing(m, "posts", {"style_profile_id"});
    if (from < 23) {
        addIfMissing(m, "style_profiles", {"confidence"});
        addIfMissing(m, "drafts", {"confidence"});
        addIfMissing(m, "projects", {"style_profile_id"});
    }
    if (from < 24) {
        addIfMissing(m, "style_profiles", {"voice_modes", "mode_strength"});
        addIfMissing(m, "posts", {"voice_modes_override_enabled", "voice_modes_override", "mode_strength_override"});
    }
    if (from < 25)
        addIfMissing(m, "style_profiles", {"preferred_discourse_markers", "avoided_discourse_markers"});
    // This column is spelled out in SQL instead of taken from the table description, so the lookup
    // that addColumnIfMissing would do is made here. The constant default fills the existing rows
    // with '{}'.
    if (from < 26 && !m.hasColumn(QStringLiteral("style_profiles"), QStringLiteral("surface_habits")))
        sql("ALTER TABLE style_profiles ADD COLUMN surface_habits TEXT NOT NULL DEFAULT '{}'");
    if (from < 27) {
        addIfMissing(m, "source_items",
            {"extracted_url", "extracted_title", "extracted_summary", "extracted_content", "extracted_at",
                "extraction_status", "extraction_error"});
    }
    if (from < 28)
        addIfMissing(
            m, "posts", {"tone_override", "punchiness_override", "emoji_level_override", "confidence_override"});
    if (from < 29)
        addIfMissing(m, "source_items", {"category"});
}

MigrationStrategy appMigrationStrategy()
{
    MigrationStrategy strategy;
    strategy.repairLegacyDateTimes = [](DbTx& tx) { LegacyDateTimeRepair::repairAll(tx); };
    strategy.onCreate = [](Migrator& m) { m.createAll(); };
    // The target version is ignored: upgradeSchema always runs to its last step.
    strategy.onUpgrade = [](Migrator& m, int from, int) {
        upgradeSchema(m, from);
        LegacyDateTimeRepair::repairAll(m.tx());
    };
    // The sync engine's local table comes first: from then on the connection's edits fill it.
    strategy.beforeOpen = [](Migrator& m) {
        openSyncRowBases(m.tx());
        // After an upgrade this is a second pass. Cells already brought to whole seconds, about
        // 1.7e9 for a present-day date, lie far below the legacy threshold of 10^14 and are not
        // rewritten.
        LegacyDateTimeRepair::repairAll(m.tx());
    };
    return strategy;
}

} // namespace corvanta

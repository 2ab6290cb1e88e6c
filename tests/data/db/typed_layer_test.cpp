/*
 * Tests the typed database layer on real temporary files: defaults, conversions between stored
 * cells and record fields, checks before writing, queries, transactions and the worker that runs
 * the jobs. Records are written through companions, whose absent fields mean "not given", and many
 * results are read back with plain SQL so that the typed reader cannot hide what was stored.
 * Several tests open a second SQLite connection with the C API, either as a reference for text
 * conversion or as another program writing to the same file. A job is queued when it is issued;
 * await delivers its result or throws its error.
 */
#include "data/db/app_database.h"
#include "support/temp_database.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::TempDatabase;
using corvanta::testing::waitUntil;

namespace {

// Read before and after a write to bound the time stamp that the write stores by default.
std::int64_t nowSeconds()
{
    return systemClock()->now().seconds();
}

// Runs the call and returns the message of the AppException it throws. If nothing is thrown the
// result is "no error", so a comparison with the expected message fails with readable text. Other
// exception types pass through and fail the test.
template <typename F>
QString errorText(F&& run)
{
    try {
        run();
    } catch (const AppException& e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

// Every stored cell of the one row of `table`, by column name.
std::map<QString, SqlValue> storedRow(TempDatabase& db, const QString& table)
{
    const auto rows = db.rows(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
    // EXPECT instead of ASSERT, because ASSERT needs a function returning void. The test for an
    // empty result below keeps front() from being called without a row.
    EXPECT_EQ(rows.size(), 1u);
    std::map<QString, SqlValue> cells;
    if (rows.empty())
        return cells;
    for (int i = 0; i < rows.front().size(); ++i)
        cells[rows.front().columnNames().at(i)] = rows.front().at(i);
    return cells;
}

} // namespace

// Inserts one row per table with nothing but the required fields and compares each stored cell
// with an explicit list. A column missing from the list must be NULL, so a new column with a
// default needs an entry here.
TEST(TypedLayer, InsertWithOnlyRequiredFieldsStoresEveryDefault)
{
    // A marker, not a value to be stored. Where an expected cell equals it, the stored one must be
    // an integer between the seconds read before and after the insert.
    const SqlValue now = SqlValue(QStringLiteral("<now>"));
    struct Case {
        QString table;
        std::function<Task<void>(AppDatabase&)> insert;
        std::map<QString, SqlValue> nonNull;
    };
    const std::map<QString, SqlValue> standard = {
        {"created_at", now}, {"updated_at", now}, {"sync_status", SqlValue("dirty")}};
    // Adds the three columns shared by most tables. A map insert keeps keys that are already
    // present, so an entry given by the case itself takes precedence over the standard one.
    auto with = [&](std::map<QString, SqlValue> cells) {
        cells.insert(standard.begin(), standard.end());
        return cells;
    };
    const Instant due = Instant::fromSeconds(1'800'000'000);
    const std::vector<Case> cases = {
        {"style_profiles", [](AppDatabase& db) { return db.insert(StyleProfilesCompanion::insert("s1")); },
            with({{"id", SqlValue("s1")}, {"voice_name", SqlValue("Tovin")}, {"casual_formal", SqlValue(0.6)},
                {"punchiness", SqlValue(0.7)}, {"emoji_level", SqlValue("light")}, {"confidence", SqlValue(0.7)},
                {"banned_phrases", SqlValue("[]")}, {"personal_traits", SqlValue("[]")},
                {"voice_modes", SqlValue("[]")}, {"mode_strength", SqlValue(0.4)},
                {"preferred_discourse_markers", SqlValue("[]")}, {"avoided_discourse_markers", SqlValue("[]")},
                {"differentiation_points", SqlValue("[]")}, {"surface_habits", SqlValue("{}")}})},
        {"projects", [](AppDatabase& db) { return db.insert(ProjectsCompanion::insert("pr1", "Name")); },
            with({{"id", SqlValue("pr1")}, {"name", SqlValue("Name")}, {"status", SqlValue("active")}})},
        {"posts", [](AppDatabase& db) { return db.insert(PostsCompanion::insert("p1", "")); },
            with({{"id", SqlValue("p1")}, {"title", SqlValue("")}, {"content_type", SqlValue("general_post")},
                {"humanize_strictness", SqlValue(0.7)}, {"voice_modes_override_enabled", SqlValue(0)},
                {"voice_modes_override", SqlValue("[]")}, {"status", SqlValue("active")}})},
        {"source_items", [](AppDatabase& db) { return db.insert(SourceItemsCompanion::insert("i1", "link")); },
            with({{"id", SqlValue("i1")}, {"type", SqlValue("link")}, {"tags", SqlValue("[]")},
                {"category", SqlValue("standard")}})},
        {"drafts", [](AppDatabase& db) { return db.insert(DraftsCompanion::insert("d1")); },
            with({{"id", SqlValue("d1")}, {"canonical_markdown", SqlValue("")},
                {"polish_excluded_source_ids", SqlValue("[]")}})},
        {"variants", [](AppDatabase& db) { return db.insert(VariantsCompanion::insert("v1", "d1", "x", "body")); },
            with({{"id", SqlValue("v1")}, {"draft_id", SqlValue("d1")}, {"platform", SqlValue("x")},
                {"text", SqlValue("body")}})},
        {"publish_logs", [](AppDatabase& db) { return db.insert(PublishLogsCompanion::insert("l1", "x", "assisted")); },
            with({{"id", SqlValue("l1")}, {"platform", SqlValue("x")}, {"mode", SqlValue("assisted")},
                {"status", SqlValue("draft")}})},
        {"scheduled_posts",
            [due](AppDatabase& db) { return db.insert(ScheduledPostsCompanion::insert("q1", "x", "text", due)); },
            with({{"id", SqlValue("q1")}, {"platform", SqlValue("x")}, {"content", SqlValue("text")},
                {"scheduled_for", SqlValue(1'800'000'000)}, {"status", SqlValue("queued")}})},
        {"sync_conflicts",
            [](AppDatabase& db) {
                // The payloads and detected_at are left absent, so that their defaults, "{}" and
                // the current time, are what gets stored.
                SyncConflictsCompanion c;
                c.id = QStringLiteral("conflict:posts:p1");
                c.entityType = QStringLiteral("posts");
                c.entityId = QStringLiteral("p1");
                return db.insert(c);
            },
            {{"id", SqlValue("conflict:posts:p1")}, {"entity_type", SqlValue("posts")}, {"entity_id", SqlValue("p1")},
                {"local_payload", SqlValue("{}")}, {"remote_payload", SqlValue("{}")}, {"detected_at", now}}},
        {"sync_tombstones",
            [](AppDatabase& db) { return db.insert(SyncTombstonesCompanion::insert("drafts:d1", "drafts", "d1")); },
            {{"id", SqlValue("drafts:d1")}, {"entity_type", SqlValue("drafts")}, {"entity_id", SqlValue("d1")},
                {"created_at", now}}},
        {"bundles", [](AppDatabase& db) { return db.insert(BundlesCompanion::insert("b1", "Bundle")); },
            with({{"id", SqlValue("b1")}, {"name", SqlValue("Bundle")}, {"anchor_type", SqlValue("youtube")},
                {"related_variant_ids", SqlValue("[]")}})},
    };
    // One case for each table the database declares. A table added without a case stops the test
    // here instead of going unchecked.
    ASSERT_EQ(cases.size(), AppDatabase::allSchemaEntities().size());

    TempDatabase db;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        const std::int64_t before = nowSeconds();
        await(c.insert(db.db()));
        const std::int64_t after = nowSeconds();
        for (const auto& [column, value] : storedRow(db, c.table)) {
            SCOPED_TRACE(column.toStdString());
            auto expected = c.nonNull.find(column);
            if (expected == c.nonNull.end()) {
                EXPECT_TRUE(value.isNull()) << value.debugText().toStdString();
            } else if (expected->second == now) {
                // The type is asserted first, so that a time stored as text is reported as such
                // and is not passed to toInt.
                ASSERT_TRUE(value.isInteger());
                EXPECT_GE(value.toInt(), before);
                EXPECT_LE(value.toInt(), after);
            } else {
                EXPECT_EQ(value, expected->second) << value.debugText().toStdString();
            }
        }
    }

    const Post post = await(db->selectSingle<Post>(Query(Where::eq("id", "p1"))));
    EXPECT_EQ(post.contentType, "general_post");
    EXPECT_EQ(post.humanizeStrictness, 0.7);
    EXPECT_FALSE(post.voiceModesOverrideEnabled);
    EXPECT_TRUE(post.voiceModesOverride.isEmpty());
    // Both stamps were left to their defaults, and the row must carry the same second in each.
    EXPECT_EQ(post.createdAt, post.updatedAt);
    const StyleProfile profile = await(db->selectSingle<StyleProfile>(Query()));
    EXPECT_EQ(profile.voiceName, "Tovin");
    EXPECT_EQ(profile.surfaceHabits, Json::object());
    EXPECT_FALSE(profile.customPrompt.has_value());
}

TEST(TypedLayer, DateTimesAreStoredInWholeSecondsAndReadBackAsThatInstant)
{
    TempDatabase db;
    // 999 milliseconds past second 1700049600. Dropping the fraction gives 1700049600, while
    // rounding would give 1700049601, so the value tells the two apart. The fraction is lost for
    // good, and the record read back differs from the instant written.
    const Instant noonAndABit = Instant::fromMicros(1'700'049'600'999'000);
    auto log = PublishLogsCompanion::insert("l1", "x", "assisted");
    log.postedAt = noonAndABit;
    await(db->insert(log));
    EXPECT_EQ(db.cell("SELECT posted_at FROM publish_logs"), SqlValue(1'700'049'600));
    const PublishLog read = await(db->selectSingle<PublishLog>(Query(Where::eq("id", "l1"))));
    EXPECT_EQ(read.postedAt, Instant::fromSeconds(1'700'049'600));
}

// A bound text is stored as SQLite itself reads its UTF-16, lone surrogates included, wherever
// in the text they stand.
TEST(TypedLayer, BoundTextsAreStoredAsSqliteReadsTheirUtf16)
{
    TempDatabase db;
    db.exec("CREATE TABLE scratch (v TEXT)");
    // A separate in-memory connection serves as the reference. It receives the UTF-16 units
    // directly and lets SQLite convert them, so the expected bytes are not worked out by the code
    // under test or by Qt.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    sqlite3_stmt* oracle = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT CAST(? AS BLOB)", -1, &oracle, nullptr), SQLITE_OK);
    const auto sqliteBytes = [&](const QString& text) {
        // A statement that has been stepped must be reset before it takes a new binding. SQLite
        // would otherwise refuse the bind, and the old text would stay.
        sqlite3_reset(oracle);
        // The length is in bytes, two for each UTF-16 unit. SQLITE_TRANSIENT makes SQLite take its
        // own copy of the text.
        sqlite3_bind_text16(oracle, 1, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(oracle), SQLITE_ROW);
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(oracle, 0)), sqlite3_column_bytes(oracle, 0));
    };
    // Ten UTF-16 units repeated to 1000, mixing characters that take one, two and three bytes in
    // UTF-8. This makes the byte position drift away from the unit position, and the text is long
    // enough to place faults deep inside it.
    const QString words = QStringLiteral("words é € ").repeated(100);
    const auto with = [&](qsizetype at, std::initializer_list<char16_t> units) {
        QString text = words;
        text.insert(at, QStringView(units.begin(), qsizetype(units.size())));
        return text;
    };
    // One character outside the basic plane. In a QString it is two units forming a valid
    // surrogate pair, in contrast to the lone surrogates below.
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Lone surrogates alone, in the wrong order, doubled, and at the start, middle and end of a
    // text. In the repeated pattern position 517 is right after é, 518 right before € and 519
    // right after it, so the broken units touch characters of different byte lengths.
    const std::vector<QString> cases{
        QStringLiteral("plain"),
        words,
        words + pair + words,
        QString(QChar(0xD83D)),
        QString(QChar(0xDE00)),
        QStringLiteral("ab") + QChar(0xD83D),
        with(0, {0xDE00, 0xD83D}),
        with(517, {0xD83D, u'a'}),
        with(518, {0xDFFF}),
        with(519, {0xD800, 0xD800}),
        with(words.size(), {0xDBFF}),
        with(words.size() - 1, {0xDC00}),
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        db.exec("DELETE FROM scratch");
        db.exec("INSERT INTO scratch (v) VALUES (?)", {SqlValue(cases[i])});
        // Compares raw bytes. Reading the cell as text would convert it back and could make
        // different bytes look alike.
        EXPECT_EQ(db.cell("SELECT CAST(v AS BLOB) FROM scratch").toBlob(), sqliteBytes(cases[i])) << "case " << i;
    }
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // prepared statements.
    sqlite3_finalize(oracle);
    sqlite3_close(raw);
}

// Cells are overwritten with plain SQL to hold content the typed layer would not write itself.
// Some of it is read leniently and some is an error, depending on the kind of column.
TEST(TypedLayer, StoredCellsAreReadByTheirColumnKind)
{
    TempDatabase db;
    await(db->insert(DraftsCompanion::insert("d1")));
    await(db->insert(StyleProfilesCompanion::insert("s1")));
    await(db->insert(SourceItemsCompanion::insert("i1", "link")));

    struct ListCase {
        QString stored;
        QStringList expected;
    };
    // A list column accepts an empty text and JSON that is not an array as an empty list. In an
    // array, elements other than texts are skipped: ["a",3,"b"] gives a and b.
    for (const auto& c : std::vector<ListCase>{{"", {}}, {"{}", {}}, {"5", {}}, {"[\"a\",3,\"b\"]", {"a", "b"}}}) {
        db.exec("UPDATE drafts SET polish_excluded_source_ids = ?", {c.stored});
        EXPECT_EQ(await(db->selectSingle<Draft>(Query())).polishExcludedSourceIds, c.expected)
            << c.stored.toStdString();
    }
    db.exec("UPDATE drafts SET polish_excluded_source_ids = 'not json'");
    // Text that is not JSON at all is an error even for a list, and the message starts with table
    // and column so that the bad cell can be found.
    const QString listError = errorText([&] { await(db->select<Draft>()); });
    EXPECT_TRUE(listError.startsWith("drafts.polish_excluded_source_ids: ")) << listError.toStdString();

    // JSON of the wrong kind becomes an empty object, and a whole number is accepted for a
    // floating-point field.
    db.exec("UPDATE style_profiles SET surface_habits = '[]', casual_formal = 1");
    const StyleProfile profile = await(db->selectSingle<StyleProfile>(Query()));
    EXPECT_EQ(profile.surfaceHabits, Json::object());
    EXPECT_EQ(profile.casualFormal, 1.0);
    // Unlike a list column, an object column refuses an empty text.
    db.exec("UPDATE style_profiles SET surface_habits = ''");
    EXPECT_THROW(await(db->select<StyleProfile>()), FormatException);

    // Digits are taken as seconds. ISO text is refused by the reader; the repair of such stamps
    // belongs to the opening of a file, and this file stays open.
    db.exec("UPDATE source_items SET extracted_at = '1700000000'");
    EXPECT_EQ(await(db->selectSingle<SourceItem>(Query())).extractedAt, Instant::fromSeconds(1'700'000'000));
    db.exec("UPDATE source_items SET extracted_at = '2024-01-01T00:00:00Z'");
    EXPECT_THROW(await(db->select<SourceItem>()), FormatException);
}

// Builds rows by hand, without a query, to test the mapping alone. The first shape has its columns
// in a different order from the record and prefixed with "t.", as in a join; passing "t" to map
// makes it look for those names.
TEST(TypedLayer, RowReaderTakesColumnsByNameAndRefusesNullInNotNullColumns)
{
    const auto& tombstones = TableTraits<SyncTombstone>::table();
    auto shape = std::make_shared<const RowShape>(QStringList{"t.created_at", "t.entity_id", "t.id", "t.entity_type"});
    const SyncTombstone read =
        tombstones.map(Row(shape, {SqlValue(5), SqlValue("d1"), SqlValue("drafts:d1"), SqlValue("drafts")}), "t");
    EXPECT_EQ(read, (SyncTombstone{"drafts:d1", "drafts", "d1", Instant::fromSeconds(5)}));

    auto plain = std::make_shared<const RowShape>(QStringList{"id", "entity_type", "entity_id", "created_at"});
    // A NULL in a text column and, below, in a time column. Both are declared NOT NULL, so the
    // mapping throws rather than inventing an empty text or second 0.
    EXPECT_THROW(tombstones.map(Row(plain, {SqlValue("x"), SqlValue(), SqlValue("d"), SqlValue(5)})), FormatException);
    EXPECT_THROW(
        tombstones.map(Row(plain, {SqlValue("x"), SqlValue("t"), SqlValue("d"), SqlValue()})), FormatException);
}

// Inserts and upserts need all required fields, updates need just what they change. The check
// works on the given values, and the row counts and titles read afterwards show that a refused
// write left nothing behind.
TEST(TypedLayer, IntegrityCheckRefusesBeforeAnySqlRuns)
{
    TempDatabase db;
    // Has an id and a goal but no title, which has no default. The same object is used for the
    // insert, the upsert and the update below, so the operation decides whether it is acceptable.
    PostsCompanion withoutTitle;
    withoutTitle.id = QStringLiteral("p1");
    withoutTitle.goal = QStringLiteral("g");
    const QString expected = QStringLiteral("Sorry, ") + toText(withoutTitle) +
        " cannot be used for that because: \n\u2022 title: This value was required, but isn't present\n";
    EXPECT_EQ(errorText([&] { await(db->insert(withoutTitle)); }), expected);
    EXPECT_THROW(await(db->upsert(withoutTitle)), InvalidDataException);
    EXPECT_EQ(db.cell("SELECT COUNT(*) FROM posts").toInt(), 0);

    // The same partial row is fine for an update.
    await(db->insert(PostsCompanion::insert("p1", "T")));
    // The result is the number of rows changed. The absent title is left as it is.
    EXPECT_EQ(await(db->update(withoutTitle, Where::eq("id", "p1"))), 1);
    EXPECT_EQ(db.cell("SELECT goal FROM posts").toText(), "g");

    // Lacks two required fields, to show that the message lists all of them, one line each,
    // instead of stopping at the first. It uses the name of the record field, body, and not that
    // of the column, text.
    VariantsCompanion variant;
    variant.id = QStringLiteral("v1");
    variant.draftId = QStringLiteral("d1");
    const QString variantError = errorText([&] { await(db->insert(variant)); });
    EXPECT_TRUE(variantError.endsWith("\n\u2022 platform: This value was required, but isn't present\n"
                                      "\u2022 body: This value was required, but isn't present\n"))
        << variantError.toStdString();

    // Rows given by column name: a NULL for a NOT NULL column is refused on update too.
    const QString nullError = errorText([&] {
        await(db->run([](DbTx& tx) {
            // The value is present but NULL, which is a different fault from an absent one and has
            // its own message. The message shows the row in the form of a companion: Value(null)
            // against Value.absent().
            tx.updateRows(TableTraits<Post>::table(), {{"title", SqlValue()}}, Where::eq("id", "p1"));
        }));
    });
    EXPECT_TRUE(nullError.startsWith(
        "Sorry, PostsCompanion(id: Value.absent(), projectId: Value.absent(), title: Value(null),"));
    EXPECT_TRUE(
        nullError.endsWith(" cannot be used for that because: \n\u2022 title: This column is not nullable and doesn't "
                           "have a default value. Null fields thus can't be inserted.\n"))
        << nullError.toStdString();
    EXPECT_EQ(db.cell("SELECT title FROM posts").toText(), "T");
}

// One post goes through three ways of writing an existing id: a plain insert fails, an upsert
// merges and a replace starts over.
TEST(TypedLayer, InsertUpsertAndReplaceTreatExistingRowsDifferently)
{
    TempDatabase db;
    auto original = PostsCompanion::insert("p1", "First");
    original.goal = QStringLiteral("goal");
    original.contentType = QStringLiteral("thread");
    // Old times, far below the current one, so that the checks can tell a stored value that was
    // kept from a default that was taken anew.
    original.createdAt = Instant::fromSeconds(1000);
    original.updatedAt = Instant::fromSeconds(1000);
    await(db->insert(original));

    try {
        await(db->insert(PostsCompanion::insert("p1", "Again")));
        FAIL() << "a plain insert of an existing id must fail";
    } catch (const SqliteException& e) {
        EXPECT_EQ(e.primaryCode(), SQLITE_CONSTRAINT);
    }

    // Upsert: present fields overwrite, absent ones keep what is stored.
    auto change = PostsCompanion::insert("p1", "Second");
    // Null is a value here: the field is present and will be written. Goal and content type are
    // absent and must keep "goal" and "thread".
    change.audience = std::nullopt;
    await(db->upsert(change));
    Post post = await(db->selectSingle<Post>(Query(Where::eq("id", "p1"))));
    EXPECT_EQ(post.title, "Second");
    EXPECT_EQ(post.goal, QStringLiteral("goal"));
    EXPECT_EQ(post.contentType, "thread");
    EXPECT_EQ(post.createdAt, Instant::fromSeconds(1000));

    // Upsert of a new id: absent fields get their defaults.
    await(db->upsert(PostsCompanion::insert("p2", "New")));
    EXPECT_EQ(await(db->selectSingle<Post>(Query(Where::eq("id", "p2")))).contentType, "general_post");

    // Insert-or-replace: the whole row is replaced, absent fields take their defaults.
    await(db->insertOrReplace(PostsCompanion::insert("p1", "Third")));
    post = await(db->selectSingle<Post>(Query(Where::eq("id", "p1"))));
    EXPECT_EQ(post.title, "Third");
    EXPECT_FALSE(post.goal.has_value());
    EXPECT_EQ(post.contentType, "general_post");
    // Creation time is absent from the replacing companion, so even this falls back to the current
    // time. Use an upsert where stored fields have to survive.
    EXPECT_GT(post.createdAt, Instant::fromSeconds(1000));
    EXPECT_EQ(db.cell("SELECT COUNT(*) FROM posts").toInt(), 2);
}

TEST(TypedLayer, BooleansAreStoredAsOneOrZeroAndOtherIntegersAreRefused)
{
    TempDatabase db;
    auto on = PostsCompanion::insert("on", "");
    on.voiceModesOverrideEnabled = true;
    auto off = PostsCompanion::insert("off", "");
    off.voiceModesOverrideEnabled = false;
    await(db->insert(on));
    await(db->insert(off));
    EXPECT_EQ(db.cell("SELECT voice_modes_override_enabled FROM posts WHERE id = 'on'"), SqlValue(1));
    EXPECT_EQ(db.cell("SELECT voice_modes_override_enabled FROM posts WHERE id = 'off'"), SqlValue(0));
    try {
        // Goes around the typed layer, which can write nothing but 0 or 1 for a bool, so the
        // refusal comes from the table itself.
        db.exec("UPDATE posts SET voice_modes_override_enabled = 2");
        FAIL() << "the CHECK constraint must refuse 2";
    } catch (const SqliteException& e) {
        EXPECT_EQ(e.primaryCode(), SQLITE_CONSTRAINT);
    }
}

// A post may name a project that does not exist, and deleting a project leaves the ids in its
// posts alone. Code that removes a project has to deal with the posts itself if they should not
// keep the old id.
TEST(TypedLayer, ReferencesAreDeclaredButNotEnforced)
{
    TempDatabase db;
    auto post = PostsCompanion::insert("p1", "T");
    post.projectId = QStringLiteral("missing-project");
    await(db->insert(post));
    await(db->insert(ProjectsCompanion::insert("pr1", "P")));
    auto linked = PostsCompanion::insert("p2", "T");
    linked.projectId = QStringLiteral("pr1");
    await(db->insert(linked));

    EXPECT_EQ(await(db->deleteWhere<Project>(Where::eq("id", "pr1"))), 1);
    EXPECT_EQ(await(db->selectSingle<Post>(Query(Where::eq("id", "p2")))).projectId, QStringLiteral("pr1"));
    EXPECT_EQ(await(db->selectSingle<Post>(Query(Where::eq("id", "p1")))).projectId, QStringLiteral("missing-project"));
}

// Five posts, p0 to p4, with times 100 to 104. The odd ones belong to project "odd", the even ones
// to none.
TEST(TypedLayer, SelectConditionsOrderingAndLimits)
{
    TempDatabase db;
    await(db->transaction([](DbTx& tx) {
        for (int i = 0; i < 5; ++i) {
            // The title contains a percent sign, which is a wildcard in LIKE, and a quote, which
            // would end an SQL text if it were pasted into the statement.
            auto p = PostsCompanion::insert(QStringLiteral("p%1").arg(i), QStringLiteral("100% o'k %1").arg(i));
            p.updatedAt = Instant::fromSeconds(100 + i);
            p.projectId = i % 2 ? std::optional<QString>(QStringLiteral("odd")) : std::nullopt;
            tx.insert(p);
        }
    }));
    auto ids = [](const std::vector<Post>& posts) {
        QStringList out;
        for (const auto& p : posts)
            out.append(p.id);
        return out;
    };
    EXPECT_EQ(
        ids(await(db->select<Post>(Query().orderBy("updated_at", Order::Desc).limit(2)))), (QStringList{"p4", "p3"}));
    // The second argument is the number of rows to skip: two rows after the first three give p3
    // and p4.
    EXPECT_EQ(ids(await(db->select<Post>(Query().orderBy("updated_at").limit(2, 3)))), (QStringList{"p3", "p4"}));
    // Comparing with a null value finds the rows where the column is NULL. A bare "= NULL" in SQL
    // would match nothing.
    EXPECT_EQ(ids(await(db->select<Post>(Query(Where::eq("project_id", SqlValue())).orderBy("id")))),
        (QStringList{"p0", "p2", "p4"}));
    // p1 and p2 come from the list and p4 from the time, since 104 is the one value above 103.
    EXPECT_EQ(ids(await(db->select<Post>(
                  Query(Where::in("id", {"p1", "p2"}) || Where::gt("updated_at", 103)).orderBy("id")))),
        (QStringList{"p1", "p2", "p4"}));
    // An empty list is a valid condition that matches no row, not an SQL error and not "no
    // filter".
    EXPECT_EQ(ids(await(db->select<Post>(Query(Where::in("id", {}))))), QStringList{});
    // The percent sign in the title is escaped and matches itself; the one added afterwards is the
    // wildcard.
    EXPECT_EQ(ids(await(db->select<Post>(Query(Where::like("title", escapeLikePattern("100% o'k 3") + "%"))))),
        QStringList{"p3"});
    EXPECT_EQ(await(db->run([](DbTx& tx) { return tx.count<Post>(Where::eq("project_id", "odd")); })), 2);

    // Exactly one row is required. The OrNull form also accepts none, but still throws for
    // several, here five.
    EXPECT_THROW(await(db->selectSingle<Post>(Query(Where::eq("id", "none")))), StateError);
    EXPECT_THROW(await(db->selectSingleOrNull<Post>(Query())), StateError);
    EXPECT_FALSE(await(db->selectSingleOrNull<Post>(Query(Where::eq("id", "none")))).has_value());
}

TEST(TypedLayer, FailedTransactionRollsBackAndReportsItsError)
{
    TempDatabase db;
    await(db->insert(ProjectsCompanion::insert("keep", "K")));
    try {
        // The third statement fails on a duplicate id after an insert and a delete have succeeded.
        // Both must be undone: "new" is gone and "keep" is back.
        await(db->transaction([](DbTx& tx) {
            tx.insert(ProjectsCompanion::insert("new", "N"));
            tx.deleteWhere<Project>(Where::eq("id", "keep"));
            tx.insert(ProjectsCompanion::insert("new", "again"));
        }));
        FAIL() << "the duplicate insert must fail the transaction";
    } catch (const SqliteException& e) {
        EXPECT_EQ(e.primaryCode(), SQLITE_CONSTRAINT);
    }
    const auto projects = await(db->select<Project>());
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects.front().id, "keep");
    // The connection is usable again at once.
    EXPECT_EQ(await(db->transaction([](DbTx& tx) { return tx.count<Project>(); })), 1);
}

// A sync run trusts rows it read earlier only while the mark stays put, so every way the file
// can change must move it.
TEST(TypedLayer, TheChangeMarkMovesWithEveryWriteToTheFile)
{
    TempDatabase db;
    // Read inside a transaction of its own. Two marks are compared just for equality here; nothing
    // is assumed about which one is larger.
    const auto mark = [&] { return await(db->transaction([](DbTx& tx) { return tx.changeMark(); })); };
    await(db->insert(ProjectsCompanion::insert("a", "A")));
    const DbTx::ChangeMark before = mark();
    EXPECT_EQ(mark(), before) << "reading changes nothing";

    await(db->insert(ProjectsCompanion::insert("b", "B")));
    const DbTx::ChangeMark afterOwn = mark();
    EXPECT_NE(afterOwn, before) << "a write of this connection";

    // The exception leaves the transaction function, which rolls the insert back, and then reaches
    // the caller through await.
    EXPECT_THROW(await(db->transaction([](DbTx& tx) {
        tx.insert(ProjectsCompanion::insert("c", "C"));
        throw StateError(QStringLiteral("given up"));
    })),
        StateError);
    const DbTx::ChangeMark afterRollback = mark();
    // The rows are as before, but the mark has moved. An unchanged mark therefore means unchanged
    // data, while a changed one merely means that the rows must be read again.
    EXPECT_NE(afterRollback, afterOwn) << "a write rolled back";

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.filePath().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Lets this connection wait up to 60 seconds for a lock instead of failing at once if the
    // app's connection is busy with the file.
    EXPECT_EQ(sqlite3_busy_timeout(other, 60'000), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "UPDATE projects SET name = 'Elsewhere' WHERE id = 'a'", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(other);
    EXPECT_NE(mark(), afterRollback) << "a commit through another connection";
}

// Another program writing to the same file: a job that reads and then writes waits until that
// write has ended and builds on it, instead of failing at its write with "database is locked".
TEST(TypedLayer, ATransactionWaitsForAWriteOfAnotherProcessAndBuildsOnIt)
{
    TempDatabase db;
    await(db->insert(ProjectsCompanion::insert("p", "mine")));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.filePath().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const auto run = [other](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr); };
    // BEGIN IMMEDIATE takes the write lock at once, and without a COMMIT it is held while the job
    // below is issued.
    ASSERT_EQ(run("BEGIN IMMEDIATE; UPDATE projects SET name = name || ', theirs' WHERE id = 'p'"), SQLITE_OK);

    // Reads, then writes a value built from what it read. If the read came before the other
    // commit, the new name would be based on "mine" and the other change would be lost.
    auto job = db->transaction([](DbTx& tx) {
        const QString read = tx.selectSingle<Project>(Query(Where::eq("id", "p"))).name;
        ProjectsCompanion rename;
        rename.name = read + QStringLiteral(", mine again");
        tx.update(rename, Where::eq("id", "p"));
        return read;
    });
    // Far below the busy time-out: the job is still waiting for the lock.
    EXPECT_FALSE(waitUntil([&] { return job.isReady(); }, 300)) << "the job ended while the other write held the file";
    // Releases the lock. The job can now start its read, and it finds the name already extended by
    // the other write.
    ASSERT_EQ(run("COMMIT"), SQLITE_OK);

    EXPECT_EQ(await(std::move(job)), "mine, theirs");
    sqlite3_close(other);
    EXPECT_EQ(db.cell("SELECT name FROM projects WHERE id = 'p'").toText(), "mine, theirs, mine again");
}

// Four jobs that depend on each other: the rename needs the row, the read must see "two", and the
// delete must come last. Waiting for the delete first does not move it forward; its result of 1
// shows that the insert had run by then.
TEST(TypedLayer, JobsRunInIssueOrderWhateverTheOrderOfAwaits)
{
    TempDatabase db;
    auto insert = db->insert(ProjectsCompanion::insert("p", "one"));
    ProjectsCompanion rename;
    rename.name = QStringLiteral("two");
    auto update = db->update(rename, Where::eq("id", "p"));
    auto read = db->selectSingle<Project>(Query(Where::eq("id", "p")));
    auto remove = db->deleteWhere<Project>(Where::eq("id", "p"));
    EXPECT_EQ(await(std::move(remove)), 1);
    EXPECT_EQ(await(std::move(read)).name, "two");
    EXPECT_EQ(await(std::move(update)), 1);
    await(std::move(insert));
}

// Holds a job on the worker until the test lets it go, and checks meanwhile that issuing jobs
// returns at once and that the event loop of this thread still runs.
TEST(TypedLayer, TheCallerThreadIsNeverBlockedByAJob)
{
    TempDatabase db;
    await(db->select<Project>()); // opened
    // Atomic because both threads use the flags while the job is running. workerThread is a plain
    // pointer, read after the job has been awaited.
    std::atomic<bool> release{false};
    std::atomic<bool> jobStarted{false};
    QThread* workerThread = nullptr;

    QElapsedTimer timer;
    timer.start();
    auto slow = db->transaction([&](DbTx& tx) {
        workerThread = QThread::currentThread();
        jobStarted = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        tx.insert(ProjectsCompanion::insert("p", "P"));
    });
    auto queued = db->select<Project>();
    EXPECT_LT(timer.elapsed(), 1000);

    // The UI thread keeps handling events while the worker is held.
    bool timerFired = false;
    QTimer::singleShot(20, [&] { timerFired = true; });
    // waitUntil has to process events for the timer to fire, and jobStarted makes sure that the
    // worker is really being held at that time.
    EXPECT_TRUE(waitUntil([&] { return timerFired && jobStarted.load(); }));
    release = true;
    await(std::move(slow));
    EXPECT_NE(workerThread, QThread::currentThread());
    // The select issued during the transaction waited for it.
    EXPECT_EQ(await(std::move(queued)).size(), 1u);
}

// Works with column names and cells instead of companions, for a table chosen by name at run time.
// The same rules hold: upserts merge, required columns are checked, and unknown names are refused.
TEST(TypedLayer, RowsByTableDescriptionForCodeThatHandlesEveryTable)
{
    TempDatabase db;
    const TableInfo& variants = *AppDatabase::tableNamed("variants");
    await(db->run([&](DbTx& tx) {
        tx.upsertRow(variants,
            {{"id", "v1"}, {"draft_id", "d1"}, {"platform", "x"}, {"text", "hi"}, {"updated_at", 50},
                {"sync_status", "dirty"}});
        // Updates the same row without naming updated_at and sync_status. They keep 50 and
        // "dirty", which the select below relies on.
        tx.upsertRow(variants, {{"id", "v1"}, {"draft_id", "d1"}, {"platform", "x"}, {"text", "hello"}});
    }));
    const auto dirty =
        await(db->run([&](DbTx& tx) { return tx.selectRows(variants, Query(Where::eq("sync_status", "dirty"))); }));
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty.front().value("text").toText(), "hello");
    EXPECT_EQ(dirty.front().value("updated_at").toInt(), 50);
    EXPECT_EQ(TableTraits<Variant>::table().map(dirty.front()).body, "hello");

    // Marking clean only when the row was not changed since it was read.
    const int stale = await(db->run([&](DbTx& tx) {
        return tx.updateRows(
            variants, {{"sync_status", "clean"}}, Where::eq("id", "v1") && Where::eq("updated_at", 49));
    }));
    const int fresh = await(db->run([&](DbTx& tx) {
        return tx.updateRows(
            variants, {{"sync_status", "clean"}}, Where::eq("id", "v1") && Where::eq("updated_at", 50));
    }));
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(fresh, 1);

    // An upsert is checked as an insert: every required column must be given.
    EXPECT_THROW(await(db->run([&](DbTx& tx) {
        // v1 exists, so an update would do, but draft_id and platform are absent and the check for
        // inserts applies regardless of what is stored.
        tx.upsertRow(variants, {{"id", "v1"}, {"text", "x"}});
    })),
        InvalidDataException);
    // The name is not a column of the table. It is refused by an exception of the layer itself and
    // not by an SQL error.
    EXPECT_THROW(await(db->run([&](DbTx& tx) { tx.updateRows(variants, {{"nope\"", 1}}, Where()); })), StateError);
    EXPECT_EQ(await(db->run([&](DbTx& tx) { return tx.deleteRows(variants, Where::eq("id", "v1")); })), 1);
}

// Covers both ways of closing, through reopen and by an explicit close. Jobs issued earlier are
// finished and still deliver their results; a job issued afterwards fails with a fixed message.
TEST(TypedLayer, ClosingRunsTheJobsAlreadyIssuedAndRefusesLaterOnes)
{
    TempDatabase db;
    // Issued but never awaited: still written before the connection closes.
    auto pending = db->insert(ProjectsCompanion::insert("p1", "P"));
    db.reopen();
    EXPECT_EQ(await(db->select<Project>()).size(), 1u);

    // Issued before the close but awaited after it. The result is still delivered, since closing
    // takes its turn behind the jobs already queued.
    auto write = db->insert(ProjectsCompanion::insert("p2", "P"));
    await(db->close());
    await(std::move(write));
    EXPECT_EQ(errorText([&] { await(db->select<Project>()); }), "The database has been closed.");
    // Opens the same file again, which ends the closed state. Both rows are there, so the two
    // unawaited writes reached the file and the refused select did no harm.
    db.reopen();
    EXPECT_EQ(await(db->select<Project>()).size(), 2u);
}

/*
 * Checks the forms a record takes outside its struct: readable text, JSON, equality and hash, and
 * the column values a partial row is written with. It also pins the converters for list and map
 * columns, the shape of entity ids and the descriptions of tables. Everything runs in memory on
 * values built in the tests. Units differ by form and are easy to mix up: the created_at column
 * holds whole seconds, while JSON dates are in milliseconds.
 */
#include "data/db/app_database.h"
#include "data/db/converters/json_map_converter.h"
#include "data/db/converters/string_list_converter.h"
#include "data/db/entity_id.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Every call builds a fresh but equal record, which the equality test relies on. Fields left unset
// here, such as the project and the goal, are the ones expected as null in the text and JSON
// forms, so setting one means changing those expectations too.
Post samplePost()
{
    Post p;
    p.id = QStringLiteral("p1");
    p.title = QStringLiteral("Launch");
    p.contentType = QStringLiteral("general_post");
    p.toneOverride = 0.25;
    p.humanizeStrictness = 1;
    p.voiceModesOverrideEnabled = true;
    p.voiceModesOverride = {QStringLiteral("a"), QStringLiteral("b")};
    p.status = QStringLiteral("active");
    p.createdAt = Instant::fromSeconds(1'700'000'000);
    p.updatedAt = Instant::fromSeconds(1'700'000'060);
    p.syncStatus = QStringLiteral("dirty");
    return p;
}

} // namespace

TEST(Records, TextFormListsEveryFieldInColumnOrder)
{
    SyncTombstone t{QStringLiteral("drafts:d1"), QStringLiteral("drafts"), QStringLiteral("d1"),
        Instant::fromSeconds(1'700'000'000)};
    // The date is written in local time, so the expected text is built from the same Instant; a
    // fixed string would depend on the time zone of the machine.
    EXPECT_EQ(toText(t),
        QStringLiteral("SyncTombstone(id: drafts:d1, entityType: drafts, entityId: d1, createdAt: %1)")
            .arg(Instant::fromSeconds(1'700'000'000).toIsoLocal()));

    const QString post = toText(samplePost());
    EXPECT_TRUE(post.startsWith(
        QLatin1String("Post(id: p1, projectId: null, title: Launch, contentType: general_post, goal: null,")));
    EXPECT_TRUE(post.contains(QLatin1String("toneOverride: 0.25, punchinessOverride: null,")));
    // The strictness was set to the whole number 1 and still shows its decimal, as befits a real
    // number.
    EXPECT_TRUE(post.contains(QLatin1String("humanizeStrictness: 1.0,")));
    EXPECT_TRUE(post.contains(
        QLatin1String("voiceModesOverrideEnabled: true, voiceModesOverride: [a, b], modeStrengthOverride: null")));
    EXPECT_TRUE(post.endsWith(QLatin1String("syncStatus: dirty)")));

    Variant v{QStringLiteral("v1"), QStringLiteral("d1"), QStringLiteral("x"), QStringLiteral("hello"), Instant(),
        Instant(), QStringLiteral("dirty")};
    EXPECT_TRUE(
        toText(v).startsWith(QLatin1String("Variant(id: v1, draftId: d1, platform: x, body: hello, createdAt: ")));
}

TEST(Records, JsonFormUsesFieldNamesAndMillisecondDates)
{
    const Json json = toJson(samplePost());
    // The keys are gathered in iteration order to show that the JSON object keeps the order of the
    // fields. A sorted object would put contentType before id.
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    ASSERT_EQ(keys.size(), 24u);
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys[14], "humanizeStrictness");
    EXPECT_EQ(keys.back(), "syncStatus");
    EXPECT_TRUE(json["projectId"].is_null());
    EXPECT_EQ(json["toneOverride"], 0.25);
    EXPECT_EQ(json["voiceModesOverrideEnabled"], true);
    EXPECT_EQ(json["voiceModesOverride"], Json::array({"a", "b"}));
    // 1'700'000'000 seconds times 1000.
    EXPECT_EQ(json["createdAt"], 1'700'000'000'000LL);

    // Payloads are nested as JSON values and not as strings holding JSON. A conflict without a
    // resolution date has the key with null.
    SyncConflict c;
    c.localPayload = Json{{"title", "mine"}};
    c.remotePayload = Json::object();
    EXPECT_EQ(toJson(c)["localPayload"], (Json{{"title", "mine"}}));
    EXPECT_TRUE(toJson(c)["resolvedAt"].is_null());
    EXPECT_EQ(toJson(Variant{})["body"], "");
}

TEST(Records, EqualityAndHashCoverEveryField)
{
    const Post a = samplePost();
    Post b = samplePost();
    EXPECT_EQ(a, b);
    // QSet finds an equal record only if its hash is equal too. Different hashes for different
    // records are not demanded, since collisions are allowed.
    EXPECT_EQ(qHash(a, 0), qHash(b, 0));
    b.voiceModesOverride.append(QStringLiteral("c"));
    EXPECT_NE(a, b);
    // Starting again from a fresh copy makes sure that each inequality comes from one changed
    // field.
    b = samplePost();
    b.goal = QString();
    EXPECT_NE(a, b); // an empty goal is not a missing one
    b = samplePost();
    b.updatedAt = a.updatedAt.plusSeconds(1);
    EXPECT_NE(a, b);
    EXPECT_EQ(QSet<Post>({a, samplePost()}).size(), 1);
}

TEST(PartialRows, TextFormShowsAbsentPresentAndNull)
{
    // A partial row keeps three states apart: absent, a value, and null. The columns not passed to
    // insert stay absent.
    auto t =
        SyncTombstonesCompanion::insert(QStringLiteral("drafts:d1"), QStringLiteral("drafts"), QStringLiteral("d1"));
    EXPECT_EQ(toText(t),
        "SyncTombstonesCompanion(id: Value(drafts:d1), entityType: Value(drafts), entityId: Value(d1), "
        "createdAt: Value.absent(), rowid: Value.absent())");

    ProjectsCompanion p;
    // Assigning nullopt makes the description present with null, which differs from leaving it
    // alone.
    p.description = std::nullopt;
    p.name = QStringLiteral("N");
    EXPECT_EQ(toText(p),
        "ProjectsCompanion(id: Value.absent(), name: Value(N), description: Value(null), "
        "styleProfileId: Value.absent(), status: Value.absent(), createdAt: Value.absent(), "
        "updatedAt: Value.absent(), syncStatus: Value.absent(), rowid: Value.absent())");
}

TEST(PartialRows, ColumnMappingEncodesListsMapsDatesAndBooleans)
{
    // insert fills id and title and four more columns are set below, which makes the six entries.
    // Absent columns are left out altogether, so status is not there even as null.
    auto post = PostsCompanion::insert(QStringLiteral("p1"), QString());
    post.voiceModesOverride = QStringList{QStringLiteral("a"), QStringLiteral("b\"c")};
    post.voiceModesOverrideEnabled = false;
    post.goal = std::nullopt;
    // The fraction is cut off and not rounded: 1'700'000'000.999999 seconds are stored as
    // 1'700'000'000.
    post.createdAt = Instant::fromMicros(1'700'000'000'999'999);
    const ColumnValues values = toColumns(post);
    EXPECT_EQ(values.entries().size(), 6u);
    EXPECT_EQ(*values.find("title"), SqlValue(QString()));
    EXPECT_EQ(*values.find("voice_modes_override"), SqlValue("[\"a\",\"b\\\"c\"]"));
    EXPECT_EQ(*values.find("voice_modes_override_enabled"), SqlValue(0));
    EXPECT_TRUE(values.find("goal")->isNull());
    EXPECT_EQ(*values.find("created_at"), SqlValue(1'700'000'000));
    EXPECT_FALSE(values.contains("status"));

    StyleProfilesCompanion profile;
    profile.bannedPhrases = QStringList{};
    profile.surfaceHabits = Json::object();
    const ColumnValues empty = toColumns(profile);
    EXPECT_EQ(*empty.find("banned_phrases"), SqlValue("[]"));
    EXPECT_EQ(*empty.find("surface_habits"), SqlValue("{}"));

    VariantsCompanion variant =
        VariantsCompanion::insert(QStringLiteral("v"), QStringLiteral("d"), QStringLiteral("x"), QStringLiteral("t"));
    // The member called body in the text and JSON forms is stored in the column named text.
    EXPECT_EQ(*toColumns(variant).find("text"), SqlValue("t"));
}

TEST(Converters, StringListReadRules)
{
    struct Case {
        QString stored;
        QStringList expected;
    };
    // Empty text and valid JSON that is no list both read as an empty list. Within a list,
    // elements that are not strings are skipped, so the first list keeps "a" and "b", while an
    // empty string is kept.
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("{}"), {}},
        {QStringLiteral("5"), {}},
        {QStringLiteral("null"), {}},
        {QStringLiteral("[\"a\", 3, \"b\", null, [\"c\"]]"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("[\"\u00e9\", \"\"]"), {QStringLiteral("\u00e9"), QString()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringListConverter::fromSql(c.stored), c.expected) << c.stored.toStdString();
    // Text that is not JSON throws instead of reading as empty. Blanks belong here too, unlike
    // text of length zero.
    EXPECT_THROW(StringListConverter::fromSql(QStringLiteral("[a")), FormatException);
    EXPECT_THROW(StringListConverter::fromSql(QStringLiteral("  ")), FormatException);
    EXPECT_EQ(StringListConverter::toSql({}), "[]");
    EXPECT_EQ(StringListConverter::toSql({QStringLiteral("a"), QStringLiteral("\u00e9")}),
        QStringLiteral("[\"a\",\"\u00e9\"]"));
}

TEST(Converters, JsonMapReadRules)
{
    EXPECT_EQ(JsonMapConverter::fromSql(QStringLiteral("[]")), Json::object());
    EXPECT_EQ(JsonMapConverter::fromSql(QStringLiteral("7")), Json::object());
    const Json map = JsonMapConverter::fromSql(QStringLiteral("{\"z\":1,\"a\":{\"b\":[true]}}"));
    EXPECT_EQ(map.begin().key(), "z"); // key order kept
    EXPECT_EQ(map["a"]["b"][0], true);
    // Empty text is an error for a map, although the list converter accepts it.
    EXPECT_THROW(JsonMapConverter::fromSql(QString()), FormatException);
    EXPECT_THROW(JsonMapConverter::fromSql(QStringLiteral("{oops")), FormatException);
    EXPECT_EQ(JsonMapConverter::toSql(Json::object()), "{}");
    EXPECT_EQ(JsonMapConverter::toSql(map), "{\"z\":1,\"a\":{\"b\":[true]}}");
}

TEST(EntityId, MicrosecondsDashAndEightHexDigits)
{
    // The second number is padded with zeros to eight hexadecimal digits, so 0xab becomes 000000ab
    // and the largest 32-bit value just fits.
    EXPECT_EQ(formatEntityId(1'700'000'000'123'456, 0xab), "1700000000123456-000000ab");
    EXPECT_EQ(formatEntityId(1'700'000'000'123'456, 0), "1700000000123456-00000000");
    EXPECT_EQ(formatEntityId(1'700'000'000'123'456, 0xffffffffu), "1700000000123456-ffffffff");
    // Sixteen digits and the dash make 17 characters; what follows them is not determined by the
    // time.
    EXPECT_EQ(generateEntityId(Instant::fromMicros(1'700'000'000'000'001)).left(17), "1700000000000001-");

    static const QRegularExpression shape(QStringLiteral("^[0-9]{16}-[0-9a-f]{8}$"));
    QSet<QString> seen;
    // Ids made this quickly can share a microsecond, so the part after the dash has to keep them
    // apart.
    for (int i = 0; i < 200; ++i) {
        const QString id = generateEntityId();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST(TableDescriptions, EqualByTableAndNameAndAliasCopiesDiffer)
{
    const auto& posts = TableTraits<Post>::table();
    // The copy still describes the table posts and differs in its alias alone, which is enough to
    // make it unequal.
    const auto excluded = posts.aliased(QStringLiteral("excluded"));
    EXPECT_EQ(posts, TableTraits<Post>::table());
    EXPECT_FALSE(posts == excluded);
    EXPECT_EQ(excluded.name(), "posts");
    EXPECT_EQ(excluded.alias(), "excluded");
    EXPECT_EQ(qHash(posts), qHash(TableTraits<Post>::table()));
    // The lookup hands out the very description that TableTraits holds, so addresses can be
    // compared; an unknown name gives null.
    EXPECT_EQ(AppDatabase::tableNamed(QStringLiteral("variants")), &TableTraits<Variant>::table());
    EXPECT_EQ(AppDatabase::tableNamed(QStringLiteral("nope")), nullptr);
    // Booleans are integers in SQLite, and the CHECK keeps anything but 0 and 1 out.
    EXPECT_EQ(posts.column(QStringLiteral("voice_modes_override_enabled"))->declaration(),
        "\"voice_modes_override_enabled\" INTEGER NOT NULL DEFAULT 0 CHECK (\"voice_modes_override_enabled\" IN (0, "
        "1))");
    EXPECT_EQ(
        posts.column(QStringLiteral("project_id"))->declaration(), "\"project_id\" TEXT NULL REFERENCES projects (id)");
}

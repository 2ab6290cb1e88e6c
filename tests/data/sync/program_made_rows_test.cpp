// Platform versions the program fills in by itself hold nothing a user wrote: a delete of their
// draft pulled from another device takes them along without a card, while one the user edited
// is kept. The local table that knows them may be found damaged (a view, another form, another
// object under its name): it is made anew, the console says what that costs, and syncs go on.

#include "data/sync/sync_conflict_resolver.h"
#include "support/diagnostic_capture.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::FakeSyncStore;
using testing::SecondDevice;

enum class Damage { none, view, wrongColumns, index };

// When the damage is found: the next time a version is filled in, or at the pulled delete (the
// versions filled in are then no longer known as the program's and are kept as cards).
enum class FoundAt { filling, pull };

struct DamageCase {
    Damage damage;
    FoundAt foundAt;
};

std::string damageName(const DamageCase& c)
{
    static const char* const names[] = {"Intact", "View", "WrongColumns", "Index"};
    return std::string(names[int(c.damage)]) + (c.foundAt == FoundAt::filling ? "_FoundWhenFilling" : "_FoundAtPull");
}

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << damageName(c);
}

void damage(SecondDevice& device, Damage kind)
{
    if (kind == Damage::none)
        return;
    device.temp.exec(QStringLiteral("DROP TABLE IF EXISTS sync_program_made_rows"));
    switch (kind) {
    case Damage::none:
        break;
    case Damage::view:
        device.temp.exec(QStringLiteral("CREATE VIEW sync_program_made_rows AS SELECT 1 AS digest, 'variants' AS "
                                        "entity_type, 'x' AS entity_id"));
        break;
    case Damage::wrongColumns:
        device.temp.exec(QStringLiteral("CREATE TABLE sync_program_made_rows (digest TEXT, row_id TEXT)"));
        break;
    case Damage::index:
        device.temp.exec(QStringLiteral("CREATE INDEX sync_program_made_rows ON variants (platform)"));
        break;
    }
}

class FilledInVersions : public ::testing::TestWithParam<DamageCase> {};

TEST_P(FilledInVersions, GoWithTheirDraftDeletedElsewhereUnlessTheUserEditedThem)
{
    const DamageCase c = GetParam();
    testing::DiagnosticCapture console;
    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    SecondDevice a(backend);
    SecondDevice b(backend);
    const QString draft = await(a.drafts.createDraft(QStringLiteral("Launch notes"), std::nullopt, std::nullopt));
    a.sync();
    b.sync();

    if (c.foundAt == FoundAt::filling)
        damage(a, c.damage);
    QStringList filledIn;
    for (const QString& platform : {QStringLiteral("x"), QStringLiteral("reddit"), QStringLiteral("medium")})
        filledIn << await(
            a.variants.createFallbackVariant(QStringLiteral("Launch notes for ") + platform, draft, platform));
    const QString edited = filledIn[1];
    await(a.variants.updateVariantBody(QStringLiteral("My own words for Reddit"), edited));
    await(b.drafts.deleteDraftById(draft));
    b.sync();
    if (c.foundAt == FoundAt::pull)
        damage(a, c.damage);
    ASSERT_NO_THROW(a.sync());

    QStringList variantCards;
    for (const SyncConflict& card : await(a.db->run([](DbTx& tx) { return openSyncConflictCards(tx); }))) {
        if (card.entityType == QLatin1String("variants"))
            variantCards << card.entityId;
    }
    variantCards.sort();
    QStringList expected{edited};
    if (c.foundAt == FoundAt::pull && c.damage != Damage::none)
        expected << filledIn[0] << filledIn[2];
    expected.sort();
    EXPECT_EQ(variantCards, expected);
    EXPECT_TRUE(await(a.variants.getVariantsForDraft(draft)).empty());
    EXPECT_EQ(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.program_made_rows.rebuilt")).size(),
        c.damage == Damage::none ? 0 : 1);
}

std::vector<DamageCase> damageCases()
{
    std::vector<DamageCase> cases;
    for (const Damage d : {Damage::none, Damage::view, Damage::wrongColumns, Damage::index}) {
        for (const FoundAt at : {FoundAt::filling, FoundAt::pull})
            cases.push_back(DamageCase{d, at});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, FilledInVersions, ::testing::ValuesIn(damageCases()),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return damageName(info.param); });

} // namespace
} // namespace corvanta

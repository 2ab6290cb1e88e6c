// Values that differ only in how they are written are one value to the save rule: a missing
// text and an empty one, JSON objects with the same members in another order. Such a value is
// neither a change of the user's nor another device's, so it is not written and no conflict is
// kept for it.

#include "data/repos/draft_repo.h"
#include "data/repos/style_profile_repo.h"
#include "platform/preferences_store.h"
#include "repo_fixture.h"

using namespace corvanta;
using corvanta::testing::await;

namespace {

// Both repositories run on the fixture's own database and clock, so a row put in with seed() is
// the one saveEdit() compares against.
class RowEditSameValueTest : public corvanta::testing::RepoTest {
protected:
    DraftRepo drafts{db.db(), clock};
    StyleProfileRepo profiles{db.db(), std::make_shared<MemoryPreferencesStore>(), clock};

    // Empties the tables between cases. The next case inserts the same id again, and a conflict
    // left behind would fail its check that none is kept.
    void reset()
    {
        await(db->customStatement(QStringLiteral("DELETE FROM drafts")));
        await(db->customStatement(QStringLiteral("DELETE FROM style_profiles")));
        await(db->customStatement(QStringLiteral("DELETE FROM sync_conflicts")));
    }
    static Json parsed(const char* text) { return Json::parse(text); }
};

using Text = std::optional<QString>;

// Base against shown tells whether the user changed the text, base against row whether another
// device did. Only a change of the user's that the row does not hold yet leads to a write.
TEST_F(RowEditSameValueTest, AMissingAndAnEmptyTextAreOneValue)
{
    struct Case {
        const char* name;
        Text row;   // what the row holds when the page saves
        Text base;  // what the page loaded
        Text shown; // what the page shows now
        // What the row holds afterwards. Missing and empty are told apart here, since a row that
        // is not written must keep the form it had.
        Text expect;
        // Also settles the sync status: a written row turns dirty, an untouched one stays clean as
        // seeded.
        bool written;
    };
    // In the third case base is empty and shown is missing, which is no edit, so the "bold" from
    // elsewhere stays. In the last one "old" was cleared, a real edit, but the row already has no
    // text, so nothing is written and it stays missing.
    const Case cases[] = {
        {"loaded empty, shown missing", std::nullopt, QString(""), std::nullopt, std::nullopt, false},
        {"loaded missing, shown empty", QString(""), std::nullopt, QString(""), QString(""), false},
        {"not changed here, changed elsewhere", QString("bold"), QString(""), std::nullopt, QString("bold"), false},
        {"typed over a missing value the row holds as empty", QString(""), std::nullopt, QString("calm"),
            QString("calm"), true},
        {"typed over an empty value the row holds as missing", std::nullopt, QString(""), QString("calm"),
            QString("calm"), true},
        {"cleared, the row already empty", std::nullopt, QString("old"), QString(""), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        DraftsCompanion d = DraftsCompanion::insert(QStringLiteral("d"));
        d.canonicalMarkdown = QStringLiteral("text");
        d.polishInstruction = c.row;
        seed(d);
        DraftsCompanion base;
        base.polishInstruction = c.base;
        DraftsCompanion edit;
        edit.polishInstruction = c.shown;
        const auto outcome = await(drafts.saveEdit(QStringLiteral("d"), base, edit));
        EXPECT_TRUE(outcome.found);
        EXPECT_EQ(outcome.written, c.written);
        EXPECT_FALSE(outcome.conflict);
        EXPECT_TRUE(all<SyncConflict>().empty());
        const Draft after = row<Draft>(QStringLiteral("d"));
        EXPECT_EQ(after.polishInstruction.value_or("<null>"), c.expect.value_or("<null>"));
        EXPECT_EQ(after.syncStatus, c.written ? "dirty" : "clean");
    }
}

TEST_F(RowEditSameValueTest, JsonMembersInAnotherOrderAreOneValue)
{
    struct Case {
        const char* name;
        const char* row;
        const char* base;
        const char* shown;
        QString shownName; // the page also renamed the profile when not empty
        const char* expect;
        bool written;
    };
    // In the third case the habits shown equal their base apart from order, so the row's extra
    // member "c" survives and the new name alone makes the save a write. In the last one row and
    // base differ in order only, so changing b from 2 to 3 is an edit on one side and raises no
    // conflict.
    const Case cases[] = {
        {"the page rebuilt the members in another order", R"({"a":1,"b":{"x":1,"y":2}})",
            R"({"a":1,"b":{"x":1,"y":2}})", R"({"b":{"y":2,"x":1},"a":1})", {}, R"({"a":1,"b":{"x":1,"y":2}})",
            false},
        {"the row took another order from a pull", R"({"b":2,"a":1})", R"({"a":1,"b":2})", R"({"a":1,"b":2})", {},
            R"({"b":2,"a":1})", false},
        {"reordered here, a member added elsewhere, the name renamed here", R"({"a":1,"b":2,"c":3})",
            R"({"b":2,"a":1})", R"({"a":1,"b":2})", QStringLiteral("Renamed"), R"({"a":1,"b":2,"c":3})", true},
        {"a real change over a reordered row", R"({"b":2,"a":1})", R"({"a":1,"b":2})", R"({"a":1,"b":3})", {},
            R"({"a":1,"b":3})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        StyleProfilesCompanion p = StyleProfilesCompanion::insert(QStringLiteral("p"));
        p.voiceName = QStringLiteral("Own");
        p.surfaceHabits = parsed(c.row);
        seed(p);
        StyleProfilesCompanion base;
        base.voiceName = QStringLiteral("Own");
        base.surfaceHabits = parsed(c.base);
        StyleProfilesCompanion edit;
        // A case without a new name sends the loaded one back, so the name counts as unchanged.
        edit.voiceName = c.shownName.isEmpty() ? QStringLiteral("Own") : c.shownName;
        edit.surfaceHabits = parsed(c.shown);
        const auto outcome = await(profiles.saveEdit(QStringLiteral("p"), base, edit));
        EXPECT_EQ(outcome.written, c.written);
        EXPECT_FALSE(outcome.conflict);
        EXPECT_TRUE(all<SyncConflict>().empty());
        const StyleProfile after = row<StyleProfile>(QStringLiteral("p"));
        EXPECT_EQ(after.surfaceHabits.dump(), parsed(c.expect).dump());
        EXPECT_EQ(after.voiceName, c.shownName.isEmpty() ? QStringLiteral("Own") : c.shownName);
    }
}

} // namespace

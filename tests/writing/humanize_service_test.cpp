/*
 * Runs HumanizeService against a fake backend and a real variants store to check what is sent,
 * what is kept and what happens on failure. polishText only returns the polished text, while
 * humanizeOne also writes it to the variant, cut to the platform's limit. Each test sets the reply
 * with answer() or backend.on() before calling the service, then reads the request through
 * sentBody() and the stored text through storedBody(). Tests that send several requests call
 * clearRequests() before looking at the next body.
 */
#include "writing/humanize_service.h"

#include "data/sync/sync_service.h"
#include "writing/platform_polish_notes_service.h"
#include "writing_service_fixture.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

const QString kPolishPath = QStringLiteral("/drafts/polish_preview");

class HumanizeServiceTest : public WritingServiceTest {
protected:
    // The database outlives the service; the sync service only borrows it.
    std::shared_ptr<SyncService> sync = std::make_shared<SyncService>(
        backend.baseUrl(), client, std::shared_ptr<AppDatabase>(&db.db(), [](AppDatabase*) {}), prefs);
    // Members are built in declaration order, so sync has to stand above the service that takes
    // it. The notes service shares styleProfiles and prefs with it, which is how a note set in a
    // test reaches the next request.
    HumanizeService service{client, backend.baseUrl(), styleProfiles, variants, prefs, sync};
    PlatformPolishNotesService notes{styleProfiles, prefs};

    // Leaves llm_used out of the reply unless a value is given, so tests can cover an answer that
    // lacks it. One call serves repeated requests until the reply is replaced.
    void answer(const QString& text, std::optional<bool> llmUsed = std::nullopt)
    {
        Json body{{"canonical_markdown", toStd(text)}};
        if (llmUsed)
            body["llm_used"] = *llmUsed;
        backend.on(QStringLiteral("POST"), kPolishPath, FakeResponse::json(200, body));
    }
    static Post post()
    {
        Post p;
        p.id = QStringLiteral("post-1");
        p.contentType = QStringLiteral("how_to");
        p.humanizeStrictness = 0.6;
        return p;
    }
    // Creates the variant and reads it back, so the caller holds a snapshot of the stored row.
    // Later writes to the row don't change that snapshot.
    Variant variant(const QString& platform, const QString& body = QStringLiteral("Variant text."))
    {
        const QString id = await(variants->createVariant(body, QStringLiteral("draft-1"), platform));
        return *await(variants->getVariantById(id));
    }
    QString storedBody(const Variant& v) { return await(variants->getVariantById(v.id))->body; }
    Json sentBody() { return onlyRequestBody(kPolishPath); }
};

} // namespace

TEST_F(HumanizeServiceTest, PolishTextSendsThePostsEffectiveStyle)
{
    const StyleProfile p = profile();
    // The overrides differ from the profile's own values, 0.9 against 0.6 for tone and "none"
    // against "light" for emoji, so the body shows which side won.
    Post withOverrides = post();
    withOverrides.toneOverride = 0.9;
    withOverrides.emojiLevelOverride = QStringLiteral("none");
    withOverrides.polishInstruction = QStringLiteral("Shorter.");
    SourceItem source;
    source.id = QStringLiteral("s1");
    source.type = QStringLiteral("link");
    source.title = QStringLiteral("A title");
    source.userNote = QStringLiteral("my note");
    source.tags = {QStringLiteral("t")};
    answer(QStringLiteral("  Polished.  "));

    // Both directions are trimmed: " Draft " goes out as "Draft" and the padded answer comes back
    // as "Polished."
    EXPECT_EQ(
        await(service.polishText(withOverrides, QStringLiteral(" Draft "), {source})), QStringLiteral("Polished."));
    const Json body = sentBody();
    // The full dump fixes key order, the null for a source without a URL and the null for absent
    // habits. Only the profile id varies, so it is spliced into the expected text.
    EXPECT_EQ(body.dump(),
        R"({"canonical_markdown":"Draft","source_materials":[{"id":"s1","type":"link","title":"A title","url":null,)"
        R"("note":"my note","tags":["t"]}],"style_profile_id":")" +
            toStd(p.id) +
            R"(","tone":0.9,"punchiness":0.7,"confidence":0.7,"emoji_level":"none",)"
            R"("banned_phrases":["delve","unlock","leverage","fast-paced world","game-changer"],)"
            R"("style_traits":["practical","specific","first-hand"],"voice_modes":["mentoring"],"mode_strength":0.4,)"
            R"("preferred_discourse_markers":["here's the thing","what this tells me","the weird part","so yes",)"
            R"("and that matters because","honestly","look","to me"],)"
            R"("avoided_discourse_markers":["literally","you know","basically","moreover","therefore"],)"
            R"("differentiation_points":["show concrete tradeoffs","include what failed"],"surface_habits":null,)"
            R"("personal_prompt":"Prefer specific examples and measurable outcomes.","polish_instruction":"Shorter.",)"
            R"("strictness":0.6,"content_type":"how_to"})");

    // Without overrides the profile's values go out.
    backend.clearRequests();
    await(service.polishText(post(), QStringLiteral("Draft"), {}));
    const Json plain = sentBody();
    EXPECT_EQ(plain["tone"], 0.6);
    EXPECT_EQ(plain["emoji_level"], "light");
    EXPECT_TRUE(plain["polish_instruction"].is_null());
}

TEST_F(HumanizeServiceTest, HumanizeOneJoinsInstructionsAndNote)
{
    // The note lives in the notes service and not on the post or the variant, so finding it in the
    // request proves that humanizeOne looks it up by platform.
    await(notes.setNote(QStringLiteral("x"), QStringLiteral("Claim first.")));
    answer(QStringLiteral("Done."), true);

    const Variant x = variant(QStringLiteral("x"));
    // The last two values say whether an LLM was used and whether the text was cut.
    EXPECT_EQ(await(service.humanizeOne(post(), {}, x)), (HumanizeResult{QStringLiteral("Done."), true, false}));
    EXPECT_EQ(sentBody()["polish_instruction"], "For x: Claim first.");
    EXPECT_EQ(sentBody()["canonical_markdown"], "Variant text.");

    backend.clearRequests();
    Post withInstruction = post();
    withInstruction.polishInstruction = QStringLiteral(" Post rule. ");
    await(service.humanizeOne(withInstruction, {}, x, QStringLiteral(" Given rule. ")));
    // The order is the caller's instruction, the post's, then the platform note, each trimmed and
    // parted by a blank line. The note alone carries the "For x:" prefix.
    EXPECT_EQ(sentBody()["polish_instruction"], "Given rule.\n\nPost rule.\n\nFor x: Claim first.");

    backend.clearRequests();
    // No note exists for medium and the post has no instruction, so the field must be null and not
    // an empty string.
    await(service.humanizeOne(post(), {}, variant(QStringLiteral("medium"))));
    EXPECT_TRUE(sentBody()["polish_instruction"].is_null());
}

TEST_F(HumanizeServiceTest, HumanizeOneCutsToTheLimitWithoutAnEllipsis)
{
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        const char* name;
        const char* platform;
        QString answer;
        QString kept;
        bool clipped;
    };
    // Limits count UTF-16 units. In the third case the emoji takes units 280 and 281, so a cut at
    // 280 would keep half a pair; the text ends at 279 instead. The platform is given as
    // upper-case "X", so the limit lookup must not depend on case.
    const Case cases[] = {
        {"320 units", "X", QString(320, u'a'), QString(280, u'a'), true},
        {"250 units", "X", QString(250, u'b'), QString(250, u'b'), false},
        {"pair across the limit", "X", QString(279, u'c') + emoji + u'd', QString(279, u'c'), true},
        {"platform without a limit", "substack", QString(9000, u'e'), QString(9000, u'e'), false},
    };
    for (const Case& c : cases) {
        answer(c.answer);
        const Variant v = variant(QString::fromLatin1(c.platform));
        const HumanizeResult result = await(service.humanizeOne(post(), {}, v));
        // The reply carries no llm_used, which reads as false.
        EXPECT_EQ(result, (HumanizeResult{c.kept, false, c.clipped})) << c.name;
        // The stored body must equal the returned text, so the cut happens before the write.
        EXPECT_EQ(storedBody(v), c.kept) << c.name;
    }
}

TEST_F(HumanizeServiceTest, HumanizeOneNeverStoresItsRewriteOverANewerText)
{
    answer(QStringLiteral("Rewritten."));
    // This snapshot still says "Sent text." after the update below, which is how the service can
    // tell that the row has moved on.
    const Variant sent = variant(QStringLiteral("x"), QStringLiteral("Sent text."));
    // Edited here, or another device's text pulled, while the request was on its way.
    await(variants->updateVariantBody(QStringLiteral("Newer text."), sent.id));

    // The rewrite is still returned so the caller can show it, but stored is false and the newer
    // text stays.
    const HumanizeResult result = await(service.humanizeOne(post(), {}, sent));
    EXPECT_FALSE(result.stored);
    EXPECT_EQ(result.text, "Rewritten.");
    EXPECT_EQ(storedBody(sent), "Newer text.");
}

TEST_F(HumanizeServiceTest, FailuresLeaveTheVariantUnchanged)
{
    struct Case {
        const char* name;
        FakeResponse response;
        const char* message;
    };
    // The message carries the status and then a reason in brackets: the backend's own message,
    // trimmed, or a fixed text when a successful reply has no usable body.
    const Case cases[] = {
        {"4xx", FakeResponse::json(400, Json{{"message", " Too long "}}), "Humanize failed: 400 (Too long)"},
        {"blank answer", FakeResponse::json(200, Json{{"canonical_markdown", "   "}}),
            "Humanize failed: 200 (Empty body returned)"},
        {"missing answer", FakeResponse::json(201, Json::object()), "Humanize failed: 201 (Empty body returned)"},
    };
    const Variant x = variant(QStringLiteral("x"), QStringLiteral("Keep me."));
    for (const Case& c : cases) {
        backend.on(QStringLiteral("POST"), kPolishPath, c.response);
        try {
            await(service.humanizeOne(post(), {}, x));
            // Records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no exception for " << c.name;
        } catch (const HumanizeException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.name;
        }
    }
    backend.on(QStringLiteral("POST"), kPolishPath,
        FakeResponse::json(200, Json{{"canonical_markdown", "ok"}, {"llm_used", "yes"}}));
    // From here the replies are successful but malformed: a string for a boolean, a number for the
    // text and an array for the object. They raise FormatException, so a HumanizeException handler
    // alone doesn't cover them.
    EXPECT_THROW(await(service.humanizeOne(post(), {}, x)), FormatException);
    backend.on(QStringLiteral("POST"), kPolishPath, FakeResponse::json(200, Json{{"canonical_markdown", 3}}));
    EXPECT_THROW(await(service.humanizeOne(post(), {}, x)), FormatException);
    backend.on(QStringLiteral("POST"), kPolishPath, FakeResponse::text(200, "[]", QStringLiteral("application/json")));
    EXPECT_THROW(await(service.polishText(post(), QStringLiteral("d"), {})), FormatException);
    // One check is enough for every call on this variant, because any write along the way would
    // have replaced the text.
    EXPECT_EQ(storedBody(x), QStringLiteral("Keep me."));
}

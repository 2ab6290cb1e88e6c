/*
 * Drives the variant generation service against a fake HTTP backend and checks both the JSON it
 * posts and the rows it leaves in the variants store. Each test registers an answer for a draft's
 * variants route, awaits a generation, then looks at the captured request, the returned result or
 * the exception. The client, stores, clock and backend come from the base fixture and are shared
 * within one test, so rows stored by one call are seen by the next.
 */
#include "writing/variant_generation_service.h"

#include "writing/platform_variant_policy.h"
#include "writing_service_fixture.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The id holds a slash, a space and a question mark on purpose: put into a URL unescaped, the
// slash would split the segment and the question mark would start a query.
const QString kDraft = QStringLiteral("d/1 ?");
// The draft id as one percent-encoded path segment.
const QString kVariantsPath = QStringLiteral("/drafts/d/1 ?/variants");
// The target as it goes over the wire: slash, space and question mark become %2F, %20 and %3F. It
// also carries the /brellow prefix, which routes registered on the fake backend leave out.
const QString kVariantsTarget = QStringLiteral("/brellow/drafts/d%2F1%20%3F/variants");

using Pairs = std::vector<std::pair<QString, QString>>;

class VariantGenerationServiceTest : public WritingServiceTest {
protected:
    // Built from base fixture members, which exist by the time this initializer runs.
    VariantGenerationService service{client, backend.baseUrl(), styleProfiles, variants, prefs};

    // Registering again for the same path takes over from the earlier answer, which the tests with
    // several answers rely on.
    void answer(int status, const Json& body)
    {
        backend.on(QStringLiteral("POST"), kVariantsPath, FakeResponse::json(status, body));
    }
    // Without an id the key is left out altogether rather than sent as null.
    static Json variant(const char* platform, const QString& text, const char* id = nullptr)
    {
        Json v{{"platform", platform}, {"text", toStd(text)}};
        if (id)
            v["id"] = id;
        return v;
    }
    // Blocks until the task ends and lets its exceptions through, so callers can catch them
    // directly.
    VariantGenerationResult generate(double strength = 0.5)
    {
        return await(
            service.generate(QStringLiteral("# Draft"), QStringLiteral("how_to"), kDraft, std::nullopt, strength));
    }
    Json sentBody() { return onlyRequestBody(kVariantsPath); }
};

} // namespace

TEST_F(VariantGenerationServiceTest, SendsTheWholeProfileAndStoresFittedVariants)
{
    const StyleProfile p = profile();
    // Two of the four entries can be stored: the one with an empty platform and the plain string
    // are skipped without failing the rest. The 500 characters are there to exceed the limit for
    // X.
    answer(200,
        Json{{"variants",
            Json::array({variant(" X ", QString(500, u'w')), variant("", QStringLiteral("skipped")),
                variant("linkedin", QStringLiteral(" Hello "), "v-1"), Json("not an object")})}});

    const VariantGenerationResult result = generate();
    // The second field matches the regenerate flag in the request: false here, where the draft has
    // no earlier variants.
    EXPECT_EQ(result, (VariantGenerationResult{2, false}));

    const auto requests = backend.requestsTo(QStringLiteral("POST"), kVariantsPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].target.startsWith(kVariantsTarget));
    EXPECT_TRUE(requests[0].header(QStringLiteral("Idempotency-Key")).has_value());

    Json expected = Json::object();
    expected["platforms"] = {"x", "linkedin", "threads", "bluesky", "reddit", "facebook", "instagram", "xiaohongshu",
        "youtube", "substack", "medium"};
    expected["style_profile_id"] = toStd(p.id);
    expected["tone"] = 0.6;
    expected["punchiness"] = 0.7;
    expected["confidence"] = 0.7;
    expected["emoji_level"] = "light";
    expected["content_type"] = "how_to";
    expected["canonical_markdown"] = "# Draft";
    expected["voice_modes"] = {"mentoring"};
    expected["mode_strength"] = 0.4;
    expected["humanize_strength"] = 0.5;
    expected["preferred_discourse_markers"] = {"here's the thing", "what this tells me", "the weird part", "so yes",
        "and that matters because", "honestly", "look", "to me"};
    expected["avoided_discourse_markers"] = {"literally", "you know", "basically", "moreover", "therefore"};
    expected["surface_habits"] = Json::object();
    Json constraints = Json::object();
    // Built with the same policy function, so this checks that each platform gets its own entry,
    // not what the policies say.
    for (const QString& platform : VariantGenerationService::allPlatforms())
        constraints[toStd(platform)] = platformVariantPolicy(platform).toJson();
    expected["platform_constraints"] = constraints;
    expected["regenerate"] = false;
    // Comparing the dumps covers the whole body, so an additional or missing key fails as well.
    EXPECT_EQ(sentBody().dump(), expected.dump());

    const auto rows = await(variants->getVariantsForDraft(kDraft));
    ASSERT_EQ(rows.size(), 2u);
    // The platform is trimmed but keeps its case: " X " is stored as "X".
    EXPECT_EQ(rows[0].platform, QStringLiteral("X"));
    // 500 characters are cut to at most 280, with the closing ellipsis counted inside that limit.
    EXPECT_LE(rows[0].body.size(), 280);
    EXPECT_TRUE(rows[0].body.endsWith(QChar(0x2026)));
    EXPECT_EQ(rows[1].id, QStringLiteral("v-1"));
    EXPECT_EQ(rows[1].body, QStringLiteral("Hello"));
}

TEST_F(VariantGenerationServiceTest, SendsPreviousVariantsNotesAndClampedStrength)
{
    await(styleProfiles->updateStyleProfile(StyleProfileUpdate::keepingAllBut(
        profile(), Json{{"platform_polish_notes", {{"reddit", "Lead with the situation."}}}})));
    // Two rows for one platform, spelled differently and one second apart, so that there is a
    // definite newest one.
    await(variants->createVariant(QStringLiteral("old linkedin"), kDraft, QStringLiteral("LinkedIn")));
    clock->advanceSeconds(1);
    await(variants->createVariant(QStringLiteral("new linkedin"), kDraft, QStringLiteral("linkedin ")));
    clock->advanceSeconds(1);
    // The only row for x has a blank body, so x must not appear among the previous variants.
    await(variants->createVariant(QStringLiteral("   "), kDraft, QStringLiteral("x")));
    // An answer without variants stores nothing, so the rows above stay the same for every round
    // of the loop.
    answer(200, Json::object());

    struct Case {
        double strength;
        double sent;
    };
    // Strength is held within 0 and 1: 1.7 is sent as 1.0, -0.2 as 0.0, and 0.3 passes unchanged.
    for (const Case c : {Case{1.7, 1.0}, Case{-0.2, 0.0}, Case{0.3, 0.3}}) {
        backend.clearRequests();
        EXPECT_EQ(generate(c.strength), (VariantGenerationResult{0, true}));
        const Json body = sentBody();
        EXPECT_EQ(body["humanize_strength"], c.sent);
        EXPECT_EQ(body["regenerate"], true);
        // "LinkedIn" and "linkedin " fall under one key once trimmed and lower-cased, and the
        // newer body wins.
        EXPECT_EQ(body["previous_variants"].dump(), R"({"linkedin":"new linkedin"})");
        const Json reddit = body["platform_constraints"]["reddit"]["style_notes"];
        // The note from the style profile is appended after eight others rather than replacing
        // them.
        ASSERT_EQ(reddit.size(), 9u);
        EXPECT_EQ(reddit.back(), "Lead with the situation.");
    }
}

TEST_F(VariantGenerationServiceTest, FailedAnswersStoreNothing)
{
    struct Case {
        int status;
        FakeResponse response;
        const char* message;
    };
    // The reason in brackets is the "detail" of a JSON answer or else the raw text; a blank body
    // adds no brackets at all.
    const Case cases[] = {
        {422, FakeResponse::json(422, Json{{"detail", "Draft is empty"}}), "Generate failed: 422 (Draft is empty)"},
        {500, FakeResponse::text(500, "  "), "Generate failed: 500"},
        {404, FakeResponse::text(404, "<html>gone</html>", QStringLiteral("text/html")),
            "Generate failed: 404 (<html>gone</html>)"},
    };
    for (const Case& c : cases) {
        backend.on(QStringLiteral("POST"), kVariantsPath, c.response);
        try {
            generate();
            ADD_FAILURE() << "no exception for " << c.status;
        } catch (const VariantGenerationException& e) {
            EXPECT_EQ(e.statusCode(), c.status);
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            EXPECT_EQ(e.toString(), QStringLiteral("Exception: ") + QString::fromUtf8(c.message));
        }
    }
    EXPECT_TRUE(stored(kDraft).empty());
}

TEST_F(VariantGenerationServiceTest, MalformedAnswersFailWithTheDecodingError)
{
    // An array is valid JSON but not the expected object; the next answer is no JSON at all. Both
    // surface as a decoding error, not as a failed generation.
    backend.on(
        QStringLiteral("POST"), kVariantsPath, FakeResponse::text(200, "[1,2]", QStringLiteral("application/json")));
    EXPECT_THROW(generate(), FormatException);
    backend.on(QStringLiteral("POST"), kVariantsPath, FakeResponse::text(200, "not json"));
    EXPECT_THROW(generate(), FormatException);

    // Entries before the bad one stay stored.
    answer(200,
        Json{{"variants",
            Json::array({variant("x", QStringLiteral("Fine.")), Json{{"platform", "reddit"}, {"text", 5}}})}});
    EXPECT_THROW(generate(), FormatException);
    EXPECT_EQ(stored(kDraft), (Pairs{{QStringLiteral("x"), QStringLiteral("Fine.")}}));

    // No "variants": nothing stored, nothing counted.
    answer(200, Json{{"variants", "none"}});
    EXPECT_EQ(generate().storedCount, 0);
}

TEST_F(VariantGenerationServiceTest, RegenerateOneReturnsTheMatchingTextOrFails)
{
    // The first and third entries both name threads once trimmed and lower-cased; the text of the
    // last one is expected.
    answer(200,
        Json{{"variants",
            Json::array({variant("Threads", QStringLiteral(" first ")), variant("bluesky", QStringLiteral("sky")),
                variant(" threads", QStringLiteral("second"))})}});
    EXPECT_EQ(await(service.regenerateOne(
                  QStringLiteral("md"), std::nullopt, kDraft, QStringLiteral("threads"), std::nullopt, 0.5))
                  .text,
        QStringLiteral("second"));
    const Json body = sentBody();
    EXPECT_EQ(body["platforms"].dump(), R"(["threads"])");
    Json constraints = Json::object();
    constraints["threads"] = platformVariantPolicy(QStringLiteral("threads")).toJson();
    EXPECT_EQ(body["platform_constraints"].dump(), constraints.dump());
    EXPECT_TRUE(body["content_type"].is_null());
    // Set even though this draft has no earlier variants, and the previous variants are then left
    // out rather than sent empty.
    EXPECT_EQ(body["regenerate"], true);
    EXPECT_FALSE(body.contains("previous_variants"));

    backend.clearRequests();
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/d2/variants"),
        FakeResponse::json(200, Json{{"variants", Json::array({variant("bluesky", QStringLiteral("only sky"))})}}));
    try {
        await(service.regenerateOne(
            QStringLiteral("md"), std::nullopt, QStringLiteral("d2"), QStringLiteral("threads"), std::nullopt, 0.5));
        ADD_FAILURE() << "no exception";
    } catch (const VariantGenerationException& e) {
        // The status is 200 because the call itself succeeded; what fails is the search for the
        // wanted platform.
        EXPECT_EQ(e.message(), QStringLiteral("Generate failed: 200 (No body returned for threads)"));
    }
    // Storing comes before that search, so the bluesky row remains although the call threw.
    EXPECT_EQ(stored(QStringLiteral("d2")), (Pairs{{QStringLiteral("bluesky"), QStringLiteral("only sky")}}));
}

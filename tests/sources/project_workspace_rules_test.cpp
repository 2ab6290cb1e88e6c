/*
 * Checks the plain functions behind the project workspace: counts, layout widths, display texts,
 * dates and style profile choices. They are called directly on values built in each test, so no
 * database or fixture is involved. Many cases sit on an edge, such as a width one pixel below a
 * switch or a text of nothing but spaces.
 */
#include "sources/project_workspace_rules.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Sets only the fields the metrics and row texts need; the rest, such as id and projectId, keep
// their defaults.
Post post(const QString& status, const QString& type, std::optional<QString> url = {}, std::optional<QString> data = {})
{
    Post p;
    p.status = status;
    p.contentType = type;
    p.coverImageUrl = std::move(url);
    p.coverImageDataUri = std::move(data);
    return p;
}

TEST(ProjectWorkspaceRulesTest, MetricsCountPostsActiveCoversAndStoredTypes)
{
    EXPECT_EQ(computeProjectMetrics({}), ProjectMetrics{});
    // Four posts, two of them active because case is ignored. Two have a cover, one by address and
    // one by embedded data; the third post's cover fields hold only spaces and do not count.
    const std::vector<Post> posts = {
        post("active", "coding_guide", QStringLiteral("https://x/c.png")),
        post("ACTIVE", "Coding_Guide", std::nullopt, QStringLiteral("data:image/png;base64,AA==")),
        post("archived", "  coding_guide  ", QStringLiteral("   "), QStringLiteral("  ")),
        post("paused", "   "),
    };
    EXPECT_EQ(computeProjectMetrics(posts), (ProjectMetrics{4, 2, 2, 2}));
}

TEST(ProjectWorkspaceRulesTest, WidthSwitchesAndTileWidths)
{
    EXPECT_EQ(metricTilesPerRow(560), 4);
    EXPECT_EQ(metricTilesPerRow(559), 2);
    // Four tiles have three gaps of 8 between them, so 560 leaves 536, or 134 each. Two tiles have
    // one gap, so 559 gives 275.5 each.
    EXPECT_DOUBLE_EQ(metricTileWidth(560), (560 - 24) / 4.0);
    EXPECT_DOUBLE_EQ(metricTileWidth(559), (559 - 8) / 2.0);
    EXPECT_TRUE(workspaceHeaderSharesRow(620));
    EXPECT_FALSE(workspaceHeaderSharesRow(619));
}

TEST(ProjectWorkspaceRulesTest, TextsOfTheHeaderAndRows)
{
    EXPECT_EQ(capitalizeFirst(QString()), "");
    EXPECT_EQ(capitalizeFirst(QStringLiteral("archived")), "Archived");
    // Only the first letter is raised; the rest is not lowered.
    EXPECT_EQ(capitalizeFirst(QStringLiteral("ACTIVE")), "ACTIVE");
    EXPECT_EQ(projectStatusTone(QStringLiteral("AcTiVe")), PillTone::success);
    EXPECT_EQ(projectStatusTone(QStringLiteral("archived")), PillTone::muted);
    // Blank and missing descriptions give the same placeholder, and a real one is trimmed.
    EXPECT_EQ(projectDescriptionText(QStringLiteral("   ")), "No description yet.");
    EXPECT_EQ(projectDescriptionText(std::nullopt), "No description yet.");
    EXPECT_EQ(projectDescriptionText(QStringLiteral("  Why  ")), "Why");
    EXPECT_EQ(postRowSubtitle(post("archived", "ai_tool_guide")), QString::fromUtf8("AI tool guide · Archived"));
    EXPECT_EQ(projectsLoadErrorText(QStringLiteral("x")), QString::fromUtf8("Couldn’t load projects: x"));
}

TEST(ProjectWorkspaceRulesTest, DatesAreLocalWithoutTime)
{
    // Five hours behind UTC with no daylight saving, whatever zone the machine uses. It has to
    // stay in scope for both checks.
    corvanta::testing::ScopedTimeZone zone("EST5");
    // 2025-03-06T03:00Z is still the fifth in New York.
    EXPECT_EQ(formatProjectDate(Instant::fromSeconds(1741230000)), "Mar 5, 2025");
    // This instant is 05:00 UTC, exactly midnight in the zone, so it already belongs to the first
    // of January.
    EXPECT_EQ(formatProjectDate(Instant::fromSeconds(1735707600)), "Jan 1, 2025");
}

TEST(ProjectWorkspaceRulesTest, BlankProjectIdsCountAsUnassigned)
{
    Post none = post("active", "x");
    Post blanks = none;
    blanks.projectId = QStringLiteral("   ");
    Post owned = none;
    owned.projectId = QStringLiteral("p");
    none.id = "none";
    blanks.id = "blanks";
    owned.id = "owned";
    // The owned post sits between the other two, so the result also shows that the input order is
    // kept.
    const std::vector<Post> found = unassignedPosts({none, owned, blanks});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].id, "none");
    EXPECT_EQ(found[1].id, "blanks");
}

TEST(ProjectWorkspaceRulesTest, ProfileChoicesFallBackWithoutRewritingTheStoredId)
{
    StyleProfile named;
    named.id = QStringLiteral("s1");
    named.voiceName = QStringLiteral("  Calm  ");
    StyleProfile unnamed;
    unnamed.id = QStringLiteral("s2");
    unnamed.voiceName = QStringLiteral("  ");
    const std::vector<StyleProfile> profiles{named, unnamed};
    // The default comes first and has no id. Names are trimmed, and a profile with a blank name is
    // listed under its id.
    EXPECT_EQ(styleProfileChoices(profiles, QStringLiteral("Use global default")),
        (std::vector<StyleProfileChoice>{
            {std::nullopt, "Use global default"}, {QStringLiteral("s1"), "Calm"}, {QStringLiteral("s2"), "s2"}}));
    EXPECT_EQ(shownStyleProfileChoice(QStringLiteral("s2"), profiles), "s2");
    // An id that matches no profile shows as the default choice, just like having no id.
    EXPECT_EQ(shownStyleProfileChoice(QStringLiteral("deleted"), profiles), std::nullopt);
    EXPECT_EQ(shownStyleProfileChoice(std::nullopt, profiles), std::nullopt);
    Post p;
    p.title = QStringLiteral("Launch");
    // The label names the post by its title; without a post it turns into a hint.
    EXPECT_EQ(postOverridePickerLabel(p), "Launch override");
    EXPECT_EQ(postOverridePickerLabel(std::nullopt), "Select a post to set an override");
}

} // namespace

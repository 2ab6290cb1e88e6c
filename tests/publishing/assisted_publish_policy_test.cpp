/*
 * Checks how a platform key becomes the labels, instructions and prefill flag for assisted
 * publishing. Known platforms have wording of their own, while other keys get a generic policy
 * built from the key itself.
 */
#include "publishing/assisted_publish_policy.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace corvanta;

TEST(AssistedPublishPolicyTest, LooksUpTheTableAndBuildsTheGenericPolicy)
{
    const auto linkedin = assistedPublishPolicyForPlatform(QStringLiteral(" LinkedIn "));
    EXPECT_EQ(linkedin.platformId, "linkedin");
    EXPECT_EQ(linkedin.label, "LinkedIn");
    EXPECT_EQ(linkedin.openActionLabel, "Open LinkedIn composer");
    EXPECT_EQ(linkedin.instructions, "Paste the copied text into LinkedIn, then post.");
    EXPECT_EQ(
        assistedPublishPolicyForPlatform(QStringLiteral("youtube")).confirmActionLabel, "Confirm YouTube published");

    const struct {
        const char* key;
        const char* label;
        const char* id;
    } generic[] = {{"threads", "THREADS", "threads"}, {" BlueSky", "BLUESKY", "bluesky"}, {"  ", "Platform", ""}};
    // The key is trimmed, then lower-cased for the id and upper-cased for the label: " BlueSky"
    // gives bluesky and BLUESKY. A blank key leaves the id empty and falls back to the label
    // "Platform".
    for (const auto& c : generic) {
        const auto policy = assistedPublishPolicyForPlatform(QString::fromUtf8(c.key));
        EXPECT_EQ(policy.label, c.label);
        EXPECT_EQ(policy.platformId, c.id);
        EXPECT_FALSE(policy.prefillsComposer);
        EXPECT_EQ(policy.openActionLabel, "Open composer");
        EXPECT_EQ(policy.confirmActionLabel, "Confirm posted");
        EXPECT_EQ(policy.openedSnack, "Copied text. Paste it into the composer.");
        EXPECT_EQ(policy.instructions, "Paste the copied text into the composer, then post.");
    }

    // Collecting the keys lets a failure show the whole list of prefilling platforms, in the order
    // of the loop.
    QStringList prefilled;
    for (const char* key :
        {"x", "reddit", "linkedin", "facebook", "instagram", "xiaohongshu", "youtube", "substack", "medium"}) {
        if (assistedPublishPolicyForPlatform(QString::fromLatin1(key)).prefillsComposer)
            prefilled << QString::fromLatin1(key);
    }
    EXPECT_EQ(prefilled, QStringList({"x", "reddit"}));
}

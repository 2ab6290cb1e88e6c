/*
 * Supplies the button labels, snack text and instructions shown when a text is published by hand
 * on one platform. A fixed table holds one row of plain C strings per known platform, and the
 * lookup walks it from the top and copies the matching row into QString fields. A key without a
 * row still gets a complete policy in general wording, so callers have no failed lookup to handle.
 */
#include "publishing/assisted_publish_policy.h"

#include "core/text.h"

#include <array>

namespace corvanta {

namespace {

struct PolicyRow {
    // Compared with a lowercased key, so an id written with a capital letter would never match.
    const char* platformId;
    const char* label;
    bool prefillsComposer;
    const char* openActionLabel;
    const char* confirmActionLabel;
    const char* openedSnack;
    const char* instructions;
};

// The size must grow with the rows: one row too many does not compile, while one too few leaves a
// row of null pointers that a blank key would match.
constexpr std::array<PolicyRow, 9> kPolicies{{
    {"x", "X", true, "Open X composer", "Confirm X posted", "Copied text. X composer opened with text prefilled.",
        "Review the prefilled X post, then publish."},
    {"reddit", "Reddit", true, "Open Reddit submit", "Confirm Reddit posted",
        "Copied text. Reddit submit opened with title and body prefilled.",
        "Choose the subreddit, review the post, then submit."},
    {"linkedin", "LinkedIn", false, "Open LinkedIn composer", "Confirm LinkedIn posted",
        "Copied text. Paste it into the LinkedIn composer.", "Paste the copied text into LinkedIn, then post."},
    {"facebook", "Facebook", false, "Open Facebook composer", "Confirm Facebook posted",
        "Copied text. Paste it into the Facebook composer.", "Paste the copied text into Facebook, then post."},
    {"instagram", "Instagram", false, "Open Instagram", "Confirm Instagram posted",
        "Copied caption. Add media, then paste into Instagram.",
        "Add media in Instagram, paste the caption, then post."},
    {"xiaohongshu", "Xiaohongshu", false, "Open Xiaohongshu Creator", "Confirm Xiaohongshu posted",
        "Copied text. Paste it into Xiaohongshu Creator.", "Add media, paste the copied text, then publish."},
    {"youtube", "YouTube", false, "Open YouTube Studio", "Confirm YouTube published",
        "Copied metadata. Paste it into YouTube Studio.", "Upload the video, then paste title/description details."},
    {"substack", "Substack", false, "Open Substack draft", "Confirm Substack published",
        "Copied text. Paste it into a Substack draft.", "Paste the copied text into Substack, then publish."},
    {"medium", "Medium", false, "Open Medium story", "Confirm Medium published",
        "Copied text. Paste it into a Medium story.", "Paste the copied text into Medium, then publish."},
}};

} // namespace

AssistedPublishPolicy assistedPublishPolicyForPlatform(const QString& platformId)
{
    const QString key = trimText(platformId).toLower();
    for (const auto& row : kPolicies) {
        if (key == QLatin1String(row.platformId)) {
            // Filled by position, so the order here must follow the fields of
            // AssistedPublishPolicy.
            return {QString::fromLatin1(row.platformId), QString::fromLatin1(row.label), row.prefillsComposer,
                QString::fromLatin1(row.openActionLabel), QString::fromLatin1(row.confirmActionLabel),
                QString::fromLatin1(row.openedSnack), QString::fromLatin1(row.instructions)};
        }
    }
    // The key " Foo " gives the id "foo" and the label "FOO"; a blank key gives an empty id and
    // the label "Platform".
    return {key, key.isEmpty() ? QStringLiteral("Platform") : key.toUpper(), false, QStringLiteral("Open composer"),
        QStringLiteral("Confirm posted"), QStringLiteral("Copied text. Paste it into the composer."),
        QStringLiteral("Paste the copied text into the composer, then post.")};
}

} // namespace corvanta

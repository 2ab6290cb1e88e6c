/*
 * Checks two helpers for confirming a post: one judges the link typed in, the other builds a title
 * from the platform id.
 */
#include "publishing/assisted_publish_confirm.h"

#include <gtest/gtest.h>

using namespace corvanta;

TEST(AssistedPublishConfirmTest, ExternalUrlValidation)
{
    const QString invalid = QStringLiteral("Enter a valid http(s) post URL.");
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"   ", true},
        {"  https://x.com/me/status/1  ", true},
        {"HTTP://Example.com/p", true},
        {"ftp://example.com/file", false},
        {"https://", false},
        {"https:///path-only", false},
        {"justaword", false},
        {"x.com/me", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        const auto error = assistedPublishExternalUrlError(QString::fromUtf8(c.text));
        EXPECT_EQ(!error.has_value(), c.valid) << c.text;
        if (error) {
            EXPECT_EQ(*error, invalid);
        }
    }
}

TEST(AssistedPublishConfirmTest, TitleNamesThePlatform)
{
    EXPECT_EQ(assistedPublishConfirmTitle(QStringLiteral("linkedin")), "Confirm LinkedIn post");
    EXPECT_EQ(assistedPublishConfirmTitle(QStringLiteral("threads")), "Confirm THREADS post");
}

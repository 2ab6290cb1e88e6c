#pragma once

#include "data/db/tables/drafts_table.h"
#include "data/repos/post_scope_providers.h"
#include "publishing/publish_pages_fixture.h"

namespace corvanta::testing {

// The publishing fixture with one active post "Launch week" (p1 in project pr1) and its draft d1.
class WizardPublishTest : public PublishPagesTest {
protected:
    void SetUp() override
    {
        PublishPagesTest::SetUp();
        seedProject("pr1");
        seedPost("p1", "Launch week", "general_post", "pr1");
        auto draft = DraftsCompanion::insert("d1");
        draft.canonicalMarkdown = QStringLiteral("The draft text");
        draft.postId = std::optional<QString>("p1");
        await(db().insert(draft));
        setActivePostSelection(ref(), "p1", "pr1");
    }
};

} // namespace corvanta::testing

/*
 * Checks which tags the suggestion card shows and what its buttons hand to the callbacks. The card
 * works out tags from the post, the editor's text and the source tags, and follows the editor as
 * it changes; an override with tags in it takes the place of these local suggestions until it is
 * withdrawn. The fixture records each callback, so a test clicks a chip or button and then reads
 * the record. The last test builds its own card with a small bound on how much of the draft is
 * scored.
 */
#include "support/data_container_fixture.h"

#include "writing/views/post_tag_suggestion_card.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// The card under a draft editor in a shown offscreen window, recording what its callbacks receive.
class PostTagSuggestionCardTest : public ::testing::Test {
protected:
    QWidget window;
    // Takes the window as its parent, so the window has to be declared above it. Qt deletes the
    // editor along with the window.
    QPlainTextEdit* editor = new QPlainTextEdit(&window);
    PostTagSuggestionCard* card = nullptr;
    QStringList copiedOne;
    std::vector<QStringList> copiedAll;
    int refreshes = 0;

    void SetUp() override
    {
        Post post;
        post.title = QStringLiteral("Shipping AI agents in production");
        SourceItem source;
        source.tags = {QStringLiteral("Evals")};
        // The callbacks stand in the order copy all, copy one, refresh.
        card = new PostTagSuggestionCard(post, editor, {source},
            {[this](const QStringList& tags) { copiedAll.push_back(tags); },
                [this](const QString& tag) { copiedOne.append(tag); }, [this] { ++refreshes; }},
            &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        layout->addWidget(card);
        window.resize(600, 500);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }

    QStringList chipTexts() const
    {
        QStringList out;
        for (auto* chip : card->chips())
            out.append(chip->text());
        return out;
    }
};

} // namespace

TEST_F(PostTagSuggestionCardTest, ShowsLocalSuggestionsAndFollowsTheDraft)
{
    // The source tag leads, in lower case, followed by single words from the title and then pairs.
    // "AI" and "in" get no chip of their own, and the pairs reach across them: "Shipping AI
    // agents" gives "shipping agents", and "agents in production" gives "agents production".
    const QStringList initial{QStringLiteral("evals"), QStringLiteral("agents"), QStringLiteral("production"),
        QStringLiteral("shipping"), QStringLiteral("agents production"), QStringLiteral("shipping agents")};
    EXPECT_EQ(chipTexts(), initial);
    EXPECT_EQ(card->caption()->text(), QStringLiteral("Derived from title, goal, draft, and scoped source context."));
    EXPECT_TRUE(card->emptyLabel()->isHidden());
    EXPECT_EQ(card->chips().at(1)->toolTip(), QStringLiteral("Copy \"agents\""));

    editor->setPlainText(QStringLiteral("Latency budgets and latency tradeoffs"));
    // The chips are read only after a turn of the event loop, which gives the card the chance to
    // take up the new text.
    QCoreApplication::processEvents();
    EXPECT_TRUE(chipTexts().contains(QStringLiteral("latency")));
    EXPECT_EQ(card->shownTags(), chipTexts());

    QTest::mouseClick(card->chips().at(1), Qt::LeftButton);
    EXPECT_EQ(copiedOne, QStringList{QStringLiteral("agents")});
    QTest::mouseClick(card->copyAllButton(), Qt::LeftButton);
    // One press makes one call with the whole list, not a call for each tag, and the chip clicked
    // before did not count as copying all.
    ASSERT_EQ(copiedAll.size(), 1u);
    EXPECT_EQ(copiedAll.front(), card->shownTags());
}

TEST_F(PostTagSuggestionCardTest, OverrideCaptionRefreshAndEmptyStates)
{
    struct Case {
        std::optional<QStringList> tags;
        bool fromAi;
        QString caption;
        bool overrideShown;
    };
    const Case cases[] = {
        {QStringList{QStringLiteral("ai agents"), QStringLiteral("evals")}, true,
            QStringLiteral("AI refreshed from title and draft."), true},
        {QStringList{QStringLiteral("evals")}, false,
            QStringLiteral("Refreshed with backup rules from title and draft."), true},
        {QStringList{}, true, QStringLiteral("Derived from title, goal, draft, and scoped source context."), false},
    };
    for (const Case& c : cases) {
        card->setOverride(c.tags, c.fromAi);
        EXPECT_EQ(card->caption()->text(), c.caption);
        // An empty list counts as no override: the third case shows the local suggestions again,
        // with the source tag first, and their caption even though fromAi is true. It also shows
        // that the list from the case before does not linger.
        if (c.overrideShown)
            EXPECT_EQ(chipTexts(), *c.tags);
        else
            EXPECT_EQ(chipTexts().first(), QStringLiteral("evals"));
    }

    card->setRefreshing(true);
    EXPECT_FALSE(card->refreshButton()->isEnabled());
    // A disabled button ignores clicks, so it has to be enabled again before the press below can
    // be counted.
    card->setRefreshing(false);
    QTest::mouseClick(card->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(refreshes, 1);

    // The list runs empty only when nothing is left to draw on. The override, the post and the
    // sources are cleared here, and the editor was never filled in this test.
    card->setOverride(std::nullopt, false);
    card->setPost(Post{});
    card->setSources({});
    EXPECT_TRUE(chipTexts().isEmpty());
    // isHidden() asks about the label's own state and does not depend on whether its parents are
    // on screen.
    EXPECT_FALSE(card->emptyLabel()->isHidden());
    EXPECT_EQ(card->emptyLabel()->text(), QStringLiteral("No tags yet."));
    EXPECT_FALSE(card->copyAllButton()->isEnabled());
}

// On a draft longer than the bound the card scores what its first units hold and reads no
// further: a word only past the bound never shows, however often it stands there, and the
// post, sources and states delivered afterwards keep to the same part.
TEST(PostTagSuggestionCardBound, ScoresOnlyTheDraftsFirstUnits)
{
    QWidget window;
    auto* editor = new QPlainTextEdit(&window);
    // The bound ends just before the first "kubernetes".
    QString draft = QStringLiteral("\n\n  Latency budgets matter for every team.\n");
    // 400 times 11 units makes 4400 units of one word, so it would be by far the most frequent if
    // the card read past its bound of 40.
    for (int i = 0; i < 400; ++i)
        draft += QStringLiteral("kubernetes ");
    editor->setPlainText(draft);
    auto* card = new PostTagSuggestionCard(Post{}, editor, {}, {}, &window, 40);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(editor);
    layout->addWidget(card);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto check = [&](const char* step) {
        // The trace names the step in a failure message, since the checks below fail on the same
        // lines for each call.
        SCOPED_TRACE(step);
        EXPECT_TRUE(card->shownTags().contains(QStringLiteral("latency"))) << card->shownTags().join(", ").toStdString();
        EXPECT_FALSE(card->shownTags().contains(QStringLiteral("kubernetes")));
    };
    check("at first");
    card->setPost(Post{});
    card->setOverride(std::nullopt, false);
    card->setRefreshing(false);
    check("after deliveries");
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" kubernetes"));
    QCoreApplication::processEvents();
    check("after typing past the bound");
    editor->moveCursor(QTextCursor::Start);
    // The counterpart to the checks above: eight units typed at the very start fall within the
    // bound, so this word has to show up.
    QTest::keyClicks(editor, QStringLiteral("Tracing "));
    EXPECT_TRUE(corvanta::testing::waitUntil(
        [&] { return card->shownTags().contains(QStringLiteral("tracing")); }));
}

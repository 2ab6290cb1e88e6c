// The checklist's readiness card with a post whose title runs to thousands of characters: its
// "Post" line shows two lines ending with "…", and the card keeps a card's size.

#include "publishing/views/publish_checklist_views.h"
#include "support/text_recording_device.h"
#include "ui/components/elided_label.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

TEST(ChecklistLongTexts, TheReadinessCardShowsTwoLinesOfALongPostTitle)
{
    applyKestrumTheme(*qApp);
    QString title;
    // Each pass adds 61 characters, so the loop stops after 328 passes with 20008, the trailing
    // space included.
    while (title.size() < 20000)
        title += QStringLiteral("What the harbour taught us about shipping small things well. ");
    Draft draft;
    draft.id = QStringLiteral("d1");
    draft.canonicalMarkdown = QStringLiteral("Lights on the water.");
    Post post;
    post.id = QStringLiteral("p1");
    post.title = title;
    // Where the lines break depends on the width, so the limit of two lines is checked at a wide
    // and a narrow size.
    for (const int width : {1280, 800}) {
        SCOPED_TRACE(width);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* card = new PublishChecklistDraftPanel({draft}, draft, post, false, 3, 5, std::nullopt, {}, &host);
        column->addWidget(card);
        column->addStretch(1);
        host.resize(width, 900);
        host.show();
        QCoreApplication::processEvents();
        ElidedLabel* line = nullptr;
        // The label is found by its whole text, which text() still returns when the label draws a
        // shortened form. An equal match also shows that the title was passed on untrimmed.
        for (ElidedLabel* label : card->findChildren<ElidedLabel*>())
            if (label->text() == title)
                line = label;
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->toolTip(), ElidedLabel::toolTipText(title));
        const auto drawn = paintedWidgetTexts(line);
        // Counts what was really painted, one entry per line, so it would catch a third line that
        // the label's text alone does not reveal.
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_TRUE(drawn.back().text.endsWith(QChar(0x2026)));
        EXPECT_LT(card->height(), 450) << "a card's size, not the title's";
    }
}

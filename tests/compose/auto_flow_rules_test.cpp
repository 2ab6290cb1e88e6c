/*
 * Pins the rules behind the automatic compose flow as plain input and output tables, with no
 * widgets or network. The cases follow a run in order: the instruction and source notes built from
 * the user's directions, the decision whether a draft answer is usable, the wording of cover
 * notes, and the closing status line. A last test covers which compose controls are held while the
 * flow runs. Expected texts are compared in full, so a change of wording, spacing or order in the
 * rules has to be made here too.
 */
#include "compose/auto_flow_rules.h"
#include "compose/compose_screen_rules.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

const QString kLead =
    "Rewrite into one publish-ready post with a sharp hook, one concrete detail, one tradeoff, and an "
    "ending CTA question.";

TEST(AutoFlowRulesTest, InstructionAndNotesLeaveBlankDirectionsOut)
{
    // The input's four strings are, in order, project context, topics, source direction and
    // library direction. Each is trimmed, and a blank one adds neither a sentence nor a note.
    // Project context reaches only the instruction: " Launch " gives no note id. The two outputs
    // order the rest differently: topics come first in the instruction but last among the notes.
    struct Case {
        AutoFlowInput input;
        QString instruction;
        QStringList noteIds;
    } cases[] = {
        {{}, kLead, {}},
        {{" Launch ", "  ", "\n", ""}, kLead + " Project context: Launch.", {}},
        {{"", "caching, latency", " read the RFC ", "tags: infra"},
            kLead + " Topics: caching, latency. Source direction: read the RFC. Library direction: tags: infra.",
            {"auto_source_direction", "auto_library_direction", "auto_topics_direction"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_buildAutoFlowInstruction(c.input), c.instruction);
        QStringList ids;
        for (const Json& note : autoFlowSyntheticSourceNotes(c.input))
            ids << fromStd(note["id"].get<std::string>());
        EXPECT_EQ(ids, c.noteIds);
    }
    const Json notes = autoFlowSyntheticSourceNotes({"", "t", " s ", ""});
    // Stops the test here on a wrong count, since the lines below index both notes.
    ASSERT_EQ(notes.size(), 2u);
    // Comparing the dumped text also fixes the key order and the explicit null url, which a field
    // by field check would miss.
    EXPECT_EQ(notes[0].dump(),
        R"({"id":"auto_source_direction","type":"note","title":"Source direction","url":null,)"
        R"("note":"s","tags":["auto_flow","source"]})");
    EXPECT_EQ(notes[1]["title"], "Topic direction");
    EXPECT_EQ(notes[1]["tags"], Json::array({"auto_flow", "topics"}));
}

TEST(AutoFlowRulesTest, OutcomeLines)
{
    const AutoFlowReadiness allPassed{10, 10, {}};
    const AutoFlowReadiness twoFailed{8, 10, {"Hook in first 1-2 lines", "Personal stance"}};
    // Three labels but only two in the expected line: the status names A and B and drops C, while
    // 7/10 still gives the full count.
    const AutoFlowReadiness threeFailed{7, 10, {"A", "B", "C"}};
    struct Case {
        AutoFlowReadiness readiness;
        bool landscape, portrait, variants;
        int count;
        bool ready;
        QString status;
    } cases[] = {
        {allPassed, true, true, true, 9, true,
            "Auto flow complete: ready for publish. Variants=9, checklist=10/10, covers=2."},
        {twoFailed, true, true, false, 0, false,
            "Auto flow complete with gaps. Needs: checklist 8/10 + variants. Failed checks: Hook in first 1-2 lines, "
            "Personal stance."},
        {allPassed, true, false, true, 9, false, "Auto flow complete with gaps. Needs: cover generation."},
        {threeFailed, false, true, false, 0, false,
            "Auto flow complete with gaps. Needs: cover generation + checklist 7/10 + variants. Failed checks: A, B."},
    };
    // Gaps are listed as covers, checklist, variants, whatever their number. One missing cover is
    // enough for "cover generation", and the variant count of 9 appears only in the ready line.
    for (const Case& c : cases) {
        const AutoFlowOutcome outcome = autoFlowOutcome(c.readiness, c.landscape, c.portrait, c.variants, c.count);
        EXPECT_EQ(outcome.ready, c.ready) << c.status.toStdString();
        EXPECT_EQ(outcome.status, c.status);
    }
}

TEST(AutoFlowRulesTest, DraftAnswersAndCoverNotes)
{
    struct Case {
        int status;
        QString body;
        bool accepted;
    } cases[] = {
        {200, R"({"canonical_markdown":" Text "})", true},
        {201, R"({"canonical_markdown":"Text","llm_used":false})", true},
        {200, R"({"canonical_markdown":"  \n "})", false},
        {200, R"({"canonical_markdown":42})", false},
        {200, "Text", false},
        {200, "", false},
        {503, R"({"canonical_markdown":"Text"})", false},
    };
    // Both the status and the body must pass: 201 is accepted like 200, but a 503 is refused even
    // with a good body, as is markdown that is blank or not a string.
    for (const Case& c : cases)
        EXPECT_EQ(autoFlowDraftAnswer(c.status, c.body).has_value(), c.accepted) << c.body.toStdString();

    EXPECT_EQ(autoFlowDraftReadyStatus(true), "Draft ready (AI). Generating landscape cover...");
    EXPECT_EQ(autoFlowDraftReadyStatus(false), "Draft ready (backup mode). Generating landscape cover...");
    EXPECT_EQ(autoFlowCoverNote(QString(" Revised "), "Prompt", "1536x1024", QString("img-2")),
        "Revised [auto:1536x1024 img-2]");
    // A blank revised prompt falls back to the prompt that was sent, and an absent model name is
    // written as "model".
    EXPECT_EQ(autoFlowCoverNote(QString("  "), "Prompt", "1024x1536", std::nullopt), "Prompt [auto:1024x1536 model]");
    EXPECT_EQ(autoFlowLocalCoverReason("  "), "local fallback");
    EXPECT_EQ(autoFlowLocalCoverNote("1536x1024", "HTTP 500"), "Local fallback cover [1536x1024]. Reason: HTTP 500");
}

TEST(AutoFlowRulesTest, RunningFlowHoldsTheTextFieldsAndTheTemplateAndSaysWhy)
{
    ComposeScreenState idle;
    EXPECT_EQ(composeTypingHoldReason(idle), std::nullopt);
    EXPECT_TRUE(composeAutoFlowTemplateEnabled(idle));
    // A polish stores its answer only over the text it sent: typing goes on.
    ComposeScreenState polishing;
    polishing.isPolishingDraft = true;
    EXPECT_EQ(composeTypingHoldReason(polishing), std::nullopt);
    EXPECT_TRUE(composeAutoFlowTemplateEnabled(polishing));
    ComposeScreenState running;
    running.isRunningAutoFlow = true;
    EXPECT_EQ(composeTypingHoldReason(running),
        QStringLiteral("The auto flow is writing this draft. You can type again when it finishes."));
    EXPECT_FALSE(composeAutoFlowTemplateEnabled(running));
}

} // namespace

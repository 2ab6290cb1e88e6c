// Every dialog the application opens, sized for an 800 by 600 screen: it fits the screen and
// its buttons stay in view (what does not fit scrolls inside the dialog).
#include "support/frame_fixture.h"

#include "account/auth_screen_controller.h"
#include "account/views/password_reset_dialog.h"
#include "compose/views/auto_flow_input_dialog.h"
#include "compose/views/auto_flow_template_preview_dialog.h"
#include "compose/views/compose_cover_dialogs.h"
#include "compose/views/compose_polish_cards.h"
#include "compose/views/title_suggestions_dialog.h"
#include "compose/views/variant_edit_dialog.h"
#include "frame/version_prompt_controller.h"
#include "frame/views/account_fields_dialog.h"
#include "frame/views/browser_extension_screen_v2.h"
#include "frame/views/quick_draft_dialog.h"
#include "frame/views/version_prompt_dialog.h"
#include "logging/log_display_tail.h"
#include "operations/views/developer_tools_screen_v2.h"
#include "operations/views/feedback_dialog.h"
#include "operations/views/log_viewer_dialog.h"
#include "publishing/views/assisted_publish_confirm_dialog.h"
#include "publishing/views/bundle_builder_screen.h"
#include "publishing/views/bundle_queue_dialog.h"
#include "publishing/views/edit_post_dialog.h"
#include "publishing/views/post_publish_feedback_flow.h"
#include "research/automation_screen_controller.h"
#include "research/views/automation_config_dialog.h"
#include "research/views/job_run_dialogs.h"
#include "research/views/topic_research_config_dialog.h"
#include "sources/views/journal_thought_editor_dialog.h"
#include "sources/views/project_form_dialogs.h"
#include "sources/views/source_create_dialog.h"
#include "sources/views/source_link_content_dialog.h"
#include "sources/views/source_scope_dialog.h"
#include "sources/views/source_text_details_dialog.h"
#include "sources/startup_journal_speech_bridge.h"
#include "sources/views/startup_journal_dialog.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_fit.h"
#include "wizard/views/cover_instruction_dialog.h"
#include "wizard/views/drill_in_dialogs.h"
#include "writing/views/import_profile_json_dialog.h"
#include "writing/views/new_profile_dialog.h"
#include "writing/views/public_image_search_dialog.h"
#include "writing/views/title_cover_image_dialog.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::FrameFixture;

// Numbers the paragraphs from 1 and puts a blank line between them: 2 gives "Paragraph 1 ...", an
// empty line, "Paragraph 2 ...", and 0 gives an empty string. The cases choose the count to
// overfill their dialog's text area.
QString longText(int paragraphs)
{
    QStringList out;
    for (int i = 0; i < paragraphs; ++i)
        out << QStringLiteral("Paragraph %1 of a long text that wraps over several lines in the dialog, "
                              "so the dialog has more to show than a small screen holds.")
                   .arg(i + 1);
    return out.join(QStringLiteral("\n\n"));
}

// Encodes a one-colour PNG in memory. What counts here is its size in pixels, since a large
// picture could push a dialog beyond the screen.
QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The buffer has no file name to tell the format, so it is given. The bytes land in the array
    // that the buffer points to.
    image.save(&buffer, "PNG");
    return bytes;
}

// Puts the picture into the address itself, so the cover dialogs get it without a request.
QString pngDataUri(QSize size)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(size).toBase64());
}

// Looks at the ancestors of `w` below the dialog, not at `w` itself. The walk ends at the dialog,
// so a scroll area around the dialog would not count, and a widget without such an ancestor gives
// false.
bool insideScrollArea(const QWidget* w, const QWidget* dialog)
{
    for (const QWidget* p = w->parentWidget(); p && p != dialog; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

// One dialog to measure. `make` only constructs it, with the fixture's window as parent; opening,
// closing and deleting are the test's part.
struct DialogCase {
    const char* name;
    std::function<QDialog*(FrameFixture&)> make;
};

// The cases give their dialogs much to show where the content can vary: long texts, full lists,
// big pictures. A new dialog joins the check by one more `add` here.
std::vector<DialogCase> dialogCases()
{
    std::vector<DialogCase> cases;
    // The lambdas return their own dialog types; std::function converts them to QDialog*, so the
    // case bodies need no cast.
    auto add = [&](const char* name, std::function<QDialog*(FrameFixture&)> make) {
        cases.push_back({name, std::move(make)});
    };
    add("confirm action", [](FrameFixture& f) {
        return new ConfirmActionDialog(QStringLiteral("Delete publish log?"), longText(2), QStringLiteral("Delete"),
            ConfirmActionDialog::Tone::normal, QStringLiteral("Cancel"), &f.window);
    });
    add("cover instruction", [](FrameFixture& f) {
        return new CoverInstructionDialog(CoverInstructionDialog::Kind::revise, longText(3), &f.window);
    });
    add("save before post", [](FrameFixture& f) { return new SaveBeforePostDialog(&f.window); });
    add("polish note", [](FrameFixture& f) { return new PolishNoteDialog(QStringLiteral("LinkedIn"), &f.window); });
    add("capture key name", [](FrameFixture& f) { return new CaptureKeyNameDialog(&f.window); });
    add("capture key token", [](FrameFixture& f) {
        // 300 letters without a space offer no word boundary to wrap at, so this one tries the
        // dialog's width and not its height.
        return new CaptureKeyTokenDialog(*f.ref, QString(QLatin1Char('t')).repeated(300), &f.window);
    });
    add("account fields", [](FrameFixture& f) {
        AccountFieldsDialog::Options o;
        o.title = QStringLiteral("Change password");
        o.text = longText(1);
        o.fields = {{QStringLiteral("Current password"), {}, true}, {QStringLiteral("New password"), {}, true},
            {QStringLiteral("Repeat"), {}, true}};
        return new AccountFieldsDialog(o, &f.window);
    });
    add("version prompt", [](FrameFixture& f) {
        VersionCheckResult r;
        // Optional, not mandatory: the test rejects each dialog when done, and closing the dialog
        // of a required update leaves the program.
        r.requirement = VersionUpdateRequirement::optional;
        r.currentVersion = QStringLiteral("1.0.0");
        r.latestVersion = QStringLiteral("2.0.0");
        r.updateUrl = QStringLiteral("https://example.org/update");
        r.message = longText(3);
        // This store and the opener are static because the dialog is used after the lambda has
        // returned, when locals would be gone.
        static MemoryPreferencesStore store;
        static RecordingLinkOpener opener;
        auto actions = std::make_shared<VersionPromptActions>(r, store, VersionPromptGate(), opener);
        return new VersionPromptDialog(actions, [](const QString&) {}, &f.window);
    });
    add("quick draft", [](FrameFixture& f) { return new QuickDraftDialog(&f.window); });
    add("topic research configuration", [](FrameFixture& f) {
        TopicResearchConfigDraft d;
        d.status = QStringLiteral("active");
        d.preset = QStringLiteral("custom_weekly");
        // One slot for each day of the week, so the schedule has seven entries to lay out.
        for (const char* day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"})
            d.slotList.push_back({QString::fromLatin1(day), 9, 0});
        d.sourceModes = {QStringLiteral("rss")};
        return new TopicResearchConfigDialog(d, QStringLiteral("Project"), &f.window);
    });
    add("automation configuration", [](FrameFixture& f) {
        AutomationConfigDraft d;
        d.status = QStringLiteral("active");
        d.reviewMode = QStringLiteral("always");
        d.preset = QStringLiteral("custom_weekly");
        // A slot for every weekday again, here together with a platform and a source mode.
        for (const char* day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"})
            d.slotList.push_back({QString::fromLatin1(day), 9, 0});
        d.sourceModes = {QStringLiteral("manual_keywords")};
        d.platforms = {QStringLiteral("x")};
        return new AutomationConfigDialog(d, QStringLiteral("Post title"), QStringLiteral("Project"), &f.window);
    });
    add("automation run details", [](FrameFixture& f) {
        AutomationRunDetails details;
        details.requestedId = QStringLiteral("run-1");
        details.run.status = QStringLiteral("completed");
        // Twelve steps, step_0 to step_11, to give the details a long list.
        for (int i = 0; i < 12; ++i) {
            AutomationRunStep step;
            step.step = QStringLiteral("step_%1").arg(i);
            step.status = QStringLiteral("completed");
            details.steps.push_back(step);
        }
        return new AutomationRunDetailsDialog(details, &f.window);
    });
    add("topic research run", [](FrameFixture& f) {
        TopicResearchRunModel run;
        run.id = QStringLiteral("run-1");
        run.status = QStringLiteral("completed");
        return new TopicResearchRunDialog(run, &f.window);
    });
    add("password reset", [](FrameFixture& f) {
        AuthScreenController::Deps deps;
        // The return type is spelled out because a deduced one is never a reference; the lambda
        // would then hand back a copy.
        deps.l10n = []() -> const AppLocalizations& { return lookupAppLocalizations(QLocale(QLocale::English)); };
        // The window is given as parent, not the dialog, so the controller is still there while
        // the dialog that uses it is being deleted.
        auto* controller = new AuthScreenController(std::move(deps), false, &f.window);
        return new PasswordResetDialog(controller, &f.window);
    });
    add("bundle queue spacing",
        [](FrameFixture& f) { return new BundleQueueSpacingDialog(QStringLiteral("Tomorrow 09:00"), 30, &f.window); });
    // A bundle with nothing set: the form has to fit with its default values too.
    add("bundle edit", [](FrameFixture& f) { return new BundleEditDialog(Bundle{}, &f.window); });
    add("bundle text", [](FrameFixture& f) {
        // Twenty paragraphs cannot be shown at once on 600 pixels, so the text has to scroll while
        // the buttons stay put.
        return new BundleTextDialog(
            QStringLiteral("Bundle export"), longText(20), 720, [] {}, QStringLiteral("Copied"), &f.window);
    });
    // A default post and an empty list, the barest input this dialog can get here.
    add("edit post", [](FrameFixture& f) { return new EditPostDialog(Post{}, {}, &f.window); });
    add("assisted publish confirm", [](FrameFixture& f) {
        return new AssistedPublishConfirmDialog(QStringLiteral("linkedin"), longText(12), QStringLiteral("Post"),
            std::nullopt, nullptr, &f.window);
    });
    add("post publish feedback", [](FrameFixture& f) { return new PostPublishFeedbackDialog(&f.window); });
    add("source scope", [](FrameFixture& f) {
        return new SourceScopeDialog(std::nullopt, std::nullopt, {}, {}, SourceItem{}, &f.window);
    });
    add("project form", [](FrameFixture& f) {
        return new ProjectFormDialog(
            {QStringLiteral("New project"), QStringLiteral("Create"), {}, longText(2), std::nullopt}, &f.window);
    });
    add("post form", [](FrameFixture& f) { return new PostFormDialog(&f.window); });
    add("link preview", [](FrameFixture& f) {
        SourceItem item;
        item.id = QStringLiteral("s1");
        item.type = QStringLiteral("url");
        // An ftp address whose path says it is not to be fetched, and no extracted fields, so the
        // preview opens without any stored text.
        item.url = QStringLiteral("ftp://example.org/not-fetched");
        return new SourceLinkContentDialog(*f.ref, item, &f.window);
    });
    add("source create", [](FrameFixture& f) {
        return new SourceCreateDialog(std::nullopt, std::nullopt, {}, {}, &f.window);
    });
    add("source text details", [](FrameFixture& f) {
        SourceItem item;
        item.type = QStringLiteral("note");
        // Note and extracted content are both filled, which makes forty paragraphs in one dialog.
        item.userNote = longText(20);
        item.extractedContent = longText(20);
        return new SourceTextDetailsDialog(*f.ref, item, &f.window);
    });
    add("startup journal", [](FrameFixture& f) {
        // Made once, at the first call, and kept until the program ends, so it outlives the
        // dialog. A fake recognizer takes the place of speech input.
        static const auto bridge = StartupJournalSpeechBridge::create(std::make_shared<FakeSpeechRecognizer>());
        // This dialog is told the screen size directly; the value has to match the screen set in
        // the test.
        return new StartupJournalDialog(bridge, QSize(800, 600), &f.window);
    });
    add("journal thought editor", [](FrameFixture& f) {
        return new JournalThoughtEditorDialog(QStringLiteral("Edit thought"), longText(6), &f.window);
    });
    add("bug report", [](FrameFixture& f) {
        return new FeedbackDialog(FeedbackFormController::Kind::bugReport, {}, {}, {}, &f.window);
    });
    add("website key info", [](FrameFixture& f) {
        return new WebsiteKeyInfoDialog(QStringLiteral("Key created"), longText(3),
            QString(QLatin1Char('k')).repeated(200), QStringLiteral("Copy"), true, [] {}, QStringLiteral("Copied"),
            &f.window);
    });
    add("log viewer", [](FrameFixture& f) {
        QStringList lines;
        // The raw string keeps the JSON quotes readable, and arg() fills in the number, so forty
        // distinct lines go into the tail.
        for (int i = 0; i < 40; ++i)
            lines << QStringLiteral(R"({"timestamp":"2026-03-01T10:00:00Z","level":"INFO","message":"line %1"})").arg(i);
        // The callback is left empty, which suffices because the test presses no button in the
        // dialog.
        return new LogViewerDialog(buildLogDisplayTail(lines.join('\n')), {}, &f.window);
    });
    add("new profile", [](FrameFixture& f) { return new NewProfileDialog(QStringLiteral("Profile"), &f.window); });
    add("import profile", [](FrameFixture& f) { return new ImportProfileJsonDialog(&f.window); });
    add("title cover", [](FrameFixture& f) {
        // A portrait picture 1920 pixels high, more than three times the height of the screen, so
        // the preview has to scale it or let it scroll.
        return new TitleCoverImageDialog(
            pngBytes({1080, 1920}), QStringLiteral("A title"), QStringLiteral("Source"), &f.window);
    });
    // The search is a coroutine that finishes with an empty list, so the case needs no network and
    // shows the dialog without results.
    add("public image search", [](FrameFixture& f) {
        return new PublicImageSearchDialog(
            QStringLiteral("mountains"),
            [](QString, PublicImageSearchProvider) -> Task<std::vector<PublicImageSearchResult>> { co_return {}; },
            {}, &f.window);
    });
    // Compose's dialogs.
    add("auto flow input", [](FrameFixture& f) { return new AutoFlowInputDialog(AutoFlowInput{}, &f.window); });
    add("auto flow template preview", [](FrameFixture& f) {
        return new AutoFlowTemplatePreviewDialog(WizardDraftTemplateType::blog, &f.window);
    });
    add("cover revision", [](FrameFixture& f) { return new CoverRevisionDialog(longText(8), &f.window); });
    add("cover reference", [](FrameFixture& f) { return new CoverReferenceDialog(&f.window); });
    add("cover image url", [](FrameFixture& f) { return new CoverImageUrlDialog(&f.window); });
    // There is no compose controller, as the test never presses the buttons that would need one.
    // The square picture of 1024 pixels exceeds the screen both ways, and two long prompts come on
    // top.
    add("cover preview", [](FrameFixture& f) {
        CoverImageResult result;
        result.imageDataUri = pngDataUri({1024, 1024});
        result.imageUrl = QStringLiteral("https://example.org/cover.png");
        result.prompt = longText(3);
        result.revisedPrompt = longText(3);
        result.llmUsed = true;
        return new CoverPreviewDialog(*f.ref, nullptr, Post{}, result, &f.window);
    });
    // One landscape and one portrait picture. Side by side at full size they would take 1024 + 640
    // = 1664 pixels, about twice the width of the screen.
    add("cover compare", [](FrameFixture& f) {
        Post post;
        post.coverImageDataUri = pngDataUri({1024, 640});
        SourceItem version;
        version.url = pngDataUri({640, 1024});
        return new CoverCompareDialog(*f.ref, nullptr, post, version, &f.window);
    });
    add("cover lightbox", [](FrameFixture& f) {
        // Wider and higher than the screen, so the picture cannot be shown at its own size.
        return new CoverLightbox(*f.ref, nullptr, pngDataUri({1920, 1080}), std::nullopt, std::nullopt, &f.window);
    });
    // Thirty paragraphs, the longest text in the table, in an editor whose buttons must remain
    // reachable.
    add("variant edit", [](FrameFixture& f) {
        return new VariantEditDialog(QStringLiteral("Edit LINKEDIN variant"), longText(30), &f.window);
    });
    add("variant polish note", [](FrameFixture& f) {
        return new VariantPolishNoteDialog(QStringLiteral("Polish LINKEDIN variant"), longText(12), longText(2),
            QStringLiteral("LinkedIn"), &f.window);
    });
    add("title suggestions", [](FrameFixture& f) {
        TitleSuggestionsDialogContent content;
        content.infoLine = QStringLiteral("From 12 sources");
        // Twelve titles, each long enough to compete for the width of its row.
        for (int i = 0; i < 12; ++i)
            content.titles << QStringLiteral("A suggested title that runs long enough to be cut, number %1").arg(i);
        return new TitleSuggestionsDialog(content, &f.window);
    });
    return cases;
}

// Opens the dialogs one after another over a single window and measures each. The checks are
// EXPECTs, so one dialog that does not fit is reported under its name and the others are still
// measured.
TEST(DialogsOnASmallScreen, EachFitsTheScreenWithItsButtonsInView)
{
    const QRect screen(0, 0, 800, 600);
    // Must be set before a dialog is built or opened, and holds until the test ends.
    const ScopedDialogScreen small(screen);
    FrameFixture f(QSize(800, 560));
    for (const DialogCase& c : dialogCases()) {
        SCOPED_TRACE(c.name);
        QDialog* dialog = c.make(f);
        dialog->open();
        // The size is final only after showing and layout have run, so measuring has to wait for
        // that.
        FrameFixture::settle();
        // The frame geometry includes the title bar and borders the window system adds, which take
        // up screen as well.
        const QSize size = dialog->frameGeometry().size();
        // Both directions have to fit: 780x620 fails because 620 is more than 600. Only the size
        // is judged here, not the position.
        EXPECT_TRUE(size.width() <= screen.width() && size.height() <= screen.height())
            << "dialog of " << size.width() << "x" << size.height();
        // Guards the loop below. If all buttons sat inside a scroll area, the loop would skip them
        // and pass without having checked anything.
        int buttonsOutsideScrolling = 0;
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
            // isVisibleTo leaves out buttons the dialog itself hides, such as those on a page not
            // shown. Buttons inside a scroll area may rightly be out of view until scrolled to.
            if (!b->isVisibleTo(dialog) || insideScrollArea(b, dialog))
                continue;
            ++buttonsOutsideScrolling;
            // A button's own position is relative to its direct parent, so it is mapped to the
            // dialog before the comparison.
            const QRect r(b->mapTo(dialog, QPoint()), b->size());
            EXPECT_TRUE(dialog->rect().contains(r)) << "button \"" << b->text().toStdString() << "\" out of view";
        }
        EXPECT_GT(buttonsOutsideScrolling, 0) << "the dialog's buttons stay outside what scrolls";
        // Closes the dialog the way a cancel does before it is deleted, and the settling
        // afterwards clears pending events, so the next one starts on a quiet window.
        dialog->reject();
        delete dialog;
        FrameFixture::settle();
    }
}

} // namespace
} // namespace corvanta

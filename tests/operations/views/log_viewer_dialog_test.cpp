/*
 * Feeds hand-written JSON log lines through buildLogDisplayTail into a log viewer dialog and
 * checks how the cards are laid out. Two tests read back the strings painted for the rows, each
 * with its box, so cut, elided or misplaced text is caught as drawn. The last one gives enough
 * rows to a shared check that they fit the list's viewport.
 */
#include "support/list_row_checks.h"
#include "support/text_recording_device.h"

#include "logging/log_display_tail.h"
#include "operations/views/log_viewer_dialog.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <optional>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::paintedRowTexts;

TEST(LogViewerCards, PillsShowTheirWholeValues)
{
    applyKestrumTheme(*qApp);
    const QString line = QStringLiteral(
        R"({"timestamp":"2026-03-07T09:05:01.042Z","level":"NETWORK","message":"http.response",)"
        R"("method":"GET","status_code":200,"url":"https://example.org/a","elapsed_ms":87,"response_bytes":5120})");
    LogViewerDialog dialog(buildLogDisplayTail(line + QLatin1Char('\n')), {});
    dialog.resize(900, 700);
    dialog.show();
    QCoreApplication::processEvents();

    QStringList drawn;
    for (const auto& text : paintedRowTexts(dialog.listView())) {
        EXPECT_FALSE(text.isCut()) << "\"" << text.text.toStdString() << "\" runs past its box";
        drawn << text.text;
    }
    const QString all = drawn.join(QLatin1Char('|'));
    // Each piece must match a whole drawn string, not part of a longer one. Pill labels may be
    // drawn with a trailing space, as in "LEVEL ", so both forms are accepted.
    for (const char* piece : {"METHOD", "GET", "STATUS", "200", "ELAPSED", "87 ms", "RESP", "5120 B", "LEVEL",
             "NETWORK"})
        EXPECT_TRUE(drawn.contains(QString::fromLatin1(piece)) || drawn.contains(QString::fromLatin1(piece) + ' '))
            << piece << " drawn whole; drawn: " << all.toStdString();
    EXPECT_FALSE(all.contains(QChar(0x2026))) << "nothing elided on a card this wide: " << all.toStdString();
}

// An event's name between its level and time pills is drawn whole on their line, centred on
// them, at both window widths; in a narrow card it ends with "…" rather than a cut letter.
TEST(LogViewerCards, TheEventNameSitsWholeAndCentredBetweenItsPills)
{
    applyKestrumTheme(*qApp);
    const QString line = QStringLiteral(
        R"({"timestamp":"2026-03-07T09:05:01.042Z","level":"INFO","message":"analytics.track","event":"screen_view"})");
    const QString network = QStringLiteral(
        R"({"timestamp":"2026-03-07T09:05:02.042Z","level":"NETWORK","message":"http.response",)"
        R"("method":"GET","status_code":200,"url":"https://example.org/a","elapsed_ms":87,"response_bytes":5120})");
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        const int width = size.width();
        SCOPED_TRACE(width);
        LogViewerDialog dialog(buildLogDisplayTail(line + QLatin1Char('\n') + network + QLatin1Char('\n')), {});
        dialog.resize(size);
        dialog.show();
        QCoreApplication::processEvents();
        // Optional, so a text that was never drawn stops the test at an ASSERT instead of being
        // dereferenced.
        std::optional<testing::TextRecordingDevice::DrawnText> name, level;
        const auto texts = paintedRowTexts(dialog.listView());
        for (const auto& text : texts) {
            EXPECT_FALSE(text.isCut()) << "\"" << text.text.toStdString() << "\" runs past its box";
            // Matching only the start still finds a shortened name, which then fails the full
            // comparison below.
            if (text.text.startsWith(QStringLiteral("analytics.")))
                name = text;
        }
        // The name has to be found first, because the level pill is chosen by vertical distance
        // from it. Two cards are drawn, so there are two "LEVEL " texts, and the one on the name's
        // own line is closest.
        ASSERT_TRUE(name);
        // The level pill of the same card: the nearest one.
        for (const auto& text : texts)
            if (text.text == QStringLiteral("LEVEL ") &&
                (!level ||
                    std::abs(text.box.center().y() - name->box.center().y()) <
                        std::abs(level->box.center().y() - name->box.center().y())))
                level = text;
        ASSERT_TRUE(level);
        EXPECT_EQ(name->text, QStringLiteral("analytics.track"));
        EXPECT_NEAR(name->box.center().y(), level->box.center().y(), 1.5) << "set on the pills' middle";
        // Saves a picture only when the variable is set; the first pass writes
        // log-viewer-1280x800.png.
        if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            EXPECT_TRUE(dialog.grab().save(
                QDir(dir).filePath(QStringLiteral("log-viewer-%1x%2.png").arg(width).arg(size.height()))));
        }
    }
}

// Once the vertical bar shows, a card is as wide as what is left of the list: its copy button
// and pills at the right end are not drawn under the bar.
TEST(LogViewerCards, CardsFitBesideTheVerticalBar)
{
    applyKestrumTheme(*qApp);
    QString lines;
    // The index becomes two-digit seconds, so i = 7 gives 09:05:07.042Z and every row has its own
    // time.
    for (int i = 0; i < 40; ++i)
        lines += QStringLiteral(R"({"timestamp":"2026-03-07T09:05:%1.042Z","level":"INFO","message":"sync.run",)"
                                R"("detail":"pulled a page of rows and applied them to the local database"})")
                     .arg(i % 60, 2, 10, QLatin1Char('0')) +
            QLatin1Char('\n');
    LogViewerDialog dialog(buildLogDisplayTail(lines), {});
    // The 40 here matches the number of lines built above, so change them together.
    testing::expectRowsFitViewport({{"log entries", &dialog, [&] { return dialog.listView(); }, 40}});
}

} // namespace
} // namespace corvanta

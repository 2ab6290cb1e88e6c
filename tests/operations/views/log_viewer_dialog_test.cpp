#include "support/list_row_checks.h"
#include "support/text_recording_device.h"

#include "logging/log_display_tail.h"
#include "operations/views/log_viewer_dialog.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QListView>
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
    for (const char* piece : {"METHOD", "GET", "STATUS", "200", "ELAPSED", "87 ms", "RESP", "5120 B", "LEVEL",
             "NETWORK"})
        EXPECT_TRUE(drawn.contains(QString::fromLatin1(piece)) || drawn.contains(QString::fromLatin1(piece) + ' '))
            << piece << " drawn whole; drawn: " << all.toStdString();
    EXPECT_FALSE(all.contains(QChar(0x2026))) << "nothing elided on a card this wide: " << all.toStdString();
}

// Once the vertical bar shows, a card is as wide as what is left of the list: its copy button
// and pills at the right end are not drawn under the bar.
TEST(LogViewerCards, CardsFitBesideTheVerticalBar)
{
    applyKestrumTheme(*qApp);
    QString lines;
    for (int i = 0; i < 40; ++i)
        lines += QStringLiteral(R"({"timestamp":"2026-03-07T09:05:%1.042Z","level":"INFO","message":"sync.run",)"
                                R"("detail":"pulled a page of rows and applied them to the local database"})")
                     .arg(i % 60, 2, 10, QLatin1Char('0')) +
            QLatin1Char('\n');
    LogViewerDialog dialog(buildLogDisplayTail(lines), {});
    testing::expectRowsFitViewport({{"log entries", &dialog, [&] { return dialog.listView(); }, 40}});
}

} // namespace
} // namespace corvanta

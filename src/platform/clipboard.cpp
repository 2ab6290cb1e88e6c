/*
 * Reads and writes plain text through the application's QClipboard, so a QGuiApplication must
 * exist first.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvanta {

QString SystemClipboard::text() const
{
    return QGuiApplication::clipboard()->text();
}

void SystemClipboard::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

} // namespace corvanta

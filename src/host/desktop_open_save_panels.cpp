/*
 * Shows a non-blocking file dialog and returns the chosen path, suspending the coroutine until the
 * dialog's finished signal arrives.
 */
#include "host/desktop_open_save_panels.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace corvanta {

namespace {

QStringList nameFilters(const std::vector<FileTypeGroup>& groups)
{
    QStringList filters;
    for (const auto& group : groups) {
        QStringList patterns;
        for (const QString& ext : group.extensions)
            patterns << QStringLiteral("*.") + ext;
        // A group labelled Images with png and jpg becomes "Images (*.png *.jpg)", the form Qt's
        // dialog parses.
        filters << QStringLiteral("%1 (%2)").arg(group.label, patterns.join(u' '));
    }
    return filters;
}

} // namespace

QCoro::Task<std::optional<QString>> DesktopOpenSavePanels::openFile(std::vector<FileTypeGroup> typeGroups)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!typeGroups.empty())
        dialog->setNameFilters(nameFilters(typeGroups));
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The parent window can be destroyed during the wait and take the dialog with it; the QPointer
    // is then null and must not be followed.
    if (!dialog)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

} // namespace corvanta

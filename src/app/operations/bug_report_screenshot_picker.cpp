/*
 * Lets the user choose one image and turns it into an attachment held in memory. The provider
 * hands out a function that looks up the open panel when it is called; the panel's answer is then
 * checked by extension, by size on disk and by bytes read. A cancelled panel gives an empty
 * result, while a refused or unreadable file throws.
 */
#include "operations/bug_report_screenshot_picker.h"

#include "core/exception.h"
#include "core/platform_providers.h"
#include "core/text.h"
#include "platform/open_save_panels.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace corvanta {

namespace {

const QString kTooLarge = QStringLiteral("Screenshot must be under 2 MB.");
const QString kUnsupported = QStringLiteral("Only PNG, JPG, and WebP screenshots are supported.");
const QString kUnreadable = QStringLiteral("Cannot read the screenshot: ");

// These extensions match the ones bugReportScreenshotMimeType accepts; one added here alone would
// be offered and then refused.
std::vector<FileTypeGroup> imageTypes()
{
    return {FileTypeGroup{QStringLiteral("images"),
        {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp")}}};
}

} // namespace

namespace {

Task<std::optional<BugReportAttachment>> pickFrom(QPointer<ProviderContainer> container)
{
    if (!container)
        throw StateError(QStringLiteral("The application is shutting down."));
    auto panels = container->read(platformPluginsProvider)->findShared<OpenSavePanels>();
    if (!panels)
        throw StateError(QStringLiteral("Platform plugin \"open_save_panels\" is not registered."));
    auto pick = pickBugReportScreenshot(std::move(panels));
    co_return co_await pick;
}

} // namespace

// Goes by the name alone, in any letter case: "Shot.PNG" gives image/png and "shot.gif" gives
// none.
std::optional<QString> bugReportScreenshotMimeType(const QString& fileName)
{
    const QString name = fileName.toLower();
    if (name.endsWith(u".png"))
        return QStringLiteral("image/png");
    if (name.endsWith(u".jpg") || name.endsWith(u".jpeg"))
        return QStringLiteral("image/jpeg");
    if (name.endsWith(u".webp"))
        return QStringLiteral("image/webp");
    return std::nullopt;
}

Task<std::optional<BugReportAttachment>> pickBugReportScreenshot(std::shared_ptr<OpenSavePanels> panels)
{
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto panel = panels->openFile(imageTypes());
    const auto path = co_await panel;
    if (!path)
        co_return std::nullopt;

    // The trimmed name, without its directory, is both checked and stored in the attachment.
    const QString fileName = trimText(QFileInfo(*path).fileName());
    const auto mimeType = bugReportScreenshotMimeType(fileName);
    if (!mimeType)
        throw StateError(kUnsupported);

    QFile file(*path);
    // The limit is inclusive: 2,097,152 bytes pass and 2,097,153 do not.
    if (file.size() > kMaxBugReportScreenshotBytes)
        throw StateError(kTooLarge);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(kUnreadable + file.errorString());
    // One byte more than allowed is enough to know the file grew past the limit meanwhile.
    QByteArray bytes = file.read(kMaxBugReportScreenshotBytes + 1);
    if (bytes.size() > kMaxBugReportScreenshotBytes)
        throw StateError(kTooLarge);
    BugReportAttachment attachment;
    attachment.fileName = fileName;
    attachment.mimeType = *mimeType;
    attachment.bytes = std::move(bytes);
    co_return attachment;
}

const Provider<BugReportScreenshotPicker> bugReportScreenshotPickerProvider(
    QStringLiteral("bugReportScreenshotPickerProvider"), [](Ref& ref) -> BugReportScreenshotPicker {
        // The picker can be kept longer than the container, so it holds a guarded pointer that
        // turns null, which pickFrom reports as shutting down.
        QPointer<ProviderContainer> container(&ref.container());
        return [container]() { return pickFrom(container); };
    });

} // namespace corvanta

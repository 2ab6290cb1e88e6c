/*
 * Lets the user pick one cover image in the platform's open panel and loads the whole file into
 * memory, undecoded.
 */
#include "writing/cover_image_file.h"

#include "core/exception.h"
#include "core/platform_providers.h"
#include "platform/open_save_panels.h"

#include <QFile>
#include <QFileInfo>

namespace corvanta {

Task<std::optional<PickedImageFile>> pickCoverImageFile(ProviderContainer& ref, bool allowGif)
{
    QStringList extensions{
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp")};
    if (allowGif)
        extensions.append(QStringLiteral("gif"));
    auto open =
        requirePlatformPlugin<OpenSavePanels>(ref).openFile({FileTypeGroup{QStringLiteral("images"), extensions}});
    const std::optional<QString> path = co_await open;
    // Cancelling ends here, before any file is touched.
    if (!path)
        co_return std::nullopt;
    QFile file(*path);
    // Taken before the open, so the error text can name the file without showing its folder.
    const QString name = QFileInfo(*path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("Cannot read %1: %2").arg(name, file.errorString()));
    co_return PickedImageFile{name, file.readAll()};
}

} // namespace corvanta

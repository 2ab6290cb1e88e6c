#pragma once

#include <QSizeF>
#include <QString>
#include <optional>

namespace corvanta {

enum class TitleCoverFormat { instagramStory, instagramSquare, socialPreview };
enum class TitleCoverSubtitlePlacement { aboveTitle, belowTitle };

struct TitleCoverFormatSpec {
    QString label;
    QString sizeLabel;
    QSizeF pixelSize;

    double aspectRatio() const { return pixelSize.width() / pixelSize.height(); }
};

const TitleCoverFormatSpec& titleCoverFormatSpec(TitleCoverFormat format);

struct TitleCoverDialogResult {
    QString dataUri;
    QString description;
    bool applyAsCover = false;
};

// The title field trimmed, or the post's title unchanged when the field is blank.
QString effectiveTitleCoverTitle(const QString& field, const QString& initialTitle);
// The subtitle field trimmed; nothing when blank.
std::optional<QString> effectiveTitleCoverSubtitle(const QString& field);
// What the version's note says about how the cover was made.
QString titleCoverDescription(TitleCoverFormat format, const QString& title, const std::optional<QString>& subtitle,
    TitleCoverSubtitlePlacement placement, const QString& sourceLabel);

} // namespace corvanta

#pragma once

#include "writing/title_cover_format.h"

#include <QFont>
#include <QImage>
#include <QWidget>
#include <optional>

class QPainter;

namespace corvanta {

// The largest title size from `maxSize` down to `minSize` (eight halvings) at which the text
// fits into `maxLines` lines of `width` and into `height` (unlimited when not finite). The
// smallest size when nothing fits; `maxSize` when the width is unusable or the text blank.
double _fontSizeFor(const QString& text, const QFont& style, int maxLines, double minSize, double maxSize, double width,
    double height, double textScale = 1.0);

// One title cover drawn at any size: the picture scaled to cover the box, the format's black
// scrim, and the title block anchored to the bottom. The preview and the exported PNG share
// paintArtwork, so the file is exactly what the user saw.
class TitleCoverArtwork : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QImage picture; // may be null: the scrim and texts are still drawn
        QString title;
        TitleCoverFormat format = TitleCoverFormat::instagramStory;
        std::optional<QString> subtitle;
        TitleCoverSubtitlePlacement placement = TitleCoverSubtitlePlacement::belowTitle;
    };

    explicit TitleCoverArtwork(QWidget* parent = nullptr);

    void setContent(Content content);
    const Content& content() const { return content_; }

    static void paintArtwork(QPainter& painter, const QSizeF& box, const Content& content);
    // The title size the artwork uses for that box.
    static double titleSizeFor(const QSizeF& box, const Content& content);
    // The artwork at `pixelWidth` pixels wide, drawn as at its current laid-out size.
    QImage renderAtWidth(double pixelWidth) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content content_;
};

} // namespace corvanta

#pragma once

#include "core/registry.h"
#include "publishing/history_rules.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>

namespace corvanta {

// Cover thumbnails of posts for painted rows. A post's cover is decoded (or fetched) and cut to
// size off the UI thread once, and again only when its cover fields change. Cover data a list
// left out is read for the one post when its thumbnail is first asked for.
class PostThumbnailCache : public QObject {
    Q_OBJECT
public:
    enum class State { none, loading, image, icon };
    struct Thumbnail {
        State state = State::none;
        QImage image; // image
    };

    PostThumbnailCache(ProviderContainer& ref, QSize size, QObject* parent = nullptr);

    // What to paint for the post now; the first ask starts loading and `loaded` follows.
    Thumbnail thumbnail(const Post& post);

signals:
    void loaded(const QString& postId);

private:
    struct Slot {
        std::optional<QString> dataUri, url;
        // When the post's list row left the data out: the post's last change.
        std::optional<Instant> dataLeftOutAt;
        Thumbnail thumbnail;
        quint64 generation = 0;
    };
    static Task<void> load(QPointer<PostThumbnailCache> self, Post post, quint64 generation);
    void settle(const QString& postId, quint64 generation, Thumbnail thumbnail);

    ProviderContainer& ref_;
    QSize size_;
    QHash<QString, Slot> slots_;
    quint64 generation_ = 0;
};

} // namespace corvanta

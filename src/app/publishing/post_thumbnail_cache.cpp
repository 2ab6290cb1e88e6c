/*
 * Keeps one slot per post id, holding its thumbnail and the cover fields it was made from.
 * thumbnail() answers at once from the slot, or stores a new one and starts a detached load; the
 * load reads, decodes, fetches and crops as needed, then hands its result to settle(), which
 * stores it and emits `loaded`. A generation number ties each load to its slot, so a load
 * overtaken by a newer cover changes nothing.
 */
#include "publishing/post_thumbnail_cache.h"

#include "core/background_job.h"
#include "data/repos/repository_providers.h"
#include "writing/cover_image_loader.h"

#include <QPointer>

namespace corvanta {

namespace {

// Fills the box and crops what overflows, as the cover views do.
QImage cutToSize(const QImage& image, QSize size)
{
    if (image.isNull())
        return {};
    // The scaled image covers the box on both sides and the copy takes its middle: 400x200 for a
    // 50x50 box scales to 100x50 and is cut from x = 25.
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy(
        (scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2, size.width(), size.height());
}

} // namespace

PostThumbnailCache::PostThumbnailCache(ProviderContainer& ref, QSize size, QObject* parent)
    : QObject(parent), ref_(ref), size_(size)
{}

PostThumbnailCache::Thumbnail PostThumbnailCache::thumbnail(const Post& post)
{
    // A list leaves the data out: any write to the post may have changed it then.
    const std::optional<Instant> changedAt =
        post.coverImageDataLeftOut ? std::optional<Instant>(post.updatedAt) : std::nullopt;
    // A match is returned in whatever state it is, so asking again during a load gives `loading`
    // without starting a second one.
    auto it = slots_.find(post.id);
    if (it != slots_.end() && it->dataUri == post.coverImageDataUri && it->url == post.coverImageUrl &&
        it->dataLeftOutAt == changedAt)
        return it->thumbnail;
    Slot slot{post.coverImageDataUri, post.coverImageUrl, changedAt, {State::loading, {}}, ++generation_};
    const bool anyCover = post.coverImageDataLeftOut ||
        !post.coverImageDataUri.value_or(QString()).trimmed().isEmpty() ||
        !post.coverImageUrl.value_or(QString()).trimmed().isEmpty();
    if (!anyCover)
        slot.thumbnail.state = State::none;
    // Stored before the load starts, because settle() drops a result that finds no slot of its
    // generation. The insert replaces the post's older slot, which cuts off a load still running
    // for it.
    slots_.insert(post.id, slot);
    if (anyCover)
        runDetached(load(QPointer<PostThumbnailCache>(this), post, slot.generation));
    return slot.thumbnail;
}

Task<void> PostThumbnailCache::load(QPointer<PostThumbnailCache> self, Post post, quint64 generation)
{
    // Copied up front so the background work needs no access to the cache, which may be gone after
    // a co_await.
    const QSize size = self->size_;
    if (post.coverImageDataLeftOut) {
        std::optional<Post> whole;
        try {
            auto read = self->ref_.read(postRepoProvider)->getPostById(post.id);
            whole = co_await read;
        } catch (...) {
            // The row shows the plain icon rather than loading for good; the boundary logs why.
            if (self)
                self->settle(post.id, generation, {State::icon, {}});
            throw;
        }
        if (!self)
            co_return;
        // The read found no post: the default thumbnail has state none, so the row does not stay
        // loading.
        if (!whole) {
            self->settle(post.id, generation, {});
            co_return;
        }
        post = *whole;
    }
    // Decoding the data URI is part of the work kept off the UI thread.
    struct Decoded {
        ThumbnailKind kind;
        QImage image;
        QString url;
    };
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto decode = runInBackground([post, size] {
        const ThumbnailSource source = postThumbnailSource(post);
        if (source.kind == ThumbnailKind::dataImage)
            return Decoded{source.kind, cutToSize(QImage::fromData(source.bytes), size), {}};
        return Decoded{source.kind, {}, source.url};
    });
    const Decoded decoded = co_await decode;
    if (!self)
        co_return;
    Thumbnail out;
    if (decoded.kind == ThumbnailKind::plainIcon) {
        out.state = State::icon;
    } else if (decoded.kind == ThumbnailKind::dataImage) {
        // Bytes that are no readable image give a null QImage, which cutToSize passes on and which
        // ends as the plain icon.
        out = decoded.image.isNull() ? Thumbnail{State::icon, {}} : Thumbnail{State::image, decoded.image};
    } else if (decoded.kind == ThumbnailKind::urlImage) {
        auto fetch = loadCoverImage(self->ref_, coverImageSourceForLocation(self->ref_, decoded.url));
        const QImage image = co_await fetch;
        if (!self)
            co_return;
        auto cut = runInBackground([image, size] { return cutToSize(image, size); });
        const QImage thumbnail = co_await cut;
        if (!self)
            co_return;
        out = thumbnail.isNull() ? Thumbnail{State::icon, {}} : Thumbnail{State::image, thumbnail};
    }
    self->settle(post.id, generation, out);
}

void PostThumbnailCache::settle(const QString& postId, quint64 generation, Thumbnail thumbnail)
{
    auto it = slots_.find(postId);
    if (it == slots_.end() || it->generation != generation)
        return;
    // Stored before the signal, so a receiver that asks thumbnail() on `loaded` finds the new
    // state.
    it->thumbnail = std::move(thumbnail);
    emit loaded(postId);
}

} // namespace corvanta

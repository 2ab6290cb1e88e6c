#pragma once

#include "core/keyed_list_model.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "writing/title_cover_format.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <optional>

namespace corvanta {

// What the two instruction dialogs of the Cover step answer.
struct CoverRevision {
    std::optional<QString> basePrompt;
    std::optional<QString> revisionInstruction;
    std::optional<QString> negativePrompt;

    bool operator==(const CoverRevision&) const = default;
};

// The post's cover versions as tiles; a tile is selected when its image is the post's cover.
// Each tile's image is loaded and decoded away from the interface thread as rows arrive; until
// it is in, and when it cannot be had, the tile has none and shows the placeholder.
class CoverVersionListModel final : public KeyedListModel<SourceItem> {
public:
    enum Role { urlRole = Qt::UserRole + 1, selectedRole, idRole, thumbnailRole };
    // Twice a 72-pixel tile of aspect 1.4, sharp on high-density screens.
    static constexpr QSize kThumbnailBound{202, 144};

    explicit CoverVersionListModel(ProviderContainer& ref, QObject* parent = nullptr);
    void setPost(const std::optional<Post>& post);
    // Tiles whose image load has ended, with an image or without (for tests).
    int settledThumbnails() const { return int(thumbnails_.size()); }

protected:
    QVariant rowData(const SourceItem& row, int role) const override;
    void rowsApplied() override;

private:
    struct Thumbnail {
        QString location;
        QImage image;
    };
    static Task<void> loadThumbnail(QPointer<CoverVersionListModel> self, QString id, QString location);

    ProviderContainer& ref_;
    std::optional<Post> post_;
    QHash<QString, Thumbnail> thumbnails_;
    // Id → the location being loaded for it; a newer location replaces an older one.
    QHash<QString, QString> loading_;
};

// The Cover step's rules: the post's cover and its versions, generating, revising and
// varying a cover, switching between versions, a title over an image and an imported file.
// Only generation sets the busy flag; the text of the last failed generation stays shown
// until the next one starts.
class CoverStepController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<void(const QString& text)> showMessage;
        // A failure, shown ahead of ordinary messages (see tellFailure).
        std::function<void(const QString& text)> showFailure;
        // "Revise cover" with the current prompt; nothing when cancelled.
        std::function<Task<std::optional<CoverRevision>>(QString currentPrompt)> askRevision;
        // "Cover from reference"; nothing when cancelled.
        std::function<Task<std::optional<CoverRevision>>()> askReference;
        // The title-over-image dialog for the picked image; nothing when closed.
        std::function<Task<std::optional<TitleCoverDialogResult>>(
            QByteArray bytes, QString postTitle, QString fileName)>
            askTitleCover;
    };

    CoverStepController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);

    void setPost(const Post& post);
    const std::optional<Post>& post() const { return post_; }
    CoverVersionListModel* versions() const { return versions_; }
    bool versionsFailed() const { return versionsFailed_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    bool hasCover() const;
    QString generateLabel() const;
    bool canRevise() const { return !busy_ && hasCover(); }

    Task<void> generate();
    Task<void> revise();
    Task<void> generateFromReference(SourceItem version);
    Task<void> swapToVersion(SourceItem version);
    Task<void> createTitleCover();
    Task<void> importFromDevice();

signals:
    void changed();

private:
    Task<void> runGeneration(Post post, CoverRevision revision, std::optional<QString> referenceUrl, QString done);
    void show(const QString& text) const;
    void fail(const QString& text) const;

    ProviderContainer& ref_;
    Deps deps_;
    std::optional<Post> post_;
    CoverVersionListModel* versions_;
    bool versionsFailed_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
    Subscription versionsSub_;
};

} // namespace corvanta

#pragma once

#include "compose/compose_cover_image_loader.h"
#include "core/keyed_list_model.h"
#include "core/registry.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"

#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QListView;
class QToolButton;

namespace corvanta {

class ComposeController;
class ComposeCoverImageView;

// The per-version buttons of a tile, in their order.
enum class CoverTileAction { compare, edit, use, save, remove };

// The post's cover versions, newest first, with their thumbnails loaded away from the UI
// thread (once per version; a version never changes its image).
class ComposeCoverVersionListModel final : public KeyedListModel<SourceItem, QString> {
    Q_OBJECT
public:
    enum Role {
        LabelRole = Qt::UserRole + 1,
        SelectedRole,
        GeneratedRole,
        HasLocationRole,
        ThumbnailRole,
        PlaceholderRole
    };
    ComposeCoverVersionListModel(ProviderContainer& ref, QObject* parent = nullptr);
    void setPost(std::optional<Post> post);
    // Loaded thumbnails so far (for tests and the benchmark).
    int loadedThumbnails() const { return int(thumbnails_.size()); }

protected:
    QVariant rowData(const SourceItem& row, int role) const override;
    void rowsApplied() override;

private:
    // What a tile shows besides its image, worked out once per delivery: a version's location
    // may be megabytes of data URI, too much to trim and compare on every paint.
    struct TileInfo {
        bool selected = false;
        bool generated = false;
        bool hasLocation = false;
    };
    void updateTileInfo();

    ProviderContainer& ref_;
    std::optional<Post> post_;
    QHash<QString, TileInfo> tiles_;
    QHash<QString, LoadedCoverImage> thumbnails_;
    QSet<QString> loading_;
};

// Paints a 180-pixel tile: thumbnail (green border when it is the post's cover), "ACTIVE" or
// "V<n>", and the compact buttons; a press on a button or the thumbnail is reported.
class ComposeCoverVersionDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kTileWidth = 180;
    static constexpr int kStripHeight = 126;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    // Where each shown button of a tile sits.
    static std::vector<std::pair<CoverTileAction, QRect>> buttonRects(const QRect& tile, bool generated);
    static QRect thumbnailRect(const QRect& tile);

signals:
    void actionRequested(int row, CoverTileAction action);
    void openRequested(int row);
};

// The cover section of the compose page: the active post's cover card and the strip of its
// saved versions. It renders the controller's state and forwards every action to it.
class ComposeCoverSection : public QWidget {
    Q_OBJECT
public:
    ComposeCoverSection(ProviderContainer& ref, ComposeController* controller, QWidget* parent = nullptr);

    ComposeCoverImageView* thumbnail() const { return thumbnail_; }
    QLabel* cardText() const { return text_; }
    QComboBox* sizeChoice() const { return size_; }
    QComboBox* styleChoice() const { return style_; }
    QToolButton* addMenuButton() const { return add_; }
    QToolButton* button(const QString& toolTip) const;
    QListView* strip() const { return strip_; }
    ComposeCoverVersionListModel* versionsModel() const { return model_; }
    QLabel* versionsTitle() const { return versionsTitle_; }
    QLabel* versionsError() const { return versionsError_; }
    bool isNarrow() const { return narrow_; }
    // The menu entry by its value ("public_search", "local", "url", "generate_url", "title_cover").
    void runMenuEntry(const QString& value);
    void runTileAction(int row, CoverTileAction action);
    void openTile(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void applyWidth();

    ProviderContainer& ref_;
    QPointer<ComposeController> controller_;
    std::optional<Post> shownPost_;
    ComposeCoverImageView* thumbnail_ = nullptr;
    QLabel* text_ = nullptr;
    QComboBox* size_ = nullptr;
    QComboBox* style_ = nullptr;
    QToolButton* add_ = nullptr;
    QWidget* buttons_ = nullptr;
    QBoxLayout* topRow_ = nullptr;
    QBoxLayout* cardLayout_ = nullptr;
    QWidget* versionsCard_ = nullptr;
    QLabel* versionsTitle_ = nullptr;
    QLabel* versionsError_ = nullptr;
    QListView* strip_ = nullptr;
    ComposeCoverVersionListModel* model_ = nullptr;
    ComposeCoverVersionDelegate* delegate_ = nullptr;
    bool narrow_ = false;
};

} // namespace corvanta

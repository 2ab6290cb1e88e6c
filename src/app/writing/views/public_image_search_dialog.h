/*
 * Combines a model that drops repeated hits, a delegate that draws each hit as a card, and the
 * modal dialog that owns both. The delegate gets its pictures through a callback into the dialog
 * and reports clicks as row numbers. The dialog passes actions on to its controller and shows
 * whatever state the controller then has. showPublicImageSearchDialog() offers the whole exchange
 * as one awaitable call.
 */
#pragma once

#include "core/keyed_list_model.h"
#include "core/task.h"
#include "writing/public_image_search_controller.h"
#include "ui/busy_focus_keeper.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvanta {

class SegmentedPicker;

// Loads a picture for the hit cards and the preview; a null image when it cannot.
using PublicImageLoader = std::function<Task<QImage>(QUrl url)>;

// What the dialog needs from its surroundings. With the default value there is no picture loader:
// cards then stay grey and the preview says that it is unavailable.
struct PublicImageSearchDialogDeps {
    std::function<void(const QUrl&)> openExternal;
    PublicImageLoader loadImage;
    PublicImageSearchHosts hosts = {};
};

class PublicImageHitModel : public KeyedListModel<PublicImageSearchResult> {
public:
    enum Role { HitRole = Qt::UserRole + 1 };
    explicit PublicImageHitModel(QObject* parent = nullptr);
    // Replaces all the rows; of hits with the same page and image address, the first is kept.
    void setHits(const std::vector<PublicImageSearchResult>& hits);

protected:
    QVariant rowData(const PublicImageSearchResult& row, int role) const override;
};

// Paints one hit card: picture, title, attribution, details and the two buttons.
class PublicImageHitDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The clickable areas of a card, in the same coordinates as the row rectangle they are
    // computed from.
    struct Geometry {
        QRect thumbnail, openSource, useImage;
    };
    static Geometry geometryFor(const QRect& row);

    using ImageFor = std::function<const QImage*(const PublicImageSearchResult&)>;
    explicit PublicImageHitDelegate(ImageFor imageFor, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

signals:
    void previewClicked(int row);
    void openSourceClicked(int row);
    void useImageClicked(int row);

private:
    // Returns null while a picture is still missing and a null image when its loading failed; the
    // painting differs between the two.
    ImageFor imageFor_;
};

// "Find public image": searches one library at a time through the caller's search function
// and answers the chosen hit with the query, or nothing when cancelled.
class PublicImageSearchDialog : public QDialog {
    Q_OBJECT
public:
    PublicImageSearchDialog(QString initialQuery, PublicImageSearchController::SearchFunction search,
        PublicImageSearchDialogDeps deps, QWidget* parent = nullptr);

    // Empty until useHit() has found its row, so a cancelled dialog answers nothing.
    const std::optional<PublicImageSearchSelection>& answer() const { return selection_; }
    PublicImageSearchController* controller() const { return controller_; }
    QLineEdit* queryField() const { return query_; }
    QPushButton* searchButton() const { return searchButton_; }
    SegmentedPicker* providerPicker() const { return picker_; }
    QListView* hitList() const { return list_; }
    QWidget* shownBody() const;
    QLabel* bodyText() const { return bodyText_; }
    QLabel* noteLabel() const { return note_; }
    QPushButton* openPageButton() const { return openPage_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Stores the selection and accepts the dialog; a row that the model does not have is ignored.
    void useHit(int row);

private:
    void render();
    void requestImage(const QString& url);
    void showPreview(const PublicImageSearchResult& hit);

    PublicImageSearchDialogDeps deps_;
    // Created in the constructor as a child of the dialog, which deletes it.
    PublicImageSearchController* controller_;
    std::optional<PublicImageSearchSelection> selection_;
    // Finished loads by address, failures included as null images.
    QHash<QString, QImage> images_;
    // Addresses whose load has been started, finished or not; images_ catches up with it as the
    // loads end.
    QSet<QString> requested_;

    QLineEdit* query_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    QToolButton* webSearch_ = nullptr;
    SegmentedPicker* picker_ = nullptr;
    QLabel* note_ = nullptr;
    // Holds the progress, text and list pages, of which render() shows one.
    QStackedWidget* body_ = nullptr;
    QWidget* progressPage_ = nullptr;
    QWidget* textPage_ = nullptr;
    QLabel* bodyText_ = nullptr;
    QPushButton* openPage_ = nullptr;
    QListView* list_ = nullptr;
    PublicImageHitModel* model_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

Task<std::optional<PublicImageSearchSelection>> showPublicImageSearchDialog(QPointer<QWidget> parent,
    QString initialQuery, PublicImageSearchController::SearchFunction search, PublicImageSearchDialogDeps deps = {});

} // namespace corvanta

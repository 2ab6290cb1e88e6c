/*
 * Runs the image search dialog: the controller holds the query, provider and hits, and each of its
 * changed signals makes render() copy that state into the widgets. User input goes the other way,
 * from the widgets to the controller. Cards are painted by a delegate that asks the dialog for
 * pictures, and a picture not asked for before starts loading at that moment. Loads finish
 * asynchronously, so they hold guarded pointers and repaint the list when they land. Choosing a
 * hit stores the selection and accepts the dialog.
 */
#include "writing/views/public_image_search_dialog.h"

#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/dialog_fit.h"
#include "ui/dialog_request.h"
#include "ui/font_scale.h"
#include "ui/list_rows.h"
#include "writing/views/segmented_picker.h"

#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace corvanta {

namespace {

constexpr int kThumb = 120;
constexpr int kGap = 10;
constexpr int kButtonHeight = 30;

// Falls back to the full picture when the thumbnail address is absent or blank. The returned
// string is also the key into images_ and requested_, so both the lookup and the load must go
// through this function.
QString thumbnailOf(const PublicImageSearchResult& hit)
{
    const QString thumb = hit.thumbnailUrl.value_or(QString()).trimmed();
    return thumb.isEmpty() ? hit.imageUrl : thumb;
}

QFont smaller(QFont f)
{
    f = scaledFont(f, 0.85);
    return f;
}

// The preview's picture: fitted at first, zoomed with the wheel and panned by dragging.
class ZoomView : public QGraphicsView {
public:
    using QGraphicsView::QGraphicsView;
    bool fitted = false;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        // The two factors are inverses, so one step up and one step down bring back the same
        // scale.
        const double factor = event->angleDelta().y() > 0 ? 1.2 : 1 / 1.2;
        scale(factor, factor);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QGraphicsView::resizeEvent(event);
        // Fits the picture again when the size changes, because it may have been placed before the
        // layout gave the view its final size. An empty scene has no bounds to fit.
        if (!fitted && scene() && !scene()->items().isEmpty())
            fitInView(scene()->itemsBoundingRect(), Qt::KeepAspectRatio);
    }
};

// Awaits one picture and hands it to done. The parameters are taken by value because the coroutine
// outlives the call that started it; its own copy of load also keeps the loader's captures alive
// while the task runs. A failed load is not reported as an exception: done receives a null image
// instead.
Task<void> loadInto(QPointer<PublicImageSearchDialog> self, PublicImageLoader load, QString url,
    std::function<void(PublicImageSearchDialog&, const QImage&)> done)
{
    QImage image;
    try {
        auto task = load(QUrl(url));
        image = co_await task;
    } catch (...) {
        image = QImage();
    }
    // The dialog may have been destroyed during the wait; the pointer is then null and the picture
    // is dropped.
    if (self)
        done(*self, image);
}

} // namespace

// A row is identified by its page and image address together, so one picture found on two pages
// gives two rows.
PublicImageHitModel::PublicImageHitModel(QObject* parent)
    : KeyedListModel<PublicImageSearchResult>(
          [](const PublicImageSearchResult& r) { return r.pageUrl + QLatin1Char('\n') + r.imageUrl; }, parent)
{}

void PublicImageHitModel::setHits(const std::vector<PublicImageSearchResult>& hits)
{
    // Keys must be unique; a repeated hit is shown once.
    std::vector<PublicImageSearchResult> unique;
    QSet<QString> seen;
    for (const auto& h : hits) {
        // Must be built exactly like the key in the constructor, or the repeats removed here would
        // differ from those the base class sees. The first of several equal hits stays, in its
        // original order.
        const QString key = h.pageUrl + QLatin1Char('\n') + h.imageUrl;
        if (!seen.contains(key)) {
            seen.insert(key);
            unique.push_back(h);
        }
    }
    setRows(std::move(unique));
}

QVariant PublicImageHitModel::rowData(const PublicImageSearchResult& row, int role) const
{
    // The delegate reads whole rows through rowAt(), so the title given here serves Qt's own
    // readers of this role, such as the view's keyboard search.
    if (role == Qt::DisplayRole)
        return row.title;
    return {};
}

// Single source of the card's layout: paint() draws into these rectangles and editorEvent() tests
// clicks against them, so the two cannot drift apart. For a row starting at (0, 0) the thumbnail
// is 120 by 120, "Open source" starts at (136, 90) and "Use image" at (264, 90), 8 pixels after
// the first button ends at 256. Both buttons end level with the thumbnail's lower edge.
PublicImageHitDelegate::Geometry PublicImageHitDelegate::geometryFor(const QRect& row)
{
    Geometry g;
    g.thumbnail = QRect(row.left(), row.top(), kThumb, kThumb);
    const int x = row.left() + kThumb + 16;
    const int y = row.top() + kThumb - kButtonHeight;
    g.openSource = QRect(x, y, 120, kButtonHeight);
    g.useImage = QRect(x + 128, y, 110, kButtonHeight);
    return g;
}

PublicImageHitDelegate::PublicImageHitDelegate(ImageFor imageFor, QObject* parent)
    : QStyledItemDelegate(parent), imageFor_(std::move(imageFor))
{}

QSize PublicImageHitDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // 120 pixels of card plus 10 of empty space make 130. The gap belongs to the row because the
    // list's own spacing is zero.
    return QSize(listRowWidth(option), kThumb + kGap);
}

void PublicImageHitDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast holds only while the view shows a PublicImageHitModel directly; a proxy model in
    // between would make it invalid.
    const auto* model = static_cast<const PublicImageHitModel*>(index.model());
    const PublicImageSearchResult* hit = model->rowAt(index.row());
    if (!hit)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    const Geometry g = geometryFor(option.rect);

    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(g.thumbnail), 10, 10);
    // An inner save, so that the rounded clip applies to the picture and is gone before the text
    // and buttons are drawn.
    p->save();
    p->setClipPath(rounded);
    // A null pointer means that no picture has arrived yet, a null image that loading failed. The
    // call may also start the load, so pictures are fetched for cards that get painted, not for
    // the whole result list.
    const QImage* image = imageFor_ ? imageFor_(*hit) : nullptr;
    if (image && !image->isNull()) {
        // Scales the picture to cover the square, not to fit inside it. A 400 by 200 picture
        // becomes 240 by 120, and the clip cuts about 60 pixels from each side.
        const QSizeF scaled = QSizeF(image->size()).scaled(QSizeF(g.thumbnail.size()), Qt::KeepAspectRatioByExpanding);
        p->drawImage(QRectF(g.thumbnail.center().x() - scaled.width() / 2 + 0.5,
                         g.thumbnail.center().y() - scaled.height() / 2 + 0.5, scaled.width(), scaled.height()),
            *image);
    } else {
        p->fillRect(g.thumbnail, QColor(0xE7, 0xE7, 0xE7));
        if (image) // loaded and failed: the broken-image sign
            appIcon(AppIcon::image, QColor(0x9E, 0x9E, 0x9E)).paint(p, g.thumbnail.adjusted(40, 40, -40, -40));
    }
    p->restore();

    const int x = g.thumbnail.right() + 16;
    const int width = option.rect.right() - x;
    int y = option.rect.top();
    QFont titleFont = option.font;
    titleFont.setBold(true);
    p->setFont(titleFont);
    p->setPen(option.palette.color(QPalette::Text));
    const QFontMetrics tm(titleFont);
    p->drawText(QRect(x, y, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        tm.elidedText(hit->title, Qt::ElideRight, width));
    y += tm.height() + 2;
    const QFont small = smaller(option.font);
    const QFontMetrics sm(small);
    p->setFont(small);
    p->drawText(QRect(x, y, width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        sm.elidedText(hit->attributionLine(), Qt::ElideRight, width));
    y += sm.height() + 2;
    const QString details = hit->details.value_or(QString()).trimmed();
    if (!details.isEmpty()) {
        // Room for three lines, or less when a large font leaves fewer pixels above the buttons.
        // drawText() clips to the box, so surplus lines cannot run into the buttons, and the max()
        // below keeps the height from going negative.
        const int room = std::min(3 * sm.lineSpacing(), g.openSource.top() - 4 - y);
        const QRect box(x, y, width, std::max(0, room));
        QString shown = details;
        // Three lines at most, the last one ending in an ellipsis when cut.
        QTextLayout layout(details, small);
        layout.beginLayout();
        QStringList lines;
        for (int i = 0; i < 3; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // The third line takes all the remaining text instead of its own part, so that eliding
            // has something to cut. When the rest fits, no ellipsis appears.
            lines << details.mid(line.textStart(), i == 2 ? -1 : line.textLength());
        }
        layout.endLayout();
        if (!lines.isEmpty())
            lines.last() = sm.elidedText(lines.last().simplified(), Qt::ElideRight, width);
        shown = lines.join(QLatin1Char('\n'));
        p->drawText(box, Qt::AlignLeft | Qt::AlignTop, shown);
    }

    const QColor accent = option.palette.color(QPalette::Highlight);
    p->setPen(QPen(accent, 1));
    p->setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-pixel outline on whole pixels, which keeps it sharp under
    // antialiasing.
    p->drawRoundedRect(QRectF(g.openSource).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p->drawText(g.openSource, Qt::AlignCenter, QStringLiteral("Open source"));
    p->setPen(Qt::NoPen);
    p->setBrush(accent);
    p->drawRoundedRect(QRectF(g.useImage), 6, 6);
    p->setPen(option.palette.color(QPalette::HighlightedText));
    p->drawText(g.useImage, Qt::AlignCenter, QStringLiteral("Use image"));
    p->restore();
}

// Turns the release of the left button into a signal, since the painted buttons are not widgets
// and get no clicks themselves. A release elsewhere on the card returns false and stays unhandled.
// The signals carry the row number, which the dialog looks up again in the model.
bool PublicImageHitDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const Geometry g = geometryFor(option.rect);
    const QPoint at = mouse->position().toPoint();
    if (g.useImage.contains(at)) {
        emit useImageClicked(index.row());
        return true;
    }
    if (g.openSource.contains(at)) {
        emit openSourceClicked(index.row());
        return true;
    }
    if (g.thumbnail.contains(at)) {
        emit previewClicked(index.row());
        return true;
    }
    return false;
}

PublicImageSearchDialog::PublicImageSearchDialog(QString initialQuery,
    PublicImageSearchController::SearchFunction search, PublicImageSearchDialogDeps deps, QWidget* parent)
    : QDialog(parent), deps_(std::move(deps))
{
    setWindowTitle(QStringLiteral("Find public image"));
    setModal(true);
    // Reads the member deps_, because the parameter has already been moved from.
    controller_ = new PublicImageSearchController({std::move(search), deps_.openExternal, deps_.hosts}, this);

    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(QStringLiteral("Search"), this);
    query_ = new QLineEdit(this);
    query_->setObjectName(QStringLiteral("public-image-search-query-field"));
    label->setBuddy(query_);
    searchButton_ = new QPushButton(appIcon(AppIcon::search, Qt::white), QStringLiteral("Search"), this);
    searchButton_->setDefault(true);
    webSearch_ = new QToolButton(this);
    webSearch_->setIcon(appIcon(AppIcon::globe, palette().color(QPalette::Text)));
    webSearch_->setToolTip(QStringLiteral("Open web search"));
    row->addWidget(label);
    row->addWidget(query_, 1);
    row->addWidget(searchButton_);
    row->addWidget(webSearch_);
    column->addLayout(row);

    QStringList labels;
    // The segments follow the order of publicImageSearchProviders(). The picked handler turns an
    // index into a provider by position, while render() casts the provider to an index, so the
    // enum values must equal the positions in that list.
    for (PublicImageSearchProvider p : publicImageSearchProviders())
        labels << providerLabel(p);
    picker_ = new SegmentedPicker(labels, 0, this);
    column->addWidget(picker_);
    note_ = new QLabel(this);
    note_->setFont(smaller(note_->font()));
    column->addWidget(note_);

    body_ = new QStackedWidget(this);
    progressPage_ = new QWidget(body_);
    auto* progressLayout = new QVBoxLayout(progressPage_);
    progressLayout->addStretch();
    progressLayout->addWidget(
        new CircularProgressIndicator(32, 3, palette().color(QPalette::Highlight), progressPage_), 0, Qt::AlignCenter);
    progressLayout->addStretch();
    textPage_ = new QWidget(body_);
    auto* textLayout = new QVBoxLayout(textPage_);
    textLayout->addStretch();
    bodyText_ = new QLabel(textPage_);
    bodyText_->setAlignment(Qt::AlignCenter);
    bodyText_->setWordWrap(true);
    textLayout->addWidget(bodyText_);
    openPage_ = new QPushButton(textPage_);
    textLayout->addWidget(openPage_, 0, Qt::AlignCenter);
    textLayout->addStretch();
    list_ = new QListView(body_);
    model_ = new PublicImageHitModel(list_);
    list_->setModel(model_);
    list_->setSpacing(0);
    // Allowed because sizeHint() gives every row the same size; a card of variable height would
    // have to turn this off.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QPointer<PublicImageSearchDialog> self(this);
    auto* delegate = new PublicImageHitDelegate(
        [self](const PublicImageSearchResult& hit) -> const QImage* {
            if (!self)
                return nullptr;
            const QString url = thumbnailOf(hit);
            auto it = self->images_.constFind(url);
            // The pointer leads into images_ and holds only until that hash next changes, so the
            // delegate may use it during one paint but must not keep it.
            if (it != self->images_.constEnd())
                return &it.value();
            self->requestImage(url);
            return nullptr;
        },
        list_);
    list_->setItemDelegate(delegate);
    fitRowsToViewport(list_);
    body_->addWidget(progressPage_);
    body_->addWidget(textPage_);
    body_->addWidget(list_);
    column->addWidget(body_, 1);

    auto* actions = new QHBoxLayout();
    actions->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    actions->addWidget(cancel_);
    column->addLayout(actions);
    fitDialogToScreen(this, QSize(860, 560));

    connect(controller_, &PublicImageSearchController::changed, this, &PublicImageSearchDialog::render);
    connect(query_, &QLineEdit::textChanged, this, [this](const QString& t) { controller_->setQuery(t); });
    connect(query_, &QLineEdit::returnPressed, this, [this] { runDetached(controller_->runSearch()); });
    connect(searchButton_, &QPushButton::clicked, this, [this] { runDetached(controller_->runSearch()); });
    connect(webSearch_, &QToolButton::clicked, this, [this] { controller_->openSearchPage(); });
    connect(openPage_, &QPushButton::clicked, this, [this] { controller_->openSearchPage(); });
    connect(picker_, &SegmentedPicker::picked, this,
        [this](int i) { runDetached(controller_->selectProvider(publicImageSearchProviders().at(std::size_t(i)))); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(delegate, &PublicImageHitDelegate::useImageClicked, this, &PublicImageSearchDialog::useHit);
    connect(delegate, &PublicImageHitDelegate::openSourceClicked, this, [this](int r) {
        if (const auto* hit = model_->rowAt(r))
            controller_->openSource(*hit);
    });
    connect(delegate, &PublicImageHitDelegate::previewClicked, this, [this](int r) {
        if (const auto* hit = model_->rowAt(r))
            showPreview(*hit);
    });
    // Fills in the texts and picks the first page before the dialog is shown. It touches nearly
    // all the widgets, so it has to follow their creation.
    render();

    const QString first = initialQuery.trimmed();
    if (!first.isEmpty()) {
        // Setting the text fires textChanged, which is how the query reaches the controller; the
        // connection above must therefore exist already.
        query_->setText(first);
        // After the first frame, and only while the dialog is open.
        QTimer::singleShot(0, this, [self] {
            if (self && self->isVisible())
                runDetached(self->controller_->runSearch());
        });
    }
}

QWidget* PublicImageSearchDialog::shownBody() const
{
    return body_->currentWidget();
}

// Rebuilds the visible state from the controller alone, so it can run at any time and any number
// of times. The progress, text and list pages share one stack, and the text page serves errors,
// the prompt and empty results by changing its label and its button.
void PublicImageSearchDialog::render()
{
    using Body = PublicImageSearchController::Body;
    const PublicImageSearchProvider provider = controller_->provider();
    query_->setPlaceholderText(PublicImageSearchController::hintFor(provider));
    note_->setText(PublicImageSearchController::noteFor(provider));
    // Checks the segment without emitting picked, so rendering does not start another provider
    // change.
    picker_->setCurrent(int(provider));
    const bool busy = controller_->searching();
    focusKeeper_.setEnabled(searchButton_, !busy);
    focusKeeper_.setEnabled(cancel_, !busy);
    model_->setHits(controller_->hits());
    openPage_->setText(controller_->openSearchPageLabel());
    switch (controller_->body()) {
    case Body::progress:
        body_->setCurrentWidget(progressPage_);
        break;
    case Body::error:
        // Relies on the controller having an error text whenever its body is error; the optional
        // is read unchecked.
        bodyText_->setText(*controller_->errorText());
        openPage_->show();
        body_->setCurrentWidget(textPage_);
        break;
    case Body::prompt:
        bodyText_->setText(PublicImageSearchController::kPromptText);
        openPage_->hide();
        body_->setCurrentWidget(textPage_);
        break;
    case Body::hits:
        body_->setCurrentWidget(list_);
        break;
    case Body::noMatches:
        bodyText_->setText(controller_->noMatchesText());
        openPage_->show();
        body_->setCurrentWidget(textPage_);
        break;
    }
}

// Starts at most one load for each address. It is called from painting, so without requested_
// every repaint during a load would start another. Addresses stay in the set after a failure too,
// so a broken picture is not tried again while this dialog lives.
void PublicImageSearchDialog::requestImage(const QString& url)
{
    if (requested_.contains(url) || !deps_.loadImage)
        return;
    requested_.insert(url);
    runDetached(loadInto(QPointer<PublicImageSearchDialog>(this), deps_.loadImage, url,
        [url](PublicImageSearchDialog& d, const QImage& image) {
            // A null image is stored as well; its presence in the hash tells the delegate that
            // loading is over and failed.
            d.images_.insert(url, image);
            d.list_->viewport()->update();
        }));
}

void PublicImageSearchDialog::useHit(int row)
{
    const auto* hit = model_->rowAt(row);
    if (!hit)
        return;
    // Stored before accept(), so that answer() is already complete when the dialog reports that it
    // has finished.
    selection_ = controller_->selectionFor(*hit);
    accept();
}

// Opens a window-modal preview over the search dialog and returns at once. It loads the full
// picture from imageUrl and does not use the thumbnails in images_. The preview deletes itself on
// closing, possibly before its picture arrives.
void PublicImageSearchDialog::showPreview(const PublicImageSearchResult& hit)
{
    auto* preview = new QDialog(this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setObjectName(QStringLiteral("public-image-preview"));
    auto* layout = new QVBoxLayout(preview);
    auto* stack = new QStackedWidget(preview);
    // The scene needs a parent of its own, because a QGraphicsView does not own the scene it
    // shows.
    auto* scene = new QGraphicsScene(preview);
    auto* view = new ZoomView(scene, stack);
    view->setDragMode(QGraphicsView::ScrollHandDrag);
    auto* unavailable = new QLabel(QStringLiteral("Preview unavailable"), stack);
    unavailable->setAlignment(Qt::AlignCenter);
    stack->addWidget(view);
    stack->addWidget(unavailable);
    layout->addWidget(stack, 1);
    auto* attribution = new QLabel(preview);
    attribution->setWordWrap(true);
    attribution->setMaximumHeight(attribution->fontMetrics().lineSpacing() * 2 + 2);
    attribution->setText(hit.attributionLine());
    layout->addWidget(attribution);
    auto* close = new QPushButton(QStringLiteral("Close"), preview);
    connect(close, &QPushButton::clicked, preview, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);

    QSize room(960, 760);
    // Keeps the preview smaller than the search dialog: at 860 by 560 it opens at 812 by 512. The
    // lower bound of 200 by 160 below takes over when the dialog is very small.
    if (QWidget* w = window())
        room = room.boundedTo(w->size() - QSize(48, 48));
    preview->resize(room.expandedTo(QSize(200, 160)));

    const auto showImage = [stack, view, scene, unavailable](const QImage& image) {
        if (image.isNull()) {
            stack->setCurrentWidget(unavailable);
            return;
        }
        scene->clear();
        scene->addPixmap(QPixmap::fromImage(image));
        stack->setCurrentWidget(view);
        view->fitInView(scene->itemsBoundingRect(), Qt::KeepAspectRatio);
    };
    if (deps_.loadImage) {
        // A second guard beside the one in loadInto(): the preview can be closed while the search
        // dialog lives on, and showImage holds plain pointers to the preview's children.
        QPointer<QDialog> alive(preview);
        runDetached(loadInto(QPointer<PublicImageSearchDialog>(this), deps_.loadImage, hit.imageUrl,
            [alive, showImage](PublicImageSearchDialog&, const QImage& image) {
                if (alive)
                    showImage(image);
            }));
    } else {
        // Without a loader the null image leads straight to "Preview unavailable".
        showImage(QImage());
    }
    preview->open();
}

// Wraps the dialog in a task, so a caller can await the selection without blocking the event loop.
// The parent comes as a guarded pointer; if it is already gone, the dialog is created without one.
Task<std::optional<PublicImageSearchSelection>> showPublicImageSearchDialog(QPointer<QWidget> parent,
    QString initialQuery, PublicImageSearchController::SearchFunction search, PublicImageSearchDialogDeps deps)
{
    auto* dialog = new PublicImageSearchDialog(std::move(initialQuery), std::move(search), std::move(deps), parent);
    auto ask = askDialog(dialog);
    co_return co_await ask;
}

} // namespace corvanta

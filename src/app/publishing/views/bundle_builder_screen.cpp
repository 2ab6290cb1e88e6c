/*
 * Puts together the page where variants are grouped into a bundle and saved bundles are managed,
 * along with its row painters and dialogs. The screen owns a controller that holds the data and
 * the selection; build() creates the widgets once, and each changed signal runs render(), which
 * picks a progress bar, a message or a list for both the variants and the bundles. User input
 * travels the other way: the form goes through createFromForm, and a click on a bundle opens a
 * menu that leads to runAction. The controller reaches dialogs, messages and navigation through
 * the functions collected by bundleBuilderDeps.
 */
#include "publishing/views/bundle_builder_screen.h"

#include "core/keyed_list_model.h"
#include "core/platform_providers.h"
#include "core/text.h"
#include "core/transient_message_host.h"
#include "ui/list_rows.h"
#include "ui/router.h"
#include "platform/clipboard.h"
#include "publishing/views/bundle_queue_dialog.h"
#include "publishing/views/row_click_list_view.h"
#include "sources/views/post_scope_header.h"
#include "ui/app_icons.h"
#include "ui/confirm_action_dialog.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/dialog_message_line.h"
#include "ui/dialog_request.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"
#include "ui/components/thin_progress_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Height of one saved bundle. The delegate reports it and render() multiplies it to size the whole
// list, so both must use this constant.
constexpr int kBundleRow = 72;

// Paints one saved bundle as a card with name, subtitle and menu dots. It looks the bundle up in
// model_ by row number instead of through item roles, so the view must show that very model, with
// no sorting or filtering proxy in between.
class BundleCardDelegate : public QStyledItemDelegate {
public:
    BundleCardDelegate(BundleListModel* model, BundleBuilderController* controller, QObject* parent)
        : QStyledItemDelegate(parent), model_(model), controller_(controller)
    {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {listRowWidth(option), kBundleRow};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Bundle* b = model_->rowAt(index.row());
        if (!b)
            return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Leaves 4 pixels free above and below, so a 72 pixel row holds a 64 pixel card and
        // neighbouring cards stand 8 pixels apart.
        const QRect card = option.rect.adjusted(0, 4, 0, -4);
        p->setPen(Qt::NoPen);
        p->setBrush(KestrumColors::card);
        p->drawRoundedRect(card, 12, 12);
        // The 48 pixels kept free on the right hold the dots, which start 38 pixels before the
        // card's edge and are 24 wide. This leaves about 10 pixels between them and an elided
        // name.
        const QRect text = card.adjusted(14, 8, -48, -8);
        QFont title = option.font;
        title.setWeight(QFont::DemiBold);
        p->setFont(title);
        p->setPen(KestrumColors::textPrimary);
        p->drawText(QRect(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(title).elidedText(b->name, Qt::ElideRight, text.width()));
        p->setFont(option.font);
        p->setPen(KestrumColors::textSecondary);
        // The source count comes from the controller and not from the row, so a new count shows
        // only after a repaint; render() asks for one.
        const QString subtitle = bundleCardSubtitle(*b, controller_->sourceCountFor(b->id));
        p->drawText(QRect(text.left(), text.center().y(), text.width(), text.height() / 2),
            Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(option.font).elidedText(subtitle, Qt::ElideRight, text.width()));
        // The dots are only painted and take no clicks of their own. A click on the row opens the
        // menu.
        paintAppIcon(*p, QRectF(card.right() - 38, card.center().y() - 12, 24, 24), AppIcon::moreDots,
            KestrumColors::textSecondary);
        p->restore();
    }

private:
    BundleListModel* model_;
    BundleBuilderController* controller_;
};

// Used for measuring as well as painting the variant rows, like titleFont. A size set in only one
// of those places would make the text overflow its row.
QFont bodyFont(const QFont& font)
{
    return scaledFont(font, 0.92);
}

QFont titleFont(const QFont& font)
{
    QFont title = font;
    title.setWeight(QFont::DemiBold);
    return title;
}

QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    QFont f = label->font();
    f = scaledFont(f, 1.15);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

// Each entry shows a label and carries the stored key as its data, which the forms read back with
// currentData(). A key that is not listed selects the first entry.
void fillAnchorTypes(QComboBox* box, const QString& current)
{
    box->addItem(QStringLiteral("YouTube"), QStringLiteral("youtube"));
    box->addItem(QStringLiteral("Social"), QStringLiteral("social"));
    const int at = box->findData(current);
    box->setCurrentIndex(at < 0 ? 0 : at);
}

// The page is held by QPointer because it may be gone by the time this runs. A missing page gives
// an empty result, so no edit is returned. The bundle is taken by value so that the coroutine has
// its own copy.
Task<std::optional<BundleForm>> askEdit(QPointer<QWidget> page, Bundle bundle)
{
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new BundleEditDialog(bundle, page));
    co_return co_await ask;
}

// Answers false when the page no longer exists, so a deletion is never confirmed without the user
// having been asked.
Task<bool> askDelete(QPointer<QWidget> page)
{
    if (!page)
        co_return false;
    auto ask = ConfirmActionDialog::ask(page, QStringLiteral("Delete bundle?"),
        QStringLiteral("This will remove the bundle and unassign linked sources."), QStringLiteral("Delete"),
        ConfirmActionDialog::Tone::destructive);
    co_return co_await ask;
}

Task<void> createFromForm(QPointer<BundleBuilderScreen> page, BundleBuilderController* controller, BundleForm form,
    std::function<void()> clear)
{
    auto create = controller->create(std::move(form));
    const bool created = co_await create;
    // The page can be closed while the creation is awaited, and clear reaches into its widgets, so
    // page is tested again after the wait. If creation did not succeed, the form keeps what was
    // typed.
    if (created && page)
        clear();
}

} // namespace

// Edits a copy of the bundle's fields; nothing is written back from here. Only Save fills answer_,
// so after Cancel it is still empty. A missing anchor ref or note appears as an empty field and
// comes back as an empty string.
BundleEditDialog::BundleEditDialog(const Bundle& bundle, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BundleEditDialog"));
    setWindowTitle(QStringLiteral("Edit bundle"));
    setModal(true);
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->addWidget(heading(QStringLiteral("Edit bundle")));
    column->addWidget(new QLabel(QStringLiteral("Bundle name")));
    name_ = new QLineEdit(bundle.name);
    column->addWidget(name_);
    column->addWidget(new QLabel(QStringLiteral("Anchor type")));
    anchorType_ = new QComboBox;
    fillAnchorTypes(anchorType_, bundle.anchorType);
    column->addWidget(anchorType_);
    column->addWidget(new QLabel(QStringLiteral("Anchor ref")));
    anchorRef_ = new QLineEdit(bundle.anchorRef.value_or(QString()));
    column->addWidget(anchorRef_);
    column->addWidget(new QLabel(QStringLiteral("Notes")));
    notes_ = new QPlainTextEdit(bundle.notes.value_or(QString()));
    // Room for four lines of text plus 16 pixels for the frame and margins, so the height follows
    // the font.
    notes_->setFixedHeight(QFontMetrics(notes_->font()).lineSpacing() * 4 + 16);
    column->addWidget(notes_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setProperty("variant", "text");
    save_ = new QPushButton(QStringLiteral("Save"));
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        answer_ =
            BundleForm{name_->text(), anchorType_->currentData().toString(), anchorRef_->text(), notes_->toPlainText()};
        accept();
    });
}

BundleTextDialog::BundleTextDialog(const QString& title, const QString& text, int width, std::function<void()> onCopy,
    const QString& copiedMessage, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BundleTextDialog"));
    setWindowTitle(title);
    setFixedWidth(width);
    // The callers open this dialog with open() and keep no pointer, so it has to delete itself
    // when closed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(heading(title));
    text_ = new QPlainTextEdit(text);
    text_->setReadOnly(true);
    text_->setMinimumHeight(260);
    column->addWidget(text_);
    message_ = new DialogMessageLine(this);
    column->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    copy_ = new QPushButton(QStringLiteral("Copy"));
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setProperty("variant", "text");
    buttons->addWidget(copy_);
    buttons->addWidget(close);
    column->addLayout(buttons);
    // The confirmation comes after onCopy, so an exception from the copy leaves it unshown. onCopy
    // is moved into the lambda and lives as long as the connection, which lets the button be used
    // repeatedly.
    connect(copy_, &QPushButton::clicked, this, [this, onCopy = std::move(onCopy), copiedMessage] {
        runGuarded([&] {
            onCopy();
            message_->setMessage(copiedMessage, MessageTone::done);
        });
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Places the tick box for both measuring and painting. Its size comes from the view's own style,
// or from the application's style when the option has no widget.
QRect VariantPickRowDelegate::boxRect(const QRect& row, const QStyleOptionViewItem& option)
{
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    // Level with the title line.
    const int titleHeight = QFontMetrics(titleFont(option.font)).height();
    // Centres the box on the title line: a 20 pixel title and a 16 pixel box give an offset of 2.
    // A box taller than the title gets a negative offset and moves up slightly.
    return {row.left() + kPadding, row.top() + kPadding + (titleHeight - h) / 2, w, h};
}

int VariantPickRowDelegate::textLeft(const QRect& row, const QStyleOptionViewItem& option)
{
    // QRect::right() is the last pixel inside the box, hence the 1. A box starting at 10 with
    // width 16 has right() 25, so the gap is counted from 26.
    return boxRect(row, option).right() + 1 + kBoxGap;
}

// Breaks the body into at most two lines, the second ending in an ellipsis when more follows. A
// blank body or a width of zero or less gives no lines, and the row then shows its title alone.
QStringList VariantPickRowDelegate::bodyLines(const QString& body, const QFont& font, int width)
{
    QStringList out;
    if (body.trimmed().isEmpty() || width <= 0)
        return out;
    const QFontMetrics metrics(font);
    QTextLayout layout(body, font);
    layout.beginLayout();
    int start = 0;
    while (out.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        // On the second line, everything still left is elided as one string. With 100 characters
        // and a first line of 40, a second line ending at 80 is replaced by characters 40 to 99
        // cut to the width.
        if (out.size() == 1 && end < body.size()) {
            out << metrics.elidedText(body.mid(start).trimmed(), Qt::ElideRight, width);
            break;
        }
        // A single word wider than the row is cut like the second line.
        out << metrics.elidedText(body.mid(start, end - start).trimmed(), Qt::ElideRight, width);
        start = end;
    }
    layout.endLayout();
    return out;
}

QSize VariantPickRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = listRowWidth(option);
    // The height can be zero here because textLeft uses only the left edge and the box width.
    const QRect row(0, 0, width, 0);
    const int textWidth = width - kPadding - textLeft(row, option);
    const qsizetype lines =
        bodyLines(index.data(VariantPickerModel::BodyRole).toString(), bodyFont(option.font), textWidth).size();
    // Adds up padding, title and body lines, plus 1 pixel for the separator that paint() draws at
    // the bottom. A 20 pixel title with two 16 pixel lines comes to 53 plus the padding.
    const int height = 2 * kPadding + QFontMetrics(titleFont(option.font)).height() +
        int(lines) * QFontMetrics(bodyFont(option.font)).lineSpacing() + 1;
    return {width, height};
}

// Draws from top to bottom, with y moving down by the height of each line drawn. Fonts and line
// breaking come from the helpers that sizeHint() also uses, so a layout change has to be made in
// both methods.
void VariantPickRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    const QRect row = option.rect;
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(row, KestrumColors::cardRaised);

    QStyleOptionViewItem box(option);
    box.rect = boxRect(row, option);
    // The box takes over the row's state, but without focus, so that the style does not mark the
    // box itself as focused. The next line adds the on or off state, which the style needs to
    // choose between ticked and empty.
    box.state &= ~QStyle::State_HasFocus;
    box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, p, option.widget);

    const int left = textLeft(row, option);
    const int width = row.right() - kPadding - left;
    const QFont title = titleFont(option.font);
    const QFontMetrics titleMetrics(title);
    int y = row.top() + kPadding;
    p->setFont(title);
    p->setPen(KestrumColors::textPrimary);
    p->drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(VariantPickerModel::TitleRole).toString(), Qt::ElideRight, width));
    y += titleMetrics.height();

    const QFont body = bodyFont(option.font);
    const QFontMetrics bodyMetrics(body);
    p->setFont(body);
    p->setPen(KestrumColors::textSecondary);
    for (const QString& line : bodyLines(index.data(VariantPickerModel::BodyRole).toString(), body, width)) {
        p->drawText(QRect(left, y, width, bodyMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += bodyMetrics.lineSpacing();
    }

    // Separates a row from the one after it, so the last row, or a single one, has no line.
    if (index.row() + 1 < index.model()->rowCount(index.parent()))
        p->fillRect(QRect(row.left() + kPadding, row.bottom(), row.width() - 2 * kPadding, 1), KestrumColors::border);
    p->restore();
}

// Makes the whole row act as the check box. A left release inside the row, Space or Select toggles
// it; other events return false and are left to the view. A double click brings two releases, so
// it toggles twice and ends as it began.
bool VariantPickRowDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        toggle = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        // The second click of a double click is a release of its own; the double click itself
        // must not open an editor.
        return true;
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
    }
    // Rows without the checkable flag are left alone, even when the click or key would otherwise
    // count.
    if (!toggle || !(index.flags() & Qt::ItemIsUserCheckable))
        return false;
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The delegate keeps no state: the model receives the new value, and its result tells the view
    // whether the event was used.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// Connects the controller to the real user interface. The container is captured by plain pointer
// and must outlive these functions, while the page is watched by QPointer, so they can still be
// called after it has been destroyed.
BundleBuilderDeps bundleBuilderDeps(ProviderContainer& ref, QWidget* page)
{
    BundleBuilderDeps deps;
    ProviderContainer* container = &ref;
    const QPointer<QWidget> guard(page);
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.shown = [guard] { return !guard.isNull(); };
    // Without a router the request is dropped silently.
    deps.go = [container](const QString& location) {
        if (auto* router = container->read(routerProvider))
            router->go(location);
    };
    deps.editBundle = [guard](Bundle bundle) { return askEdit(guard, std::move(bundle)); };
    deps.confirmDelete = [guard] { return askDelete(guard); };
    deps.queue = bundleQueueDeps(ref, page);
    return deps;
}

BundleBuilderScreen::BundleBuilderScreen(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    // The controller must exist before build(), which hands it to the models, connects to its
    // signals and calls render(). As a child of the screen it is deleted together with it.
    controller_ = new BundleBuilderController(ref, bundleBuilderDeps(ref, this), this);
    build();
}

// Takes the dependencies from the caller, so the page can run with other dialogs, messages or
// navigation than those of bundleBuilderDeps.
BundleBuilderScreen::BundleBuilderScreen(ProviderContainer& ref, BundleBuilderDeps deps, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    controller_ = new BundleBuilderController(ref, std::move(deps), this);
    build();
}

void BundleBuilderScreen::build()
{
    setObjectName(QStringLiteral("BundleBuilderScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* checklist = new QToolButton;
    checklist->setIcon(appIcon(AppIcon::checklist, KestrumColors::appBarForeground));
    checklist->setToolTip(QStringLiteral("Bundle checklist"));
    connect(checklist, &QToolButton::clicked, this, [this] {
        if (auto* router = ref_.read(routerProvider))
            router->go(QStringLiteral("/bundle-checklist"));
    });
    outer->addWidget(buildKestrumAppBar(ref_, QStringLiteral("Bundle Builder"), {checklist}));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    column->addWidget(new PostScopeHeader(ref_));

    includeAll_ = new QCheckBox(QStringLiteral("Include all posts"));
    connect(includeAll_, &QCheckBox::toggled, controller_, &BundleBuilderController::setIncludeAllPosts);
    column->addWidget(includeAll_);
    auto* subtitle = new QLabel(QStringLiteral("Show variants and bundles from all posts instead of only active post"));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::textSecondary.name()));
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);

    column->addWidget(heading(QStringLiteral("Create bundle")));
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("CreateBundleCard"));
    card->setStyleSheet(QStringLiteral("QFrame#CreateBundleCard { background: %1; border-radius: 12px; }")
                            .arg(KestrumColors::card.name()));
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(14, 14, 14, 14);
    form->addWidget(new QLabel(QStringLiteral("Bundle name")));
    name_ = new QLineEdit;
    name_->setPlaceholderText(QStringLiteral("YouTube launch wave"));
    form->addWidget(name_);
    form->addWidget(new QLabel(QStringLiteral("Anchor type")));
    anchorType_ = new QComboBox;
    fillAnchorTypes(anchorType_, QStringLiteral("youtube"));
    form->addWidget(anchorType_);
    form->addWidget(new QLabel(QStringLiteral("Anchor ref")));
    anchorRef_ = new QLineEdit;
    anchorRef_->setPlaceholderText(QStringLiteral("youtube video id or draft/variant id"));
    form->addWidget(anchorRef_);
    form->addWidget(new QLabel(QStringLiteral("Notes")));
    notes_ = new QPlainTextEdit;
    notes_->setPlaceholderText(QStringLiteral("Goal, sequencing, publish window"));
    notes_->setFixedHeight(QFontMetrics(notes_->font()).lineSpacing() * 3 + 16);
    form->addWidget(notes_);
    form->addWidget(heading(QStringLiteral("Related variants")));

    variantStack_ = new QStackedWidget;
    // The progress bar must stay the first page, because render() selects it by index 0. The other
    // pages are selected by widget.
    variantStack_->addWidget(newThinProgressBar());
    variantMessage_ = new QLabel;
    variantMessage_->setWordWrap(true);
    variantStack_->addWidget(variantMessage_);
    variants_ = new QListView;
    variants_->setFixedHeight(220);
    // The chosen variants are check marks counted from the controller's selection, so the view's
    // own highlighting is switched off.
    variants_->setSelectionMode(QAbstractItemView::NoSelection);
    variants_->setWordWrap(true);
    variantModel_ = new VariantPickerModel(controller_, this);
    variants_->setModel(variantModel_);
    variants_->setItemDelegate(new VariantPickRowDelegate(variants_));
    // The delegate paints a hover background, which needs mouse moves reported while no button is
    // pressed.
    variants_->setMouseTracking(true);
    fitRowsToViewport(variants_);
    variantStack_->addWidget(variants_);
    form->addWidget(variantStack_);

    auto* createRow = new QHBoxLayout;
    create_ = new QPushButton(QStringLiteral("Create bundle"));
    selected_ = new QLabel;
    createRow->addWidget(create_);
    createRow->addWidget(selected_);
    createRow->addStretch(1);
    form->addLayout(createRow);
    connect(create_, &QPushButton::clicked, this, [this] {
        // The fields are read at the moment of the click, so typing while the creation is running
        // does not change what is saved.
        BundleForm form{
            name_->text(), anchorType_->currentData().toString(), anchorRef_->text(), notes_->toPlainText()};
        runDetached(createFromForm(this, controller_, std::move(form), [this] { clearForm(); }));
    });
    column->addWidget(card);

    column->addWidget(heading(QStringLiteral("Saved bundles")));
    bundleStack_ = new QStackedWidget;
    bundleStack_->addWidget(newThinProgressBar());
    bundleMessage_ = new QLabel;
    bundleMessage_->setWordWrap(true);
    bundleStack_->addWidget(bundleMessage_);
    bundles_ = new RowClickListView;
    // render() makes the list tall enough for all its rows, and the page's scroll area does the
    // scrolling.
    bundles_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bundleModel_ = new BundleListModel(this);
    bundles_->setModel(bundleModel_);
    bundles_->setItemDelegate(new BundleCardDelegate(bundleModel_, controller_, bundles_));
    fitRowsToViewport(bundles_);
    connect(bundles_, &RowClickListView::rowClicked, this,
        [this](const QModelIndex& index, const QPoint&) { openBundleMenu(index.row()); });
    bundleStack_->addWidget(bundles_);
    column->addWidget(bundleStack_);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Connected last, followed by a first render(), since render() touches widgets from all over
    // the page and needs them to exist.
    connect(controller_, &BundleBuilderController::changed, this, &BundleBuilderScreen::render);
    render();
}

// Puts the fields back to their starting state, with the first anchor type chosen. The selection
// belongs to the controller and is not changed here; render() only shows its current count.
void BundleBuilderScreen::clearForm()
{
    name_->clear();
    anchorRef_->clear();
    notes_->clear();
    anchorType_->setCurrentIndex(0);
    render();
}

// Brings the page in line with the controller's current state and can be run at any time after
// build(). The variant half never returns early, so a failure there still lets the bundle half
// below be updated.
void BundleBuilderScreen::render()
{
    const bool all = controller_->includeAllPosts();
    selected_->setText(QStringLiteral("%1 variants selected").arg(controller_->selection().size()));

    const auto& variants = controller_->variants();
    const auto& drafts = controller_->drafts();
    // Errors are tested before values, so a failed load shows its message even if a value is
    // present too. Variants and drafts must both have arrived before the list appears.
    if (variants.hasError() || drafts.hasError()) {
        variantMessage_->setText(variants.hasError()
                ? QStringLiteral("Failed loading variants: ") + variants.errorText()
                : QStringLiteral("Failed loading drafts: ") + drafts.errorText());
        variantStack_->setCurrentWidget(variantMessage_);
    } else if (!variants.hasValue() || !drafts.hasValue()) {
        variantStack_->setCurrentIndex(0);
    } else {
        auto visible = controller_->visibleVariants();
        if (visible.empty()) {
            variantMessage_->setText(all ? QStringLiteral("No variants yet. Generate variants first.")
                                         : QStringLiteral("No versions for the selected post yet."));
            variantStack_->setCurrentWidget(variantMessage_);
        } else {
            variantModel_->setRows(std::move(visible));
            // Makes the view read the check marks again for each row, from 0 to the last. The
            // empty case was handled above, so there is a first and a last row to name.
            emit variantModel_->dataChanged(
                variantModel_->index(0), variantModel_->index(variantModel_->rowCount() - 1), {Qt::CheckStateRole});
            variantStack_->setCurrentWidget(variants_);
        }
    }

    const auto& bundles = controller_->bundles();
    const auto& sources = controller_->sources();
    if (bundles.hasError()) {
        bundleMessage_->setText(QStringLiteral("Failed loading bundles: ") + bundles.errorText());
        bundleStack_->setCurrentWidget(bundleMessage_);
        return;
    }
    if (!bundles.hasValue()) {
        bundleStack_->setCurrentIndex(0);
        return;
    }
    auto visible = controller_->visibleBundlesNow();
    // Tested before the variant and source states, so an empty list gets its plain message even
    // when one of those has failed or is still loading.
    if (visible.empty()) {
        bundleMessage_->setText(
            all ? QStringLiteral("No bundles yet.") : QStringLiteral("No bundles for the selected post."));
        bundleStack_->setCurrentWidget(bundleMessage_);
        return;
    }
    if (variants.hasError() || sources.hasError()) {
        bundleMessage_->setText(variants.hasError() ? QStringLiteral("Variant map error: ") + variants.errorText()
                                                    : QStringLiteral("Source map error: ") + sources.errorText());
        bundleStack_->setCurrentWidget(bundleMessage_);
        return;
    }
    if (!variants.hasValue() || !sources.hasValue()) {
        bundleStack_->setCurrentIndex(0);
        return;
    }
    // Three bundles give 3 × 72 + 4 = 220 pixels. The size has to be read before the next line
    // moves the rows away.
    bundles_->setFixedHeight(int(visible.size()) * kBundleRow + 4);
    bundleModel_->setRows(std::move(visible));
    // The subtitles contain source counts that the model does not hold, so the cards are repainted
    // even if the rows are the same as before.
    bundles_->viewport()->update();
    bundleStack_->setCurrentWidget(bundles_);
}

// Opens the actions for one saved bundle without blocking and returns the menu, or null when the
// row has no bundle. The menu deletes itself on closing, so the returned pointer must not be kept
// beyond that.
QMenu* BundleBuilderScreen::openBundleMenu(int row)
{
    const Bundle* b = bundleModel_->rowAt(row);
    if (!b)
        return nullptr;
    // A copy, because render() may replace the model's rows while the menu is open and b would
    // then point to a row that is gone. Each action carries its own copy as well.
    const Bundle bundle = *b;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("BundleActions"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const BundleAction action : bundleActions())
        menu->addAction(bundleActionLabel(action), this,
            [this, bundle, action] { runGuarded([&] { runAction(bundle, action); }); });
    const QRect r = bundles_->visualRect(bundleModel_->index(row));
    menu->popup(bundles_->viewport()->mapToGlobal(r.topRight()));
    return menu;
}

// Carries out one menu entry. The previews are built and opened here, the navigation entries go
// through the router, and queue, edit and remove start controller tasks that may still be running
// when this returns.
void BundleBuilderScreen::runAction(const Bundle& bundle, BundleAction action)
{
    ProviderContainer* ref = &ref_;
    // Wraps a text in a function that holds its own copy, since the dialog outlives this call. The
    // clipboard is looked up at the time of the copy, not when the dialog opens.
    auto copier = [ref](QString text) { return [ref, text] { requirePlatformPlugin<Clipboard>(*ref).setText(text); }; };
    auto go = [this](const QString& location) {
        if (auto* router = ref_.read(routerProvider))
            router->go(location);
    };
    switch (action) {
    case BundleAction::wavePreview: {
        // The text is made once, so the dialog shows the bundle as it was when opened, and Copy
        // gives exactly that text.
        const QString text = controller_->waveText(bundle);
        (new BundleTextDialog(QStringLiteral("Wave preview · ") + bundle.name, text, 540,
             copier(text), QStringLiteral("Wave preview copied"), this))
            ->open();
        break;
    }
    case BundleAction::youtubeMeta: {
        const QString text = controller_->youtubeText(bundle);
        (new BundleTextDialog(QStringLiteral("YouTube metadata · ") + bundle.name, text, 620,
             copier(text), QStringLiteral("YouTube metadata copied"), this))
            ->open();
        break;
    }
    case BundleAction::openChecklist:
        go(QStringLiteral("/bundle-checklist"));
        break;
    case BundleAction::openPublish:
        go(publishConsoleLocationForBundle(bundle.id));
        break;
    case BundleAction::queueBundle:
        runDetached(controller_->queue(bundle));
        break;
    case BundleAction::edit:
        runDetached(controller_->edit(bundle));
        break;
    case BundleAction::remove:
        runDetached(controller_->remove(bundle));
        break;
    }
}

} // namespace corvanta

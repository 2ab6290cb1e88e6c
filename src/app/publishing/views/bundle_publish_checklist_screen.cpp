/*
 * Shows bundle reports as painted cards and turns a click on a painted fix button into a
 * controller call. The controller holds the reports; its changed signal runs render, which picks
 * the loading, failure or content page and hands the reports to the list model. One layout
 * function feeds sizing, painting and hit-testing, so a click is tested against the same boxes
 * that were drawn. Both constructors make the controller before build, because build connects to
 * it and ends with a first render.
 */
#include "publishing/views/bundle_publish_checklist_screen.h"

#include "core/keyed_list_model.h"
#include "core/platform_providers.h"
#include "core/transient_message_host.h"
#include "platform/clipboard.h"
#include "publishing/views/bundle_queue_dialog.h"
#include "publishing/views/row_click_list_view.h"
#include "sources/views/post_scope_header.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"
#include "ui/router.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Marks what still needs attention on a card: the missing variants line and the icon of a check
// that has not passed.
const QColor kOrange(0xFF, 0x98, 0x00);
// Pixel sizes that layoutCard adds up and paint steps through, so changing one here moves both
// together.
constexpr int kPad = 14;
constexpr int kLine = 20;
constexpr int kButtonHeight = 30;
constexpr int kCheckLine = 38;

// Worked out afresh from report, width and font on each request and never cached. Callers must
// pass the same width and font to get the same boxes.
struct CardLayout {
    std::vector<std::pair<BundleFix, QRect>> buttons;
    int buttonsTop = 0;
    int afterButtons = 0;
    int height = 0;
};

// Shared by painting, sizing and hit-testing; positions are relative to the row's top left.
CardLayout layoutCard(const BundleReport& r, int width, const QFont& font)
{
    CardLayout l;
    // Gap 4, padding 14 and three text lines of 20 give 78; the missing variants line makes it 98.
    // With the 8 below, the buttons start at 86 or 106. Paint draws that extra line under the same
    // condition, and the two tests must stay alike.
    int y = 4 + kPad + kLine * 3;
    if (!r.missingVariantIds.isEmpty())
        y += kLine;
    y += 8;
    l.buttonsTop = y;
    const QFontMetrics fm(font);
    int x = kPad;
    const int right = width - kPad;
    for (const BundleFix fix : bundleFixes(r)) {
        const int w = fm.horizontalAdvance(bundleFixLabel(fix, r)) + 24;
        // Wraps when the button would pass the right padding. At width 360 the limit is 346: two
        // buttons of 150 fit at x 14 and 170, a third would start at 326 and moves to x 14, 36
        // lower. The first test keeps a button wider than the card from leaving an empty row above
        // it.
        if (x > kPad && x + w > right) {
            x = kPad;
            y += kButtonHeight + 6;
        }
        l.buttons.push_back({fix, QRect(x, y, w, kButtonHeight)});
        x += w + 6;
    }
    // Closes the last button row. A report without fixes still reserves one row of this height.
    y += kButtonHeight + 10;
    l.afterButtons = y;
    // Two progress blocks of 30 each, one row per check, then the bottom padding and gap. With one
    // button row and no missing variants y is 126 here, and seven checks give 126 + 60 + 266 + 18
    // = 470. The 10 after each text line is the space paint uses for a bar.
    y += (kLine + 10) * 2 + kCheckLine * r.total + kPad + 4;
    l.height = y;
    return l;
}

// Draws the full track first and the filled part over it. The share is clamped, so 1.5 fills a 200
// wide box to 200 and 0.25 fills 50.
void bar(QPainter* p, const QRect& box, double share, const QColor& color)
{
    p->setPen(Qt::NoPen);
    p->setBrush(KestrumColors::border);
    p->drawRoundedRect(box, 3, 3);
    p->setBrush(color);
    p->drawRoundedRect(
        QRect(box.left(), box.top(), int(box.width() * std::clamp(share, 0.0, 1.0)), box.height()), 3, 3);
}

// Reads whole reports from the model by row number instead of through item roles, because rowData
// offers just the bundle name.
class ReportDelegate : public QStyledItemDelegate {
public:
    ReportDelegate(BundleReportModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const BundleReport* r = model_->rowAt(index.row());
        const int width = listRowWidth(option, 600);
        // A row without a report takes no height, and paint skips it too.
        return {width, r ? layoutCard(*r, width, option.font).height : 0};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const BundleReport* r = model_->rowAt(index.row());
        if (!r)
            return;
        const QRect row = option.rect;
        const CardLayout l = layoutCard(*r, row.width(), option.font);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // From here on coordinates start at the row's corner, as in layoutCard. The restore at the
        // end undoes the shift, pen, brush and font, which would otherwise leak into the next row.
        p->translate(row.topLeft());
        p->setPen(Qt::NoPen);
        p->setBrush(KestrumColors::card);
        // The card is inset by 4 above and below, so neighbouring cards stand 8 apart.
        p->drawRoundedRect(QRect(0, 4, row.width(), l.height - 8), 12, 12);
        const int w = row.width() - 2 * kPad;
        int y = 4 + kPad;
        QFont title = option.font;
        title.setWeight(QFont::DemiBold);
        // Draws one elided line and moves y down by kLine. It captures y by reference, so the
        // order of the calls is the order on the card and must follow the sums in layoutCard.
        auto text = [&](const QString& s, const QColor& color, const QFont& f) {
            p->setFont(f);
            p->setPen(color);
            p->drawText(QRect(kPad, y, w, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(f).elidedText(s, Qt::ElideRight, w));
            y += kLine;
        };
        text(r->bundle.name, KestrumColors::textPrimary, title);
        text(
            QStringLiteral("anchor=") + r->bundle.anchorType + u':' + r->bundle.anchorRef.value_or(QStringLiteral("-")),
            KestrumColors::textSecondary, option.font);
        text(QStringLiteral("Sources %1  •  Variants %2  •  Posted %3")
                 .arg(r->linkedSources.size())
                 .arg(r->variantCount)
                 .arg(r->postedCount),
            KestrumColors::textSecondary, option.font);
        if (!r->missingVariantIds.isEmpty())
            text(QStringLiteral("Missing local variants: %1").arg(r->missingVariantIds.size()), kOrange, option.font);
        for (const auto& [fix, box] : l.buttons) {
            p->setPen(Qt::NoPen);
            p->setBrush(KestrumColors::accentTint);
            p->drawRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
            p->setPen(KestrumColors::accent);
            p->setFont(option.font);
            p->drawText(box, Qt::AlignCenter, bundleFixLabel(fix, *r));
        }
        // The buttons may have wrapped over several rows that y did not follow, so the layout
        // supplies the next position.
        y = l.afterButtons;
        text(QStringLiteral("Readiness %1/%2").arg(r->passed).arg(r->total), KestrumColors::textPrimary, option.font);
        bar(p, QRect(kPad, y + 2, w, 6), r->readiness(), KestrumColors::accent);
        y += 10;
        text(QStringLiteral("Publish progress %1/%2").arg(r->postedCount).arg(r->variantCount),
            KestrumColors::textPrimary, option.font);
        // No variants would mean dividing by zero, so the bar stays empty. The cast keeps the
        // fraction: 3 of 4 gives 0.75, where integer division would give 0.
        bar(p, QRect(kPad, y + 2, w, 6), r->variantCount == 0 ? 0.0 : double(r->postedCount) / r->variantCount,
            KestrumColors::success);
        y += 10;
        // Draws one row per entry of lines, while layoutCard reserves height by total. The two
        // counts have to agree, or rows run past the card or leave a gap.
        for (const ChecklistLine& line : r->lines) {
            paintAppIcon(*p, QRectF(kPad, y + 8, 20, 20), line.passed ? AppIcon::checkCircle : AppIcon::warning,
                line.passed ? KestrumColors::success : kOrange);
            p->setFont(option.font);
            // The 38 high row holds the label in its upper half and the detail in its lower half,
            // both 30 to the right to clear the 20 wide icon.
            p->setPen(KestrumColors::textPrimary);
            p->drawText(QRect(kPad + 30, y + 2, w - 30, kCheckLine / 2), Qt::AlignLeft | Qt::AlignVCenter, line.label);
            p->setPen(KestrumColors::textSecondary);
            p->drawText(QRect(kPad + 30, y + kCheckLine / 2, w - 30, kCheckLine / 2 - 2),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(option.font).elidedText(line.detail, Qt::ElideRight, w - 30));
            y += kCheckLine;
        }
        p->restore();
    }

private:
    BundleReportModel* model_;
};

} // namespace

// The callbacks keep a plain pointer to the container, so it must outlive them. The page is held
// through a QPointer, which turns null when the page is destroyed.
BundleChecklistDeps bundleChecklistDeps(ProviderContainer& ref, QWidget* page)
{
    BundleChecklistDeps deps;
    ProviderContainer* container = &ref;
    const QPointer<QWidget> guard(page);
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.showFailure = [container](const QString& text) { showFailureMessage(*container, text); };
    // Lets the controller find out that the page has gone, for instance after waiting on a dialog.
    deps.shown = [guard] { return !guard.isNull(); };
    deps.go = [container](const QString& location) {
        // Without a router the request is dropped.
        if (auto* router = container->read(routerProvider))
            router->go(location);
    };
    deps.copyText = [container](const QString& text) { requirePlatformPlugin<Clipboard>(*container).setText(text); };
    deps.queue = bundleQueueDeps(ref, page);
    return deps;
}

BundlePublishChecklistScreen::BundlePublishChecklistScreen(ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    controller_ = new BundleChecklistController(ref, bundleChecklistDeps(ref, this), this);
    build();
}

BundlePublishChecklistScreen::BundlePublishChecklistScreen(
    ProviderContainer& ref, BundleChecklistDeps deps, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    // Takes the caller's callbacks in place of those from bundleChecklistDeps; the rest of the
    // setup is the same.
    controller_ = new BundleChecklistController(ref, std::move(deps), this);
    build();
}

void BundlePublishChecklistScreen::build()
{
    setObjectName(QStringLiteral("BundlePublishChecklistScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    export_ = new QToolButton;
    export_->setIcon(appIcon(AppIcon::copy, KestrumColors::appBarForeground));
    export_->setToolTip(QStringLiteral("Export checklist CSV"));
    connect(export_, &QToolButton::clicked, this, [this] { runGuarded([&] { controller_->exportCsv(); }); });
    auto* bundles = new QToolButton;
    bundles->setIcon(appIcon(AppIcon::layers, KestrumColors::appBarForeground));
    bundles->setToolTip(QStringLiteral("Open bundles"));
    // The click handlers each keep a copy of this lambda, so it may outlive build. The router is
    // looked up at the click, not here.
    auto go = [this](const QString& location) {
        if (auto* router = ref_.read(routerProvider))
            router->go(location);
    };
    connect(bundles, &QToolButton::clicked, this, [go] { go(QStringLiteral("/bundles")); });
    outer->addWidget(buildKestrumAppBar(ref_, QStringLiteral("Bundle Publish Checklist"), {export_, bundles}));

    // The order of addWidget calls matters: loading becomes index 0, the failure label 1 and the
    // scrolled content 2, and render selects 0 and 2 by number.
    stack_ = new QStackedWidget;
    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new CircularProgressIndicator(32, 3, KestrumColors::accent), 0, Qt::AlignCenter);
    stack_->addWidget(loading);
    failure_ = new QLabel;
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setWordWrap(true);
    stack_->addWidget(failure_);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    column->addWidget(new PostScopeHeader(ref_));
    includeAll_ = new QCheckBox(QStringLiteral("Include all posts"));
    connect(includeAll_, &QCheckBox::toggled, controller_, &BundleChecklistController::setIncludeAllPosts);
    column->addWidget(includeAll_);
    auto* subtitle = new QLabel(QStringLiteral("Show bundles from all posts instead of only active post"));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::textSecondary.name()));
    column->addWidget(subtitle);
    message_ = new QLabel;
    message_->setWordWrap(true);
    column->addWidget(message_);
    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("ChecklistSummary"));
    summary_->setStyleSheet(
        QStringLiteral("QLabel#ChecklistSummary { background: %1; border-radius: 12px; padding: 12px; }")
            .arg(KestrumColors::card.name()));
    column->addWidget(summary_);
    list_ = new RowClickListView;
    // The list is given the height of all its cards in render, and the outer scroll area moves the
    // whole content.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    model_ = new BundleReportModel(this);
    list_->setModel(model_);
    // A view does not take ownership of its delegate, so the list is passed as parent to delete
    // it.
    list_->setItemDelegate(new ReportDelegate(model_, list_));
    fitRowsToViewport(list_);
    // The point is relative to the row, like the boxes from layoutCard, so they compare directly.
    // Clicks beside the buttons do nothing.
    connect(list_, &RowClickListView::rowClicked, this, [this](const QModelIndex& index, const QPoint& inRow) {
        for (const auto& [fix, box] : fixButtons(index.row())) {
            if (box.contains(inRow)) {
                runGuarded([&] { clickFix(index.row(), fix); });
                return;
            }
        }
    });
    column->addWidget(list_);
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    stack_->addWidget(scroll);
    outer->addWidget(stack_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 8);
    bottom->setSpacing(8);
    auto* compose = new QPushButton(QStringLiteral("Compose"));
    compose->setProperty("variant", "tonal");
    history_ = new QPushButton(QStringLiteral("History"));
    history_->setProperty("variant", "tonal");
    connect(compose, &QPushButton::clicked, this, [go] { go(QStringLiteral("/compose")); });
    // The location is asked for at each click, so it follows the controller's current state.
    connect(history_, &QPushButton::clicked, this, [this, go] { go(controller_->historyLocation()); });
    bottom->addWidget(compose, 1);
    bottom->addWidget(history_, 1);
    outer->addLayout(bottom);

    connect(controller_, &BundleChecklistController::changed, this, &BundlePublishChecklistScreen::render);
    // The controller may already have a state to show before its next changed signal.
    render();
}

void BundlePublishChecklistScreen::render()
{
    // A failure wins over loading and over any reports still held.
    if (const auto failure = controller_->failure()) {
        failure_->setText(*failure);
        stack_->setCurrentWidget(failure_);
        return;
    }
    if (controller_->loading()) {
        stack_->setCurrentIndex(0);
        return;
    }
    stack_->setCurrentIndex(2);
    const auto& reports = controller_->reports();
    // The rows are cleared as well as hidden, so fixButtons and clickFix find no old report.
    if (reports.empty()) {
        message_->setText(controller_->includeAllPosts() ? QStringLiteral("No bundles found. Create a bundle first.")
                                                         : QStringLiteral("No bundles for the selected post."));
        message_->show();
        summary_->hide();
        list_->hide();
        model_->setRows({});
        return;
    }
    message_->hide();
    const BundleChecklistSummary s = controller_->summary();
    summary_->setText(
        QStringLiteral("Bundles: %1\nReady: %2\nNeeds work: %3\nMissing platforms: %4\nMissing variants: %5")
            .arg(s.count)
            .arg(s.ready)
            .arg(s.count - s.ready)
            .arg(s.missingPlatforms)
            .arg(s.missingVariants));
    summary_->show();
    model_->setRows(reports);
    // The viewport may have no width yet, and 600 then stands in. The width matters because it
    // decides how the fix buttons wrap.
    const int width = list_->viewport()->width() > 0 ? list_->viewport()->width() : 600;
    int height = 0;
    for (const auto& r : reports)
        height += layoutCard(r, width, list_->font()).height;
    // Fixes the list to the sum of its cards plus 4: two cards of 470 give 944.
    list_->setFixedHeight(height + 4);
    list_->show();
    list_->doItemsLayout();
    list_->viewport()->update();
}

std::vector<std::pair<BundleFix, QRect>> BundlePublishChecklistScreen::fixButtons(int row) const
{
    const BundleReport* r = model_->rowAt(row);
    if (!r)
        return {};
    // Uses the row's width on screen, since another width could wrap the buttons differently from
    // what is painted. A row without a report has no buttons.
    return layoutCard(*r, list_->visualRect(model_->index(row)).width(), list_->font()).buttons;
}

void BundlePublishChecklistScreen::clickFix(int row, BundleFix fix)
{
    // A row that no longer has a report is ignored.
    if (const BundleReport* r = model_->rowAt(row))
        controller_->runFix(*r, fix);
}

} // namespace corvanta

/*
 * Sizes dialogs to their content without letting them outgrow the screen. fitDialogToScreen
 * attaches an event filter that, when the dialog is shown, asks dialogRoom for the usable
 * rectangle, takes the content's size or the given one and has fittedDialogSize cut it before the
 * resize. DialogBodyScroll and PreferredSizeBox feed this through their size hints. A
 * ScopedDialogScreen replaces the real screen through one process-wide value that dialogRoom reads
 * first.
 */
#include "ui/dialog_fit.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

namespace corvanta {

namespace {

constexpr int kScreenMargin = 8;
// Room for the window system's title bar, which the window's own geometry does not include.
constexpr int kTitleBarAllowance = 32;

// Re-sizes its dialog on every show, before the dialog centres itself on its parent.
class DialogScreenFit : public QObject {
public:
    DialogScreenFit(QDialog* dialog, QSize preferred) : QObject(dialog), dialog_(dialog), preferred_(preferred)
    {
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Spontaneous shows come from the window system, as when a minimised window returns;
        // skipping them keeps a size the user chose.
        if (watched == dialog_ && event->type() == QEvent::Show && !event->spontaneous())
            fit();
        return false;
    }

private:
    void fit()
    {
        const QRect room = dialogRoom(dialog_);
        if (room.isEmpty())
            return;
        // Brings the layout up to date first, since texts changed while the dialog was hidden may
        // not be in its hints yet.
        if (QLayout* layout = dialog_->layout())
            layout->activate();
        QSize preferred = dialog_->sizeHint().expandedTo(dialog_->minimumSizeHint());
        // Wrapped text needs more height the narrower it is, so the height is asked again for the
        // width just chosen.
        if (QLayout* layout = dialog_->layout(); layout && layout->hasHeightForWidth())
            preferred.setHeight(std::max(preferred.height(), layout->totalHeightForWidth(preferred.width())));
        // A given size replaces the content's; the default QSize() is -1 by -1 and so not valid.
        if (preferred_.isValid())
            preferred = preferred_.expandedTo(dialog_->minimumSizeHint());
        dialog_->resize(fittedDialogSize(preferred, room));
    }

    QDialog* dialog_;
    QSize preferred_;
};

std::optional<QRect>& screenOverride()
{
    static std::optional<QRect> available;
    return available;
}

} // namespace

ScopedDialogScreen::ScopedDialogScreen(const QRect& available) : previous_(screenOverride())
{
    screenOverride() = available;
}

ScopedDialogScreen::~ScopedDialogScreen()
{
    screenOverride() = previous_;
}

QRect dialogRoom(const QWidget* window)
{
    QRect available;
    if (screenOverride()) {
        available = *screenOverride();
    } else {
        const QScreen* screen = nullptr;
        if (window) {
            const QWidget* anchor = window->parentWidget() ? window->parentWidget()->window() : window;
            screen = anchor->screen();
        }
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return {};
        available = screen->availableGeometry();
    }
    // A 1280 by 720 screen at the origin leaves 1264 by 672: 8 off each side and the bottom, 40
    // off the top.
    return available.adjusted(kScreenMargin, kScreenMargin + kTitleBarAllowance, -kScreenMargin, -kScreenMargin);
}

QSize fittedDialogSize(const QSize& preferred, const QRect& room)
{
    // 500 by 900 in a room 672 high becomes 500 by 672; the floor of 1 covers a room with no size
    // left.
    return preferred.boundedTo(room.size()).expandedTo(QSize(1, 1));
}

DialogBodyScroll::DialogBodyScroll(QWidget* body, QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (body)
        setWidget(body);
}

QSize DialogBodyScroll::sizeHint() const
{
    const int frame = 2 * frameWidth();
    if (!widget())
        return QScrollArea::sizeHint();
    QSize content = widget()->sizeHint().expandedTo(widget()->minimumSizeHint()).expandedTo(widget()->minimumSize());
    // The width is settled before the height, because heightForWidth must see the width the body
    // will ask for.
    content.setWidth(std::max(content.width(), preferredWidth_));
    if (widget()->hasHeightForWidth())
        content.setHeight(std::max(content.height(), widget()->heightForWidth(content.width())));
    // Room for the vertical bar, so content that turns out to scroll is not cut at the side.
    return content + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
}

QSize DialogBodyScroll::minimumSizeHint() const
{
    // Enough for a few lines; what does not fit scrolls.
    const int line = fontMetrics().height();
    // A body that needs 400 pixels reports 240 here, so one wide row cannot force the dialog wide;
    // the rest scrolls sideways.
    const int bodyMinimum = widget() ? std::max(0, widget()->minimumSizeHint().width()) : 0;
    return {std::min(bodyMinimum, 240) + 2 * frameWidth(), line * 4};
}

PreferredSizeBox::PreferredSizeBox(QSize preferred, QSize minimum, QWidget* parent)
    : QWidget(parent), preferred_(preferred)
{
    setMinimumSize(minimum);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void fitDialogToScreen(QDialog* dialog, QSize preferred)
{
    new DialogScreenFit(dialog, preferred);
}

} // namespace corvanta

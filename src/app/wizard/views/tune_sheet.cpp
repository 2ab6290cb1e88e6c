/*
 * Puts a title, a subtitle and a caller-built widget into one scroll area on a bottom sheet, so
 * all three scroll together. showTuneSheet() opens it and finishes when the sheet is done, passing
 * on no answer.
 */
#include "wizard/views/tune_sheet.h"

#include "ui/dialog_request.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

TuneSheet::TuneSheet(QWidget* window, const QString& title, const QString& subtitle,
    const std::function<QWidget*(QWidget* parent)>& builder)
    : BottomSheet(window, kHeights)
{
    setObjectName(QStringLiteral("TuneSheet"));
    auto* scroll = new QScrollArea(panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(4, 0, 4, 12);
    layout->setSpacing(6);
    title_ = new QLabel(title, inner);
    title_->setObjectName(QStringLiteral("TuneSheetTitle"));
    title_->setProperty("role", "title");
    layout->addWidget(title_);
    auto* sub = new QLabel(subtitle, inner);
    sub->setProperty("role", "muted");
    sub->setWordWrap(true);
    layout->addWidget(sub);
    // The builder runs during construction and must return a widget, which joins the layout below
    // the subtitle.
    content_ = builder(inner);
    layout->addWidget(content_);
    layout->addStretch(1);
    scroll->setWidget(inner);
    body()->addWidget(scroll, 1);
}

// Takes its arguments by value so that the coroutine owns them. If the page is already gone, no
// sheet opens and the builder is not called.
Task<void> showTuneSheet(
    QPointer<QWidget> page, QString title, QString subtitle, std::function<QWidget*(QWidget* parent)> builder)
{
    if (!page)
        co_return;
    auto ask = askDialog(new TuneSheet(page->window(), title, subtitle, builder));
    co_await ask;
}

} // namespace corvanta

#pragma once

#include "core/task.h"
#include "ui/bottom_sheet.h"

#include <QPointer>
#include <functional>

class QLabel;

namespace corvanta {

// The tune sheet's frame: opens at 55 % of the window and drags between 30 % and 92 %; a
// title, a grey subtitle and the content below, scrolling.
class TuneSheet final : public BottomSheet {
    Q_OBJECT
public:
    static constexpr Heights kHeights{0.55, 0.30, 0.92};

    TuneSheet(QWidget* window, const QString& title, const QString& subtitle,
        const std::function<QWidget*(QWidget* parent)>& builder);

    int answer() const { return result(); }
    QWidget* content() const { return content_; }
    QLabel* titleLabel() const { return title_; }

private:
    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
};

// Opens the tune sheet over the page's window; completes when it closes.
Task<void> showTuneSheet(
    QPointer<QWidget> page, QString title, QString subtitle, std::function<QWidget*(QWidget* parent)> builder);

} // namespace corvanta

#pragma once

#include "research/views/job_run_delegate.h"

#include <vector>

namespace corvanta {

// Paints one automation run row (id, status chip, line, summary, action buttons) and turns
// clicks on its buttons into signals carrying the run id.
class AutomationRunDelegate : public JobRunDelegate {
    Q_OBJECT
public:
    enum class Action { details, approveQueue, approvePublish, reject };

    struct Button {
        Action action;
        QString label;
        QRect rect;
    };
    // Where everything of one row lies, for an item rectangle.
    struct Geometry {
        QRect card;
        QRect title;
        QRect chip;
        QRect line;
        QRect summary;
        std::vector<Button> buttons;
        int height = 0;
    };

    explicit AutomationRunDelegate(QObject* parent = nullptr);

    Geometry geometry(const QRect& itemRect, int width, const QFont& font, const QModelIndex& index) const;
    // The rectangle of `action`'s button in the row, empty when the row has none.
    QRect buttonRect(const QStyleOptionViewItem& option, const QModelIndex& index, Action action) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void detailsClicked(const QString& runId);
    void approveClicked(const QString& runId, const QString& action);
    void rejectClicked(const QString& runId);

protected:
    int rowHeight(int width, const QFont& font, const QModelIndex& index) const override;
    bool rowClicked(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) override;
};

} // namespace corvanta

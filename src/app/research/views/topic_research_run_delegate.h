#pragma once

#include "research/views/job_run_delegate.h"

namespace corvanta {

// Paints one topic research run row (title, line, chevron); a click on the row asks for the
// run's details unless the page is busy.
class TopicResearchRunDelegate : public JobRunDelegate {
    Q_OBJECT
public:
    struct Geometry {
        QRect card;
        QRect title;
        QRect line;
        QRect chevron;
        int height = 0;
    };

    explicit TopicResearchRunDelegate(QObject* parent = nullptr);

    Geometry geometry(const QRect& itemRect, int width, const QFont& font) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void runClicked(const QString& runId);

protected:
    int rowHeight(int width, const QFont& font, const QModelIndex& index) const override;
    bool rowClicked(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) override;
};

} // namespace corvanta

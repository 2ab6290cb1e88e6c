#pragma once

#include <QListView>

namespace corvanta {

// A list whose delegate paints buttons inside rows: a click reports the row and the point
// inside the row's rectangle, so the page can tell which painted button was hit.
class RowClickListView : public QListView {
    Q_OBJECT
public:
    explicit RowClickListView(QWidget* parent = nullptr);

signals:
    void rowClicked(const QModelIndex& index, const QPoint& inRow);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace corvanta

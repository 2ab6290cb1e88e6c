#pragma once

#include <QListView>

namespace corvanta {

// A run list that shows all its rows at their full height inside the page's scroll area, so the
// page scrolls as one; rows still come from a model and are painted by a delegate.
class JobRunListView : public QListView {
    Q_OBJECT
public:
    explicit JobRunListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Row heights follow the width and the rows' data.
    void refit();

    int laidOutWidth_ = -1;
};

} // namespace corvanta

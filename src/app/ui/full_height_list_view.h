#pragma once

#include <QListView>

namespace corvanta {

// A list that shows all its rows at their full height inside its page's scroll area, so the page
// scrolls as one and the list never scrolls by itself; rows still come from a model and are
// painted by a delegate sized with listRowWidth.
class FullHeightListView : public QListView {
    Q_OBJECT
public:
    explicit FullHeightListView(QWidget* parent = nullptr);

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

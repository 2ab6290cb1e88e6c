#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QParallelAnimationGroup;

namespace corvanta {

// The wizard's page area: one step page at a time, moved in sideways over 220 ms (ease-out
// cubic) or shown at once. The page left behind is deleted when the move ends, so a step's
// state lives only while it is shown. No swiping.
class StepPager : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMoveMs = 220;

    explicit StepPager(QWidget* parent = nullptr);

    // Takes ownership of `page`, shown as step `index`.
    void showPage(int index, QWidget* page, bool animate);
    int index() const { return index_; }
    QWidget* page() const { return current_; }
    bool moving() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void finishMove();

    int index_ = -1;
    QPointer<QWidget> current_;
    QPointer<QWidget> leaving_;
    QParallelAnimationGroup* move_ = nullptr;
};

} // namespace corvanta

#pragma once

#include "core/registry.h"
#include "data/db/tables/posts_table.h"
#include "wizard/cover_step_controller.h"
#include "ui/busy_focus_keeper.h"

#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QTimer;

namespace corvanta {

class CircularProgressIndicator;
class CoverImage;
class CoverVersionDelegate;

// The Cover step: the post's cover, its versions, and the ways to make a new one.
class StepCover : public QWidget {
    Q_OBJECT
public:
    explicit StepCover(ProviderContainer& ref, QWidget* parent = nullptr);

    void setPost(const Post& post);
    CoverStepController* controller() const { return controller_; }
    CoverImage* cover() const { return cover_; }
    QWidget* placeholder() const { return placeholder_; }
    QWidget* busyVeil() const { return veil_; }
    QListView* versionStrip() const { return strip_; }
    QPushButton* generateButton() const { return generate_; }
    QPushButton* placeholderGenerateButton() const { return placeholderGenerate_; }
    QPushButton* reviseButton() const { return revise_; }
    QPushButton* uploadButton() const { return upload_; }
    QPushButton* titleButton() const { return title_; }
    QLabel* errorLine() const { return error_; }
    QLabel* versionsFailedLine() const { return versionsFailed_; }
    // The version menu for the tile of `row` (long press or right click).
    void showVersionMenu(int row);
    static constexpr int kLongPressMs = 500;

protected:
    // A press held on a tile opens its menu instead of switching to it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();

    ProviderContainer& ref_;
    CoverStepController* controller_;
    QWidget* frame_ = nullptr;
    CoverImage* cover_ = nullptr;
    QWidget* veil_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QPushButton* placeholderGenerate_ = nullptr;
    QLabel* versionsLabel_ = nullptr;
    QListView* strip_ = nullptr;
    CoverVersionDelegate* delegate_ = nullptr;
    QPushButton* generate_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    QPushButton* revise_ = nullptr;
    QPushButton* upload_ = nullptr;
    QPushButton* title_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* versionsFailed_ = nullptr;
    QTimer* hold_ = nullptr;
    int heldRow_ = -1;
    bool swallowClick_ = false;
};

} // namespace corvanta

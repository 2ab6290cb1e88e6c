#pragma once

#include <QFrame>
#include <QStringList>
#include <functional>

class QComboBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace corvanta {

class PostScopeHeaderController;
class ProviderContainer;

// The card on top of the compose screen: picks the active post among the active project's
// posts, moves the post to another project and leads to its edit dialog and the projects
// workspace. Like the shared card, it writes the shown ids into the scope after its frame.
class ComposePostScopeHeader : public QFrame {
    Q_OBJECT
public:
    explicit ComposePostScopeHeader(ProviderContainer& ref, QWidget* parent = nullptr);

    PostScopeHeaderController* controller() const { return controller_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* failureLabel() const { return failure_; }
    QWidget* card() const { return card_; }
    // The "Post" picker, or null when the read-only field stands in its place.
    QComboBox* postPicker() const { return postPicker_; }
    QComboBox* projectPicker() const { return projectPicker_; }
    // The read-only stand-ins' texts (empty when a picker is shown).
    QString postFieldText() const;
    QString projectFieldText() const;
    QPushButton* editButton() const { return edit_; }
    QPushButton* manageButton() const { return manage_; }
    QStringList chips() const { return chips_; }
    bool pickersShareRow() const { return pickersShareRow_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void placePickers();

    ProviderContainer& ref_;
    PostScopeHeaderController* controller_ = nullptr;
    bool settlePending_ = false;
    QStackedWidget* stack_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* failure_ = nullptr;
    QWidget* card_ = nullptr;
    QGridLayout* pickerGrid_ = nullptr;
    QWidget* postCell_ = nullptr;
    QWidget* projectCell_ = nullptr;
    QWidget* postField_ = nullptr;
    QWidget* projectField_ = nullptr;
    QComboBox* postPicker_ = nullptr;
    QComboBox* projectPicker_ = nullptr;
    QString postPickerKey_;
    QString projectPickerKey_;
    QPushButton* edit_ = nullptr;
    QPushButton* manage_ = nullptr;
    QStringList chips_;
    bool pickersShareRow_ = true;
};

} // namespace corvanta

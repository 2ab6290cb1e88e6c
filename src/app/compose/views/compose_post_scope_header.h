#pragma once

#include "sources/views/scope_header_frame.h"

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
class ComposePostScopeHeader : public ScopeHeaderFrame {
    Q_OBJECT
public:
    explicit ComposePostScopeHeader(ProviderContainer& ref, QWidget* parent = nullptr);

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
    void resizeEvent(QResizeEvent* event) override;
    void render() override;

private:
    void placePickers();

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

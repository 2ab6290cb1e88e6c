#pragma once

#include "core/registry.h"
#include "ui/busy_focus_keeper.h"
#include "wizard/platform_drill_in_controller.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace corvanta {

class NoticeBanner;

// One version's own page, pushed over the wizard: edit, record the published address,
// regenerate, rework, copy and open the composer, record a post, delete.
class PlatformDrillIn : public QWidget {
    Q_OBJECT
public:
    // `onClose` leaves the page (the pusher's pop); the guard on unsaved edits runs before it.
    PlatformDrillIn(ProviderContainer& ref, Variant variant, QString postTitle, std::function<void()> onClose,
        QWidget* parent = nullptr);
    PlatformDrillIn(ProviderContainer& ref, Variant variant, QString postTitle, PlatformDrillInController::Deps deps,
        QWidget* parent = nullptr);

    // What the page asks of the system (dialogs, clipboard, link opener, messages).
    static PlatformDrillInController::Deps pageDeps(
        ProviderContainer& ref, QWidget* page, std::function<void()> onClose);

    PlatformDrillInController* controller() const { return controller_; }
    QPlainTextEdit* editor() const { return editor_; }
    // Under the editor: why it holds typing, hidden while it takes typing.
    QLabel* editorHoldLine() const { return editorHold_; }
    // Says why the page takes no typing (the version or its post was deleted elsewhere).
    NoticeBanner* notice() const { return notice_; }
    QLineEdit* urlField() const { return url_; }
    QToolButton* backButton() const { return back_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* postButton() const { return post_; }
    QPushButton* composerButton() const { return composer_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* humanizeButton() const { return humanize_; }
    QString lengthText() const;

private:
    void build(const QString& postTitle);
    void render();

    ProviderContainer& ref_;
    PlatformDrillInController* controller_ = nullptr;
    QToolButton* back_ = nullptr;
    QLabel* length_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* editorHold_ = nullptr;
    NoticeBanner* notice_ = nullptr;
    QLabel* limit_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* humanize_ = nullptr;
    QPushButton* composer_ = nullptr;
    QLineEdit* url_ = nullptr;
    QAction* clearUrl_ = nullptr;
    QLabel* urlError_ = nullptr;
    QLabel* errors_ = nullptr;
    QPushButton* post_ = nullptr;
    QPushButton* save_ = nullptr;
    bool applying_ = false;
    BusyFocusKeeper focusKeeper_{this};
};

} // namespace corvanta

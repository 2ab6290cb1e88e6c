#pragma once

#include "core/task.h"
#include "ui/busy_focus_keeper.h"

#include <QWidget>
#include <array>
#include <map>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class AsyncView;
class ChipListEditor;
class ChoiceField;
class CircularProgressIndicator;
class CollapsibleSection;
class KestrumAppBar;
class NoticeBanner;
class ProfileSwitcherCard;
class ProviderContainer;
class StyleSlider;
class ToggleChip;
class VoiceProfileScreenController;

// The "Voice & style" page, pushed over the shell from Settings: edits every field of the
// selected style profile and saves on request; switches, creates and deletes profiles, copies
// and imports a profile as JSON and learns style controls from recent drafts. The rules live
// in VoiceProfileScreenController; this page renders it and forwards input. Leaving with
// unsaved edits asks first.
class VoiceProfileScreenV2 : public QWidget {
    Q_OBJECT
public:
    explicit VoiceProfileScreenV2(ProviderContainer& ref, QWidget* parent = nullptr);

    VoiceProfileScreenController* controller() const { return controller_; }
    KestrumAppBar* appBar() const { return appBar_; }
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }
    AsyncView* body() const { return body_; }
    // Says why the fields take no typing (the profile was deleted elsewhere).
    NoticeBanner* notice() const { return notice_; }
    // Every field of the profile.
    QWidget* editorArea() const { return editorArea_; }
    QPushButton* saveButton() const { return save_; }
    ProfileSwitcherCard* switcher() const { return switcher_; }
    QLineEdit* voiceNameField() const { return voiceName_; }
    QPlainTextEdit* customPromptField() const { return customPrompt_; }
    QPlainTextEdit* surfaceNotesField() const { return surfaceNotes_; }
    QPlainTextEdit* surfaceJsonField() const { return surfaceJson_; }
    StyleSlider* slider(const QString& label) const;
    ChipListEditor* chipEditor(const QString& label) const;
    ChoiceField* choiceField(int index) const { return choices_[size_t(index)]; }
    QPushButton* emojiSegment(const QString& level) const;
    ToggleChip* voiceModeChip(const QString& presetKey) const;
    CollapsibleSection* advancedSection() const { return advanced_; }
    CollapsibleSection* surfaceJsonPanel() const { return jsonPanel_; }
    QPushButton* applySurfaceJsonButton() const { return applyJson_; }
    QPushButton* learnButton() const { return learn_; }
    QPushButton* copyJsonButton() const { return copyJson_; }
    QPushButton* importJsonButton() const { return importJson_; }
    QPushButton* loadCatalogButton() const { return loadCatalog_; }
    QPushButton* appendCatalogButton() const { return appendCatalog_; }

    // The guarded back navigation: closes at once without unsaved edits, else after asking.
    Task<void> goBack();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildEditor();
    void render();
    void close();

    ProviderContainer& ref_;
    VoiceProfileScreenController* controller_ = nullptr;
    QVBoxLayout* root_ = nullptr;
    KestrumAppBar* appBar_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    AsyncView* body_ = nullptr;
    NoticeBanner* notice_ = nullptr;
    QWidget* editorArea_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAction* importAction_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QPushButton* save_ = nullptr;
    CircularProgressIndicator* saveSpinner_ = nullptr;

    ProfileSwitcherCard* switcher_ = nullptr;
    QLineEdit* voiceName_ = nullptr;
    QPlainTextEdit* customPrompt_ = nullptr;
    QPlainTextEdit* surfaceNotes_ = nullptr;
    QPlainTextEdit* surfaceJson_ = nullptr;
    std::map<QString, StyleSlider*> sliders_;
    std::map<QString, ChipListEditor*> chipEditors_;
    std::array<ChoiceField*, 3> choices_{};
    std::array<StyleSlider*, 6> rateSliders_{};
    std::map<QString, QPushButton*> emojiSegments_;
    std::map<QString, ToggleChip*> modeChips_;
    CollapsibleSection* advanced_ = nullptr;
    CollapsibleSection* jsonPanel_ = nullptr;
    QPushButton* applyJson_ = nullptr;
    QPushButton* learn_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    CircularProgressIndicator* learnSpinner_ = nullptr;
    QPushButton* copyJson_ = nullptr;
    QPushButton* importJson_ = nullptr;
    QPushButton* loadCatalog_ = nullptr;
    QPushButton* appendCatalog_ = nullptr;
    // Set while the page writes the state into its fields, so that no edit is counted.
    bool filling_ = false;
};

// The Settings row's action: pushes the page over the shell.
void openVoiceProfileScreen(ProviderContainer& ref);

} // namespace corvanta

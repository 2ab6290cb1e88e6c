#pragma once

#include "ui/bottom_sheet.h"
#include "writing/voice_profile_screen_controller.h"

#include <optional>
#include <vector>

#include <QPushButton>

namespace corvanta {

// One profile of the switch sheet; the loaded one is outlined and ends with a check mark.
class SwitcherRow : public QPushButton {
    Q_OBJECT
public:
    SwitcherRow(const QString& name, bool selected, QWidget* parent = nullptr);
    bool isSelectedRow() const { return selected_; }

private:
    bool selected_;
};

// "Switch profile": every profile, then "Create new profile".
class ProfileSwitchSheet : public BottomSheet {
    Q_OBJECT
public:
    ProfileSwitchSheet(QWidget* window, const std::vector<StyleProfile>& profiles, const QString& currentId);
    const std::vector<SwitcherRow*>& rows() const { return rows_; }
    QPushButton* createButton() const { return create_; }
    std::optional<VoiceProfileScreenController::SwitcherChoice> answer() const
    {
        return result() ? choice_ : std::nullopt;
    }

private:
    std::vector<SwitcherRow*> rows_;
    QPushButton* create_ = nullptr;
    std::optional<VoiceProfileScreenController::SwitcherChoice> choice_;
};

} // namespace corvanta

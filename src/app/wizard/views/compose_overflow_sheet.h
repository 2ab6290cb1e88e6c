#pragma once

#include "ui/bottom_sheet.h"

#include <optional>

class QPushButton;

namespace corvanta {

// The guided compose page's overflow menu: the classic view, or deleting the draft.
class ComposeOverflowSheet final : public BottomSheet {
    Q_OBJECT
public:
    enum class Choice { classicView, deleteDraft };

    explicit ComposeOverflowSheet(QWidget* window);

    std::optional<Choice> answer() const { return choice_; }
    QPushButton* classicEntry() const { return classic_; }
    QPushButton* deleteEntry() const { return delete_; }

private:
    std::optional<Choice> choice_;
    QPushButton* classic_ = nullptr;
    QPushButton* delete_ = nullptr;
};

} // namespace corvanta

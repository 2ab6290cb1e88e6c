#pragma once

#include "ui/bottom_sheet.h"

#include <optional>

class QPushButton;

namespace corvanta {

// The menu of one cover version: make it the cover, or use it as a reference.
class CoverVersionMenuSheet final : public BottomSheet {
    Q_OBJECT
public:
    enum class Choice { setActive, useAsReference };

    explicit CoverVersionMenuSheet(QWidget* window);

    std::optional<Choice> answer() const { return choice_; }
    QPushButton* setActiveEntry() const { return setActive_; }
    QPushButton* referenceEntry() const { return reference_; }

private:
    std::optional<Choice> choice_;
    QPushButton* setActive_ = nullptr;
    QPushButton* reference_ = nullptr;
};

} // namespace corvanta

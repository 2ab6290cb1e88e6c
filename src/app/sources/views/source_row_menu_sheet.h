#pragma once

#include "ui/bottom_sheet.h"

#include <optional>

class QPushButton;

namespace corvanta {

// The row menu of one source: "Assign scope" or "Delete source".
class SourceRowMenuSheet final : public BottomSheet {
    Q_OBJECT
public:
    enum class Choice { assignScope, deleteSource };

    SourceRowMenuSheet(const QString& title, QWidget* window);

    std::optional<Choice> answer() const { return choice_; }
    QPushButton* assignEntry() const { return assign_; }
    QPushButton* deleteEntry() const { return delete_; }

private:
    void choose(Choice choice);

    std::optional<Choice> choice_;
    QPushButton* assign_ = nullptr;
    QPushButton* delete_ = nullptr;
};

} // namespace corvanta

#pragma once

#include "data/db/tables/style_profiles_table.h"
#include "ui/bottom_sheet.h"

#include <QList>
#include <optional>
#include <vector>

class QPushButton;

namespace corvanta {

// "Style profile": one row per profile, and "Clear selection" when the post has one. Answers
// the chosen profile id, an empty text for "Clear selection", nothing when dismissed.
class StyleProfilePickerSheet final : public BottomSheet {
    Q_OBJECT
public:
    StyleProfilePickerSheet(
        const std::vector<StyleProfile>& profiles, const std::optional<QString>& currentProfileId, QWidget* window);

    std::optional<QString> answer() const { return choice_; }
    const QList<QPushButton*>& rows() const { return rows_; }
    QPushButton* clearButton() const { return clear_; }

private:
    std::optional<QString> choice_;
    QList<QPushButton*> rows_;
    QPushButton* clear_ = nullptr;
};

} // namespace corvanta

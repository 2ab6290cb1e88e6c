#pragma once

#include "data/db/tables/projects_table.h"
#include "ui/bottom_sheet.h"

#include <QList>
#include <optional>
#include <vector>

class QPushButton;

namespace corvanta {

// "Pick project": "No project", then every project; answers the chosen project id (an
// empty text for "No project"), nothing when dismissed.
class ProjectPickerSheet final : public BottomSheet {
    Q_OBJECT
public:
    ProjectPickerSheet(
        const std::vector<Project>& projects, const std::optional<QString>& currentProjectId, QWidget* window);

    std::optional<QString> answer() const { return choice_; }
    const QList<QPushButton*>& rows() const { return rows_; }

private:
    std::optional<QString> choice_;
    QList<QPushButton*> rows_;
};

} // namespace corvanta

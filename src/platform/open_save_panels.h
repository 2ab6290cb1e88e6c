#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// One entry of a panel's file-type filter: a label and the extensions it admits (no dot).
struct FileTypeGroup {
    QString label;
    QStringList extensions;
};

// The system's file panels.
class OpenSavePanels {
public:
    static constexpr char kPluginName[] = "open_save_panels";
    virtual ~OpenSavePanels() = default;
    // The path of the file the user picked, or none when the panel was cancelled.
    virtual QCoro::Task<std::optional<QString>> openFile(std::vector<FileTypeGroup> typeGroups) = 0;
};

} // namespace corvanta

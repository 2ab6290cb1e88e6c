#pragma once

#include "platform/open_save_panels.h"

namespace corvanta {

// Qt's file dialog, opened window-modal on the active window; awaited, never run in a nested loop.
class DesktopOpenSavePanels final : public OpenSavePanels {
public:
    QCoro::Task<std::optional<QString>> openFile(std::vector<FileTypeGroup> typeGroups) override;
};

} // namespace corvanta

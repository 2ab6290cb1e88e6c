#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "operations/bug_report_service.h"

#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class OpenSavePanels;

// Answers a screenshot, or none when the user cancels; fails with a message for a file the
// report cannot carry.
using BugReportScreenshotPicker = std::function<Task<std::optional<BugReportAttachment>>()>;

// "image/png", "image/jpeg", "image/webp" by the name's extension; none for anything else.
std::optional<QString> bugReportScreenshotMimeType(const QString& fileName);

// Shows the open panel for PNG, JPG and WebP images and reads the picked file. A file of
// another type is refused before it is read, an oversize one before its bytes are loaded.
Task<std::optional<BugReportAttachment>> pickBugReportScreenshot(std::shared_ptr<OpenSavePanels> panels);

// The picker pages use, over the registry's open panel.
extern const Provider<BugReportScreenshotPicker> bugReportScreenshotPickerProvider;

} // namespace corvanta

#pragma once

#include "core/busy_guard.h"
#include "core/registry.h"
#include "core/task.h"
#include "writing/humanization_engine.h"

#include <QObject>
#include <QString>
#include <optional>

namespace corvanta {

// The Humanize page's state and actions without its widgets: options, the backend switch, the busy flag
// and the last result; a run humanizes locally, then asks the backend when the switch is on, and saves
// every shown result as a draft, a "humanize" variant and a "draft" publish log. The page owns it, so a
// run that outlives the page finds it gone after its awaits and touches nothing.
class HumanizeController : public QObject {
    Q_OBJECT
public:
    explicit HumanizeController(ProviderContainer& ref, QObject* parent = nullptr);

    const HumanizationOptions& options() const { return options_; }
    void setOptions(const HumanizationOptions& options);
    bool useBackend() const { return useBackend_; }
    void setUseBackend(bool on);
    bool isBusy() const { return busy_.isBusy(); }
    const std::optional<HumanizationResult>& result() const { return result_; }

    // The run of the "Make it less AI" button.
    Task<void> humanize(QString input, QString modelOverride);
    // Puts the result's trimmed text on the clipboard; false when there is nothing to copy.
    bool copyOutput();
    // The text "Use as input" puts into the editor; nothing without a result text.
    std::optional<QString> outputForInput() const;
    void clearResult();

signals:
    void changed();

private:
    Task<void> showAndSaveResult(HumanizationResult result);
    Task<void> saveResult(HumanizationResult result);

    ProviderContainer* ref_;
    // Keeps the active post loaded while the page is open, so that a save finds it.
    Subscription activePost_;
    HumanizationOptions options_;
    bool useBackend_ = true;
    BusyGuard busy_{[this](bool) { emit changed(); }};
    std::optional<HumanizationResult> result_;
};

} // namespace corvanta

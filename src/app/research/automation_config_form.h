#pragma once

#include "research/automation_models.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// The state and rules of the automation configuration dialog without its widgets: the dialog
// renders these fields and forwards every edit; Save returns buildDraft().
class AutomationConfigForm {
public:
    explicit AutomationConfigForm(AutomationConfigDraft initial);

    static const QStringList& statuses();
    static const QStringList& reviewModes();
    static const QStringList& presets();
    static const QStringList& sourceModeChoices();
    static const QStringList& platformChoices();
    static const QStringList& weekdays();
    static const QList<int>& minuteChoices();
    // The fixed slots of a preset (any preset but three times weekly is twice weekly).
    static std::vector<AutomationScheduleSlot> presetSlots(const QString& preset);

    // The text fields, as typed.
    QString timezone, keywords, reviewTtl, maxVariants, maxCoverCandidates, maxCanonical, budget;
    QString status, reviewMode;

    const QString& preset() const { return preset_; }
    bool isCustom() const { return preset_ == kCustomWeeklyPreset; }
    const std::vector<AutomationScheduleSlot>& slotList() const { return slots_; }
    const QStringList& sourceModes() const { return sourceModes_; }
    const QStringList& platforms() const { return platforms_; }

    // The slots the dialog lists.
    std::vector<AutomationScheduleSlot> editableSlots() const;
    // Empty choices are ignored.
    void setPreset(const QString& preset);
    bool canAddSlot() const { return slots_.size() < 7; }
    void addSlot();
    // Custom preset only; replaces the listed slot at `index`.
    void editSlot(int index, const AutomationScheduleSlot& slot);
    void setSourceMode(const QString& mode, bool selected);
    void setPlatform(const QString& platform, bool selected);

    AutomationConfigDraft buildDraft() const;

private:
    AutomationConfigDraft initial_;
    QString preset_;
    std::vector<AutomationScheduleSlot> slots_;
    QStringList sourceModes_;
    QStringList platforms_;
};

// Whole number of trimmed text, or nothing.
std::optional<int> readWholeNumber(const QString& text);
// Insertion-ordered set edit: selecting appends when missing, deselecting removes.
void toggleInOrderedSet(QStringList& set, const QString& item, bool selected);

} // namespace corvanta

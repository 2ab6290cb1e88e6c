#pragma once

#include "research/topic_research_models.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace corvanta {

// The state and rules of the topic research configuration dialog without its widgets.
class TopicResearchConfigForm {
public:
    explicit TopicResearchConfigForm(TopicResearchConfigDraft initial);

    static std::vector<TopicResearchScheduleSlot> presetSlots(const QString& preset);

    // The text fields, as typed.
    QString timezone, keywords, feeds, subreddits, maxTopics, maxSources, freshnessDays;
    QString status;
    bool autoDiscoverSources = true;

    const QString& preset() const { return preset_; }
    bool isCustom() const;
    const std::vector<TopicResearchScheduleSlot>& slotList() const { return slots_; }
    const QStringList& sourceModes() const { return sourceModes_; }

    std::vector<TopicResearchScheduleSlot> editableSlots() const;
    void setPreset(const QString& preset);
    bool canAddSlot() const { return slots_.size() < 7; }
    void addSlot();
    void setSlotWeekday(int index, const QString& weekday);
    // Each keystroke: a whole number replaces the value, anything else keeps the previous one.
    void setSlotHourText(int index, const QString& text);
    void setSlotMinuteText(int index, const QString& text);
    void setSourceMode(const QString& mode, bool selected);

    TopicResearchConfigDraft buildDraft() const;

private:
    TopicResearchScheduleSlot* editable(int index);

    QString projectId_;
    QString preset_;
    std::vector<TopicResearchScheduleSlot> slots_;
    QStringList sourceModes_;
};

} // namespace corvanta

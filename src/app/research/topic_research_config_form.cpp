/*
 * Holds a topic research configuration while it is being edited. The constructor turns the draft's
 * lists and numbers into editable text, the setters change preset, slots and source modes, and
 * buildDraft() parses the text back into a fresh draft. The slot setters take effect only under
 * the custom weekly preset; for a fixed preset with no stored slots, editableSlots() supplies that
 * preset's own.
 */
#include "research/topic_research_config_form.h"

#include "research/automation_config_form.h"

#include <QRegularExpression>

namespace corvanta {

namespace {
TopicResearchScheduleSlot topicSlotAtNine(const char* day)
{
    return {QString::fromLatin1(day), 9, 0};
}

// Trims before testing for emptiness, so "ai, ,ml," split on commas gives "ai" and "ml".
QStringList splitPieces(const QString& text, const QRegularExpression& separators)
{
    QStringList out;
    for (const QString& piece : text.split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

const QRegularExpression& commasAndLines()
{
    static const QRegularExpression re(QStringLiteral("[,\\n]"));
    return re;
}

const QRegularExpression& lines()
{
    // Feeds are split on line breaks alone, so a comma inside an entry stays part of it.
    static const QRegularExpression re(QStringLiteral("\\n+"));
    return re;
}
} // namespace

// The joining separators must be ones buildDraft() splits on for the same field, or an unedited
// list would come back as a single entry.
TopicResearchConfigForm::TopicResearchConfigForm(TopicResearchConfigDraft initial)
    : timezone(initial.timezone), keywords(initial.keywords.join(QStringLiteral(", "))),
      feeds(initial.feeds.join(QLatin1Char('\n'))), subreddits(initial.subreddits.join(QStringLiteral(", "))),
      maxTopics(QString::number(initial.maxTopics)), maxSources(QString::number(initial.maxSourcesPerTopic)),
      freshnessDays(QString::number(initial.freshnessDays)), status(initial.status),
      autoDiscoverSources(initial.autoDiscoverSources), projectId_(initial.projectId), preset_(initial.preset),
      slots_(initial.slotList), sourceModes_(initial.sourceModes)
{
    // Keeps the first of any repeated modes, so the order of the rest is unchanged.
    sourceModes_.removeDuplicates();
}

std::vector<TopicResearchScheduleSlot> TopicResearchConfigForm::presetSlots(const QString& preset)
{
    if (preset == QLatin1String("three_times_weekly"))
        return {topicSlotAtNine("mon"), topicSlotAtNine("wed"), topicSlotAtNine("fri")};
    // Any preset name other than "three_times_weekly" lands here, unknown ones included.
    return {topicSlotAtNine("tue"), topicSlotAtNine("thu")};
}

bool TopicResearchConfigForm::isCustom() const
{
    return preset_ == kCustomWeeklyPreset;
}

std::vector<TopicResearchScheduleSlot> TopicResearchConfigForm::editableSlots() const
{
    // A custom schedule is returned even when empty; a fixed preset falls back to its standard
    // slots only when none are stored.
    if (isCustom() || !slots_.empty())
        return slots_;
    return presetSlots(preset_);
}

void TopicResearchConfigForm::setPreset(const QString& preset)
{
    if (preset.isEmpty())
        return;
    preset_ = preset;
    // Fills only an empty list, so slots edited under the custom preset survive a switch to a
    // fixed one and back.
    if (!isCustom() && slots_.empty())
        slots_ = presetSlots(preset_);
}

void TopicResearchConfigForm::addSlot()
{
    slots_.push_back(topicSlotAtNine("mon"));
}

TopicResearchScheduleSlot* TopicResearchConfigForm::editable(int index)
{
    // The pointer is for immediate use by the setters, because adding a slot can reallocate the
    // vector. A null result turns the setter into a no-op.
    if (!isCustom() || index < 0 || index >= int(slots_.size()))
        return nullptr;
    return &slots_[std::size_t(index)];
}

void TopicResearchConfigForm::setSlotWeekday(int index, const QString& weekday)
{
    if (auto* slot = editable(index))
        slot->weekday = weekday;
}

void TopicResearchConfigForm::setSlotHourText(int index, const QString& text)
{
    if (auto* slot = editable(index))
        slot->hour = readWholeNumber(text).value_or(slot->hour);
}

void TopicResearchConfigForm::setSlotMinuteText(int index, const QString& text)
{
    if (auto* slot = editable(index))
        slot->minute = readWholeNumber(text).value_or(slot->minute);
}

void TopicResearchConfigForm::setSourceMode(const QString& mode, bool selected)
{
    toggleInOrderedSet(sourceModes_, mode, selected);
}

TopicResearchConfigDraft TopicResearchConfigForm::buildDraft() const
{
    TopicResearchConfigDraft draft;
    draft.projectId = projectId_;
    draft.status = status;
    draft.timezone = timezone.trimmed();
    draft.preset = preset_;
    // Uses editableSlots() rather than slots_, so a fixed preset without stored slots is still
    // sent with concrete days and times.
    draft.slotList = editableSlots();
    draft.keywords = splitPieces(keywords, commasAndLines());
    draft.sourceModes = sourceModes_;
    draft.feeds = splitPieces(feeds, lines());
    draft.subreddits = splitPieces(subreddits, commasAndLines());
    draft.autoDiscoverSources = autoDiscoverSources;
    // Text that gives no whole number falls back to 10, 3 and 7, the same defaults the draft and
    // the output policy use; keep them in step.
    draft.maxTopics = readWholeNumber(maxTopics).value_or(10);
    draft.maxSourcesPerTopic = readWholeNumber(maxSources).value_or(3);
    draft.freshnessDays = readWholeNumber(freshnessDays).value_or(7);
    return draft;
}

} // namespace corvanta

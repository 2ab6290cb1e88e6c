/*
 * Holds what a user edits in an automation configuration as plain state and turns it back into a
 * draft to save. The constructor spreads the initial draft into text fields, a slot list and two
 * ordered sets; edits change those copies and leave initial_ alone. buildDraft() reads the text
 * leniently and puts fallbacks in place of what it cannot read, so unreadable input does not stop
 * a save. The preset decides whether the edited slots or a fixed set are saved.
 */
#include "research/automation_config_form.h"

#include <algorithm>
#include <cmath>

namespace corvanta {

std::optional<int> readWholeNumber(const QString& text)
{
    bool ok = false;
    // toInt reads base 10 within the int range, so "12.5", an empty text and a number too large
    // for int give nothing, while " 12 " gives 12.
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

void toggleInOrderedSet(QStringList& set, const QString& item, bool selected)
{
    if (selected) {
        if (!set.contains(item))
            set << item;
    } else {
        set.removeAll(item);
    }
}

namespace {
// Keeps the first of each repeated entry, so a set starts without repeats and toggleInOrderedSet()
// can keep it that way.
QStringList withoutDuplicates(QStringList list)
{
    list.removeDuplicates();
    return list;
}

AutomationScheduleSlot nineOClock(const char* day)
{
    return {QString::fromLatin1(day), 9, 0};
}
} // namespace

// Members initialise in the order of the header: the text fields read the parameter before it is
// moved into initial_, and the members after that read initial_. Declaring initial_ ahead of the
// text fields would leave them reading a moved-from draft.
AutomationConfigForm::AutomationConfigForm(AutomationConfigDraft initial)
    : timezone(initial.timezone), keywords(initial.keywords.join(QStringLiteral(", "))),
      reviewTtl(QString::number(initial.reviewTtlHours)), maxVariants(QString::number(initial.maxVariants)),
      maxCoverCandidates(QString::number(initial.maxCoverCandidates)),
      maxCanonical(QString::number(initial.maxCanonical)), budget(QString::number(initial.budgetUsdCap, 'f', 2)),
      status(initial.status), reviewMode(initial.reviewMode), initial_(std::move(initial)), preset_(initial_.preset),
      slots_(initial_.slotList), sourceModes_(withoutDuplicates(initial_.sourceModes)),
      platforms_(withoutDuplicates(initial_.platforms))
{}

const QStringList& AutomationConfigForm::statuses()
{
    static const QStringList values{"active", "paused"};
    return values;
}
const QStringList& AutomationConfigForm::reviewModes()
{
    static const QStringList values{"always", "publish_only", "never"};
    return values;
}
const QStringList& AutomationConfigForm::presets()
{
    static const QStringList values{"twice_weekly", "three_times_weekly", "custom_weekly"};
    return values;
}
const QStringList& AutomationConfigForm::sourceModeChoices()
{
    static const QStringList values{"internal_library", "manual_keywords", "rss", "reddit"};
    return values;
}
const QStringList& AutomationConfigForm::platformChoices()
{
    static const QStringList values{"x", "linkedin", "reddit", "instagram"};
    return values;
}
const QStringList& AutomationConfigForm::weekdays()
{
    static const QStringList values{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    return values;
}
const QList<int>& AutomationConfigForm::minuteChoices()
{
    static const QList<int> values{0, 15, 30, 45};
    return values;
}

std::vector<AutomationScheduleSlot> AutomationConfigForm::presetSlots(const QString& preset)
{
    if (preset == QLatin1String("three_times_weekly"))
        return {nineOClock("mon"), nineOClock("wed"), nineOClock("fri")};
    return {nineOClock("tue"), nineOClock("thu")};
}

std::vector<AutomationScheduleSlot> AutomationConfigForm::editableSlots() const
{
    // A custom preset or a filled list shows slots_ as it is, and an empty list under a fixed
    // preset shows that preset's slots. An empty custom list is left to the next line, which shows
    // Tuesday and Thursday at 9:00.
    const std::vector<AutomationScheduleSlot> shown = isCustom() || !slots_.empty() ? slots_ : presetSlots(preset_);
    return shown.empty() ? presetSlots(QStringLiteral("twice_weekly")) : shown;
}

void AutomationConfigForm::setPreset(const QString& preset)
{
    if (preset.isEmpty())
        return;
    preset_ = preset;
    // Slots are filled in only when there are none, so a list that already has entries survives a
    // change of preset.
    if (!isCustom() && slots_.empty())
        slots_ = presetSlots(preset_);
}

void AutomationConfigForm::addSlot()
{
    slots_.push_back(nineOClock("mon"));
}

void AutomationConfigForm::editSlot(int index, const AutomationScheduleSlot& slot)
{
    if (!isCustom())
        return;
    // An empty custom list shows stand-in slots; editing one adopts them into the list first.
    if (slots_.empty())
        slots_ = editableSlots();
    // The bounds are tested after the adoption above, so with an empty custom list the indexes 0
    // and 1 are valid.
    if (index < 0 || index >= int(slots_.size()))
        return;
    slots_[std::size_t(index)] = slot;
}

void AutomationConfigForm::setSourceMode(const QString& mode, bool selected)
{
    toggleInOrderedSet(sourceModes_, mode, selected);
}

void AutomationConfigForm::setPlatform(const QString& platform, bool selected)
{
    toggleInOrderedSet(platforms_, platform, selected);
}

AutomationConfigDraft AutomationConfigForm::buildDraft() const
{
    AutomationConfigDraft draft;
    draft.projectId = initial_.projectId;
    draft.postId = initial_.postId;
    draft.status = status;
    draft.reviewMode = reviewMode;
    draft.preset = preset_;
    const QString zone = timezone.trimmed();
    draft.timezone = zone.isEmpty() ? kDefaultJobTimezone : zone;
    // A number that reads is raised to its minimum; a fallback is taken as it is.
    auto number = [](const QString& text, int fallback, int minimum) {
        const std::optional<int> value = readWholeNumber(text);
        return value ? std::max(*value, minimum) : fallback;
    };
    // Typing "0" here gives 1, while "abc" gives 72.
    draft.reviewTtlHours = number(reviewTtl, 72, 1);
    // A fixed preset saves its own slots whatever slots_ holds. A custom one saves the edited
    // slots, or the two default ones if there are none.
    draft.slotList = isCustom() ? editableSlots() : presetSlots(preset_);
    for (const QString& piece : keywords.split(QLatin1Char(','))) {
        const QString keyword = piece.trimmed();
        // Blank pieces are dropped, so "a, , b" gives two keywords.
        if (!keyword.isEmpty())
            draft.keywords << keyword;
    }
    draft.sourceModes = sourceModes_.isEmpty() ? QStringList{QStringLiteral("manual_keywords")} : sourceModes_;
    draft.platforms = platforms_.isEmpty() ? QStringList{QStringLiteral("x")} : platforms_;
    draft.maxVariants = number(maxVariants, 2, 1);
    draft.maxCoverCandidates = number(maxCoverCandidates, 2, 0);
    draft.maxCanonical = number(maxCanonical, 1, 1);
    bool ok = false;
    const double cap = budget.trimmed().toDouble(&ok);
    draft.budgetUsdCap = ok && std::isfinite(cap) ? std::max(cap, 0.0) : 1.0;
    return draft;
}

} // namespace corvanta

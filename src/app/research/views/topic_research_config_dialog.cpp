/*
 * Edits a topic research configuration and answers with a new draft. Each input starts from form_
 * and writes its changes straight back, so the form holds the current state and nothing has to be
 * collected from the widgets at the end. A new preset or an added slot also rebuilds the slot
 * rows, because the form decides which slots are shown and whether they can be edited. The
 * callback given to addButtons builds the draft into answer_, and the coroutine at the end opens
 * the dialog and waits for its answer.
 */
#include "research/views/topic_research_config_dialog.h"

#include "research/automation_config_form.h"
#include "research/job_display.h"
#include "research/views/job_widgets.h"
#include "ui/dialog_request.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
// The height is fixed, so longer text scrolls inside the box. With a line spacing of 17 px, two
// lines give 17 * 2 + 16 = 50 px.
QPlainTextEdit* textArea(const QString& text, const QString& hint, int lines, QWidget* parent)
{
    auto* area = new QPlainTextEdit(text, parent);
    area->setPlaceholderText(hint);
    area->setFixedHeight(area->fontMetrics().lineSpacing() * lines + 16);
    return area;
}
} // namespace

TopicResearchConfigDialog::TopicResearchConfigDialog(
    const TopicResearchConfigDraft& draft, const QString& projectName, QWidget* parent)
    : JobConfigDialog(QStringLiteral("TopicResearchConfigDialog"), QStringLiteral("Topics Research"), parent),
      form_(draft)
{
    QWidget* content = content_;
    QVBoxLayout* column = column_;

    column->addWidget(new QLabel(QStringLiteral("Project: ") + projectName, content));
    auto* fields = new QFormLayout();
    auto* status = choiceBox({QStringLiteral("active"), QStringLiteral("paused")}, form_.status, upperCased, content);
    // Reads the item's data and not its text, as the box is given upperCased for display while the
    // form works with values such as "active".
    connect(status, &QComboBox::currentIndexChanged, this,
        [this, status] { form_.status = status->currentData().toString(); });
    fields->addRow(QStringLiteral("Status"), status);
    auto* timezone = new QLineEdit(form_.timezone, content);
    connect(timezone, &QLineEdit::textChanged, this, [this](const QString& t) { form_.timezone = t; });
    fields->addRow(QStringLiteral("Timezone"), timezone);
    preset_ = choiceBox(AutomationConfigForm::presets(), form_.preset(), labelize, content);
    // The form must take the preset first: rebuildSlots reads isCustom and the slots from it, and
    // would otherwise draw the rows of the previous preset.
    connect(preset_, &QComboBox::currentIndexChanged, this, [this] {
        form_.setPreset(preset_->currentData().toString());
        rebuildSlots();
    });
    fields->addRow(QStringLiteral("Schedule Preset"), preset_);
    column->addLayout(fields);

    // The rebuild creates the row of the new slot and checks again whether another may be added.
    addSlotSection([this] {
        form_.addSlot();
        rebuildSlots();
    });

    column->addWidget(new QLabel(QStringLiteral("Interest Keywords"), content));
    auto* keywords = textArea(form_.keywords, QStringLiteral("comma separated"), 2, content);
    keywords->setObjectName(QStringLiteral("Interest Keywords"));
    // This signal carries no text, unlike the one of QLineEdit, so the handler reads it from the
    // widget.
    connect(
        keywords, &QPlainTextEdit::textChanged, this, [this, keywords] { form_.keywords = keywords->toPlainText(); });
    column->addWidget(keywords);

    column->addWidget(buildHeading(QStringLiteral("Source Modes"), content));
    auto* modes = new QHBoxLayout();
    for (const QString& mode : AutomationConfigForm::sourceModeChoices()) {
        auto* chip = buildChoiceChip(labelize(mode), form_.sourceModes().contains(mode), content);
        // Connected after the chip got its initial state, so opening the dialog does not write to
        // the form. The mode is captured by value because the loop variable is only a reference.
        connect(chip, &QPushButton::toggled, this, [this, mode](bool on) { form_.setSourceMode(mode, on); });
        modes->addWidget(chip);
    }
    modes->addStretch(1);
    column->addLayout(modes);

    auto* discover = new QCheckBox(QStringLiteral("Auto-discover live sources"), content);
    discover->setChecked(form_.autoDiscoverSources);
    connect(discover, &QCheckBox::toggled, this, [this](bool on) { form_.autoDiscoverSources = on; });
    column->addWidget(discover);
    auto* discoverHint = buildWrappedLabel(
        QStringLiteral("When feeds or subreddits are empty, build live source queries from your keywords."), content);
    discoverHint->setProperty("role", "secondary");
    column->addWidget(discoverHint);

    column->addWidget(new QLabel(QStringLiteral("Feeds"), content));
    auto* feeds = textArea(form_.feeds, QStringLiteral("Leave blank to auto-discover when enabled"), 3, content);
    feeds->setObjectName(QStringLiteral("Feeds"));
    connect(feeds, &QPlainTextEdit::textChanged, this, [this, feeds] { form_.feeds = feeds->toPlainText(); });
    column->addWidget(feeds);
    auto* subreddits = new QLineEdit(form_.subreddits, content);
    subreddits->setObjectName(QStringLiteral("Subreddits"));
    subreddits->setPlaceholderText(QStringLiteral("Leave blank to auto-discover when enabled"));
    connect(subreddits, &QLineEdit::textChanged, this, [this](const QString& t) { form_.subreddits = t; });
    column->addWidget(new QLabel(QStringLiteral("Subreddits"), content));
    column->addWidget(subreddits);

    // The name above each field, not only as its placeholder: a filled field still says what it is.
    auto* limits = new QGridLayout();
    // Pairs a caption with a pointer to the form's member, so one loop can build and connect all
    // three fields.
    struct NumberField {
        const char* label;
        QString TopicResearchConfigForm::*field;
    };
    int limitColumn = 0;
    for (const NumberField& n : {NumberField{"Max Topics", &TopicResearchConfigForm::maxTopics},
             NumberField{"Sources / Topic", &TopicResearchConfigForm::maxSources},
             NumberField{"Freshness Days", &TopicResearchConfigForm::freshnessDays}}) {
        const QString label = QString::fromLatin1(n.label);
        // The limits are strings in the form and stay so while typing; nothing is converted or
        // checked here.
        auto* field = new QLineEdit(form_.*(n.field), content);
        field->setObjectName(label);
        field->setPlaceholderText(label);
        field->setAccessibleName(label);
        auto* name = new QLabel(label, content);
        name->setBuddy(field);
        // Copied out because `n` refers to an element of a temporary list that ends with the loop.
        // In the handler of "Max Topics", form_.*member is form_.maxTopics.
        const auto member = n.field;
        connect(field, &QLineEdit::textChanged, this, [this, member](const QString& t) { form_.*member = t; });
        // The caption goes in row 0 and its field in row 1 of the same column: "Sources / Topic"
        // takes column 1 in both.
        limits->addWidget(name, 0, limitColumn);
        limits->addWidget(field, 1, limitColumn);
        ++limitColumn;
    }
    column->addLayout(limits);
    column->addStretch(1);

    addButtons([this] { answer_ = form_.buildDraft(); });
    // Fills the slot section for the first time; later calls come from the preset box and the add
    // button.
    rebuildSlots();
}

// Drops the slot rows and creates them again from the form. The rows hold no state of their own,
// so what was typed survives only because each edit has already reached the form.
void TopicResearchConfigDialog::rebuildSlots()
{
    const bool custom = form_.isCustom();
    clearSlotRows(custom);
    const std::vector<TopicResearchScheduleSlot> shown = form_.editableSlots();
    for (int i = 0; i < int(shown.size()); ++i) {
        const TopicResearchScheduleSlot slot = shown[std::size_t(i)];
        QWidget* row = addSlotRow();
        // Slots of a preset other than custom are shown for information, but cannot be changed.
        row->setEnabled(custom);
        // Unchecked cast: it relies on addSlotRow giving the row a QHBoxLayout.
        auto* line = static_cast<QHBoxLayout*>(row->layout());
        auto* weekday = choiceBox(AutomationConfigForm::weekdays(), slot.weekday, upperCased, row);
        weekday->setObjectName(QStringLiteral("Weekday"));
        auto* hour = new QLineEdit(QString::number(slot.hour), row);
        hour->setObjectName(QStringLiteral("Hour"));
        auto* minute = new QLineEdit(QString::number(slot.minute), row);
        minute->setObjectName(QStringLiteral("Minute"));
        // The handlers address a slot by its position: the third row captures i = 2 and writes
        // slot 2. That holds as long as each change to the set of slots is followed by a rebuild.
        connect(weekday, &QComboBox::currentIndexChanged, this,
            [this, i, weekday] { form_.setSlotWeekday(i, weekday->currentData().toString()); });
        // textEdited fires only for the user's input, not for setText. The raw text is passed on,
        // including an empty or half typed hour, and no rebuild follows, so the field keeps its
        // focus and cursor.
        connect(hour, &QLineEdit::textEdited, this, [this, i](const QString& t) { form_.setSlotHourText(i, t); });
        connect(minute, &QLineEdit::textEdited, this, [this, i](const QString& t) { form_.setSlotMinuteText(i, t); });
        addLabelledField(row, QStringLiteral("Weekday"), weekday);
        addLabelledField(row, QStringLiteral("Hour"), hour);
        addLabelledField(row, QStringLiteral("Minute"), minute);
        line->addStretch(1);
    }
    showAddSlot(custom, form_.canAddSlot());
}

// The parameters are taken by value because a coroutine can outlive the caller's arguments once it
// suspends.
Task<std::optional<TopicResearchConfigDraft>> showTopicResearchConfigDialog(
    QPointer<QWidget> page, TopicResearchConfigDraft draft, QString projectName)
{
    // The QPointer turns null when the page is destroyed, so no dialog is opened for a page that
    // is gone; the caller gets an empty answer.
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new TopicResearchConfigDialog(draft, projectName, page));
    const std::optional<TopicResearchConfigDraft> answer = co_await std::move(ask);
    co_return answer;
}

} // namespace corvanta

/*
 * Builds the form for editing an automation configuration and hands back the result. The widgets
 * start from form_, a copy of the given draft, and write their changes straight back into it, so
 * form_ is the one place where the edited state lives. The slot rows are not kept in step one by
 * one: a new preset or an added slot changes form_ first, then rebuildSlots() recreates the rows
 * from it. Save turns form_ into answer_, and showAutomationConfigDialog() waits for the dialog as
 * a coroutine.
 */
#include "research/views/automation_config_dialog.h"

#include "research/job_display.h"
#include "research/views/job_widgets.h"
#include "ui/dialog_request.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
// Pads with a leading zero to two digits: 7 becomes "07", 30 stays "30".
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QLineEdit* textField(const QString& text, QWidget* parent)
{
    auto* field = new QLineEdit(text, parent);
    return field;
}
} // namespace

AutomationConfigDialog::AutomationConfigDialog(const AutomationConfigDraft& draft,
    const std::optional<QString>& postTitle, const QString& projectName, QWidget* parent)
    : JobConfigDialog(QStringLiteral("AutomationConfigDialog"), QStringLiteral("Automation Config"), parent),
      form_(draft)
{
    QWidget* content = content_;
    QVBoxLayout* column = column_;

    column->addWidget(new QLabel(QStringLiteral("Project: ") + projectName, content));
    // A missing title and one of nothing but spaces are treated alike: both leave the Post line
    // out.
    const QString post = postTitle.value_or(QString()).trimmed();
    if (!post.isEmpty())
        column->addWidget(new QLabel(QStringLiteral("Post: ") + post, content));

    auto* fields = new QFormLayout();
    // The box shows upper-cased text but carries the raw value as item data, so the handler reads
    // currentData() and the form never receives the display text.
    auto* status = choiceBox(AutomationConfigForm::statuses(), form_.status, upperCased, content);
    connect(status, &QComboBox::currentIndexChanged, this,
        [this, status] { form_.status = status->currentData().toString(); });
    fields->addRow(QStringLiteral("Status"), status);
    auto* timezone = textField(form_.timezone, content);
    connect(timezone, &QLineEdit::textChanged, this, [this](const QString& t) { form_.timezone = t; });
    fields->addRow(QStringLiteral("Timezone"), timezone);
    auto* review = choiceBox(AutomationConfigForm::reviewModes(), form_.reviewMode, labelize, content);
    connect(review, &QComboBox::currentIndexChanged, this,
        [this, review] { form_.reviewMode = review->currentData().toString(); });
    fields->addRow(QStringLiteral("Review Mode"), review);
    auto* ttl = textField(form_.reviewTtl, content);
    connect(ttl, &QLineEdit::textChanged, this, [this](const QString& t) { form_.reviewTtl = t; });
    fields->addRow(QStringLiteral("Review TTL (hours)"), ttl);
    preset_ = choiceBox(AutomationConfigForm::presets(), form_.preset(), labelize, content);
    // Connected after choiceBox() has picked the current preset. A signal during that first
    // selection would run rebuildSlots() before addSlotSection() has created the widgets it works
    // on.
    connect(preset_, &QComboBox::currentIndexChanged, this, [this] {
        form_.setPreset(preset_->currentData().toString());
        rebuildSlots();
    });
    fields->addRow(QStringLiteral("Schedule Preset"), preset_);
    column->addLayout(fields);

    // The form changes first, because rebuildSlots() reads the slots back from it.
    addSlotSection([this] {
        form_.addSlot();
        rebuildSlots();
    });

    auto* keywords = new QPlainTextEdit(form_.keywords, content);
    keywords->setObjectName(QStringLiteral("Keywords"));
    keywords->setPlaceholderText(QStringLiteral("comma separated"));
    // Room for two lines of text plus 16 pixels: with a line spacing of 15 the field is 46 pixels
    // high.
    keywords->setFixedHeight(keywords->fontMetrics().lineSpacing() * 2 + 16);
    connect(
        keywords, &QPlainTextEdit::textChanged, this, [this, keywords] { form_.keywords = keywords->toPlainText(); });
    column->addWidget(new QLabel(QStringLiteral("Keywords"), content));
    column->addWidget(keywords);

    column->addWidget(buildHeading(QStringLiteral("Source Modes"), content));
    auto* modes = new QHBoxLayout();
    for (const QString& mode : AutomationConfigForm::sourceModeChoices()) {
        auto* chip = buildChoiceChip(labelize(mode), form_.sourceModes().contains(mode), content);
        // `mode` is captured by value, since the loop variable is gone by the time a chip is
        // toggled. The chip gets its starting state before the connection is made.
        connect(chip, &QPushButton::toggled, this, [this, mode](bool on) { form_.setSourceMode(mode, on); });
        modes->addWidget(chip);
    }
    modes->addStretch(1);
    column->addLayout(modes);
    column->addWidget(buildHeading(QStringLiteral("Platforms"), content));
    auto* platforms = new QHBoxLayout();
    for (const QString& platform : AutomationConfigForm::platformChoices()) {
        auto* chip = buildChoiceChip(platform.toUpper(), form_.platforms().contains(platform), content);
        connect(chip, &QPushButton::toggled, this, [this, platform](bool on) { form_.setPlatform(platform, on); });
        platforms->addWidget(chip);
    }
    platforms->addStretch(1);
    column->addLayout(platforms);

    auto* limits = new QFormLayout();
    // Pairs a label with a pointer to a text member of the form, so one loop can build and connect
    // the four limit fields. A further text limit needs just one more entry.
    struct NumberField {
        const char* label;
        QString AutomationConfigForm::*field;
    };
    for (const NumberField& n : {NumberField{"Max Variants", &AutomationConfigForm::maxVariants},
             NumberField{"Max Cover Candidates", &AutomationConfigForm::maxCoverCandidates},
             NumberField{"Max Canonical", &AutomationConfigForm::maxCanonical},
             NumberField{"Budget Cap (USD)", &AutomationConfigForm::budget}}) {
        auto* field = textField(form_.*(n.field), content);
        field->setObjectName(QString::fromLatin1(n.label));
        // Copied out of `n`, because the list that `n` refers to ends with the loop while the
        // handler lives on with the field.
        const auto member = n.field;
        connect(field, &QLineEdit::textChanged, this, [this, member](const QString& t) { form_.*member = t; });
        limits->addRow(QString::fromLatin1(n.label), field);
    }
    column->addLayout(limits);
    column->addStretch(1);

    // buildDraft() runs at the click, so it sees the latest edits. Nothing else sets answer_,
    // which is why it stays empty after Cancel.
    addButtons([this] { answer_ = form_.buildDraft(); });
    // Comes after addSlotSection(), whose heading, area and button rebuildSlots() uses.
    rebuildSlots();
}

// Drops the old rows and builds one per slot the form lists. It is called from the constructor,
// the preset box and Add Slot, none of which sits inside a row, so no row is deleted while it is
// sending a signal. Edits within a row go to the form without a rebuild.
void AutomationConfigDialog::rebuildSlots()
{
    const bool custom = form_.isCustom();
    clearSlotRows(custom);
    const std::vector<AutomationScheduleSlot> shown = form_.editableSlots();
    for (int i = 0; i < int(shown.size()); ++i) {
        const AutomationScheduleSlot slot = shown[std::size_t(i)];
        QWidget* row = addSlotRow();
        auto* line = static_cast<QHBoxLayout*>(row->layout());
        auto* weekday = choiceBox(AutomationConfigForm::weekdays(), slot.weekday, upperCased, row);
        weekday->setObjectName(QStringLiteral("Weekday"));
        auto* hour = new QComboBox(row);
        hour->setObjectName(QStringLiteral("Hour"));
        for (int h = 0; h < 24; ++h)
            hour->addItem(twoDigits(h), h);
        auto* minute = new QComboBox(row);
        minute->setObjectName(QStringLiteral("Minute"));
        for (int m : AutomationConfigForm::minuteChoices())
            minute->addItem(twoDigits(m), m);
        // A stored value outside the choices stays shown and kept.
        for (auto [box, value] : {std::pair{hour, slot.hour}, std::pair{minute, slot.minute}}) {
            // If the minute choices lack 7, for example, findData(7) gives -1, "07" is appended as
            // the last entry and the second lookup finds it there. Without this the index would be
            // -1 and the box would show nothing.
            if (box->findData(value) < 0)
                box->addItem(twoDigits(value), value);
            box->setCurrentIndex(box->findData(value));
        }
        // Matched to the boxes by position: `named` counts along with the loop below, so both
        // lists must keep the same order.
        const QString names[] = {QStringLiteral("Weekday"), QStringLiteral("Hour"), QStringLiteral("Minute")};
        int named = 0;
        for (QComboBox* box : {weekday, hour, minute}) {
            // Outside the custom preset the rows are a preview, so the boxes show the slots but
            // cannot be changed.
            box->setEnabled(custom);
            addLabelledField(row, names[named++], box);
        }
        line->addStretch(1);
        // `i` is the slot's position in the form's list when the rows were built. It stays right
        // because adding a slot or changing the preset rebuilds the rows with new positions.
        auto edited = [this, i, weekday, hour, minute] {
            // With no selection currentData() is invalid and toInt() would yield 0, which would
            // store a wrong hour or minute.
            if (weekday->currentIndex() < 0 || hour->currentIndex() < 0 || minute->currentIndex() < 0)
                return;
            form_.editSlot(
                i, {weekday->currentData().toString(), hour->currentData().toInt(), minute->currentData().toInt()});
        };
        // Connected last, so filling the boxes above does not count as an edit. A change in one
        // box sends all three values.
        for (QComboBox* box : {weekday, hour, minute})
            connect(box, &QComboBox::currentIndexChanged, this, edited);
    }
    showAddSlot(custom, form_.canAddSlot());
}

// The parameters are taken by value so that they live in the coroutine's frame and do not depend
// on the caller's variables across the wait.
Task<std::optional<AutomationConfigDraft>> showAutomationConfigDialog(
    QPointer<QWidget> page, AutomationConfigDraft draft, std::optional<QString> postTitle, QString projectName)
{
    // The pointer turns null when the page is destroyed; there is then nothing to open the dialog
    // over, and the result is the same as for Cancel.
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new AutomationConfigDialog(draft, postTitle, projectName, page));
    const std::optional<AutomationConfigDraft> answer = co_await std::move(ask);
    co_return answer;
}

} // namespace corvanta

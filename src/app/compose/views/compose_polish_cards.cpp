#include "compose/views/compose_polish_cards.h"

#include "compose/compose_controller.h"
#include "compose/compose_polish_rules.h"
#include "compose/compose_variant_rules.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/voice_mode_settings.h"
#include "sources/views/source_text_details_dialog.h"
#include "ui/app_icons.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

QLabel* smallLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.9);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * 0.9)));
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

QPushButton* switchButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setCheckable(true);
    button->setFlat(true);
    return button;
}

AppIcon iconForSourceType(const QString& type)
{
    const QString key = type.trimmed().toLower();
    if (key == QLatin1String("url"))
        return AppIcon::link;
    if (key == QLatin1String("note"))
        return AppIcon::pencil;
    if (key == QLatin1String("image"))
        return AppIcon::image;
    if (key == QLatin1String("audio"))
        return AppIcon::mic;
    if (key == QLatin1String("file"))
        return AppIcon::folder;
    return AppIcon::book;
}

// Taps on the list: the leading 32 px open the details, the rest toggles.
class RowTapFilter : public QObject {
public:
    RowTapFilter(QListView* list, ComposePolishContextCard* card) : QObject(list), list_(list), card_(card) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        if (!index.isValid())
            return false;
        card_->activateRow(index.row(), mouse->position().x() < 32);
        return true;
    }

private:
    QListView* list_;
    ComposePolishContextCard* card_;
};

} // namespace

// --- Polish context ------------------------------------------------------------------------

ComposePolishContextCard::ComposePolishContextCard(
    ProviderContainer& ref, ComposeController* controller, QWidget* parent)
    : QFrame(parent), ref_(ref), controller_(controller)
{
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    header_ = new QWidget(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Polish context"), header_), 1);
    useAll_ = new QPushButton(QStringLiteral("Use all"), header_);
    useAll_->setFlat(true);
    row->addWidget(useAll_);
    column->addWidget(header_);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    column->addWidget(message_);
    count_ = smallLabel(QString(), this);
    column->addWidget(count_);
    list_ = new QListView(this);
    model_ = new QStandardItemModel(list_);
    list_->setModel(model_);
    list_->setFixedHeight(148);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setIconSize(QSize(18, 18));
    list_->setWordWrap(true);
    list_->viewport()->installEventFilter(new RowTapFilter(list_, this));
    column->addWidget(list_);
    connect(useAll_, &QPushButton::clicked, this, [this] {
        if (controller_)
            controller_->polish().useAllSources();
    });
    setSources(std::nullopt, std::nullopt);
}

void ComposePolishContextCard::setSources(
    const std::optional<std::vector<SourceItem>>& items, const std::optional<QString>& error)
{
    items_ = items;
    error_ = error;
    refresh();
}

void ComposePolishContextCard::refresh()
{
    const bool listed = items_ && !items_->empty() && !error_;
    header_->setVisible(listed);
    count_->setVisible(listed);
    list_->setVisible(listed);
    message_->setVisible(!listed);
    message_->setStyleSheet(error_ ? QStringLiteral("color: #e67e00;") : QString());
    if (error_)
        message_->setText(QStringLiteral("Polish context failed: ") + *error_);
    else if (!items_)
        message_->setText(QStringLiteral("Loading polish context..."));
    else if (items_->empty())
        message_->setText(QStringLiteral("Polish context: no Sources items selected yet."));
    if (!listed || !controller_)
        return;
    const QStringList& excluded = controller_->state().excludedPolishSourceIds;
    const int selected = static_cast<int>(_selectedPolishSources(*items_, excluded).size());
    const int total = static_cast<int>(items_->size());
    useAll_->setVisible(selected < total);
    count_->setText(polishContextCountLine(selected, total));
    model_->setRowCount(total);
    const QColor normal = palette().color(QPalette::Text);
    const QColor dim = palette().color(QPalette::PlaceholderText);
    for (int i = 0; i < total; ++i) {
        const SourceItem& item = (*items_)[static_cast<std::size_t>(i)];
        const bool out = excluded.contains(item.id);
        auto* cell = new QStandardItem(polishSourceTitle(item) + QLatin1Char('\n') + _composeSourcePreview(item));
        cell->setIcon(appIcon(iconForSourceType(item.type), out ? dim : normal, false, 18));
        cell->setForeground(out ? dim : normal);
        cell->setToolTip(QStringLiteral("View source details"));
        cell->setData(out ? QStringLiteral("excluded") : QStringLiteral("included"), Qt::UserRole + 1);
        model_->setItem(i, cell);
    }
}

void ComposePolishContextCard::activateRow(int row, bool onIcon)
{
    if (!items_ || row < 0 || row >= static_cast<int>(items_->size()) || !controller_)
        return;
    const SourceItem item = (*items_)[static_cast<std::size_t>(row)];
    if (onIcon)
        runDetached(showSourceTextDetailsDialog(ref_, this, item));
    else
        controller_->polish().toggleSource(item.id);
}

// --- Style overrides -----------------------------------------------------------------------

ComposeStyleOverrideCard::ComposeStyleOverrideCard(ComposeController* controller, QWidget* parent)
    : QFrame(parent), controller_(controller)
{
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    toggle_ = switchButton(QStringLiteral("Override style controls for this post"), this);
    column->addWidget(toggle_);
    subtitle_ = smallLabel(QString(), this);
    column->addWidget(subtitle_);
    current_ = smallLabel(QString(), this);
    column->addWidget(current_);
    for (int i = 0; i < 4; ++i) {
        labels_[i] = new QLabel(this);
        column->addWidget(labels_[i]);
        sliders_[i] = new QSlider(Qt::Horizontal, this);
        sliders_[i]->setRange(0, i == 3 ? 3 : 100);
        sliders_[i]->setPageStep(1);
        column->addWidget(sliders_[i]);
    }
    connect(toggle_, &QPushButton::clicked, this, [this](bool on) {
        if (controller_ && controller_->styleProfile())
            controller_->overrides().setStyleOverridesEnabled(*controller_->styleProfile(), on);
    });
    const auto forward = [this](int index, int position) {
        if (!controller_ || !sliders_[index]->isEnabled() || signalsBlocked())
            return;
        switch (index) {
        case 0:
            controller_->overrides().setToneOverride(position / 100.0);
            break;
        case 1:
            controller_->overrides().setPunchinessOverride(position / 100.0);
            break;
        case 2:
            controller_->overrides().setConfidenceOverride(position / 100.0);
            break;
        default:
            controller_->overrides().setEmojiLevelOverride(_emojiLevelFromSliderValue(position));
        }
    };
    for (int i = 0; i < 4; ++i)
        connect(sliders_[i], &QSlider::valueChanged, this, [forward, i](int position) { forward(i, position); });
}

void ComposeStyleOverrideCard::refresh()
{
    if (!controller_ || !controller_->styleProfile())
        return;
    const ComposeScreenState& state = controller_->state();
    const EffectivePostStyleControls effective =
        _effectiveStyleControlsForStyleProfile(state, *controller_->styleProfile());
    const bool on = state.styleControlOverridesEnabled;
    toggle_->setChecked(on);
    subtitle_->setText(on ? QStringLiteral("Post-specific tone, punch, confidence, emoji")
                          : QStringLiteral("Using style profile defaults"));
    current_->setText(QStringLiteral("Current: Tone ") + _percentLabel(effective.tone) + QStringLiteral(" • Punch ") +
        _percentLabel(effective.punchiness) + QStringLiteral(" • Confidence ") + _percentLabel(effective.confidence) +
        QStringLiteral(" • Emoji ") + effective.emojiLevel);
    const double shown[3] = {std::clamp(state.toneOverride.value_or(effective.tone), 0.0, 1.0),
        std::clamp(state.punchinessOverride.value_or(effective.punchiness), 0.0, 1.0),
        std::clamp(state.confidenceOverride.value_or(effective.confidence), 0.0, 1.0)};
    const char* names[3] = {"Tone: ", "Punchiness: ", "Confidence: "};
    const QString emoji =
        normalizePostEmojiLevel(state.emojiLevelOverride, effective.emojiLevel).value_or(effective.emojiLevel);
    QSignalBlocker block(this);
    for (int i = 0; i < 3; ++i) {
        labels_[i]->setText(QString::fromLatin1(names[i]) + _percentLabel(shown[i]));
        sliders_[i]->blockSignals(true);
        sliders_[i]->setValue(static_cast<int>(std::lround(shown[i] * 100)));
        sliders_[i]->blockSignals(false);
        sliders_[i]->setToolTip(_percentLabel(shown[i]));
    }
    labels_[3]->setText(QStringLiteral("Emoji usage: ") + emoji);
    sliders_[3]->blockSignals(true);
    sliders_[3]->setValue(_emojiLevelToSliderValue(emoji));
    sliders_[3]->blockSignals(false);
    sliders_[3]->setToolTip(emoji);
    for (QSlider* slider : sliders_)
        slider->setEnabled(on);
}

// --- Voice overrides -----------------------------------------------------------------------

ComposeVoiceOverrideCard::ComposeVoiceOverrideCard(ComposeController* controller, QWidget* parent)
    : QFrame(parent), controller_(controller)
{
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    toggle_ = switchButton(QStringLiteral("Override voice modes for this post"), this);
    column->addWidget(toggle_);
    subtitle_ = smallLabel(QString(), this);
    column->addWidget(subtitle_);
    column->addWidget(new QLabel(QStringLiteral("Post voice mode text"), this));
    preset_ = new QComboBox(this);
    for (const VoiceModePreset& preset : voiceModePresets())
        preset_->addItem(preset.label, preset.key);
    column->addWidget(preset_);
    column->addWidget(new QLabel(QStringLiteral("Post voice modes"), this));
    modes_ = new QPlainTextEdit(this);
    modes_->setPlaceholderText(QStringLiteral("humorous, mentoring, dry_sarcasm"));
    const int line = modes_->fontMetrics().lineSpacing();
    modes_->setMinimumHeight(line + 12);
    modes_->setMaximumHeight(line * 3 + 12);
    column->addWidget(modes_);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Voice mode strength"), this));
    strength_ = new QSlider(Qt::Horizontal, this);
    strength_->setRange(0, 10);
    strength_->setPageStep(1);
    row->addWidget(strength_, 1);
    strengthValue_ = new QLabel(this);
    row->addWidget(strengthValue_);
    column->addLayout(row);

    connect(toggle_, &QPushButton::clicked, this, [this](bool on) {
        if (controller_)
            controller_->overrides().setVoiceModesOverrideEnabled(on);
    });
    connect(preset_, &QComboBox::activated, this, [this](int index) {
        if (controller_)
            controller_->overrides().setVoiceModePreset(preset_->itemData(index).toString());
    });
    connect(modes_, &QPlainTextEdit::textChanged, this, [this] {
        if (controller_ && !modes_->signalsBlocked())
            controller_->overrides().setVoiceModesOverrideText(modes_->toPlainText());
    });
    connect(strength_, &QSlider::valueChanged, this, [this](int tenths) {
        if (controller_ && !strength_->signalsBlocked())
            controller_->overrides().setModeStrengthOverride(tenths / 10.0);
    });
    applyTexts();
}

void ComposeVoiceOverrideCard::applyTexts()
{
    if (!controller_ || modes_->toPlainText() == controller_->state().voiceModesOverrideText)
        return;
    modes_->blockSignals(true);
    modes_->setPlainText(controller_->state().voiceModesOverrideText);
    modes_->blockSignals(false);
}

void ComposeVoiceOverrideCard::refresh()
{
    if (!controller_)
        return;
    const ComposeScreenState& state = controller_->state();
    const bool on = state.voiceModesOverrideEnabled;
    toggle_->setChecked(on);
    subtitle_->setText(
        on ? QStringLiteral("Post-specific style layer") : QStringLiteral("Using style profile defaults"));
    preset_->setCurrentIndex(std::max(0, preset_->findData(state.voiceModePreset)));
    preset_->setEnabled(on);
    modes_->setEnabled(on);
    applyTexts();
    const double strength = std::clamp(state.modeStrengthOverride.value_or(0.4), 0.0, 1.0);
    strength_->blockSignals(true);
    strength_->setValue(static_cast<int>(std::lround(strength * 10)));
    strength_->blockSignals(false);
    strength_->setEnabled(on);
    strength_->setToolTip(QString::number(strength, 'f', 1));
    strengthValue_->setText(QString::number(strength, 'f', 1));
}

// --- Style debug ---------------------------------------------------------------------------

ComposeStyleDebugCard::ComposeStyleDebugCard(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    text_ = smallLabel(QString(), this);
    column->addWidget(text_);
}

void ComposeStyleDebugCard::refresh(const ComposeScreenState& state)
{
    if (!state.lastStyleControls)
        return;
    text_->setText(
        styleDebugLines(*state.lastStyleControls, state.lastStyleAnchorMethod, state.lastStyleAnchorCount).join('\n'));
}

// --- Variant polish note -------------------------------------------------------------------

VariantPolishNoteDialog::VariantPolishNoteDialog(
    QString title, QString globalInstruction, QString note, QString platform, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(title, this));
    const bool global = !globalInstruction.trimmed().isEmpty();
    if (global) {
        column->addWidget(new QLabel(QStringLiteral("Global draft instruction also applies:"), this));
        auto* box = new QLabel(globalInstruction.trimmed(), this);
        box->setWordWrap(true);
        box->setStyleSheet(QStringLiteral("background: rgba(120,120,200,0.12); border-radius: 8px; padding: 8px;"));
        column->addWidget(box);
    }
    column->addWidget(new QLabel(platform + QStringLiteral(" polish note"), this));
    field_ = new QPlainTextEdit(note, this);
    field_->setPlaceholderText(QStringLiteral("Example: tighter hook, more concrete proof, shorter ending"));
    const int line = field_->fontMetrics().lineSpacing();
    field_->setMinimumHeight(line * 2 + 12);
    field_->setMaximumHeight(line * 5 + 12);
    column->addWidget(field_);
    column->addWidget(smallLabel(global ? QStringLiteral("Applied after the global draft instruction.")
                                        : QStringLiteral("Used only for this variant polish pass."),
        this));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("Polish"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        answer_ = field_->toPlainText().trimmed();
        accept();
    });
    column->addWidget(buttons);
}

} // namespace corvanta

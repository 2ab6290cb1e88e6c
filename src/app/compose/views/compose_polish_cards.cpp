/*
 * Builds the cards that steer how a post is polished, and the dialog that asks for a note on one
 * variant. The controller owns the state: user actions are forwarded to it, and refresh copies the
 * state back into the widgets. That copying must not look like user input, so it either blocks
 * signals or touches widgets whose connected signal fires on user action only. The context card
 * also keeps the list of sources and rebuilds its rows from it, with one layout function of the
 * delegate behind both measuring and painting.
 */
#include "compose/views/compose_polish_cards.h"

#include "compose/compose_controller.h"
#include "compose/compose_polish_rules.h"
#include "compose/compose_variant_rules.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/voice_mode_settings.h"
#include "sources/views/source_text_details_dialog.h"
#include "ui/app_icons.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"
#include "ui/dialog_fit.h"
#include "ui/list_rows.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

constexpr int kPolishNoteWidth = 540;

QLabel* smallLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(scaledFont(label->font(), 0.9));
    label->setWordWrap(true);
    return label;
}

// Checkable, so that clicked carries the new on or off state, which the override cards pass
// straight to the controller.
QPushButton* switchButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setCheckable(true);
    button->setFlat(true);
    return button;
}

AppIcon iconForSourceType(const QString& type)
{
    // Case and outer spaces do not count, so " URL " still gets the link icon. A type not listed
    // here falls through to the book.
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
    // The list is the parent, so the filter lives exactly as long as the list it points to.
    RowTapFilter(QListView* list, ComposePolishContextCard* card) : QObject(list), list_(list), card_(card) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only the release counts as a tap. Other events pass through untouched, so hovering and
        // scrolling keep working.
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The filter sits on the viewport, so the position is already in the coordinates that
        // indexAt expects.
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        // A release on the empty space below the last row hits no index and is left to the list.
        if (!index.isValid())
            return false;
        // The 32 here has to match kSourceRowLead, which places the icon and the text: change both
        // together, or taps near the border do the other action.
        card_->activateRow(index.row(), mouse->position().x() < 32);
        return true;
    }

private:
    QListView* list_;
    ComposePolishContextCard* card_;
};

} // namespace

// --- Polish context ------------------------------------------------------------------------

namespace {
constexpr int kSourceRowPadding = 6;
constexpr int kSourceRowLead = 32; // the details button's share of the row
// Used for the type icon, for the mark at the end, and as the size in which the type icon is
// requested.
constexpr int kSourceRowIcon = 18;
constexpr int kSourceRowLineGap = 2;
} // namespace

// Measuring and painting both take the preview font from here. With two different fonts the lines
// would wrap at one width and be drawn at another.
QFont ComposePolishSourceDelegate::previewFont(const QFont& font)
{
    return scaledFont(font, 0.9);
}

// Wraps with QTextLayout until the line before the last permitted one, then elides all that
// remains into the last. With maxLines 2, the first line is taken as wrapped, and the second
// starts where the layout's second line starts and runs to the end of the text. Empty text, or a
// width or line count of zero or less, gives an empty list.
QStringList ComposePolishSourceDelegate::elidedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    // Line breaks and runs of spaces become single spaces, so only the width decides where a line
    // ends.
    const QString flat = text.simplified();
    QStringList lines;
    if (flat.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    QTextLayout layout(flat, font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // True at once when maxLines is 1: the first line then takes the whole text. If the rest
        // fits, elidedText returns it unchanged, without an ellipsis.
        if (lines.size() == maxLines - 1) {
            // The last line takes the rest, cut with an ellipsis where it does not fit.
            lines << QFontMetrics(font).elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // A line wrapped at a word boundary still ends in the space it broke on, hence the trim.
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Works out a row from its left, right and top edges only; the height of rect is not read, which
// lets sizeHint pass zero. Since paint uses the same function, the measured height matches what is
// drawn.
ComposePolishSourceDelegate::RowLayout ComposePolishSourceDelegate::layoutRow(
    const QRect& rect, const QFont& font, const QString& title, const QString& preview)
{
    RowLayout row;
    const QFontMetrics titleMetrics(font);
    const QFontMetrics previewMetrics(previewFont(font));
    const int textLeft = rect.left() + kSourceRowLead;
    // The text ends 8 px before the mark. In a row 300 px wide starting at 0, right() is 299, the
    // text begins at 32 and gets 299 - 6 - 18 - 8 - 32 = 235 px, and the mark starts at 275. Very
    // narrow rows end up at 0, never below.
    const int textWidth = std::max(0, rect.right() - kSourceRowPadding - kSourceRowIcon - 8 - textLeft);
    int y = rect.top() + kSourceRowPadding;
    // Centred across the lead, (32 - 18) / 2 = 7 px in, and centred vertically on the title line
    // rather than on the row.
    row.icon = QRect(rect.left() + (kSourceRowLead - kSourceRowIcon) / 2,
        y + (titleMetrics.height() - kSourceRowIcon) / 2, kSourceRowIcon, kSourceRowIcon);
    row.title = QRect(textLeft, y, textWidth, titleMetrics.height());
    row.titleText = titleMetrics.elidedText(title, Qt::ElideRight, textWidth);
    y += titleMetrics.height() + kSourceRowLineGap;
    row.previewLines = elidedLines(preview, previewFont(font), textWidth, kPreviewLines);
    row.preview = QRect(textLeft, y, textWidth, previewMetrics.height());
    row.mark = QRect(rect.right() - kSourceRowPadding - kSourceRowIcon, rect.top() + kSourceRowPadding, kSourceRowIcon,
        kSourceRowIcon);
    return row;
}

void ComposePolishSourceDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The painter is shared between the rows, so the font and pen set here have to be undone by
    // the restore at the end.
    painter->save();
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, KestrumColors::cardRaised);
    // Anything but "excluded" counts as included, also a row without the role.
    const bool excluded = index.data(StateRole).toString() == QLatin1String("excluded");
    const RowLayout row =
        layoutRow(option.rect, option.font, index.data(Qt::DisplayRole).toString(), index.data(PreviewRole).toString());
    index.data(Qt::DecorationRole).value<QIcon>().paint(painter, row.icon);
    painter->setFont(option.font);
    painter->setPen(excluded ? KestrumColors::muted : KestrumColors::textPrimary);
    painter->drawText(row.title, Qt::AlignLeft | Qt::AlignVCenter, row.titleText);
    painter->setFont(previewFont(option.font));
    painter->setPen(excluded ? KestrumColors::muted : KestrumColors::textSecondary);
    // The layout gives the box of one preview line; line i is drawn in that box moved down by i
    // line heights.
    for (int i = 0; i < row.previewLines.size(); ++i)
        painter->drawText(
            row.preview.translated(0, i * row.preview.height()), Qt::AlignLeft | Qt::AlignVCenter, row.previewLines[i]);
    paintAppIcon(*painter, row.mark, excluded ? AppIcon::removeCircle : AppIcon::checkCircle,
        excluded ? KestrumColors::amber : KestrumColors::success);
    // The last row has no divider, although sizeHint reserves the pixel for it in every row.
    if (index.row() < index.model()->rowCount() - 1) {
        painter->setPen(KestrumColors::border);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    }
    painter->restore();
}

QSize ComposePolishSourceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = listRowWidth(option);
    // Laid out at the top left corner, so preview.top() is directly the height used above the
    // preview. With a title 16 px high and two preview lines of 14 px the row is 24 + 28 + 6 + 1 =
    // 59 px high; without a preview it is 31.
    const RowLayout row = layoutRow(
        QRect(0, 0, width, 0), option.font, index.data(Qt::DisplayRole).toString(), index.data(PreviewRole).toString());
    const int lines = static_cast<int>(row.previewLines.size());
    // The divider takes the row's last pixel.
    return QSize(width, row.preview.top() + lines * row.preview.height() + kSourceRowPadding + 1);
}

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
    // setModel and setItemDelegate do not take ownership, so both objects get the list as their
    // parent.
    model_ = new QStandardItemModel(list_);
    list_->setModel(model_);
    list_->setFixedHeight(148);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setItemDelegate(new ComposePolishSourceDelegate(list_));
    list_->setMouseTracking(true);
    // Rows are laid out again at a new width: their previews wrap differently.
    fitRowsToViewport(list_);
    // A scroll area receives its mouse events on the viewport; a filter on the list itself would
    // not see the taps.
    list_->viewport()->installEventFilter(new RowTapFilter(list_, this));
    column->addWidget(list_);
    connect(useAll_, &QPushButton::clicked, this, [this] {
        if (controller_)
            controller_->polish().useAllSources();
    });
    // Starts in the loading state: neither items nor an error are known until setSources is called
    // again.
    setSources(std::nullopt, std::nullopt);
}

void ComposePolishContextCard::setSources(
    const std::optional<std::vector<SourceItem>>& items, const std::optional<QString>& error)
{
    items_ = items;
    error_ = error;
    refresh();
}

// Shows either the message or the header, count and list, never both. An error wins over items
// that are present, then missing items mean loading, and an empty list has its own text.
void ComposePolishContextCard::refresh()
{
    const bool listed = items_ && !items_->empty() && !error_;
    header_->setVisible(listed);
    count_->setVisible(listed);
    list_->setVisible(listed);
    message_->setVisible(!listed);
    // The empty style sheet removes the warning colour left by an earlier failure.
    message_->setStyleSheet(error_ ? QStringLiteral("color: #e67e00;") : QString());
    if (error_)
        message_->setText(QStringLiteral("Polish context failed: ") + *error_);
    else if (!items_)
        message_->setText(QStringLiteral("Loading polish context..."));
    else if (items_->empty())
        message_->setText(QStringLiteral("Polish context: no Sources items selected yet."));
    // The messages above need no controller; the rows below do, because the exclusions live in its
    // state.
    if (!listed || !controller_)
        return;
    const QStringList& excluded = controller_->state().excludedPolishSourceIds;
    const int selected = static_cast<int>(_selectedPolishSources(*items_, excluded).size());
    const int total = static_cast<int>(items_->size());
    // Offered only while something is left out: with 3 of 5 selected it shows, with 5 of 5 it is
    // hidden.
    useAll_->setVisible(selected < total);
    count_->setText(polishContextCountLine(selected, total));
    // Going from 6 sources to 4 drops the last two rows here. setItem then replaces the remaining
    // ones, and the model deletes the items that stood there before.
    model_->setRowCount(total);
    const QColor normal = KestrumColors::textSecondary;
    const QColor dim = KestrumColors::muted;
    for (int i = 0; i < total; ++i) {
        // Model row i stands for items_[i]. activateRow relies on this order, so sorting or
        // filtering the model alone would open or toggle the wrong source.
        const SourceItem& item = (*items_)[static_cast<std::size_t>(i)];
        const bool out = excluded.contains(item.id);
        auto* cell = new QStandardItem(polishSourceTitle(item));
        cell->setData(_composeSourcePreview(item), ComposePolishSourceDelegate::PreviewRole);
        cell->setIcon(appIcon(iconForSourceType(item.type), out ? dim : normal, false, kSourceRowIcon));
        cell->setToolTip(QStringLiteral("View source details"));
        cell->setData(
            out ? QStringLiteral("excluded") : QStringLiteral("included"), ComposePolishSourceDelegate::StateRole);
        model_->setItem(i, cell);
    }
}

// Takes a row number from the view and checks it against items_, so a row beyond the current list
// does nothing. Toggling only informs the controller; the mark changes with the next refresh.
void ComposePolishContextCard::activateRow(int row, bool onIcon)
{
    if (!items_ || row < 0 || row >= static_cast<int>(items_->size()) || !controller_)
        return;
    // A copy, because a setSources call made while the tap is handled would replace items_ and
    // leave a reference dangling.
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
        // The first three sliders count in percent, the emoji slider has four steps, 0 to 3. The
        // ranges are set before the signals are connected further down.
        sliders_[i]->setRange(0, i == 3 ? 3 : 100);
        // Qt's default page step of 10 would throw the emoji slider from one end to the other.
        sliders_[i]->setPageStep(1);
        column->addWidget(sliders_[i]);
    }
    // clicked rather than toggled: setChecked in refresh emits only the latter, so showing the
    // state does not send it back.
    connect(toggle_, &QPushButton::clicked, this, [this](bool on) {
        if (controller_ && controller_->styleProfile())
            controller_->overrides().setStyleOverridesEnabled(*controller_->styleProfile(), on);
    });
    // Turns a slider position into an override, for example 37 into 0.37. The order of the cases
    // is the order of sliders_ and labels_. Positions are dropped while the sliders are disabled,
    // since the overrides are then off, and while refresh blocks this card's signals.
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

// Does nothing without a style profile, because the effective values are worked out from it; the
// card then keeps what it showed before.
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
    // The sliders prefer the stored override, while the line above shows the effective values.
    // With a tone override of 0.7 the slider stands at 70 whatever effective.tone is. The clamp
    // keeps label and slider in step: 1.3 is shown as 1.0 in both.
    const double shown[3] = {std::clamp(state.toneOverride.value_or(effective.tone), 0.0, 1.0),
        std::clamp(state.punchinessOverride.value_or(effective.punchiness), 0.0, 1.0),
        std::clamp(state.confidenceOverride.value_or(effective.confidence), 0.0, 1.0)};
    const char* names[3] = {"Tone: ", "Punchiness: ", "Confidence: "};
    // Two fallbacks: the effective level goes in as the default, and is used again if no level
    // comes back.
    const QString emoji =
        normalizePostEmojiLevel(state.emojiLevelOverride, effective.emojiLevel).value_or(effective.emojiLevel);
    // Lasts to the end of the method. It does not silence the sliders, which are objects of their
    // own, but the forwarding function asks for it; the sliders are blocked one by one as well.
    QSignalBlocker block(this);
    for (int i = 0; i < 3; ++i) {
        labels_[i]->setText(QString::fromLatin1(names[i]) + _percentLabel(shown[i]));
        sliders_[i]->blockSignals(true);
        // Rounded, not cut: 0.29 * 100 is slightly below 29 in floating point and would otherwise
        // show as 28.
        sliders_[i]->setValue(static_cast<int>(std::lround(shown[i] * 100)));
        sliders_[i]->blockSignals(false);
        sliders_[i]->setToolTip(_percentLabel(shown[i]));
    }
    labels_[3]->setText(QStringLiteral("Emoji usage: ") + emoji);
    sliders_[3]->blockSignals(true);
    sliders_[3]->setValue(_emojiLevelToSliderValue(emoji));
    sliders_[3]->blockSignals(false);
    sliders_[3]->setToolTip(emoji);
    // Disabled sliders still show the values in force, they just cannot be moved.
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
    // The label is what the user sees; the key travels as item data and is what the controller
    // stores and refresh looks up.
    for (const VoiceModePreset& preset : voiceModePresets())
        preset_->addItem(preset.label, preset.key);
    column->addWidget(preset_);
    column->addWidget(new QLabel(QStringLiteral("Post voice modes"), this));
    modes_ = new QPlainTextEdit(this);
    modes_->setPlaceholderText(QStringLiteral("humorous, mentoring, dry_sarcasm"));
    modes_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const int line = modes_->fontMetrics().lineSpacing();
    // One to three text lines high: at a line spacing of 17 px that is 29 to 63 px.
    modes_->setMinimumHeight(line + 12);
    modes_->setMaximumHeight(line * 3 + 12);
    column->addWidget(modes_);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Voice mode strength"), this));
    strength_ = new QSlider(Qt::Horizontal, this);
    // Counts in tenths, so position 4 stands for a strength of 0.4.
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
    // activated fires only when the user picks an entry, so setCurrentIndex in refresh does not
    // reach the controller.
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
    // Only the modes text is filled in here; the toggle, preset and strength take their state from
    // the first refresh.
    applyTexts();
}

void ComposeVoiceOverrideCard::applyTexts()
{
    // An equal text is not set again, which spares the cursor and the undo history while the user
    // types and refresh runs.
    if (!controller_ || modes_->toPlainText() == controller_->state().voiceModesOverrideText)
        return;
    // Unblocked, the new text would go back to the controller as if it had been typed.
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
    // findData gives -1 for a key that is not in the list; the first preset is then selected
    // instead of none.
    preset_->setCurrentIndex(std::max(0, preset_->findData(state.voiceModePreset)));
    preset_->setEnabled(on);
    modes_->setEnabled(on);
    applyTexts();
    // Without an override the strength shows as 0.4, slider position 4. This default is only
    // displayed, not written to the state.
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
    // Without reported controls the previous text stays; before the first report the label is
    // empty.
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
    auto* outer = new QVBoxLayout(this);
    // A long global instruction scrolls with the note; the buttons stay below, in view.
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(title, body));
    // An instruction of spaces only counts as none. The flag decides on the box here and on the
    // wording of the caption under the field.
    const bool global = !globalInstruction.trimmed().isEmpty();
    if (global) {
        column->addWidget(new QLabel(QStringLiteral("Global draft instruction also applies:"), body));
        auto* box = new QLabel(globalInstruction.trimmed(), body);
        box->setWordWrap(true);
        box->setStyleSheet(QStringLiteral("background: rgba(120,120,200,0.12); border-radius: 8px; padding: 8px;"));
        column->addWidget(box);
    }
    column->addWidget(new QLabel(platform + QStringLiteral(" polish note"), body));
    field_ = new QPlainTextEdit(note, body);
    field_->setPlaceholderText(QStringLiteral("Example: tighter hook, more concrete proof, shorter ending"));
    const int line = field_->fontMetrics().lineSpacing();
    field_->setMinimumHeight(line * 2 + 12);
    field_->setMaximumHeight(line * 5 + 12);
    column->addWidget(field_);
    column->addWidget(smallLabel(global ? QStringLiteral("Applied after the global draft instruction.")
                                        : QStringLiteral("Used only for this variant polish pass."),
        body));
    // The body has to be complete before it is handed over. The stretch gives spare height to the
    // scroll area, so the buttons keep theirs.
    auto* scroll = new DialogBodyScroll(body, this);
    scroll->setPreferredWidth(kPolishNoteWidth);
    outer->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("Polish"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The answer is stored before accept, so whoever reacts to the dialog closing can already read
    // it. Cancel leaves answer_ unset, whereas Polish with an empty field gives an empty string:
    // the caller can tell "no pass" from "a pass without a note".
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        answer_ = field_->toPlainText().trimmed();
        accept();
    });
    outer->addWidget(buttons);
    // Comes last, when the body and the buttons are both in the layout and count towards the size.
    fitDialogToScreen(this);
}

} // namespace corvanta

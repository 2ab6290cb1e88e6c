/*
 * Builds small editing widgets from stock Qt controls and ties them to callbacks given at
 * construction. An edit runs the callback and the owner answers through a setter; the setters do
 * not run the callback, so the answer cannot loop. The slider and the drop-down keep the user's
 * choice themselves, while the toggle chip, the chip list and the collapsible section change only
 * when the owner calls their setter. Apart from ProfileSwitcherCard, the widgets call the callback
 * without testing it, so it must not be empty.
 */
#include "writing/views/voice_profile_controls.h"

#include "core/text.h"
#include "ui/app_icons.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvanta {

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text.toUpper(), parent);
    label->setProperty("role", "muted");
    label->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600; letter-spacing: 1px;"));
    return label;
}

StyleSlider::StyleSlider(const QString& label, const QString& startLabel, const QString& endLabel,
    std::function<void(double)> onChange, QWidget* parent)
    : QWidget(parent), label_(label)
{
    setObjectName(QStringLiteral("StyleSlider_") + label);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(sectionLabel(label, this));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, kSteps);
    column->addWidget(slider_);
    auto* ends = new QHBoxLayout;
    auto* start = new QLabel(startLabel, this);
    auto* end = new QLabel(endLabel, this);
    start->setProperty("role", "muted");
    end->setProperty("role", "muted");
    ends->addWidget(start);
    ends->addStretch(1);
    ends->addWidget(end);
    column->addLayout(ends);
    // setValue blocks the signals of this widget, not those of the slider, so this lambda still
    // runs then and has to test signalsBlocked() itself. A slider position of 370 is reported as
    // 0.37.
    connect(slider_, &QSlider::valueChanged, this, [this, onChange = std::move(onChange)](int v) {
        if (!signalsBlocked())
            onChange(double(v) / kSteps);
    });
}

void StyleSlider::setValue(double value)
{
    const QSignalBlocker quiet(this);
    // Rounds to the nearest of the 1000 steps: 0.1234 becomes 123 and value() returns 0.123, while
    // 1.3 is clamped and stored as 1000.
    slider_->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * kSteps)));
}

double StyleSlider::value() const
{
    return double(slider_->value()) / kSteps;
}

ToggleChip::ToggleChip(const QString& label, std::function<void()> onTap, QWidget* parent) : QPushButton(label, parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { border-radius: 14px; padding: 4px 12px; border: 1px solid %1; }"
                                 "QPushButton:checked { border: 1px solid %2; background: %3; }")
                      .arg(KestrumColors::border.name(), KestrumColors::accent.name(),
                          KestrumColors::accentTint.name(QColor::HexArgb)));
    // The owner decides the selection.
    connect(this, &QPushButton::clicked, this, [this, onTap = std::move(onTap)] {
        // Qt has already flipped the checked state when clicked arrives, so it is flipped back
        // before onTap. In the other order, a setSelected(true) made inside onTap would be undone.
        setChecked(!isChecked());
        onTap();
    });
}

// setChecked can emit toggled but not clicked, so this does not reach onTap.
void ToggleChip::setSelected(bool selected)
{
    setChecked(selected);
}

ChoiceField::ChoiceField(const QString& label, std::vector<std::pair<QString, QString>> options,
    std::function<void(const QString&)> onChange, QWidget* parent)
    : QWidget(parent), onChange_(std::move(onChange))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(label, this);
    column->addWidget(caption);
    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("ChoiceField_") + label);
    combo_->addItem(QStringLiteral("Unset"), QString());
    for (const auto& [key, shown] : options)
        combo_->addItem(shown, key);
    column->addWidget(combo_);
    // activated comes from the user's choice, even when the same entry is picked again, and not
    // from setting the index in code.
    connect(combo_, &QComboBox::activated, this, &ChoiceField::choose);
}

void ChoiceField::setValue(const QString& value)
{
    // Keeps others who listen to the combo box from seeing a change. For an unknown key findData
    // gives -1, and that index clears the selection.
    const QSignalBlocker quiet(combo_);
    combo_->setCurrentIndex(combo_->findData(value));
}

// A direct call reports the key without moving the combo box's own selection; an index outside the
// list, such as -1, is ignored.
void ChoiceField::choose(int index)
{
    if (index >= 0 && index < combo_->count())
        onChange_(combo_->itemData(index).toString());
}

namespace {

// One item of a chip list with its close button.
QFrame* chipFor(const QString& text, std::function<void()> onRemove, QWidget* parent)
{
    auto* chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("Chip"));
    // The selector names the chip because QLabel is a QFrame too; a plain QFrame rule would also
    // draw the border around the inner text.
    chip->setStyleSheet(QStringLiteral("QFrame#Chip { border: 1px solid %1; border-radius: 12px; background: %2; }")
                            .arg(KestrumColors::border.name(), KestrumColors::card.name()));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 2, 4, 2);
    row->setSpacing(4);
    row->addWidget(new QLabel(text, chip));
    auto* close = new QToolButton(chip);
    close->setObjectName(QStringLiteral("ChipRemove"));
    close->setToolTip(QStringLiteral("Remove"));
    close->setAutoRaise(true);
    close->setIcon(appIcon(AppIcon::close, KestrumColors::muted, false, 14));
    close->setProperty("item", text);
    row->addWidget(close);
    QObject::connect(close, &QToolButton::clicked, chip, std::move(onRemove));
    return chip;
}

} // namespace

ChipListEditor::ChipListEditor(const QString& label, const QString& help, const QString& hint,
    std::function<void(const QStringList&)> onChange, QWidget* parent)
    : QWidget(parent), onChange_(std::move(onChange))
{
    setObjectName(QStringLiteral("ChipListEditor_") + label);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(sectionLabel(label, this));
    auto* helpLabel = new QLabel(help, this);
    helpLabel->setProperty("role", "muted");
    helpLabel->setWordWrap(true);
    column->addWidget(helpLabel);
    chips_ = new QWidget(this);
    flow_ = new FlowLayout(chips_);
    column->addWidget(chips_);
    auto* inputRow = new QHBoxLayout;
    input_ = new QLineEdit(this);
    input_->setPlaceholderText(hint);
    add_ = new QToolButton(this);
    add_->setToolTip(QStringLiteral("Add"));
    add_->setIcon(appIcon(AppIcon::plus, KestrumColors::textPrimary, false, 18));
    add_->setFixedSize(36, 36);
    inputRow->addWidget(input_, 1);
    inputRow->addWidget(add_);
    column->addLayout(inputRow);
    connect(add_, &QToolButton::clicked, this, &ChipListEditor::_add);
    connect(input_, &QLineEdit::returnPressed, this, &ChipListEditor::_add);
}

QToolButton* ChipListEditor::removeButton(const QString& item) const
{
    for (QToolButton* button : chips_->findChildren<QToolButton*>(QStringLiteral("ChipRemove"))) {
        if (button->property("item").toString() == item)
            return button;
    }
    return nullptr;
}

void ChipListEditor::setItems(const QStringList& items)
{
    if (items == items_ && flow_->count() == items.size())
        return;
    items_ = items;
    while (QLayoutItem* item = flow_->takeAt(0)) {
        // The call may come from a chip's own close button, through _remove and the owner's
        // callback, so the chip must outlive its running clicked handler; deleteLater waits for
        // the event loop. The layout item is separate from the widget and can be deleted at once.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The text is captured by value, since the loop variable refers into items_, which a later
    // call replaces.
    for (const QString& text : items_)
        flow_->addWidget(chipFor(
            text, [this, text] { _remove(text); }, chips_));
    chips_->setVisible(!items_.isEmpty());
    updateGeometry();
}

// items_ is left alone here; the new chip appears when the owner passes the list back through
// setItems. A duplicate clears the input without a report: with "calm" present, "calm" adds
// nothing, but "Calm" counts as new because the comparison is case-sensitive.
void ChipListEditor::_add()
{
    const QString text = trimText(input_->text());
    if (text.isEmpty())
        return;
    input_->clear();
    if (!items_.contains(text))
        onChange_(items_ + QStringList{text});
}

// Works on a copy and drops every equal entry, so removing a from a, b, a reports just b.
void ChipListEditor::_remove(const QString& item)
{
    QStringList rest = items_;
    rest.removeAll(item);
    onChange_(rest);
}

ProfileSwitcherCard::ProfileSwitcherCard(std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), onTap_(std::move(onTap))
{
    setObjectName(QStringLiteral("ProfileSwitcher"));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        QStringLiteral("QFrame#ProfileSwitcher { border: 1px solid %1; border-radius: 12px; background: %2; }")
            .arg(KestrumColors::border.name(), KestrumColors::card.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(sectionLabel(QStringLiteral("Editing"), this));
    nameLabel_ = new QLabel(this);
    QFont bold = scaledFont(nameLabel_->font(), 1.15);
    bold.setBold(true);
    nameLabel_->setFont(bold);
    nameLabel_->setMinimumWidth(40);
    // Ignored keeps the text's length out of the layout, so a long name is shortened to the card's
    // width instead of widening the card.
    nameLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(nameLabel_);
    row->addLayout(texts, 1);
    auto* arrow = new QLabel(this);
    arrow->setPixmap(appIcon(AppIcon::chevronDown, KestrumColors::textSecondary, false, 20).pixmap(20, 20));
    row->addWidget(arrow);
}

void ProfileSwitcherCard::setName(const QString& name)
{
    name_ = name;
    elide();
}

// Starts from the full name_ and not from the shown text, so letters cut off at a narrow width
// return when the card grows.
void ProfileSwitcherCard::elide()
{
    nameLabel_->setText(nameLabel_->fontMetrics().elidedText(name_, Qt::ElideRight, std::max(40, nameLabel_->width())));
}

// A release counts only inside the card, so the user can cancel a press by dragging out before
// letting go.
void ProfileSwitcherCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
        onTap_();
}

void ProfileSwitcherCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    elide();
}

CollapsibleSection::CollapsibleSection(
    const QString& title, std::function<void()> onToggle, QWidget* parent, std::optional<int> leadingIcon)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    header_ = new QPushButton(this);
    header_->setObjectName(QStringLiteral("SectionHeader_") + title);
    // The button has no text of its own, only child labels, so its accessible name is set
    // explicitly.
    header_->setAccessibleName(title);
    header_->setProperty("variant", "text");
    header_->setMinimumHeight(40);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    if (leadingIcon) {
        auto* icon = new QLabel(header_);
        icon->setPixmap(appIcon(AppIcon(*leadingIcon), KestrumColors::textSecondary, false, 18).pixmap(18, 18));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
    }
    auto* titleLabel = new QLabel(title, header_);
    // The label lies over the button; letting mouse events through makes a click on it reach
    // header_.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(titleLabel);
    row->addStretch(1);
    arrow_ = new QLabel(header_);
    arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(arrow_);
    column->addWidget(header_);
    bodyWidget_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(bodyWidget_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(18);
    column->addWidget(bodyWidget_);
    connect(header_, &QPushButton::clicked, this, [onToggle = std::move(onToggle)] { onToggle(); });
    // Comes last because setOpen uses arrow_ and bodyWidget_; it also gives the arrow its first
    // picture.
    setOpen(false);
}

void CollapsibleSection::setOpen(bool open)
{
    open_ = open;
    arrow_->setPixmap(appIcon(open ? AppIcon::chevronUp : AppIcon::chevronDown, KestrumColors::textSecondary, false, 18)
                          .pixmap(18, 18));
    // A hidden body takes no room in the column, so a closed section shrinks to its header.
    bodyWidget_->setVisible(open);
}

} // namespace corvanta

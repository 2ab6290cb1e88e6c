#pragma once

#include "ui/components/flow_layout.h"

#include <QFrame>
#include <QLayout>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;
class QVBoxLayout;

// The small controls of the voice and style page. They show what they are given and report
// edits; their owner keeps the values.
namespace corvanta {

// A small grey caption in capitals.
QLabel* sectionLabel(const QString& text, QWidget* parent = nullptr);

// A caption, a continuous 0..1 slider and the labels of both ends under it.
class StyleSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 1000;
    StyleSlider(const QString& label, const QString& startLabel, const QString& endLabel,
        std::function<void(double)> onChange, QWidget* parent = nullptr);
    QSlider* slider() const { return slider_; }
    QString label() const { return label_; }
    // Shown clamped to 0..1; reports nothing.
    void setValue(double value);
    double value() const;

private:
    QString label_;
    QSlider* slider_ = nullptr;
};

// A rounded chip; a selected one is outlined and highlighted.
class ToggleChip : public QPushButton {
    Q_OBJECT
public:
    ToggleChip(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
};

// A labelled drop-down: "Unset" (the empty text) first, then the options; a value that is
// none of the keys shows no selection.
class ChoiceField : public QWidget {
    Q_OBJECT
public:
    ChoiceField(const QString& label, std::vector<std::pair<QString, QString>> options,
        std::function<void(const QString&)> onChange, QWidget* parent = nullptr);
    QComboBox* comboBox() const { return combo_; }
    void setValue(const QString& value);
    // Reports the key of entry `index` as a user's choice would.
    void choose(int index);

private:
    QComboBox* combo_ = nullptr;
    std::function<void(const QString&)> onChange_;
};

// A label, a help text, the items as removable chips and an input that adds one item.
class ChipListEditor : public QWidget {
    Q_OBJECT
public:
    ChipListEditor(const QString& label, const QString& help, const QString& hint,
        std::function<void(const QStringList&)> onChange, QWidget* parent = nullptr);
    QLineEdit* input() const { return input_; }
    QToolButton* addButton() const { return add_; }
    const QStringList& items() const { return items_; }
    // The close button of the chip showing `item`, or null.
    QToolButton* removeButton(const QString& item) const;
    // Rebuilds the chips only when the items differ.
    void setItems(const QStringList& items);

private:
    // Reports the items with the trimmed input added when it is new; clears the input.
    void _add();
    void _remove(const QString& item);

    QStringList items_;
    QWidget* chips_ = nullptr;
    FlowLayout* flow_ = nullptr;
    QLineEdit* input_ = nullptr;
    QToolButton* add_ = nullptr;
    std::function<void(const QStringList&)> onChange_;
};

// The full-width card naming the profile being edited; a tap opens the switch sheet.
class ProfileSwitcherCard : public QFrame {
    Q_OBJECT
public:
    ProfileSwitcherCard(std::function<void()> onTap, QWidget* parent = nullptr);
    void setName(const QString& name);
    QString name() const { return name_; }
    QLabel* nameLabel() const { return nameLabel_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString name_;
    QLabel* nameLabel_ = nullptr;
    std::function<void()> onTap_;
};

// A header with a title and an arrow; the body follows it while open.
class CollapsibleSection : public QWidget {
    Q_OBJECT
public:
    // `leadingIcon` (an AppIcon) goes before the title when given.
    CollapsibleSection(const QString& title, std::function<void()> onToggle, QWidget* parent = nullptr,
        std::optional<int> leadingIcon = std::nullopt);
    QVBoxLayout* body() const { return bodyLayout_; }
    QPushButton* header() const { return header_; }
    void setOpen(bool open);
    bool isOpen() const { return open_; }

private:
    QPushButton* header_ = nullptr;
    QLabel* arrow_ = nullptr;
    QWidget* bodyWidget_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    bool open_ = false;
};

} // namespace corvanta

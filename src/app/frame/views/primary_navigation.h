#pragma once

#include "frame/kestrum_page.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace corvanta {

using DestinationTap = std::function<void(PrimaryDestination)>;

// One destination in the side rail: icon and label in a full-width row; the selected row
// fades in a tinted background.
class PrimaryRailItem : public QAbstractButton {
    Q_OBJECT
public:
    PrimaryRailItem(PrimaryDestination destination, bool selected, QWidget* parent = nullptr);
    PrimaryDestination destination() const { return destination_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    PrimaryDestination destination_;
    bool selected_;
    bool hovered_ = false;
    double selection_ = 0; // 0..1, animated
    QVariantAnimation* animation_ = nullptr;
};

// One destination in the bottom bar: icon above a small label.
class PrimaryNavButton : public QAbstractButton {
    Q_OBJECT
public:
    PrimaryNavButton(PrimaryDestination destination, bool selected, QWidget* parent = nullptr);
    PrimaryDestination destination() const { return destination_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PrimaryDestination destination_;
    bool selected_;
};

// The 220-pixel side rail of wide windows: the brand row, then the five destinations.
class PrimarySideRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 220;
    PrimarySideRail(PrimaryDestination current, DestinationTap onTap, QWidget* parent = nullptr);
    PrimaryRailItem* item(PrimaryDestination destination) const;
    void setCurrent(PrimaryDestination current);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<PrimaryRailItem*> items_;
};

// The 64-pixel bottom bar of narrow windows: five equally wide buttons.
class PrimaryBottomNav : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;
    PrimaryBottomNav(PrimaryDestination current, DestinationTap onTap, QWidget* parent = nullptr);
    PrimaryNavButton* button(PrimaryDestination destination) const;
    void setCurrent(PrimaryDestination current);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<PrimaryNavButton*> buttons_;
};

} // namespace corvanta

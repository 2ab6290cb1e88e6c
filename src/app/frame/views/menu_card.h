#pragma once

#include "ui/app_icons.h"

#include <QFrame>
#include <QList>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace corvanta {

class TapFrame;

// The rounded bordered panel of the More and Settings pages; rows added to it are separated by
// thin lines.
class MenuCard : public QFrame {
    Q_OBJECT
public:
    explicit MenuCard(QWidget* parent = nullptr);
    void addRow(QWidget* row);
    int rowCount() const { return rows_; }

private:
    QVBoxLayout* layout_ = nullptr;
    int rows_ = 0;
};

// One menu row: an icon tile, a title over a subtitle and a chevron; a tap runs `onTap`.
TapFrame* buildMenuRow(AppIcon icon, const QString& title, const QString& subtitle, std::function<void()> onTap,
    QWidget* parent = nullptr);
// A section heading in capitals, small and muted.
QLabel* buildSectionLabel(const QString& text, QWidget* parent = nullptr);
// A centred small muted line at the end of a page.
QLabel* buildFooter(const QString& text, QWidget* parent = nullptr);

// A round badge with an accent-to-violet gradient and one letter.
class AvatarBadge : public QWidget {
    Q_OBJECT
public:
    AvatarBadge(const QString& initial, int diameter, QWidget* parent = nullptr);
    QString initial() const { return initial_; }
    void setInitial(const QString& initial)
    {
        initial_ = initial;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString initial_;
};

} // namespace corvanta

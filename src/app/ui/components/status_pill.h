#pragma once

#include "core/pill_tone.h"
#include "ui/app_icons.h"

#include <QColor>
#include <QFont>
#include <QWidget>
#include <optional>

class QPainter;

namespace corvanta {

struct PillToneColors {
    QColor background;
    QColor foreground;
};

PillToneColors pillToneColors(PillTone tone);

// A stadium-shaped label in its tone's colours, with an optional leading icon. Lists that
// paint their rows draw the same pill through paint() and sizeFor().
class StatusPill : public QWidget {
    Q_OBJECT
public:
    StatusPill(
        const QString& label, PillTone tone, std::optional<AppIcon> icon = std::nullopt, QWidget* parent = nullptr);

    QString label() const { return label_; }
    PillTone tone() const { return tone_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QFont pillFont(const QFont& base);
    static QSize sizeFor(const QFont& base, const QString& label, bool withIcon);
    static void paint(QPainter& painter, const QRect& rect, const QFont& base, const QString& label, PillTone tone,
        std::optional<AppIcon> icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    PillTone tone_;
    std::optional<AppIcon> icon_;
};

} // namespace corvanta

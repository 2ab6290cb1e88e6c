#pragma once

#include "core/instant.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStyledItemDelegate>
#include <memory>

namespace corvanta {

// Paints one conflict card of the sync conflicts list and turns clicks on its buttons into
// signals carrying the conflict id.
class SyncConflictCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { none, keepMine, keepTheirs, togglePayloads };

    // Where everything of one card lies, for an item rectangle.
    struct Geometry {
        QRect card;
        QRect title;
        QRect entityId;
        QRect pill;
        QRect change;
        QRect detected;
        // Each side: its heading and a preview of what it holds.
        QRect mineBox;
        QRect mineLabel;
        QRect mineText;
        QRect theirsBox;
        QRect theirsLabel;
        QRect theirsText;
        // What the row holds when it holds neither side; empty when there is no such line.
        QRect rowNow;
        QRect keepMine;
        QRect keepTheirs;
        QRect toggle;
        QRect localLabel;
        QRect localBox;
        QRect remoteLabel;
        QRect remoteBox;
        int height = 0;
    };

    SyncConflictCardDelegate(std::shared_ptr<const Clock> clock, QObject* parent = nullptr);

    Geometry geometry(const QRect& itemRect, const QFont& font, const QModelIndex& index) const;
    Part partAt(const QRect& itemRect, const QFont& font, const QModelIndex& index, const QPoint& pos) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QFont titleFont(const QFont& base);
    static QFont smallFont(const QFont& base);
    static QFont monoFont(const QFont& base);

signals:
    void keepMineClicked(const QString& conflictId);
    void keepTheirsClicked(const QString& conflictId);
    void togglePayloadsClicked(const QString& conflictId);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

private:
    int payloadTextHeight(const QModelIndex& index, int role, const QString& text, int width, const QFont& mono) const;

    std::shared_ptr<const Clock> clock_;
    QElapsedTimer spin_;
    mutable QHash<QString, int> heightCache_;
};

} // namespace corvanta

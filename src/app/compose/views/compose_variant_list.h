#pragma once

#include "core/keyed_list_model.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/variants_table.h"

#include <QStyledItemDelegate>
#include <optional>

namespace corvanta {

// One listed variant with what its item shows beside the text.
struct ComposeVariantRow {
    Variant variant;
    std::optional<PublishLog> posted; // the newest posted log
    QString polishNote; // the variant's own polish note, trimmed
    bool busy = false; // a polish or humanize of its own is running

    bool operator==(const ComposeVariantRow&) const = default;
};

// The visible variants of the loaded draft, keyed by id.
class ComposeVariantListModel final : public KeyedListModel<ComposeVariantRow, QString> {
public:
    enum Role {
        PlatformRole = Qt::UserRole + 1,
        BodyRole,
        LengthRole, // "<length>/<limit>", empty without a limit
        OverLimitRole,
        PostedTooltipRole, // empty when not posted
        PublishedUrlRole,
        PolishNoteRole,
        IdRole,
        BusyRole, // a polish or humanize of this variant runs
    };
    explicit ComposeVariantListModel(QObject* parent = nullptr);

protected:
    QVariant rowData(const ComposeVariantRow& row, int role) const override;
};

// The buttons of one item, in the order they are drawn.
enum class ComposeVariantAction { copy, openComposer, confirmPosted, queue, edit, remove, polish, humanize };

// Paints one variant (platform and length, posted mark, three lines of text, the published
// address and polish note) with a row of icon buttons; a click on a button asks for its
// action, a click elsewhere on the item for the edit.
class ComposeVariantDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where a button sits inside an item's rectangle.
    static QRect actionRect(const QRect& item, ComposeVariantAction action);
    static QString actionTooltip(ComposeVariantAction action, const QString& platform);

signals:
    void actionRequested(const QString& variantId, ComposeVariantAction action);
};

} // namespace corvanta

#pragma once

#include "core/keyed_list_model.h"
#include "data/db/tables/variants_table.h"

#include <QStyledItemDelegate>

namespace corvanta {

// The visible variants of the loaded draft, keyed by id.
class ComposeVariantListModel final : public KeyedListModel<Variant, QString> {
public:
    enum Role { PlatformRole = Qt::UserRole + 1, BodyRole };
    explicit ComposeVariantListModel(QObject* parent = nullptr);

protected:
    QVariant rowData(const Variant& row, int role) const override;
};

// Paints one variant: its platform in capitals over the first lines of its text, with a thin
// divider below.
class ComposeVariantDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace corvanta

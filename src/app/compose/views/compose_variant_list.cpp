#include "compose/views/compose_variant_list.h"

#include "ui/kestrum_theme.h"

#include <QPainter>

namespace corvanta {

ComposeVariantListModel::ComposeVariantListModel(QObject* parent)
    : KeyedListModel<Variant, QString>([](const Variant& v) { return v.id; }, parent)
{}

QVariant ComposeVariantListModel::rowData(const Variant& row, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case BodyRole:
        return row.body;
    case PlatformRole:
        return row.platform;
    default:
        return {};
    }
}

namespace {
constexpr int kPadding = 10;
constexpr int kBodyLines = 3;
} // namespace

void ComposeVariantDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect box = option.rect.adjusted(kPadding, kPadding / 2, -kPadding, -kPadding / 2);
    QFont heading = option.font;
    heading.setBold(true);
    heading.setPointSizeF(option.font.pointSizeF() * 0.85);
    painter->setFont(heading);
    painter->setPen(KestrumColors::accent);
    const QFontMetrics headingMetrics(heading);
    painter->drawText(QRect(box.left(), box.top(), box.width(), headingMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, index.data(ComposeVariantListModel::PlatformRole).toString().toUpper());
    painter->setFont(option.font);
    painter->setPen(KestrumColors::textPrimary);
    const QRect text(
        box.left(), box.top() + headingMetrics.height() + 2, box.width(), box.height() - headingMetrics.height() - 2);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        index.data(ComposeVariantListModel::BodyRole).toString().left(600));
    painter->setPen(KestrumColors::border);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

QSize ComposeVariantDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics metrics(option.font);
    return QSize(option.rect.width(), kPadding + metrics.height() * (kBodyLines + 1) + 2);
}

} // namespace corvanta

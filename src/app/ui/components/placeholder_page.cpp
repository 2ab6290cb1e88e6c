/*
 * Lays out a heading, a muted subtitle and a card that centres an EmptyState, all built once in
 * the constructor from the title and icon passed in.
 */
#include "ui/components/placeholder_page.h"

#include "ui/components/empty_state.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace corvanta {

PlaceholderPage::PlaceholderPage(const QString& screenName, const QString& title, AppIcon icon, QWidget* parent)
    : QWidget(parent), title_(title)
{
    setObjectName(screenName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 32);
    layout->setSpacing(0);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("PageTitle"));
    heading->setProperty("role", "title");
    // Changes a copy of the label's own font, so the family stays and just size and weight differ.
    QFont f = heading->font();
    f.setPixelSize(24);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    layout->addWidget(heading);
    layout->addSpacing(4);
    auto* subtitle = new QLabel(QStringLiteral("This page arrives in an upcoming update."), this);
    subtitle->setProperty("role", "muted");
    layout->addWidget(subtitle);
    layout->addSpacing(20);

    auto* card = new QFrame(this);
    card->setProperty("role", "card");
    auto* cardLayout = new QVBoxLayout(card);
    card->setMinimumHeight(280);
    cardLayout->setContentsMargins(24, 40, 24, 40);
    // Equal stretches above and below keep the EmptyState in the middle as the card grows.
    cardLayout->addStretch(1);
    cardLayout->addWidget(new EmptyState(icon, QStringLiteral("%1 is on its way.").arg(title), std::nullopt, {}, card),
        0, Qt::AlignCenter);
    cardLayout->addStretch(1);
    // Card and empty space below share the height 2 to 1: 600 pixels become 400 and 200. The card
    // keeps at least 280.
    layout->addWidget(card, 2);
    layout->addStretch(1);
}

} // namespace corvanta

/*
 * Lays out a scrolling menu whose rows push further pages over the current one. The constructor
 * builds the fixed part once: heading, an empty slot for the account, three titled cards and a
 * footer. Only the account row changes later: the controller's accountRowChanged signal runs
 * renderAccount, which throws the old row away and builds a new one from the controller's current
 * data. Page rows carry a build function that runs at the tap, so no page is created before it is
 * asked for.
 */
#include "frame/views/more_screen_v2.h"
#include "operations/views/analytics_screen.h"
#include "operations/views/system_screen_v2.h"

#include "frame/more_screen_controller.h"
#include "frame/views/menu_card.h"
#include "frame/views/pushed_page.h"
#include "publishing/views/bundle_builder_screen.h"
#include "publishing/views/publish_checklist_screen.h"
#include "sources/views/project_screen.h"
#include "frame/views/settings_screen_v2.h"
#include "frame/views/tap_frame.h"
#include "research/views/automation_screen.h"
#include "research/views/topic_research_screen.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

MoreScreenV2::MoreScreenV2(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("MoreScreenV2"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the width of the viewport; it scrolls once it needs more height than
    // there is.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(8);

    auto* heading = new QLabel(QStringLiteral("More"), content);
    heading->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 700;"));
    column->addWidget(heading);

    // Holds the account row's place between the heading and the first section, so that
    // renderAccount can add or drop the row without touching the rest of the column.
    accountSlot_ = new QVBoxLayout();
    column->addLayout(accountSlot_);

    // Adds a heading and a card to the column. The rows arrive without a parent and belong to
    // nobody until addRow takes them. The captures are references to locals, so this lambda must
    // not outlive the constructor.
    auto section = [&](const QString& label, std::vector<TapFrame*> rows) {
        column->addSpacing(8);
        column->addWidget(buildSectionLabel(label, content));
        auto* card = new MenuCard(content);
        for (TapFrame* r : rows)
            card->addRow(r);
        column->addWidget(card);
    };
    // Each page is built from the registry alone, so that a route gone to from it leads back to it.
    using Build = QWidget* (*)(ProviderContainer&, QWidget*);
    // Turns a build function into a tap callback. Build is a plain function pointer, so only
    // lambdas that capture nothing convert to it; a builder that held on to this screen would not
    // compile. The callback itself keeps `this`, which is fine as its row sits inside this screen.
    const auto opens = [this](Build build) { return [this, build] { pushPage(ref_, build); }; };
    section(QStringLiteral("Workspace"),
        {buildMenuRow(AppIcon::folder, QStringLiteral("Projects"), QStringLiteral("Switch or manage workspaces"),
            opens([](ProviderContainer& ref, QWidget* host) -> QWidget* { return new ProjectScreen(ref, host); }))});
    section(QStringLiteral("Posting"),
        {buildMenuRow(AppIcon::search, QStringLiteral("Topics research"),
             QStringLiteral("Find current topics and source leads"),
             opens(
                 [](ProviderContainer& ref, QWidget* host) -> QWidget* { return new TopicResearchScreen(ref, host); })),
            buildMenuRow(AppIcon::bolt, QStringLiteral("Automation rules"), QStringLiteral("Auto-publish triggers"),
                opens(
                    [](ProviderContainer& ref, QWidget* host) -> QWidget* { return new AutomationScreen(ref, host); })),
            buildMenuRow(AppIcon::chart, QStringLiteral("Analytics"), QStringLiteral("Reach, engagement, top posts"),
                opens([](ProviderContainer& ref, QWidget* host) -> QWidget* {
                    return new AnalyticsScreen(ref, systemClock(), host);
                })),
            // Without a preselected draft, unlike the route with a draft id.
            buildMenuRow(AppIcon::checklist, QStringLiteral("Publish checklist"),
                QStringLiteral("Pre-flight checks before posting"),
                opens([](ProviderContainer& ref, QWidget* host) -> QWidget* {
                    return new PublishChecklistScreen(ref, std::nullopt, host);
                })),
            buildMenuRow(AppIcon::layers, QStringLiteral("Bundles"),
                QStringLiteral("Cross-post waves and their checklist"),
                opens([](ProviderContainer& ref, QWidget* host) -> QWidget* {
                    return new BundleBuilderScreen(ref, host);
                }))});
    // These two rows bring their own callbacks instead of using `opens`: the first leaves the
    // pushing to pushSystemScreen, the second shares openSettings with the account row.
    section(QStringLiteral("System"),
        {buildMenuRow(AppIcon::sync, QStringLiteral("Sync & connectivity"),
             QStringLiteral("API base URL, sync runs, conflicts"), [this] { pushSystemScreen(ref_); }),
            buildMenuRow(AppIcon::palette, QStringLiteral("Settings"), QStringLiteral("Accounts, theme, defaults"),
                [this] { openSettings(); })});
    column->addSpacing(16);
    column->addWidget(buildFooter(QStringLiteral("corVanta · v2 redesign"), content));
    column->addStretch(1);

    controller_ = new MoreScreenController(ref, this);
    connect(controller_, &MoreScreenController::accountRowChanged, this, &MoreScreenV2::renderAccount);
    // Draws what the controller already holds, without waiting for a first change signal. Both
    // accountSlot_ and controller_ must be set before this call.
    renderAccount();
}

TapFrame* MoreScreenV2::row(const QString& title) const
{
    // Searches all levels below this screen, since rows sit inside cards inside the scroll area.
    // The match is exact and case-sensitive, and the account row is left out because it has
    // another object name.
    for (TapFrame* r : findChildren<TapFrame*>(QStringLiteral("MenuRow")))
        if (r->property("title").toString() == title)
            return r;
    return nullptr;
}

void MoreScreenV2::renderAccount()
{
    // The old row is hidden at once, so that it never shows beside the new one, but deleted later
    // in case it is still handling a tap. Clearing the pointer keeps accountRow() from returning a
    // row on its way out.
    if (accountRow_) {
        accountRow_->hide();
        accountRow_->deleteLater();
        accountRow_ = nullptr;
    }
    const auto& account = controller_->accountRow();
    if (!account)
        return;
    accountRow_ = new TapFrame(this);
    accountRow_->setObjectName(QStringLiteral("AccountRow"));
    accountRow_->setStyleSheet(
        QStringLiteral("#AccountRow { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(KestrumColors::card.name(), KestrumColors::border.name()));
    auto* layout = new QHBoxLayout(accountRow_);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    layout->addWidget(new AvatarBadge(account->initial, 40, accountRow_));
    auto* texts = new QVBoxLayout();
    auto* name = new QLabel(account->name, accountRow_);
    name->setObjectName(QStringLiteral("AccountName"));
    name->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; background: transparent;"));
    // A label otherwise asks for at least the width of its whole text, and a long name would push
    // the page wider than the window. With a minimum of 1 it is cut off instead; the e-mail below
    // gets the same.
    name->setMinimumWidth(1);
    texts->addWidget(name);
    if (account->email) {
        auto* email = new QLabel(*account->email, accountRow_);
        email->setObjectName(QStringLiteral("AccountEmail"));
        email->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(KestrumColors::muted.name()));
        email->setMinimumWidth(1);
        texts->addWidget(email);
    }
    layout->addLayout(texts, 1);
    auto* chevron = new QLabel(QStringLiteral("›"), accountRow_);
    chevron->setStyleSheet(QStringLiteral("font-size: 18px; background: transparent;"));
    layout->addWidget(chevron);
    connect(accountRow_, &TapFrame::tapped, this, [this] { openSettings(); });
    // Adding the row to the slot also moves it from this screen to the scrolled content widget,
    // which owns it from here on.
    accountSlot_->addWidget(accountRow_);
}

void MoreScreenV2::openSettings()
{
    // The builder uses only the arguments it is handed, as the menu's page builders do, so it
    // depends on nothing in this screen.
    pushPage(ref_, [](ProviderContainer& ref, QWidget* host) -> QWidget* { return new SettingsScreenV2(ref, host); });
}

} // namespace corvanta

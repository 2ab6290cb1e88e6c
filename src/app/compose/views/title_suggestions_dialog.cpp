/*
 * Builds the dialog once from the given content, with one of three bodies: a progress bar, a hint
 * or the title chips. A chip or the generate button goes through choose(), which stores the answer
 * and accepts; closing rejects and leaves the answer at its default. The caller should therefore
 * look at the dialog's result before it uses the answer.
 */
#include "compose/views/title_suggestions_dialog.h"

#include "ui/app_icons.h"
#include "ui/components/flow_layout.h"
#include "ui/dialog_fit.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
constexpr int kDialogWidth = 560;
constexpr int kChipTextWidth = 420;
} // namespace

TitleSuggestionsDialog::TitleSuggestionsDialog(const TitleSuggestionsDialogContent& content, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TitleSuggestionsDialog"));
    setWindowTitle(QStringLiteral("Title suggestions"));
    setFixedWidth(kDialogWidth);
    auto* layout = new QVBoxLayout(this);
    auto* info = new QLabel(content.infoLine, this);
    info->setObjectName(QStringLiteral("info"));
    info->setProperty("role", "muted");
    info->setFont(scaledFont(info->font(), 0.85));
    layout->addWidget(info);
    // Made before the cases split, so chips() has a box to search and gives an empty list when
    // there are no chips.
    chipBox_ = new QWidget(this);
    new FlowLayout(chipBox_, 8, 8);
    // Busy comes first: titles already in the content are not shown while it is set.
    if (content.busy) {
        auto* bar = new QProgressBar(this);
        // Equal ends of the range make Qt show a bar that moves without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumHeight(4);
        layout->addWidget(bar);
    } else if (content.titles.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("Add source titles or notes to get suggestions."), this);
        empty->setWordWrap(true);
        layout->addWidget(empty);
    } else {
        for (const QString& text : content.titles) {
            auto* chip = new QPushButton(chipBox_);
            chip->setIcon(appIcon(AppIcon::pencil, KestrumColors::accent));
            // Only the label is shortened. The property and the click handler keep the full title,
            // so a cut text with an ellipsis is never applied.
            chip->setText(fontMetrics().elidedText(text, Qt::ElideRight, kChipTextWidth));
            chip->setToolTip(QStringLiteral("Use title"));
            chip->setProperty("title", text);
            connect(chip, &QPushButton::clicked, this, [this, text] {
                choose({TitleSuggestionsDialogChoice::Kind::apply, text});
            });
            chipBox_->layout()->addWidget(chip);
        }
        // Many titles scroll; the buttons stay below them, in view.
        auto* scroll = new DialogBodyScroll(chipBox_, this);
        // The dialog's fixed width less both side margins, taking the right one to equal the left:
        // with margins of 11, 560 - 22 = 538.
        scroll->setPreferredWidth(kDialogWidth - 2 * layout->contentsMargins().left());
        layout->addWidget(scroll, 1);
    }
    auto* buttons = new QDialogButtonBox(this);
    // A button with the action role triggers neither accepted nor rejected of the box, so it needs
    // its own connection below.
    generate_ = buttons->addButton(QStringLiteral("Generate with AI"), QDialogButtonBox::ActionRole);
    generate_->setIcon(appIcon(AppIcon::sparkles, KestrumColors::accent));
    generate_->setEnabled(content.generateEnabled);
    connect(generate_, &QPushButton::clicked, this, [this] {
        choose({TitleSuggestionsDialogChoice::Kind::generate, {}});
    });
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    fitDialogToScreen(this);
}

QList<QPushButton*> TitleSuggestionsDialog::chips() const
{
    return chipBox_->findChildren<QPushButton*>();
}

void TitleSuggestionsDialog::choose(TitleSuggestionsDialogChoice choice)
{
    // Stored before accept(), which ends the dialog and lets the caller read the answer.
    answer_ = std::move(choice);
    accept();
}

} // namespace corvanta

#pragma once

#include "core/registry.h"
#include "data/db/tables/source_items_table.h"

#include "compose/compose_controller.h"
#include "compose/compose_screen_rules.h"
#include "compose/views/compose_variant_list.h"

#include <QPointer>
#include <QWidget>
#include <map>

class QLabel;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class ComposeTitleSuggestionsCard;
class ComposeAutoFlowTemplateCard;
class ComposeAutoFlowStatusCard;

class AsyncView;
class CircularProgressIndicator;
class ComposeVariantListModel;
class FlowLayout;
class ComposePolishContextCard;
class ComposeStyleDebugCard;
class ComposeStyleOverrideCard;
class ComposeVoiceOverrideCard;
class PostTagSuggestionCard;
class ProviderContainer;

// The classic compose page: it renders the controller's state and forwards input. Sections
// of later features slot into `sectionWidget`; app bar actions run through `runAction`.
class ComposeScreen : public QWidget {
    Q_OBJECT
public:
    ComposeScreen(ProviderContainer& ref, ComposeRouteArgs route, QWidget* parent = nullptr);

    ComposeController* controller() const { return controller_; }
    AsyncView* body() const { return body_; }
    QPlainTextEdit* editor() const { return editor_; }
    QPlainTextEdit* instructionField() const { return instruction_; }
    QToolButton* actionButton(ComposeAction action) const;
    QToolButton* overflowButton() const { return overflow_; }
    QToolButton* suggestTitleButton() const { return suggestTitle_; }
    QLabel* draftLabel() const { return draftLabel_; }
    QLabel* statusErrorIcon() const { return statusIcon_; }
    QLabel* canonicalStatusLabel() const { return canonicalText_; }
    QWidget* section(ComposeSection section) const;
    QStackedWidget* variantsArea() const { return variantsStack_; }
    QListView* variantList() const { return variantList_; }
    // The count and batch buttons above the variant list.
    QWidget* variantsHeader() const { return variantsHeader_; }
    // The overflow menu's entries as it would open now.
    std::vector<ComposeMenuEntry> overflowEntries() const;
    bool isCompact() const { return compact_; }
    // Polish context, tags and override cards.
    ComposePolishContextCard* polishContextCard() const { return polishContext_; }
    ComposeStyleOverrideCard* styleOverrideCard() const { return styleOverride_; }
    ComposeVoiceOverrideCard* voiceOverrideCard() const { return voiceOverride_; }
    ComposeStyleDebugCard* styleDebugCard() const { return styleDebug_; }
    PostTagSuggestionCard* tagCard() const { return tagCard_; }
    ComposeAutoFlowTemplateCard* autoFlowTemplateCard() const { return autoFlowTemplateCard_; }
    ComposeAutoFlowStatusCard* autoFlowStatusCard() const { return autoFlowStatusCard_; }

    // The handlers of one keystroke in the editor (public for the speed benchmark).
    void onEditorTextChanged();
    void refreshAppBar();
    void refreshCanonicalStatus();

    void runAction(ComposeAction action);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct ActionSlot {
        QWidget* holder = nullptr;
        QToolButton* button = nullptr;
        CircularProgressIndicator* spinner = nullptr;
    };

    ComposeController::Deps makeDeps();
    void buildAppBar(QVBoxLayout* root);
    void buildBody(QVBoxLayout* root);
    QWidget* sectionWidget(ComposeSection section);
    QWidget* buildTitleRow();
    QWidget* buildActivityCard();
    QWidget* buildQuickStart();
    QWidget* buildInstructionField();
    QWidget* buildCanonicalStatus();
    QWidget* buildEditor();
    QWidget* buildVariantError();
    QWidget* buildHumanizeRow();
    QWidget* buildVariantsArea();
    void refresh();
    void refreshSections();
    void refreshTitleRow();
    void refreshActivity();
    void refreshVariants();
    void runVariantAction(const QString& variantId, ComposeVariantAction action);
    void applyTexts();
    void layoutBoxes();
    int variantsBoxHeight(int available, int width) const;

    ProviderContainer& ref_;
    ComposeRouteArgs route_;
    QPointer<ComposeController> controller_;
    std::map<ComposeAction, ActionSlot> actions_;
    QToolButton* overflow_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* draftLabel_ = nullptr;
    AsyncView* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::map<ComposeSection, QWidget*> sections_;
    QLabel* titleText_ = nullptr;
    QToolButton* suggestTitle_ = nullptr;
    QToolButton* copyTitle_ = nullptr;
    FlowLayout* activityChips_ = nullptr;
    QPlainTextEdit* instruction_ = nullptr;
    QLabel* canonicalIcon_ = nullptr;
    QLabel* canonicalText_ = nullptr;
    QString canonicalShown_;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* variantErrorText_ = nullptr;
    QSlider* humanize_ = nullptr;
    QLabel* humanizeValue_ = nullptr;
    QStackedWidget* variantsStack_ = nullptr;
    QLabel* variantsMessage_ = nullptr;
    QWidget* variantsList_ = nullptr;
    QWidget* chipStrip_ = nullptr;
    QScrollArea* chipScroll_ = nullptr;
    QLabel* visibleCount_ = nullptr;
    QPushButton* humanizeVisible_ = nullptr;
    QPushButton* regenerateVisible_ = nullptr;
    QWidget* variantsHeader_ = nullptr;
    QListView* variantList_ = nullptr;
    ComposeVariantListModel* variantModel_ = nullptr;
    QStringList shownChipKeys_;
    QString shownChipCurrent_;
    bool compact_ = false;
    // Polish context, tags and override cards.
    QWidget* buildTagSection();
    void refreshPolishCards();
    void onScopedSources();
    ComposePolishContextCard* polishContext_ = nullptr;
    ComposeStyleOverrideCard* styleOverride_ = nullptr;
    ComposeVoiceOverrideCard* voiceOverride_ = nullptr;
    ComposeStyleDebugCard* styleDebug_ = nullptr;
    QWidget* tagSection_ = nullptr;
    PostTagSuggestionCard* tagCard_ = nullptr;
    std::optional<std::vector<SourceItem>> scopedSources_;
    ComposeTitleSuggestionsCard* titleCard_ = nullptr;
    // Auto flow cards.
    ComposeAutoFlowTemplateCard* autoFlowTemplateCard_ = nullptr;
    ComposeAutoFlowStatusCard* autoFlowStatusCard_ = nullptr;
};

// The page of the route "/compose" with a classic flag.
QWidget* buildComposeScreen(ProviderContainer& ref, const ComposeRouteArgs& route, QWidget* parent);

} // namespace corvanta

#pragma once

#include "core/registry.h"
#include "data/db/tables/source_items_table.h"

#include "compose/compose_controller.h"
#include "compose/compose_screen_rules.h"
#include "compose/views/compose_app_bar_actions.h"
#include "compose/views/compose_variants_section.h"
#include "ui/busy_focus_keeper.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class ComposeTitleSuggestionsCard;
class ComposeAutoFlowTemplateCard;
class ComposeAutoFlowStatusCard;

class AsyncView;
class NoticeBanner;
class ComposeCanonicalStatusRow;
class ComposeWrappedText;
class ComposeInstructionField;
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
    ~ComposeScreen() override;

    ComposeController* controller() const { return controller_; }
    AsyncView* body() const { return body_; }
    QPlainTextEdit* editor() const { return editor_; }
    // Under the editor: why it holds typing, hidden while it takes typing.
    QLabel* editorHoldLine() const { return editorHold_; }
    // Says why the draft's editor takes no typing (its row was deleted elsewhere).
    NoticeBanner* notice() const { return notice_; }
    QPlainTextEdit* instructionField() const;
    QToolButton* actionButton(ComposeAction action) const;
    QToolButton* overflowButton() const;
    QToolButton* suggestTitleButton() const { return suggestTitle_; }
    QLabel* draftLabel() const;
    QLabel* statusErrorIcon() const;
    QLabel* canonicalStatusLabel() const;
    QWidget* section(ComposeSection section) const;
    QStackedWidget* variantsArea() const { return variants_->area(); }
    QListView* variantList() const { return variants_->list(); }
    // The count and batch buttons above the variant list.
    QWidget* variantsHeader() const { return variants_->header(); }
    // The overflow menu's entries as it would open now.
    std::vector<ComposeMenuEntry> overflowEntries() const;
    bool isCompact() const;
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
    // Reads the editor's whole text and hands it to the controller.
    void handEditorText();
    void refreshAppBar();
    void refreshCanonicalStatus();

    void runAction(ComposeAction action);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ComposeController::Deps makeDeps();
    void buildAppBar(QVBoxLayout* root);
    void buildBody(QVBoxLayout* root);
    QWidget* sectionWidget(ComposeSection section);
    QWidget* buildTitleRow();
    QWidget* buildActivityCard();
    QWidget* buildQuickStart();
    QWidget* buildEditor();
    QWidget* buildVariantError();
    QWidget* buildHumanizeRow();
    void refresh();
    void refreshSections();
    void refreshTitleRow();
    void refreshActivity();
    void applyTexts();
    void layoutBoxes();

    ProviderContainer& ref_;
    ComposeRouteArgs route_;
    QPointer<ComposeController> controller_;
    ComposeAppBarActions* appBarActions_ = nullptr;
    AsyncView* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::map<ComposeSection, QWidget*> sections_;
    ComposeWrappedText* titleText_ = nullptr;
    QToolButton* suggestTitle_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    QToolButton* copyTitle_ = nullptr;
    FlowLayout* activityChips_ = nullptr;
    ComposeInstructionField* instruction_ = nullptr;
    ComposeCanonicalStatusRow* canonicalStatus_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    // The editor's text as last read or set: a delivery is compared with it, not with the whole
    // document read again.
    QString editorShown_;
    // On a very large draft the text is read once typing pauses, not at each key: until then
    // the editor holds words the controller has not taken.
    QTimer* typingPause_ = nullptr;
    bool typingHeld_ = false;
    QLabel* editorHold_ = nullptr;
    NoticeBanner* notice_ = nullptr;
    QLabel* variantErrorText_ = nullptr;
    QSlider* humanize_ = nullptr;
    QLabel* humanizeValue_ = nullptr;
    ComposeVariantsSection* variants_ = nullptr;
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

#pragma once

#include "compose/views/compose_variant_list.h"
#include "ui/busy_focus_keeper.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>

class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace corvanta {

class ComposeController;
class ComposeVariantListModel;

// The variants card: platform chips, the count with the batch buttons, and the list of the
// visible variants (or the no-draft, loading, empty and error states in their place).
class ComposeVariantsSection : public QFrame {
    Q_OBJECT
public:
    ComposeVariantsSection(ComposeController* controller, QWidget* parent = nullptr);

    void refresh();
    // The card's height for `available` body height at `width`: the chips, the header and
    // three whole items, as far as the body allows, never below the card's share of it; with
    // fewer items to show, just their height.
    int boxHeight(int available, int width) const;

    QStackedWidget* area() const { return stack_; }
    QListView* list() const { return list_; }
    // The count and batch buttons above the list.
    QWidget* header() const { return header_; }

private:
    void runVariantAction(const QString& variantId, ComposeVariantAction action);

    QPointer<ComposeController> controller_;
    QStackedWidget* stack_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* listPage_ = nullptr;
    QWidget* chipStrip_ = nullptr;
    QScrollArea* chipScroll_ = nullptr;
    QLabel* visibleCount_ = nullptr;
    QPushButton* humanizeVisible_ = nullptr;
    QPushButton* regenerateVisible_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    QWidget* header_ = nullptr;
    QListView* list_ = nullptr;
    ComposeVariantListModel* model_ = nullptr;
    QStringList shownChipKeys_;
    QString shownChipCurrent_;
};

} // namespace corvanta

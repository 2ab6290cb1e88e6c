/*
 * Declares the checklist page and the list model behind its cards. The screen passes the
 * controller's reports into the model, the cards are painted from whole reports, and a click goes
 * back through clickFix to the controller.
 */
#pragma once

#include "core/keyed_list_model.h"

#include "publishing/bundle_checklist_controller.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvanta {

class RowClickListView;

// Rows are keyed by the bundle's id, so ids should be unique within a list. The painting code
// fetches reports with rowAt, which is why rowData answers the display role alone.
class BundleReportModel : public KeyedListModel<BundleReport> {
public:
    explicit BundleReportModel(QObject* parent)
        : KeyedListModel<BundleReport>([](const BundleReport& r) { return r.bundle.id; }, parent)
    {}

protected:
    QVariant rowData(const BundleReport& r, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(r.bundle.name) : QVariant();
    }
};

BundleChecklistDeps bundleChecklistDeps(ProviderContainer& ref, QWidget* page);

// Every bundle in scope against the seven checks, least ready first, with one-click fixes.
// Rules live in BundleChecklistController.
class BundlePublishChecklistScreen : public QWidget {
    Q_OBJECT
public:
    explicit BundlePublishChecklistScreen(ProviderContainer& ref, QWidget* parent = nullptr);
    // Lets the caller supply the callbacks for messages, navigation, clipboard and queueing.
    BundlePublishChecklistScreen(ProviderContainer& ref, BundleChecklistDeps deps, QWidget* parent = nullptr);

    BundleChecklistController* controller() const { return controller_; }
    QCheckBox* includeAllPostsSwitch() const { return includeAll_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* summaryLabel() const { return summary_; }
    QToolButton* exportButton() const { return export_; }
    QPushButton* historyButton() const { return history_; }
    RowClickListView* reportList() const { return list_; }
    BundleReportModel* reportModel() const { return model_; }
    // The fix buttons painted on a card, with their rectangles inside the row.
    std::vector<std::pair<BundleFix, QRect>> fixButtons(int row) const;
    // Runs a fix as a click on its painted button would; does nothing when the row has no report.
    void clickFix(int row, BundleFix fix);

private:
    void build();
    void render();

    // Held by reference, so the container must outlive the screen.
    ProviderContainer& ref_;
    BundleChecklistController* controller_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* failure_ = nullptr;
    QCheckBox* includeAll_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* summary_ = nullptr;
    QToolButton* export_ = nullptr;
    QPushButton* history_ = nullptr;
    RowClickListView* list_ = nullptr;
    BundleReportModel* model_ = nullptr;
};

} // namespace corvanta

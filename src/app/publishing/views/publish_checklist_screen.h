#pragma once

#include "publishing/publish_checklist_controller.h"

#include <QWidget>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace corvanta {

class ProviderContainer;

// The readiness rubric on one draft, with its context and the report and prompt to copy.
class PublishChecklistScreen : public QWidget {
    Q_OBJECT
public:
    PublishChecklistScreen(ProviderContainer& ref, const std::optional<QString>& draftId, QWidget* parent = nullptr);
    PublishChecklistScreen(ProviderContainer& ref, const std::optional<QString>& draftId,
        PublishChecklistController::Deps deps, QWidget* parent = nullptr);
    PublishChecklistController* controller() const { return controller_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();

    PublishChecklistController* controller_ = nullptr;
    QWidget* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    bool wide_ = false;
};

} // namespace corvanta

#pragma once

#include "core/registry.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/variants_table.h"
#include "wizard/publish_step_controller.h"

#include <QWidget>
#include <functional>

class QPushButton;
class QVBoxLayout;

namespace corvanta {

// The wizard's last step: the post's versions with their state, readiness, generation,
// scheduling and the way into each version's own page.
class StepPublish : public QWidget {
    Q_OBJECT
public:
    StepPublish(
        ProviderContainer& ref, Post post, std::function<void(const Variant&)> openPlatform, QWidget* parent = nullptr);
    StepPublish(ProviderContainer& ref, Post post, std::function<void(const Variant&)> openPlatform,
        PublishStepController::Deps deps, QWidget* parent = nullptr);

    PublishStepController* controller() const { return controller_; }
    // The row of a version, or null.
    QWidget* row(const QString& variantId) const;
    QPushButton* button(const QString& text) const;
    // Opens the readiness sheet (the summary card's "Check readiness").
    void openReadinessSheet();

private:
    void render();
    QWidget* buildVersions(QWidget* parent);

    ProviderContainer& ref_;
    PublishStepController* controller_ = nullptr;
    std::function<void(const Variant&)> openPlatform_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    bool renderQueued_ = false;
};

} // namespace corvanta

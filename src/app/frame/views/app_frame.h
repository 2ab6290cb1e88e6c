#pragma once

#include "core/registry.h"
// Callers use the frame's router as the kit's Router: the conversion needs the whole class.
#include "frame/views/page_stack_router.h"

#include <QWidget>
#include <memory>
#include <vector>

class QStackedWidget;

namespace corvanta {

class ModalBackdrop;
class TransientMessageHost;
class TransientMessageOverlay;

// The content of the main window: the page area the router drives, the transient message bar
// floating over it and the backdrop that dims it under a modal dialog.
class AppFrame : public QWidget {
    Q_OBJECT
public:
    explicit AppFrame(QWidget* parent = nullptr);
    ~AppFrame() override;

    PageStackRouter* router() const { return router_; }
    QStackedWidget* pageArea() const { return pageArea_; }
    TransientMessageOverlay* messageOverlay() const { return overlay_; }
    ModalBackdrop* modalBackdrop() const { return backdrop_; }
    std::shared_ptr<TransientMessageHost> messageHost() const { return messageHost_; }

    // The registry seeds that make this frame's router and message host reachable.
    std::vector<Override> overrides() const;

    // Lets the router build route views from `ref` and goes to the initial location.
    void start(ProviderContainer& ref, const QString& initialLocation = {});

private:
    QStackedWidget* pageArea_ = nullptr;
    PageStackRouter* router_ = nullptr;
    TransientMessageOverlay* overlay_ = nullptr;
    ModalBackdrop* backdrop_ = nullptr;
    std::shared_ptr<TransientMessageHost> messageHost_;
    Subscription sessionEnds_;
};

} // namespace corvanta

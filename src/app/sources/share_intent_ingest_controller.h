#pragma once

#include "frame/frame_log.h"
#include "sources/share_intent_controller.h"

#include <memory>

namespace corvanta {

// The process-wide receiver of items other applications share into this one. It holds the
// media and the text stream of the platform's share facility; both stay empty on a desktop
// without one.
class ShareIntentReceiver {
public:
    static ShareIntentReceiver& instance();
    bool isEmpty() const { return !mediaStream_ && !textStream_; }
    // Releases both streams.
    void dispose();

private:
    std::shared_ptr<void> mediaStream_;
    std::shared_ptr<void> textStream_;
};

// Where shared links, texts and files would become sources. This platform receives none:
// starting records once that share intents are not supported here.
class ShareIntentIngestController final : public ShareIntentController {
public:
    static inline const QString kNotSupportedEvent = QStringLiteral("share_intent.not_supported_platform");

    explicit ShareIntentIngestController(FrameLog log = appLoggerFrameLog());

    bool isStarted() const { return started_; }
    // The first call logs the event; later calls do nothing. Never fails.
    void start() override;
    // Drops the subscription (there is none here) and releases the receiver.
    void dispose() override;

private:
    FrameLog log_;
    bool started_ = false;
    std::shared_ptr<void> subscription_;
};

} // namespace corvanta

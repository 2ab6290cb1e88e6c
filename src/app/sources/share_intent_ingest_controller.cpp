/*
 * Stands in for share intake on a platform that offers none: starting logs one event, and
 * disposing empties the receiver.
 */
#include "sources/share_intent_ingest_controller.h"

namespace corvanta {

namespace {
Json platformFields()
{
    Json fields = Json::object();
    // The product's platform, as every other log and analytics line names it.
    fields["platform"] = "macos";
    return fields;
}
} // namespace

ShareIntentReceiver& ShareIntentReceiver::instance()
{
    // Built on the first call and shared by all controllers, so one controller's dispose()
    // releases the streams for the whole process.
    static ShareIntentReceiver receiver;
    return receiver;
}

void ShareIntentReceiver::dispose()
{
    mediaStream_.reset();
    textStream_.reset();
}

ShareIntentIngestController::ShareIntentIngestController(FrameLog log) : log_(std::move(log))
{}

void ShareIntentIngestController::start()
{
    if (started_)
        return;
    // dispose() leaves this set, so a start() after it logs nothing.
    started_ = true;
    log_.logInfo(kNotSupportedEvent, platformFields());
}

void ShareIntentIngestController::dispose()
{
    subscription_.reset();
    ShareIntentReceiver::instance().dispose();
}

} // namespace corvanta

#pragma once

#include "core/task.h"
#include "data/db/tables/variants_table.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class HttpClient;

// What the backend said to a posted variant's confirmation.
struct PublishConfirmAnswer {
    bool confirmed = false;
    // The address to record: the backend's when it sent one, else the one given.
    std::optional<QString> externalUrl;
    // The backend's publish log id, used as the id of the local record.
    std::optional<QString> logId;
    // The failure's text when the backend did not confirm.
    std::optional<QString> backendError;
};

// Tells the backend a variant was posted; never throws and never repeats the request (a
// repeat could record the post twice). A blank address is left out of the request.
Task<PublishConfirmAnswer> confirmPublishedVariant(
    std::shared_ptr<HttpClient> client, QString baseUrl, QString variantId, std::optional<QString> externalUrl);

// The message after recording an outcome ("posted", "skipped" or "failed").
QString publishOutcomeMessage(const QString& outcomeStatus, bool confirmedByBackend, const QString& suffix);

// The variants of a draft as CSV, oldest first as given, times in UTC with milliseconds.
QString variantsCsv(const std::vector<Variant>& variants);

} // namespace corvanta

#pragma once

#include "core/task.h"

#include <QString>
#include <QUrl>
#include <functional>

namespace corvanta {

// The outside effects the log pages use, given as functions so tests record them.
struct PublishLogPageDeps {
    std::function<void(const QString& text)> showMessage;
    // A failure, shown ahead of ordinary messages; tellFailure uses showMessage where none is given.
    std::function<void(const QString& text)> showFailure;
    // Title, text, confirm label; true only on the confirm button.
    std::function<Task<bool>(QString title, QString text, QString confirmLabel)> confirm;
    std::function<void(const QString& location)> go;
    std::function<void(const QString& text)> copyText;
    // True when the system accepted the address.
    std::function<bool(const QUrl& url)> openUrl;
    // Whether the page is still shown (messages only then).
    std::function<bool()> shown = [] { return true; };
};

// Logs arrive from other devices, so only http(s) addresses with a host reach the link opener.
// Reports "Invalid URL" or "Unable to open URL" through the deps.
void openLogUrl(const PublishLogPageDeps& deps, const QString& url);

} // namespace corvanta

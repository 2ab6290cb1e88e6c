#pragma once

#include "core/message_tone.h"
#include "core/instant.h"
#include "core/json.h"
#include "core/task.h"

#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <memory>

class QObject;

namespace corvanta {

class Clipboard;
class LinkOpener;
class TransientMessageHost;

// The page-wide services every capability of the compose page uses: the clock, the clipboard,
// the link opener, transient messages, the destructive confirmation, navigation and the
// after-frame queue. The session owns one and hands it out; each is optional (tests leave out
// what they do not watch).
class ComposePageServices {
public:
    struct Deps {
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<Clipboard> clipboard;
        std::shared_ptr<LinkOpener> linkOpener;
        std::shared_ptr<TransientMessageHost> messages;
        // A destructive confirmation: title, text, confirm label; true to go on.
        std::function<Task<bool>(QString title, QString text, QString confirmLabel)> confirm;
        // Replaces the current route.
        std::function<void(QString location)> go;
        // Runs work once the current frame has been drawn (a zero timer by default).
        std::function<void(std::function<void()>)> afterFrame;
    };

    // `context` bounds the default after-frame timer: work queued for a page that has gone
    // does not run.
    ComposePageServices(Deps deps, QObject* context);
    ComposePageServices(const ComposePageServices&) = delete;
    ComposePageServices& operator=(const ComposePageServices&) = delete;

    Instant now() const;
    const std::shared_ptr<const Clock>& clock() const { return deps_.clock; }
    const std::shared_ptr<Clipboard>& clipboard() const { return deps_.clipboard; }
    const std::shared_ptr<LinkOpener>& linkOpener() const { return deps_.linkOpener; }
    const std::shared_ptr<TransientMessageHost>& messages() const { return deps_.messages; }
    const std::function<void(QString)>& go() const { return deps_.go; }
    // The page's destructive confirmation; false when the page has none.
    Task<bool> confirm(QString title, QString text, QString confirmLabel) const;
    // A transient message for 4 seconds.
    void showMessage(const QString& text) const;
    // A failure for 4 seconds, ahead of the ordinary messages.
    void showFailure(const QString& text) const;
    // Replaces the current message with a closable one and logs it under `category`.
    void showSnackBarWithLog(
        const QString& message, const QString& category, std::optional<MessageTone> tone = std::nullopt) const;
    // Runs `work` once the current frame has been drawn (Deps::afterFrame, else a zero timer).
    void runAfterFrame(std::function<void()> work) const;

private:
    Deps deps_;
    QObject* context_;
};

// The compose page's log lines. They touch no page state, so they may run after the page has
// closed, and they never fail their caller.
void composeLogInfo(const QString& event, const Json& fields = Json::object());
void composeLogException(std::exception_ptr error, const QString& source, const Json& fields = Json::object());

} // namespace corvanta

#pragma once

#include "core/message_tone.h"
#include "core/registry.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>
#include <memory>
#include <optional>

namespace corvanta {

// One short message at the bottom of the main window.
struct TransientMessage {
    struct Action {
        QString label;
        std::function<void()> onPressed;
    };

    // A message that stays until it is replaced, dismissed or acted on.
    static constexpr int kUntilDismissed = -1;

    QString text;
    int durationMs = 4000; // or kUntilDismissed
    std::optional<Action> action;
    bool showCloseIcon = false;
    // What its raiser says it tells (failure: a failure or something lost), whatever its words.
    std::optional<MessageTone> tone;
};

// Shown at once, ahead of ordinary notices: marked so by its raiser, whatever its words.
bool reportsFailureOrLoss(const TransientMessage& message);

// Tells a failure through a page's `showFailure`, or its `showMessage` where the page gives none.
template <typename Deps>
void tellFailure(const Deps& deps, const QString& text)
{
    if (deps.showFailure)
        deps.showFailure(text);
    else if (deps.showMessage)
        deps.showMessage(text);
}

// Notices of one kind differ in their numbers only ("Copied 3 tags", "Copied 5 tags"): of those
// not read yet only the newest is worth showing.
QString noticeKind(const QString& text);

// Shows transient messages. A new message replaces the one on screen.
class TransientMessageHost {
public:
    virtual ~TransientMessageHost() = default;
    virtual void show(const TransientMessage& message) = 0;
    virtual void hideCurrent() = 0;
};

// Drops every message (before the main window exists).
class SilentMessageHost final : public TransientMessageHost {
public:
    void show(const TransientMessage&) override {}
    void hideCurrent() override {}
};

// The main window's message host; the frame overrides it at start-up.
extern const Provider<std::shared_ptr<TransientMessageHost>> messageHostProvider;

// Shows a text for the given time through the registry's host.
void showTransientMessage(ProviderContainer& ref, const QString& text, int durationMs = 4000);
// Shows a failure for the given time through the registry's host, ahead of ordinary notices.
void showFailureMessage(ProviderContainer& ref, const QString& text, int durationMs = 4000);

} // namespace corvanta

#pragma once

#include "core/task.h"

#include <QCoroSignal>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvanta {

// Settles once with a window's result code, or with nothing when the window was destroyed
// before it finished (its page closed).
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    explicit DialogOutcome(QObject* window);
    bool isSettled() const { return settled_; }
    std::optional<int> code() const { return code_; }
    void settle(std::optional<int> code);

signals:
    void settledSignal();

private:
    bool settled_ = false;
    std::optional<int> code_;
};

// Opens a dialog or bottom sheet (anything with open() and a finished(int) signal) without a
// nested event loop and waits until it finishes: its result code, or nothing when it was
// destroyed first. The caller still owns it.
template <typename Window>
Task<std::optional<int>> waitUntilFinished(Window* window)
{
    // Held by this frame, so it outlives the window it watches.
    const auto outcome = std::make_shared<DialogOutcome>(window);
    QObject::connect(window, &Window::finished, outcome.get(), [o = outcome.get()](int code) { o->settle(code); });
    window->open();
    if (!outcome->isSettled()) {
        auto settled = qCoro(outcome.get(), &DialogOutcome::settledSignal);
        co_await settled;
    }
    const std::optional<int> code = outcome->code();
    co_return code;
}

// The one way a page asks a dialog or sheet for a result:
//     const std::optional<QString> text = co_await askDialog(new EditorDialog(..., this));
// The answer is `answerOf(window)` once it finished (the window's `answer()` when no
// projection is given); a window destroyed before it finished answers nothing. The window is
// deleted afterwards.
template <typename Window, typename AnswerOf>
auto askDialog(Window* window, AnswerOf answerOf) -> Task<std::invoke_result_t<AnswerOf&, Window&>>
{
    using Answer = std::invoke_result_t<AnswerOf&, Window&>;
    QPointer<Window> alive(window);
    auto wait = waitUntilFinished(window);
    co_await wait;
    Answer answer{};
    if (alive) {
        answer = answerOf(*alive);
        alive->deleteLater();
    }
    co_return answer;
}

template <typename Window>
auto askDialog(Window* window)
{
    return askDialog(window, [](Window& w) { return w.answer(); });
}

// For plain accept/reject dialogs: true only when accepted.
Task<bool> askAccepted(QDialog* dialog);

} // namespace corvanta

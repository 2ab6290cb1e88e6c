/*
 * Keeps the edited texts of the notes page apart from the stored notes, which it reaches through
 * the two callbacks in Deps. load() fills texts_ and empties changed_; edit() alters a text and
 * marks its platform; save() or keepUnsaved() writes the marked ones, and save() unmarks those
 * whose text still matches what was written. loading_ starts true, so neither way of writing does
 * anything until a first load has ended. Coroutines here can outlive the page, so they test a
 * QPointer after an await or hold nothing of the page.
 */
#include "writing/platform_polish_notes_controller.h"

#include "core/exception.h"
#include "logging/user_error_log.h"
#include "publishing/social_platform.h"

#include <QPointer>
#include <utility>
#include <vector>

namespace corvanta {

const QString& PlatformPolishNotesController::introText()
{
    static const QString text = QString::fromUtf8(
        "Each note applies to every post for that platform. Use them for habits that don't change per post "
        "\u2014 e.g. \u201CFor Reddit, lead with the situation, not the takeaway.\u201D");
    return text;
}

const QStringList& PlatformPolishNotesController::platformKeys()
{
    static const QStringList keys = {QStringLiteral("x"), QStringLiteral("linkedin"), QStringLiteral("threads"),
        QStringLiteral("bluesky"), QStringLiteral("reddit"), QStringLiteral("facebook"), QStringLiteral("instagram"),
        QStringLiteral("xiaohongshu"), QStringLiteral("youtube"), QStringLiteral("substack"), QStringLiteral("medium")};
    return keys;
}

QString PlatformPolishNotesController::displayNameFor(const QString& key)
{
    return socialPlatformDisplayNameForKey(key);
}

QString PlatformPolishNotesController::placeholderFor(const QString& key)
{
    static const std::map<QString, QString> hints = {
        {QStringLiteral("x"), QString::fromUtf8("e.g. open with the claim \u2014 no preamble.")},
        {QStringLiteral("linkedin"), QStringLiteral("e.g. lead with the outcome, not the journey.")},
        {QStringLiteral("reddit"), QStringLiteral("e.g. write like a Redditor sharing experience, not pitching.")},
        {QStringLiteral("threads"), QStringLiteral("e.g. keep it text-message casual.")},
        {QStringLiteral("bluesky"), QStringLiteral("e.g. short and friendly, like a small group chat.")},
        {QStringLiteral("facebook"), QStringLiteral("e.g. warmer tone, friends-and-family register.")},
        {QStringLiteral("instagram"), QStringLiteral("e.g. hook line + scannable body + hashtags.")},
        {QStringLiteral("xiaohongshu"), QString::fromUtf8("e.g. 真实第一人称, 场景 / 做法 / 结果格式.")},
        {QStringLiteral("youtube"), QStringLiteral("e.g. first 100 chars carry the hook.")},
        {QStringLiteral("substack"), QStringLiteral("e.g. essay register, open with a specific moment.")},
        {QStringLiteral("medium"), QStringLiteral("e.g. article voice, anecdote-first.")},
    };
    const auto it = hints.find(key.toLower());
    return it != hints.end() ? it->second : QString::fromUtf8("Add a one-line instruction for this platform\u2026");
}

PlatformPolishNotesController::PlatformPolishNotesController(Deps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps))
{
    // The callback captures this, so it must not run once the controller has gone; quit_ is
    // declared last in the class and is therefore destroyed first.
    quit_ = QuitCoordinator::instance().join(QStringLiteral("per-platform polish notes"), [this] { keepUnsaved(); });
}

namespace {

// Holds nothing of the page: it may end after the page has gone.
Task<void> writeNotes(
    std::function<Task<void>(QString platform, QString text)> setNote, std::vector<std::pair<QString, QString>> notes)
{
    for (auto& [key, text] : notes) {
        auto write = setNote(key, text);
        co_await write;
    }
}

} // namespace

void PlatformPolishNotesController::keepUnsaved()
{
    if (loading_ || changed_.isEmpty())
        return;
    std::vector<std::pair<QString, QString>> notes;
    for (const QString& key : changed_)
        notes.emplace_back(key, text(key));
    // Unmarked before the write starts, so a second call, for instance the page closing and then
    // the program quitting, finds nothing left to write.
    changed_.clear();
    runTrackedWrite(QStringLiteral("per-platform polish notes"), writeNotes(deps_.setNote, std::move(notes)));
    emit stateChanged();
}

QString PlatformPolishNotesController::text(const QString& key) const
{
    const auto it = texts_.find(key);
    return it == texts_.end() ? QString() : it->second;
}

PlatformPolishNotesController::SaveButtonState PlatformPolishNotesController::saveButton() const
{
    if (saving_.isBusy())
        return {QString::fromUtf8("Saving\u2026"), true, false};
    if (changed_.isEmpty())
        return {QStringLiteral("Saved"), false, false};
    return {QStringLiteral("Save"), false, !loading_};
}

void PlatformPolishNotesController::edit(const QString& key, const QString& text)
{
    // The text is stored on every call, but only a platform's first edit marks it and signals.
    // Editing x, reddit and x again leaves changed_ as x, reddit, with the second text for x.
    texts_[key] = text;
    if (changed_.contains(key))
        return;
    changed_.append(key);
    emit stateChanged();
}

Task<void> PlatformPolishNotesController::load()
{
    QPointer<PlatformPolishNotesController> self(this);
    loading_ = true;
    loadError_.reset();
    emit stateChanged();
    // A copy in the coroutine's own frame: should the callable be a coroutine lambda, its captures
    // stay alive through the await even when the page and deps_ go.
    const auto readAll = deps_.readAll;
    std::optional<PlatformNotes> notes;
    std::optional<QString> error;
    try {
        auto read = readAll();
        notes = co_await read;
    } catch (...) {
        error = loggedUserErrorText(std::current_exception(), QStringLiteral("platform_polish_notes.load"));
    }
    if (!self)
        co_return;
    loading_ = false;
    if (error) {
        loadError_ = error;
        emit stateChanged();
        co_return;
    }
    // A platform without a stored note becomes an empty text, so nothing of an earlier load
    // lingers. A failed load returns above and leaves texts and marks as they were.
    for (const QString& key : platformKeys())
        texts_[key] = notes->get(key).value_or(QString());
    changed_.clear();
    emit textsLoaded();
    emit stateChanged();
}

Task<void> PlatformPolishNotesController::save()
{
    if (loading_)
        co_return;
    std::optional<BusyGuard::Lease> saving = saving_.tryAcquire();
    if (!saving)
        co_return;
    QPointer<PlatformPolishNotesController> self(this);
    emit stateChanged();

    const auto setNote = deps_.setNote;
    // A copy, since edit() can append to changed_ while a write is awaited. A platform first
    // edited during the save waits for the next one.
    const QStringList keys = changed_;
    std::map<QString, QString> written;
    std::optional<QString> error;
    for (const QString& key : keys) {
        // Read at its turn, not at the start, so an edit made to a platform still waiting goes out
        // with this save.
        const QString value = text(key);
        try {
            auto write = setNote(key, value);
            co_await write;
        } catch (...) {
            error = loggedUserErrorText(std::current_exception(), QStringLiteral("platform_polish_notes.save"));
        }
        if (!self)
            co_return;
        if (error)
            break;
        written[key] = value;
    }

    // Built from changed_ as it is now, not from keys, so marks added during the save survive.
    // With x written and reddit failed, reddit stays marked; x does too if its text has since
    // changed.
    QStringList stillChanged;
    for (const QString& key : changed_) {
        const auto it = written.find(key);
        if (it == written.end() || text(key) != it->second)
            stillChanged.append(key);
    }
    changed_ = stillChanged;
    // Released before the signal, so that a listener calling saveButton() no longer sees the busy
    // state.
    saving.reset();
    emit stateChanged();
    if (error)
        emit failed(*error);
    else
        emit saved();
}

} // namespace corvanta

#include "frame/kept_edits.h"

#include "account/auth_providers.h"
#include "data/db/account_database.h"
#include "config/app_providers.h"
#include "core/background_job.h"
#include "core/one_shot_timer.h"
#include "core/quit_coordinator.h"
#include "data/db/app_database.h"
#include "data/db/database_exceptions.h"
#include "data/db/database_providers.h"
#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/held_row_field.h"
#include "logging/app_logger.h"
#include "platform/private_files.h"
#include "writing/wizard_templates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <limits>
#include <string_view>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <ctime>
#include <unistd.h>

namespace corvanta {

namespace {

constexpr int kRetryDelayMs = 3000;
constexpr int kQuitRetryDelayMs = 500;

// "brellow.sqlite.pending-edits" was the one file of every instance; each instance now keeps
// "brellow.sqlite.pending-edits.<instance>.json".
QString keptFileBase()
{
    return QString::fromLatin1(kDatabaseFileName) + QStringLiteral(".pending-edits");
}
const QString kInstanceSuffix = QStringLiteral(".json");

void logKept(const char* event, const Json& fields)
{
    if (AppLogger::isInitialized())
        AppLogger::instance().logInfo(QString::fromLatin1(event), fields);
}

// The key of the page field that holds the form's columns: a page opening it takes the edit.
QString formKey(const Json& form)
{
    return heldFieldKeyOfKept(form);
}

// What a page may store in a column it holds: empty when `value` (of the column's kind) is one
// of them, else why not.
using ColumnCheck = QString (*)(const Json& value);

QString anyText(const Json& value)
{
    return value.is_string() ? QString() : QStringLiteral("not a text");
}

QString trimmedTextOrNone(const Json& value)
{
    if (value.is_null())
        return {};
    if (!value.is_string())
        return QStringLiteral("not a text");
    const QString text = QString::fromStdString(value.get<std::string>());
    return !text.isEmpty() && text.trimmed() == text ? QString() : QStringLiteral("not stored trimmed");
}

QString unitNumber(const Json& value)
{
    if (!value.is_number())
        return QStringLiteral("not a number");
    const double v = value.get<double>();
    return std::isfinite(v) && v >= 0.0 && v <= 1.0 ? QString() : QStringLiteral("outside 0..1");
}

QString unitNumberOrNone(const Json& value)
{
    return value.is_null() ? QString() : unitNumber(value);
}

QString flag(const Json& value)
{
    return value == Json(0) || value == Json(1) ? QString() : QStringLiteral("not true or false");
}

QString emojiLevelOrNone(const Json& value)
{
    if (value.is_null())
        return {};
    static const std::set<std::string> levels{"none", "light", "medium", "high"};
    return value.is_string() && levels.contains(value.get<std::string>()) ? QString()
                                                                         : QStringLiteral("not an emoji level");
}

QString templateKeyOrNone(const Json& value)
{
    if (value.is_null())
        return {};
    if (!value.is_string())
        return QStringLiteral("not a text");
    const QString key = QString::fromStdString(value.get<std::string>());
    return wizardDraftTemplateKey(wizardDraftTemplateFromKey(key)) == key ? QString()
                                                                          : QStringLiteral("not a draft template");
}

// The id of a row of another table (whether that row exists is checked when it is written).
QString idOrNone(const Json& value)
{
    if (value.is_null())
        return {};
    return value.is_string() && !value.get<std::string>().empty() ? QString() : QStringLiteral("not an id");
}

// A list column's stored text, as its texts; none when it is not one.
std::optional<QStringList> textList(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const Json list = Json::parse(value.get<std::string>(), nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    QStringList out;
    for (const Json& item : list) {
        if (!item.is_string())
            return std::nullopt;
        out << QString::fromStdString(item.get<std::string>());
    }
    return out;
}

QString voiceModes(const Json& value)
{
    const auto modes = textList(value);
    return modes && normalizeVoiceModes(*modes) == *modes ? QString() : QStringLiteral("not voice modes");
}

QString distinctIds(const Json& value)
{
    const auto ids = textList(value);
    if (!ids)
        return QStringLiteral("not a list of ids");
    const QSet<QString> distinct(ids->begin(), ids->end());
    const bool blank = std::any_of(ids->begin(), ids->end(), [](const QString& id) { return id.isEmpty(); });
    return !blank && distinct.size() == ids->size() ? QString() : QStringLiteral("not a list of ids");
}

// The columns pages hold (the fields of their held values), each with what its pages store: a
// kept entry writes these only, never a row's id, its time stamps or its sync columns.
const std::map<std::string, std::map<std::string, ColumnCheck>>& heldColumns()
{
    static const std::map<std::string, std::map<std::string, ColumnCheck>> columns{
        {"posts",
            {{"title", anyText}, {"polish_instruction", trimmedTextOrNone}, {"humanize_strictness", unitNumber},
                {"tone_override", unitNumberOrNone}, {"punchiness_override", unitNumberOrNone},
                {"confidence_override", unitNumberOrNone}, {"emoji_level_override", emojiLevelOrNone},
                {"voice_modes_override_enabled", flag}, {"voice_modes_override", voiceModes},
                {"mode_strength_override", unitNumberOrNone}, {"draft_template_type", templateKeyOrNone},
                {"style_profile_id", idOrNone}}},
        {"drafts",
            {{"canonical_markdown", anyText}, {"polish_instruction", trimmedTextOrNone},
                {"polish_excluded_source_ids", distinctIds}}},
        {"variants", {{"text", anyText}}},
    };
    return columns;
}

// An id a kept value names that no row of its table holds (a draft's id as a style profile).
QString missingReference(DbTx& tx, const Json& form)
{
    if (form["table"] != "posts" || !form["edit"].contains("style_profile_id"))
        return {};
    const Json& id = form["edit"]["style_profile_id"];
    if (!id.is_string())
        return {};
    if (tx.count<StyleProfile>(Where::eq(QStringLiteral("id"), SqlValue(QString::fromStdString(id.get<std::string>())))) > 0)
        return {};
    return QStringLiteral("style_profile_id: names no style profile");
}

// Deeper than `maxDepth` before anything is parsed: a parser would go as deep as the text.
bool nestedDeeperThan(const QByteArray& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

// The user whose kept files and locks are read.
uid_t ownerOf(const KeptEditsLimits& limits)
{
    return limits.owner ? uid_t(*limits.owner) : ::geteuid();
}

const QString kNotTheUsersOwn = QStringLiteral("not the user's own");

// The bytes of a regular file of `owner`'s of at most `maxBytes`; a reason when it is something
// else.
std::optional<QByteArray> readBounded(
    const QString& path, const KeptEditsLimits& limits, uid_t owner, QString& reason, bool& absent, bool& stopped)
{
    const qint64 maxBytes = limits.maxBytes;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        absent = errno == ENOENT;
        reason = QStringLiteral("cannot be read");
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    // Another user could have put it there for this user's rows.
    if (info.st_uid != owner) {
        reason = kNotTheUsersOwn;
        return std::nullopt;
    }
    if (info.st_size > maxBytes) {
        reason = QStringLiteral("too large");
        return std::nullopt;
    }
    // Never blocks, even when something else was put in its place since.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        absent = errno == ENOENT;
        reason = QStringLiteral("cannot be opened");
        return std::nullopt;
    }
    QByteArray bytes;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = QStringLiteral("not a regular file");
    } else if (info.st_uid != owner) {
        reason = kNotTheUsersOwn;
    } else {
        bytes.resize(qsizetype(std::min<qint64>(info.st_size, maxBytes)) + 1);
        qsizetype got = 0;
        // In steps, so that a quit stops a long read within one of them.
        constexpr qsizetype kStep = 4 * 1024 * 1024;
        while (got < bytes.size()) {
            if (limits.stopped()) {
                stopped = true;
                reason = QStringLiteral("stopped");
                break;
            }
            const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(std::min(kStep, bytes.size() - got)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        if (got > maxBytes)
            reason = QStringLiteral("too large");
        bytes.truncate(got);
    }
    ::close(fd);
    if (!reason.isEmpty())
        return std::nullopt;
    return bytes;
}

// Beside the database under a name no start reads again.
void setAside(const QString& path, const QString& reason)
{
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target;
    for (int n = 0; n < 100; ++n) {
        target = info.dir().filePath(QString::fromLatin1(kDatabaseFileName) + QStringLiteral(".unreadable-edits-") +
            stamp + (n > 0 ? QStringLiteral("-%1").arg(n) : QString()));
        struct stat existing {};
        if (::lstat(QFile::encodeName(target).constData(), &existing) != 0)
            break;
    }
    // A plain rename: it moves a pipe or a link as it is, without opening it.
    const bool moved = ::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0;
    logKept("app.start.kept_edits_set_aside", Json{{"file", toStd(path)}, {"reason", toStd(reason)},
                                                  {"set_aside_as", moved ? Json(toStd(target)) : Json()}});
}

// Replaces the file with `text` at once (no half-written file), readable by the user only, in a
// folder of the user's alone; removes it when the text is empty.
bool writeKeptText(const QString& path, const std::string& text)
{
    if (text.empty())
        return !QFile::exists(path) || QFile::remove(path);
    if (!makePrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The user's words, as private as the database file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        return false;
    if (!file.commit())
        return false;
    restrictFileToOwner(path);
    return true;
}

// What became of one kept edit in the job that wrote it.
struct KeptWritten {
    enum class Kind { stored, overtaken, metDelete, rowMissing, refused };
    Kind kind = Kind::stored;
    QString reason;
};

// The database refused the value itself, not the moment: trying again would fail the same.
bool refusedForGood(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SqliteException& e) {
        return e.primaryCode() == SQLITE_CONSTRAINT || e.primaryCode() == SQLITE_MISMATCH ||
            e.primaryCode() == SQLITE_TOOBIG;
    } catch (const InvalidDataException&) {
        return true;
    } catch (const FormatException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Writes `forms` in one transaction, each over what its row holds now; one that the database
// refuses for good is undone alone. Any other failure fails them all (they are tried again).
std::vector<KeptWritten> writeForms(DbTx& tx, const std::vector<const Json*>& forms, Instant now)
{
    std::vector<KeptWritten> out;
    out.reserve(forms.size());
    for (const Json* each : forms) {
        const Json& form = *each;
        tx.customStatement(QStringLiteral("SAVEPOINT kept_edit"));
        KeptWritten written;
        try {
            written.reason = missingReference(tx, form);
            if (!written.reason.isEmpty()) {
                written.kind = KeptWritten::Kind::refused;
            } else {
                const repo::EditOutcome outcome = writeKeptEditIn(tx, form, now);
                if (outcome.conflict)
                    written.kind = KeptWritten::Kind::overtaken;
                else if (!outcome.found)
                    written.kind =
                        outcome.keptOverDelete ? KeptWritten::Kind::metDelete : KeptWritten::Kind::rowMissing;
            }
            tx.customStatement(QStringLiteral("RELEASE kept_edit"));
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!refusedForGood(error))
                throw;
            tx.customStatement(QStringLiteral("ROLLBACK TO kept_edit"));
            tx.customStatement(QStringLiteral("RELEASE kept_edit"));
            written.kind = KeptWritten::Kind::refused;
            written.reason = describeException(error);
        }
        out.push_back(std::move(written));
    }
    return out;
}

std::optional<QString> signedInAccount(const AuthState& state)
{
    if (state.status != AuthStatus::authenticated)
        return std::nullopt;
    return state.profileText("id");
}

QString tableOf(const Json& form)
{
    return QString::fromStdString(form.value("table", std::string()));
}

QString rowOf(const Json& form)
{
    return QString::fromStdString(form.value("row", std::string()));
}

QString lockPathOf(const QString& path)
{
    return path + QStringLiteral(".lock");
}

// Where the kept words of accounts stand, for the pages and the sync that wait for them.
void tellWait(ProviderContainer& ref, const KeptEditsFile& file);
void takeWhenSignedIn(QPointer<ProviderContainer> container, std::weak_ptr<KeptEditsFile> weak, const AuthState& state);

} // namespace

// One edit kept at an earlier quit, held like a page's value until it is stored. Its writer
// writes it with the others of its slice.
class KeptEdit final : public HeldEdits::Entry, public std::enable_shared_from_this<KeptEdit> {
public:
    // givenBack: its account left before it was written; a file of that account keeps it.
    enum class State { waiting, saving, stored, refused, handedOver, givenBack };

    KeptEdit(std::weak_ptr<KeptEditsWriter> writer, QString slot, Json form, std::optional<QString> account)
        : writer(std::move(writer)), key(formKey(form)), slot(std::move(slot)), form(std::move(form)),
          account(std::move(account)), name_(QStringLiteral("kept edit of ") + key)
    {}

    bool unwritten() const override { return state == State::waiting || state == State::saving; }
    bool writing() const override { return state == State::saving; }
    // Its writer gives it back to its account.
    bool followsOwner() const override { return false; }
    void writeNow() override;
    void stopRetrying() override;
    std::optional<Json> keptForm() const override { return form; }
    const QString& name() const override { return name_; }
    bool handOver() override;
    void movedTo(const QString& to) override { slot = to; }

    std::weak_ptr<KeptEditsWriter> writer;
    QString key;
    QString slot;
    Json form;
    // The account it was typed in (none: its file named none).
    std::optional<QString> account;
    State state = State::waiting;
    // Waiting in the writer's queue of edits to write again.
    bool queued = false;
    // A write of it has ended (stored, or failed and tried again later).
    bool tried = false;

private:
    QString name_;
};

// The edits taken over from kept files: each is checked as the pages check what they store,
// then held by the run's holder until it is stored, a slice at a time (one job of the
// database each, the next slice once that job has ended), so that many entries never hold the
// interface or the database for long. The rows of all of them are held from the moment they are
// read: a pulled delete of one keeps it in Sync conflicts, whenever the delete comes.
class KeptEditsWriter : public std::enable_shared_from_this<KeptEditsWriter> {
public:
    KeptEditsWriter(ProviderContainer& ref, std::weak_ptr<KeptEditsFile> file, int perSlice,
        const OneShotTimerFactory& timers)
        : ref_(&ref), file_(std::move(file)), perSlice_(std::max(1, perSlice)),
          pace_((timers ? timers : qtOneShotTimers())()), retry_((timers ? timers : qtOneShotTimers())())
    {
        const auto held = ref.read(heldEditsProvider);
        holder_ = held.get();
        rows_ = held->rows();
    }
    ~KeptEditsWriter()
    {
        pace_->stop();
        retry_->stop();
        for (const Json& form : backlog_)
            rows_->remove(tableOf(form), rowOf(form));
        for (const auto& weak : entries_)
            if (const auto entry = weak.lock(); entry && entry->unwritten())
                rows_->remove(tableOf(entry->form), rowOf(entry->form));
    }

    // `refusals`: why each form may not be written, when that was checked already (empty: it
    // was not); `accounts`: the account each was typed in (empty: none named).
    void take(std::vector<Json> forms, std::vector<QString> refusals = {},
        std::vector<std::optional<QString>> accounts = {})
    {
        if (!forms.empty())
            logKept("app.start.kept_edits", Json{{"count", forms.size()}});
        const bool checked = refusals.size() == forms.size();
        for (std::size_t i = 0; i < forms.size(); ++i) {
            rows_->add(tableOf(forms[i]), rowOf(forms[i]));
            backlog_.push_back(std::move(forms[i]));
            refusals_.push_back(checked ? std::optional<QString>(std::move(refusals[i])) : std::nullopt);
            accounts_.push_back(i < accounts.size() ? std::move(accounts[i]) : std::nullopt);
        }
        slice();
    }

    // The edits of an account that is no longer signed in, not written yet, go back to a file of
    // that account, which waits for it to sign in again: written now, the next sync would send
    // them to whoever is signed in (and the quit would keep them as that one's).
    void giveBackAway()
    {
        const auto file = file_.lock();
        if (!ref_ || !holder_ || !file)
            return;
        // A file naming no account was kept over the database of earlier versions: its words are
        // its owner's, written only while that database is open.
        const QString legacyOwner =
            ref_->read(preferencesStoreProvider)->getString(kDatabaseOwnerKey).value_or(QString());
        const std::optional<QString> openAccount = holder_->owner() ? holder_->owner()
            : legacyOwner.isEmpty()                                 ? std::nullopt
                                                                    : std::optional<QString>(legacyOwner);
        const bool unnamedAway = !legacyOwner.isEmpty() && openAccount != legacyOwner;
        // Most runs hold no edits of another account.
        const bool anyNamed = unnamedAway ||
            std::any_of(accounts_.begin(), accounts_.end(), [](const auto& a) { return a.has_value(); }) ||
            std::any_of(entries_.begin(), entries_.end(), [](const std::weak_ptr<KeptEdit>& weak) {
                const auto entry = weak.lock();
                return entry && entry->state == KeptEdit::State::waiting && entry->account;
            });
        if (!anyNamed)
            return;
        const std::optional<QString> signedIn = signedInAccount(ref_->read(authStateProvider));
        // The account an edit goes back to, when it is away.
        const auto awayTo = [&](const std::optional<QString>& account) -> std::optional<QString> {
            if (account)
                return account != signedIn ? account : std::nullopt;
            return unnamedAway ? std::optional<QString>(legacyOwner) : std::nullopt;
        };
        std::map<QString, std::vector<Json>> byAccount;
        for (const auto& weak : entries_)
            if (const auto entry = weak.lock(); entry && entry->state == KeptEdit::State::waiting)
                if (const auto to = awayTo(entry->account))
                    byAccount[*to].push_back(entry->form);
        for (std::size_t i = 0; i < backlog_.size(); ++i)
            if (const auto to = awayTo(accounts_[i]))
                byAccount[*to].push_back(backlog_[i]);
        if (byAccount.empty())
            return;
        std::vector<std::pair<QString, QString>> released;
        for (const auto& [account, forms] : byAccount) {
            // Kept nowhere: they stay, and are written as before.
            if (!file->keepFor(account, forms)) {
                logKept("app.kept_edits_not_given_back", Json{{"count", forms.size()}});
                continue;
            }
            for (const auto& weak : entries_) {
                const auto entry = weak.lock();
                if (!entry || entry->state != KeptEdit::State::waiting || awayTo(entry->account) != account)
                    continue;
                entry->state = KeptEdit::State::givenBack;
                rows_->remove(tableOf(entry->form), rowOf(entry->form));
                released.emplace_back(entry->key, entry->slot);
            }
            for (std::size_t i = 0; i < backlog_.size();) {
                if (awayTo(accounts_[i]) != account) {
                    ++i;
                    continue;
                }
                rows_->remove(tableOf(backlog_[i]), rowOf(backlog_[i]));
                backlog_.erase(backlog_.begin() + std::ptrdiff_t(i));
                refusals_.erase(refusals_.begin() + std::ptrdiff_t(i));
                accounts_.erase(accounts_.begin() + std::ptrdiff_t(i));
            }
            logKept("app.kept_edits_given_back", Json{{"count", forms.size()}});
        }
        holder_->release(released);
        tellWait(*ref_, *file);
        settle();
    }

    void writeAgain(const std::shared_ptr<KeptEdit>& entry)
    {
        if (stopped_ || entry->state != KeptEdit::State::waiting || entry->queued)
            return;
        entry->queued = true;
        again_.push_back(entry);
        slice();
    }

    // A page holds the edit from now on.
    void handedOver(const KeptEdit& entry) { rows_->remove(tableOf(entry.form), rowOf(entry.form)); }

    void stop()
    {
        stopped_ = true;
        pace_->stop();
        retry_->stop();
    }

    // Taken but not held yet.
    std::vector<Json> notHeld() const { return std::vector<Json>(backlog_.begin(), backlog_.end()); }

    // The accounts of the edits not yet through their first write (unnamed: of files naming none).
    struct Pending {
        std::set<QString> accounts;
        bool unnamed = false;
    };
    Pending pending() const
    {
        Pending out;
        const auto add = [&out](const std::optional<QString>& account) {
            if (account)
                out.accounts.insert(*account);
            else
                out.unnamed = true;
        };
        for (const auto& account : accounts_)
            add(account);
        for (const auto& weak : entries_)
            if (const auto entry = weak.lock(); entry && entry->unwritten() && !entry->tried)
                add(entry->account);
        return out;
    }

    // The next slice: the edits to write again, then the next of those taken (not while the
    // run quits: the quit keeps them for the next start).
    void slice()
    {
        if (writing_ || stopped_ || !ref_ || !holder_)
            return;
        giveBackAway();
        pace_->stop();
        retry_->stop();
        const bool quitting = QuitCoordinator::instance().isQuitting();
        std::vector<std::shared_ptr<KeptEdit>> batch;
        int handled = 0;
        while (handled < perSlice_ && !again_.empty()) {
            const auto entry = again_.front().lock();
            again_.pop_front();
            ++handled;
            if (entry) {
                entry->queued = false;
                if (entry->state == KeptEdit::State::waiting)
                    batch.push_back(entry);
            }
        }
        while (handled < perSlice_ && !quitting && !backlog_.empty()) {
            Json form = std::move(backlog_.front());
            backlog_.pop_front();
            const std::optional<QString> checked = std::move(refusals_.front());
            refusals_.pop_front();
            std::optional<QString> account = std::move(accounts_.front());
            accounts_.pop_front();
            ++handled;
            if (const QString reason = checked ? *checked : keptEntryRefusal(form); !reason.isEmpty()) {
                logKept("app.start.kept_edit_refused",
                    Json{{"edit", toStd(formKey(form))}, {"row", toStd(rowOf(form))}, {"reason", toStd(reason)}});
                rows_->remove(tableOf(form), rowOf(form));
                continue;
            }
            // Held as the page field of its row is, so that a page opening the field shows it and
            // types over it; a second one of the same field (or one a page holds already) beside it.
            QString slot = rowOf(form);
            auto entry = std::make_shared<KeptEdit>(weak_from_this(), slot, std::move(form), std::move(account));
            if (holder_->find(entry->key, slot))
                entry->slot = slot + QStringLiteral("#%1").arg(made_++);
            holder_->add(entry->key, entry->slot, entry);
            entries_.push_back(entry);
            batch.push_back(std::move(entry));
        }
        if (batch.empty()) {
            // A slice of refused entries only: the rest in the next turn.
            if (!again_.empty() || (!quitting && !backlog_.empty()))
                nextSlice();
            else
                settle();
            tell();
            return;
        }
        writing_ = true;
        for (const auto& entry : batch)
            entry->state = KeptEdit::State::saving;
        // A failed slice is tried again (and kept at quit): no uncaught error.
        runTrackedWrite(QStringLiteral("kept edits"), write(shared_from_this(), std::move(batch)),
            QStringLiteral("kept_edits.write"));
    }

private:
    void nextSlice()
    {
        std::weak_ptr<KeptEditsWriter> weak = weak_from_this();
        pace_->start(0, [weak] {
            if (const auto self = weak.lock())
                self->slice();
        });
    }

    static Task<void> write(std::shared_ptr<KeptEditsWriter> self, std::vector<std::shared_ptr<KeptEdit>> batch)
    {
        // The forms are read where they are (a kept draft may be tens of MB); nothing changes
        // them while their job runs.
        std::vector<std::shared_ptr<const KeptEdit>> entries(batch.begin(), batch.end());
        std::vector<KeptWritten> written;
        std::exception_ptr error;
        try {
            if (!self->ref_)
                throw StateError(QStringLiteral("The registry of the run has gone."));
            const auto db = self->ref_->read(appDatabaseProvider);
            const Instant now = self->ref_->read(accountClockProvider)->now();
            auto job = db->transaction([entries = std::move(entries), now](DbTx& tx) {
                std::vector<const Json*> forms;
                forms.reserve(entries.size());
                for (const auto& entry : entries)
                    forms.push_back(&entry->form);
                return writeForms(tx, forms, now);
            });
            written = co_await job;
        } catch (...) {
            error = std::current_exception();
        }
        self->ended(batch, written, error);
        if (error)
            std::rethrow_exception(error);
    }

    void ended(const std::vector<std::shared_ptr<KeptEdit>>& batch, const std::vector<KeptWritten>& written,
        std::exception_ptr error)
    {
        endWrite(batch, written, error);
        // Last: the pages this may let in find the writer as it is now.
        tell();
    }

    // Where the accounts' words stand, for the pages and the sync that wait for them.
    void tell()
    {
        if (const auto file = file_.lock(); file && ref_)
            tellWait(*ref_, *file);
    }

    void endWrite(const std::vector<std::shared_ptr<KeptEdit>>& batch, const std::vector<KeptWritten>& written,
        std::exception_ptr error)
    {
        writing_ = false;
        // A database that refuses them keeps no page waiting: they stay held and are tried again.
        for (const auto& entry : batch)
            entry->tried = true;
        if (error || written.size() != batch.size()) {
            // Tried again first, in their order.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
                (*it)->state = KeptEdit::State::waiting;
                (*it)->queued = true;
                again_.push_front(*it);
            }
            QuitCoordinator& quit = QuitCoordinator::instance();
            if (!stopped_ && !quit.isClosing()) {
                std::weak_ptr<KeptEditsWriter> weak = weak_from_this();
                retry_->start(quit.isQuitting() ? kQuitRetryDelayMs : kRetryDelayMs, [weak] {
                    if (const auto self = weak.lock())
                        self->slice();
                });
            }
            settle();
            return;
        }
        std::vector<std::pair<QString, QString>> settled;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            KeptEdit& entry = *batch[i];
            const Json edit{{"edit", toStd(entry.key)}, {"row", toStd(rowOf(entry.form))}};
            switch (written[i].kind) {
            case KeptWritten::Kind::stored:
                entry.state = KeptEdit::State::stored;
                break;
            case KeptWritten::Kind::overtaken:
                // The row took another value since: it stays, and the kept one waits in Sync conflicts.
                entry.state = KeptEdit::State::stored;
                logKept("app.start.kept_edit_overtaken", edit);
                break;
            case KeptWritten::Kind::metDelete:
                // The row was deleted: the words wait on the card of that delete.
                entry.state = KeptEdit::State::stored;
                logKept("app.start.kept_edit_met_delete", edit);
                break;
            case KeptWritten::Kind::rowMissing:
                // The row is gone and the edit changes nothing of it: there are no words to keep.
                entry.state = KeptEdit::State::stored;
                logKept("app.start.kept_edit_row_missing", edit);
                break;
            case KeptWritten::Kind::refused: {
                entry.state = KeptEdit::State::refused;
                Json refused = edit;
                refused["reason"] = toStd(written[i].reason);
                logKept("app.start.kept_edit_refused", refused);
                break;
            }
            }
            rows_->remove(tableOf(entry.form), rowOf(entry.form));
            settled.emplace_back(entry.key, entry.slot);
        }
        if (holder_)
            holder_->release(settled);
        if (stopped_)
            return;
        nextSlice();
    }

    // Nothing is on its way: this instance's file keeps what is still unwritten, in place of
    // the files taken over (while the run quits, the quit keeps what is held).
    void settle()
    {
        const auto file = file_.lock();
        if (writing_ || !file || QuitCoordinator::instance().isQuitting())
            return;
        std::erase_if(entries_, [](const std::weak_ptr<KeptEdit>& weak) {
            const auto entry = weak.lock();
            return !entry || !entry->unwritten();
        });
        std::vector<Json> left;
        for (const auto& weak : entries_)
            left.push_back(weak.lock()->form);
        for (Json& form : notHeld())
            left.push_back(std::move(form));
        file->keep(left);
    }

    QPointer<ProviderContainer> ref_;
    std::weak_ptr<KeptEditsFile> file_;
    QPointer<HeldEdits> holder_;
    std::shared_ptr<HeldRows> rows_;
    int perSlice_;
    std::deque<Json> backlog_;
    // Why each of the backlog may not be written, when checked already.
    std::deque<std::optional<QString>> refusals_;
    // The account each of the backlog was typed in.
    std::deque<std::optional<QString>> accounts_;
    std::deque<std::weak_ptr<KeptEdit>> again_;
    std::vector<std::weak_ptr<KeptEdit>> entries_;
    std::unique_ptr<OneShotTimer> pace_;
    std::unique_ptr<OneShotTimer> retry_;
    bool writing_ = false;
    bool stopped_ = false;
    int made_ = 0;
};

void KeptEdit::writeNow()
{
    if (const auto w = writer.lock())
        w->writeAgain(shared_from_this());
}

bool KeptEdit::handOver()
{
    if (state != State::waiting)
        return false;
    state = State::handedOver;
    if (const auto w = writer.lock())
        w->handedOver(*this);
    return true;
}

void KeptEdit::stopRetrying()
{
    if (const auto w = writer.lock())
        w->stop();
}

WriteTrouble databaseTrouble(std::exception_ptr error)
{
    if (!error)
        return WriteTrouble::none;
    try {
        std::rethrow_exception(error);
    } catch (const SqliteException& e) {
        switch (e.primaryCode()) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return WriteTrouble::busy;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
            return WriteTrouble::readOnly;
        case SQLITE_FULL:
            return WriteTrouble::full;
        default:
            return WriteTrouble::other;
        }
    } catch (...) {
        return WriteTrouble::other;
    }
}

namespace {

WriteTrouble errnoTrouble(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return WriteTrouble::full;
    case EACCES:
    case EPERM:
    case EROFS:
        return WriteTrouble::readOnly;
    default:
        return WriteTrouble::other;
    }
}

} // namespace

WriteTrouble folderTrouble(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    // As the process acts now (its effective ids), not as it was started.
    if (::faccessat(AT_FDCWD, native.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        // A folder not made yet: what stands in the way of making it.
        if (errno == ENOENT) {
            const QString above = QFileInfo(folder).absolutePath();
            return above == folder ? WriteTrouble::other : folderTrouble(above);
        }
        return errno == ENOSPC || errno == EDQUOT ? WriteTrouble::full : WriteTrouble::readOnly;
    }
    struct statvfs space {};
    if (::statvfs(native.constData(), &space) == 0 && (space.f_bavail == 0 || space.f_favail == 0))
        return WriteTrouble::full;
    return WriteTrouble::other;
}

const Provider<KeptEditsLimits> keptEditsLimitsProvider(
    QStringLiteral("keptEditsLimitsProvider"), [](Ref&) { return KeptEditsLimits{}; });

KeptFileContent readKeptFile(const QString& path, const KeptEditsLimits& limits)
{
    KeptFileContent out;
    if (path.isEmpty())
        return out;
    bool absent = false;
    bool stopped = false;
    const std::optional<QByteArray> bytes = readBounded(path, limits, ownerOf(limits), out.reason, absent, stopped);
    if (!bytes) {
        out.state = stopped ? KeptFileContent::State::stopped
            : absent        ? KeptFileContent::State::absent
                            : KeptFileContent::State::unreadable;
        return out;
    }
    out.state = KeptFileContent::State::unreadable;
    if (nestedDeeperThan(*bytes, limits.maxDepth)) {
        out.reason = QStringLiteral("nested too deeply");
        return out;
    }
    // The parse asks now and then whether the run quits.
    struct Stopped {};
    int events = 0;
    const Json::parser_callback_t askStop = [&limits, &events](int, Json::parse_event_t, Json&) {
        if (++events % 4096 == 0 && limits.stopped())
            throw Stopped{};
        return true;
    };
    Json body;
    try {
        body = Json::parse(bytes->begin(), bytes->end(), askStop, false);
    } catch (const Stopped&) {
        out.state = KeptFileContent::State::stopped;
        out.reason = QStringLiteral("stopped");
        return out;
    }
    if (!body.is_object() || !body.contains("edits") || !body["edits"].is_array() ||
        (body.contains("account") && !body["account"].is_string())) {
        out.reason = QStringLiteral("not a kept-edits file");
        return out;
    }
    out.state = KeptFileContent::State::readable;
    if (body.contains("account"))
        out.account = QString::fromStdString(body["account"].get<std::string>());
    // An entry that names no row is neither tried nor kept again.
    for (Json& form : body["edits"]) {
        if (form.is_object() && form.contains("table") && form["table"].is_string() && form.contains("row") &&
            form["row"].is_string() && !form["row"].get<std::string>().empty())
            out.forms.push_back(std::move(form));
        else
            ++out.dropped;
    }
    return out;
}

QString keptEntryRefusal(const Json& form)
{
    const auto table = heldColumns().find(form.value("table", std::string()));
    if (table == heldColumns().end())
        return QStringLiteral("a table no page holds");
    for (const char* part : {"base", "edit", "saving"}) {
        if (!form.contains(part) || !form[part].is_object())
            continue;
        for (auto it = form[part].begin(); it != form[part].end(); ++it)
            if (!table->second.contains(it.key()))
                return QStringLiteral("%1: a column no page holds").arg(QString::fromStdString(it.key()));
    }
    if (!keptFormReadable(form))
        return QStringLiteral("a value of another kind than its column's");
    // Only what the entry writes: a value the row held already (pulled from another device,
    // or stored by an older version) is the row's, whatever it is.
    for (auto it = form["edit"].begin(); it != form["edit"].end(); ++it) {
        if (!keptFormChanges(form, it.key()))
            continue;
        if (const QString why = table->second.at(it.key())(it.value()); !why.isEmpty())
            return QString::fromStdString(it.key()) + QStringLiteral(": ") + why;
    }
    return {};
}

KeptEditsFile::KeptEditsFile(QString folder, QString spareFolder, KeptEditsLimits limits)
    : folder_(std::move(folder)), spareFolder_(std::move(spareFolder)), limits_(std::move(limits)),
      timers_(qtOneShotTimers())
{
    limits_.stop = stop_;
    const QString name = keptFileBase() + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(16) +
        kInstanceSuffix;
    if (!folder_.isEmpty())
        path_ = QDir(folder_).filePath(name);
    if (!spareFolder_.isEmpty() && QDir(spareFolder_) != QDir(folder_))
        sparePath_ = QDir(spareFolder_).filePath(name);
}

namespace {

// This machine's own id: it stays when the host is renamed.
const QByteArray& machineId()
{
    static const QByteArray id = QSysInfo::machineUniqueId();
    return id;
}

// What a lock holds: the process, the program, the machine's host name and its id, one a line.
QByteArray lockContent()
{
    return QByteArray::number(qint64(::getpid())) + '\n' + QByteArrayLiteral("Corvanta\n") +
        QSysInfo::machineHostName().toUtf8() + '\n' + machineId() + '\n';
}

// The machine named in a lock's text (its third and fourth lines; locks of older versions have
// no id).
struct LockMachine {
    QString host;
    QByteArray id;
};
LockMachine lockMachine(int fd)
{
    char buffer[1024];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return {};
    const QList<QByteArray> lines = QByteArray(buffer, qsizetype(n)).split('\n');
    LockMachine out;
    if (lines.size() > 2)
        out.host = QString::fromUtf8(lines[2]).trimmed();
    if (lines.size() > 3)
        out.id = lines[3].trimmed();
    return out;
}

// Whether a process of this machine wrote the lock: then the lock going free with its process
// says that process has ended, whatever the host was called then.
bool ofThisMachine(const LockMachine& machine)
{
    if (!machine.id.isEmpty() && !machineId().isEmpty())
        return machine.id == machineId();
    return machine.host.isEmpty() || machine.host == QSysInfo::machineHostName();
}

} // namespace

KeptEditsFile::~KeptEditsFile()
{
    for (const auto& [path, fd] : std::exchange(locks_, {})) {
        ::unlink(QFile::encodeName(lockPathOf(path)).constData());
        ::close(fd);
    }
}

bool KeptEditsFile::lock(const QString& path)
{
    if (locks_.contains(path))
        return true;
    const QString lockPath = lockPathOf(path);
    const QByteArray native = QFile::encodeName(lockPath);
    const uid_t owner = ownerOf(limits_);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Never through a link, never waiting on a pipe or a device put in its place; what was
        // opened is what is checked.
        int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
            S_IRUSR | S_IWUSR);
        const bool made = fd >= 0;
        if (!made) {
            if (errno != EEXIST)
                return false;
            fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                const int error = errno;
                struct stat info {};
                if (error == ENOENT)
                    continue;
                if (::lstat(native.constData(), &info) != 0)
                    return false;
                if (!S_ISREG(info.st_mode))
                    setAside(lockPath, QStringLiteral("lock not a regular file"));
                else if (info.st_uid != owner)
                    setAside(lockPath, QStringLiteral("lock ") + kNotTheUsersOwn);
                else
                    return false;
                continue;
            }
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            ::close(fd);
            return false;
        }
        // One another user put there would keep this user's words from their own file.
        if (!made && (!S_ISREG(info.st_mode) || info.st_uid != owner)) {
            ::close(fd);
            setAside(lockPath,
                S_ISREG(info.st_mode) ? QStringLiteral("lock ") + kNotTheUsersOwn
                                      : QStringLiteral("lock not a regular file"));
            continue;
        }
        // Held by a running instance of this machine (the lock goes with its process).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        // The name may have been let go (removed) by the instance that held it meanwhile.
        struct stat named {};
        if (::lstat(native.constData(), &named) != 0 || named.st_dev != info.st_dev || named.st_ino != info.st_ino) {
            ::close(fd);
            continue;
        }
        if (!made) {
            // Another machine's process (a home folder shared by two machines) cannot be asked
            // whether it runs: its lock counts as gone once it has not been renewed for long.
            const LockMachine machine = lockMachine(fd);
            const QString& host = machine.host;
            if (!ofThisMachine(machine)) {
                const qint64 age = qint64(::time(nullptr)) - qint64(info.st_mtime);
                if (age < kForeignLockStaleSecs) {
                    ::close(fd);
                    if (toldHeldElsewhere_.insert(lockPath).second)
                        logKept(
                            "app.start.kept_edits_held_elsewhere", Json{{"file", toStd(path)}, {"host", toStd(host)}});
                    return false;
                }
                logKept("app.start.kept_edits_taken_from_gone_instance",
                    Json{{"file", toStd(path)}, {"host", toStd(host)}, {"unrenewed_seconds", age}});
            }
            if (::ftruncate(fd, 0) != 0) {
                ::close(fd);
                return false;
            }
        }
        const QByteArray content = lockContent();
        if (::pwrite(fd, content.constData(), std::size_t(content.size()), 0) != content.size()) {
            ::close(fd);
            return false;
        }
        // Private as the kept file, whatever the umask or an earlier version left.
        if ((info.st_mode & 07777) != (S_IRUSR | S_IWUSR))
            ::fchmod(fd, S_IRUSR | S_IWUSR);
        locks_.emplace(path, fd);
        if (!renew_)
            renew_ = qtOneShotTimers()();
        if (!renew_->isActive())
            renew_->start(kLockRenewMs, [this] { renewLocks(); });
        return true;
    }
    return false;
}

void KeptEditsFile::renewLocks()
{
    for (const auto& [path, fd] : locks_)
        ::futimens(fd, nullptr);
    if (!locks_.empty())
        renew_->start(kLockRenewMs, [this] { renewLocks(); });
}

void KeptEditsFile::unlock(const QString& path)
{
    const auto it = locks_.find(path);
    if (it == locks_.end())
        return;
    // Removed while still held: no other instance takes the name of a lock let go.
    ::unlink(QFile::encodeName(lockPathOf(path)).constData());
    ::close(it->second);
    locks_.erase(it);
}

WriteTrouble KeptEditsFile::storeIn(const QString& path, const std::string& text)
{
    if (path.isEmpty())
        return WriteTrouble::other;
    const QString folder = QFileInfo(path).absolutePath();
    if (!text.empty()) {
        // A new profile has no spare folder yet: it is made before its lock can be taken.
        if (!makePrivateFolder(folder))
            return errnoTrouble(errno);
        // A folder this user cannot write is read-only to them, whoever else may, unless it is
        // another user's: then that is the cause.
        if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) != 0) {
            if (const auto exposed = folderOpenToOthers(folder);
                exposed && exposed->kind == FolderExposure::Kind::anotherUser) {
                untrusted_ << exposed->why;
                return WriteTrouble::anotherUsersFolder;
            }
            return folderTrouble(folder);
        }
        // Another user who may write there could take the words away or put others in place.
        if (const auto exposed = folderOpenToOthers(folder)) {
            untrusted_ << exposed->why;
            switch (exposed->kind) {
            case FolderExposure::Kind::anotherUser:
                return WriteTrouble::anotherUsersFolder;
            case FolderExposure::Kind::othersMayWrite:
                return WriteTrouble::openToOthers;
            case FolderExposure::Kind::unchecked:
                return WriteTrouble::other;
            }
        }
        if (!lock(path))
            return folderTrouble(folder);
    }
    return writeKeptText(path, text) ? WriteTrouble::none : folderTrouble(folder);
}

bool KeptEditsFile::keep(const std::vector<Json>& forms)
{
    if (path_.isEmpty() && sparePath_.isEmpty())
        return false;
    const bool same = kept_ ? (*kept_ == forms && keptAccount_ == account_) : forms.empty();
    if (same && taken_.empty()) {
        // As the last keep that wrote it left it.
        notKept_ = keptLeft_;
        keepTrouble_ = notKept_.empty() ? WriteTrouble::none : WriteTrouble::tooLarge;
        folderTroubles_ = {};
        writtenPath_ = forms.empty() ? QString() : keptPath_;
        return true;
    }
    // What the next start reads: never a file beyond its bound.
    std::vector<Json> left;
    const std::string text = keptFileText(forms, account_, limits_.maxBytes, left);
    QString written;
    WriteTrouble trouble = WriteTrouble::none;
    FolderTroubles folders;
    untrusted_.clear();
    for (const QString& target : {path_, sparePath_}) {
        if (target.isEmpty())
            continue;
        const WriteTrouble here = storeIn(target, text);
        if (here == WriteTrouble::none) {
            written = target;
            break;
        }
        (target == path_ ? folders.beside : folders.spare) = here;
        // A full disk is what the user can do something about first, then folders open to
        // others, then folders of another user.
        const auto rank = [](WriteTrouble t) {
            switch (t) {
            case WriteTrouble::full:
                return 3;
            case WriteTrouble::openToOthers:
                return 2;
            case WriteTrouble::anotherUsersFolder:
                return 1;
            default:
                return 0;
            }
        };
        if (trouble == WriteTrouble::none || rank(here) > rank(trouble))
            trouble = here;
    }
    // None left: no copy may stay in either folder, or a start would write it again.
    if (text.empty() && !written.isEmpty()) {
        for (const QString& target : {path_, sparePath_})
            if (!target.isEmpty() && QFile::exists(target) && !QFile::remove(target))
                written.clear();
    }
    if (written.isEmpty()) {
        keepTrouble_ = trouble == WriteTrouble::none ? WriteTrouble::other : trouble;
        folderTroubles_ = folders;
        notKept_ = forms;
        writtenPath_.clear();
        return false;
    }
    keepTrouble_ = left.empty() ? WriteTrouble::none : WriteTrouble::tooLarge;
    folderTroubles_ = {};
    notKept_ = left;
    keptLeft_ = std::move(left);
    keptPath_ = written;
    writtenPath_ = text.empty() ? QString() : written;
    // The copy in the other folder holds an older state.
    for (const QString& other : {path_, sparePath_}) {
        if (other.isEmpty() || other == written)
            continue;
        if (QFile::exists(other))
            QFile::remove(other);
        unlock(other);
    }
    kept_ = forms;
    keptAccount_ = account_;
    // Only now: until this file holds their edits, the files taken over keep them (also what
    // did not fit in it: they were each within the bound).
    if (keptLeft_.empty()) {
        for (const QString& path : std::exchange(taken_, {})) {
            if (path != path_ && path != sparePath_) {
                QFile::remove(path);
                unlock(path);
            }
        }
    }
    if (text.empty())
        unlock(written);
    return true;
}

bool KeptEditsFile::keepFor(const QString& account, const std::vector<Json>& forms)
{
    std::vector<Json> left;
    const std::string text = keptFileText(forms, account, limits_.maxBytes, left);
    if (text.empty() || !left.empty())
        return false;
    const QString name = keptFileBase() + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(16) +
        kInstanceSuffix;
    for (const QString& folder : {folder_, spareFolder_}) {
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(name);
        if (storeIn(path, text) != WriteTrouble::none)
            continue;
        // Let go as a file of an earlier run is: whichever instance that account signs in to takes it.
        unlock(path);
        PassedOver seen{account};
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
            seen.device = info.st_dev;
            seen.inode = info.st_ino;
            seen.size = qint64(info.st_size);
            seen.modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + qint64(info.st_mtim.tv_nsec);
        }
        passedOver_[path] = std::move(seen);
        return true;
    }
    return false;
}

std::vector<KeptEditsFile::Taken> KeptEditsFile::takeOver(const WantedAccount& wanted)
{
    std::vector<Read> read;
    for (QString& path : claim(wanted))
        read.push_back(Read{path, readKeptFile(path, limits_)});
    return accept(std::move(read), wanted);
}

namespace {

// A file as it is now, to tell whether it changed since it was seen.
std::optional<struct stat> statOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

qint64 modifiedNs(const struct stat& info)
{
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + qint64(info.st_mtim.tv_nsec);
}

} // namespace

std::vector<QString> KeptEditsFile::claim(const WantedAccount& wanted)
{
    const QString base = keptFileBase();
    auto candidatesIn = [&](const QString& folder) {
        QStringList names;
        if (folder.isEmpty())
            return names;
        // Pipes, devices and links too: they are set aside, never opened.
        for (const QString& name : QDir(folder).entryList({base + QStringLiteral("*")},
                 QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            if (name == base || (name.startsWith(base + QLatin1Char('.')) && name.endsWith(kInstanceSuffix)))
                names << name;
        return names;
    };
    // Another user who may write in a folder could have put or swapped a file there: what it
    // holds is left unread (and where it is, for a start that finds the folder private again).
    // A file of another owner is set aside unread whatever its folder.
    const auto readableIn = [this](const QString& folder, const QStringList& names) {
        if (names.isEmpty())
            return true;
        auto exposed = folderOpenToOthers(folder, ownerOf(limits_));
        if (exposed && exposed->kind != FolderExposure::Kind::othersMayWrite)
            exposed.reset();
        if (exposed && !toldExposed_.contains(folder)) {
            toldExposed_.insert(folder);
            logKept("app.start.kept_edits_passed_over",
                Json{{"folder", toStd(folder)}, {"files", names.size()}, {"reason", toStd(exposed->why)}});
        }
        return !exposed;
    };
    const QStringList spareNames = sparePath_.isEmpty() ? QStringList() : candidatesIn(spareFolder_);
    const QStringList names = candidatesIn(folder_);
    const bool besideReadable = readableIn(folder_, names);
    std::vector<QString> candidates;
    for (const QString& name : names) {
        const QString path = QDir(folder_).filePath(name);
        // The same instance's file in the spare folder is the newer one (a write beside the
        // database takes the spare copy away): this one only goes once that one is written.
        if (spareNames.contains(name)) {
            if (!taken_.contains(path) && lock(path))
                taken_.insert(path);
            continue;
        }
        if (besideReadable)
            candidates.push_back(path);
    }
    if (readableIn(spareFolder_, spareNames))
        for (const QString& name : spareNames)
            candidates.push_back(QDir(spareFolder_).filePath(name));
    // A file no longer there, or taken by another instance since, waits for no one here.
    std::map<QString, PassedOver> passedOver = std::exchange(passedOver_, {});
    std::vector<QString> out;
    for (const QString& path : candidates) {
        // What this run keeps itself is held by it already; one being read is claimed.
        if (taken_.contains(path) || claimed_.contains(path) || (kept_ && (path == path_ || path == sparePath_)))
            continue;
        // Passed over for another account, and unchanged since: not read again.
        if (const auto seen = passedOver.find(path); seen != passedOver.end() && wanted && !wanted(seen->second.account)) {
            const auto now = statOf(path);
            if (now && now->st_dev == seen->second.device && now->st_ino == seen->second.inode &&
                qint64(now->st_size) == seen->second.size && modifiedNs(*now) == seen->second.modifiedNs) {
                passedOver_.insert(*seen);
                continue;
            }
        }
        // Another instance runs and keeps it.
        if (!lock(path))
            continue;
        claimed_.insert(path);
        out.push_back(path);
    }
    return out;
}

std::vector<KeptEditsFile::Taken> KeptEditsFile::accept(std::vector<Read> read, const WantedAccount& wanted)
{
    std::vector<Taken> out;
    for (Read& r : read) {
        const QString& path = r.path;
        KeptFileContent& content = r.content;
        claimed_.erase(path);
        if (content.state != KeptFileContent::State::readable) {
            if (content.state == KeptFileContent::State::unreadable)
                setAside(path, content.reason);
            unlock(path);
            continue;
        }
        for (int i = 0; i < content.dropped; ++i)
            logKept("app.start.kept_edit_refused",
                Json{{"file", toStd(path)}, {"reason", "names no table and row"}});
        if (!wanted(content.account)) {
            PassedOver seen{content.account};
            if (const auto now = statOf(path)) {
                seen.device = now->st_dev;
                seen.inode = now->st_ino;
                seen.size = qint64(now->st_size);
                seen.modifiedNs = modifiedNs(*now);
            }
            passedOver_[path] = std::move(seen);
            unlock(path);
            continue;
        }
        taken_.insert(path);
        out.push_back(Taken{path, std::move(content.account), std::move(content.forms), std::move(content.refusals)});
    }
    return out;
}

std::set<QString> KeptEditsFile::waitingAccounts() const
{
    std::set<QString> out;
    for (const auto& [path, seen] : passedOver_)
        if (seen.account)
            out.insert(*seen.account);
    return out;
}

std::vector<Json> KeptEditsFile::notHeldYet() const
{
    return writer ? writer->notHeld() : std::vector<Json>{};
}

const Provider<std::shared_ptr<KeptEditsFile>> keptEditsFileProvider(
    QStringLiteral("keptEditsFileProvider"), [](Ref& ref) {
        const auto directories = ref.read(standardDirectoriesProvider);
        auto file = std::make_shared<KeptEditsFile>(directories->documentsDirectory(),
            directories->applicationDataDirectory(), ref.read(keptEditsLimitsProvider));
        // Closed while the registry still stands.
        ref.onDispose([weak = std::weak_ptr<KeptEditsFile>(file)] {
            if (const auto f = weak.lock()) {
                f->stopReading();
                f->accountWatch.close();
                f->accountFollow.close();
                f->startWait.close();
                f->writer.reset();
            }
        });
        return file;
    });

QString keptEditsPath(ProviderContainer& ref)
{
    return ref.read(keptEditsFileProvider)->path();
}

bool storeKeptEdits(const QString& path, const std::vector<Json>& forms, const std::optional<QString>& account)
{
    if (path.isEmpty())
        return false;
    std::vector<Json> left;
    return writeKeptText(path, keptFileText(forms, account, std::numeric_limits<qint64>::max(), left));
}

std::string keptFileText(
    const std::vector<Json>& forms, const std::optional<QString>& account, qint64 maxBytes, std::vector<Json>& left)
{
    // The frame with the forms in its list, each form serialised once.
    Json frame = Json::object();
    if (account)
        frame["account"] = toStd(*account);
    frame["edits"] = Json::array();
    const std::string empty = frame.dump();
    const std::string closing = "]}";
    std::string text = empty.substr(0, empty.size() - closing.size());
    bool any = false;
    for (const Json& form : forms) {
        const std::string one = form.dump();
        if (qint64(text.size() + (any ? 1 : 0) + one.size() + closing.size()) > maxBytes) {
            left.push_back(form);
            continue;
        }
        if (any)
            text += ',';
        text += one;
        any = true;
    }
    return any ? text + closing : std::string();
}

namespace {

// The folders a keep passed over as open to others, and why.
void addPassedOver(Json& fields, const KeptEditsFile& file)
{
    if (file.untrusted().isEmpty())
        return;
    Json passed = Json::array();
    for (const QString& why : file.untrusted())
        passed.push_back(toStd(why));
    fields["folders_passed_over"] = passed;
}

// Fields of the form written nowhere, by name.
void nameAsLost(const std::vector<Json>& forms, QStringList& lost)
{
    for (const Json& form : forms)
        lost << formKey(form);
}

} // namespace

KeptAtQuit keepUnwrittenEdits(ProviderContainer& ref)
{
    KeptAtQuit out;
    const auto held = ref.read(heldEditsProvider);
    // What other accounts typed goes to files of their own, never to this run's account's.
    held->giveBackAway(true);
    HeldEdits::Unwritten unwritten = held->takeUnwritten();
    for (const auto& [account, forms] : unwritten.away)
        nameAsLost(forms, unwritten.lost);
    // Fields made without the run's holder cannot be kept; they are named.
    unwritten.lost << HeldEdits::unshared().takeUnwritten().lost;
    const auto file = ref.read(keptEditsFileProvider);
    for (Json& form : file->notHeldYet())
        unwritten.kept.push_back(std::move(form));
    out.lost = unwritten.lost;
    if (file->keep(unwritten.kept))
        out.kept = int(unwritten.kept.size() - file->notKept().size());
    nameAsLost(file->notKept(), out.lost);
    out.trouble = file->keepTrouble();
    out.folders = file->folderTroubles();
    if (out.kept > 0 || !out.lost.isEmpty()) {
        Json lost = Json::array();
        for (const QString& name : out.lost)
            lost.push_back(name.toStdString());
        const QString written = file->writtenPath();
        Json fields{{"kept", out.kept}, {"lost", lost}, {"file", written.isEmpty() ? Json() : Json(toStd(written))}};
        addPassedOver(fields, *file);
        if (!file->quitLogged || *file->quitLogged != fields) {
            logKept("app.quit.kept_edits", fields);
            file->quitLogged = fields;
        }
    }
    return out;
}

bool keepHeldEdits(ProviderContainer& ref)
{
    const auto file = ref.read(keptEditsFileProvider);
    std::vector<Json> forms = ref.read(heldEditsProvider)->unwrittenNow().kept;
    for (Json& form : file->notHeldYet())
        forms.push_back(std::move(form));
    // Kept whole, or the window says what is not.
    const bool kept = file->keep(forms) && file->notKept().empty();
    if (!kept && !file->keepFailing) {
        const QString written = file->writtenPath();
        Json fields{{"file", written.isEmpty() ? Json() : Json(toStd(written))}, {"not_kept", file->notKept().size()}};
        addPassedOver(fields, *file);
        logKept("app.quit.kept_edits_not_written", fields);
    }
    file->keepFailing = !kept;
    return kept;
}

void followKeptEditsAccount(ProviderContainer& ref)
{
    const auto file = ref.read(keptEditsFileProvider);
    std::weak_ptr<KeptEditsFile> weak = file;
    QPointer<ProviderContainer> container(&ref);
    // The words a page held for an account whose database has closed wait in a file of that
    // account for its next sign-in, in this run or a later one.
    ref.read(heldEditsProvider)->setGiveBack([weak, container](const QString& account, const std::vector<Json>& forms) {
        const auto f = weak.lock();
        if (!f || !f->keepFor(account, forms)) {
            logKept("app.kept_edits_not_given_back", Json{{"count", forms.size()}});
            return false;
        }
        logKept("app.kept_edits_given_back", Json{{"count", forms.size()}});
        if (container)
            tellWait(*container, *f);
        return true;
    });
    auto follow = [weak, container](const AuthState& state) {
        const auto f = weak.lock();
        if (!f)
            return;
        // Before this run's edits are kept as the next account's.
        if (f->writer)
            f->writer->giveBackAway();
        if (auto account = signedInAccount(state))
            f->setAccount(std::move(account));
        // Words given back to the account signing in are taken now.
        if (container)
            takeWhenSignedIn(container, weak, state);
    };
    follow(ref.read(authStateProvider));
    file->accountFollow = authStateChanges(ref)(
        [follow](const std::optional<AuthState>&, const AuthState& next) { follow(next); });
}

namespace {

// The edits of the files taken over go to the run's writer: held from now on, the first slice
// issued now (the database runs it before anything a page asks later).
void writeTaken(ProviderContainer& ref, const std::shared_ptr<KeptEditsFile>& file,
    std::vector<KeptEditsFile::Taken> taken)
{
    if (taken.empty())
        return;
    std::vector<Json> forms;
    std::vector<QString> refusals;
    std::vector<std::optional<QString>> accounts;
    bool checked = true;
    for (auto& t : taken) {
        checked = checked && t.refusals.size() == t.forms.size();
        for (Json& form : t.forms) {
            forms.push_back(std::move(form));
            accounts.push_back(t.account);
        }
        for (QString& why : t.refusals)
            refusals.push_back(std::move(why));
    }
    if (!checked)
        refusals.clear();
    if (!file->writer)
        file->writer = std::make_shared<KeptEditsWriter>(
            ref, file, ref.read(keptEditsLimitsProvider).entriesPerSlice, file->timers());
    file->writer->take(std::move(forms), std::move(refusals), std::move(accounts));
}

} // namespace

namespace {

// The account a kept file names, told from its first bytes as this program writes them
// ({"account":"...","edits":[...): none when they do not tell (the file is then read whole).
std::optional<QString> peekedAccount(const QString& path, const KeptEditsLimits& limits)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[4096];
    ssize_t n = -1;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ownerOf(limits))
        n = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    const std::string_view head(buffer, std::size_t(n));
    constexpr std::string_view prefix = R"({"account":")";
    if (!head.starts_with(prefix))
        return std::nullopt;
    for (std::size_t i = prefix.size(); i < head.size(); ++i) {
        if (head[i] == '\\') {
            ++i;
            continue;
        }
        if (head[i] != '"')
            continue;
        const Json name =
            Json::parse(std::string(head.substr(prefix.size() - 1, i - prefix.size() + 2)), nullptr, false);
        if (!name.is_string())
            return std::nullopt;
        return QString::fromStdString(name.get<std::string>());
    }
    return std::nullopt;
}

void tellWait(ProviderContainer& ref, const KeptEditsFile& file)
{
    KeptWordsWait wait{file.waitingAccounts(), file.readingAccount};
    if (file.writer) {
        KeptEditsWriter::Pending pending = file.writer->pending();
        wait.writing = std::move(pending.accounts);
        wait.writingUnnamed = pending.unnamed;
    }
    if (!(ref.read(keptWordsWaitProvider) == wait))
        ref.set(keptWordsWaitProvider, std::move(wait));
}

// Takes over the files no running instance holds, reading and parsing them on a thread of the
// pool (a file near its bound takes seconds), and hands what `wanted` accepts to the writer
// (what `stillWanted` accepts once they are read, when given: the session may have changed
// meanwhile). A file of another account is told by its first bytes and not read whole. `then`
// runs once that is done, whatever became of it.
Task<void> takeOverInBackground(QPointer<ProviderContainer> container, std::weak_ptr<KeptEditsFile> weak,
    WantedAccount wanted, std::function<void()> then, WantedAccount stillWanted = {})
{
    struct Finally {
        std::function<void()> run;
        ~Finally()
        {
            if (run)
                runGuarded(run);
        }
    } finally{std::move(then)};
    std::vector<KeptEditsFile::Read> read;
    {
        const auto file = weak.lock();
        if (!file || !container)
            co_return;
        std::vector<QString> claimed = file->claim(wanted);
        if (!claimed.empty()) {
            auto reading = runInBackground([claimed = std::move(claimed), limits = file->limits(), wanted] {
                std::vector<KeptEditsFile::Read> out;
                for (const QString& path : claimed) {
                    KeptFileContent stopped;
                    stopped.state = KeptFileContent::State::stopped;
                    if (limits.stopped()) {
                        out.push_back(KeptEditsFile::Read{path, std::move(stopped)});
                        continue;
                    }
                    if (const auto named = peekedAccount(path, limits); named && !wanted(named)) {
                        KeptFileContent content;
                        content.state = KeptFileContent::State::readable;
                        content.account = named;
                        out.push_back(KeptEditsFile::Read{path, std::move(content)});
                        continue;
                    }
                    KeptFileContent content = limits.read ? limits.read(path, limits) : readKeptFile(path, limits);
                    // Checked here too: a large value takes long to check.
                    for (const Json& form : content.forms) {
                        if (limits.stopped())
                            break;
                        content.refusals.push_back(keptEntryRefusal(form));
                    }
                    if (limits.stopped())
                        content = std::move(stopped);
                    out.push_back(KeptEditsFile::Read{path, std::move(content)});
                }
                return out;
            });
            read = co_await reading;
        }
    }
    const auto file = weak.lock();
    if (!file || !container)
        co_return;
    writeTaken(*container, file, file->accept(std::move(read), stillWanted ? stillWanted : wanted));
    tellWait(*container, *file);
}

// The files that name an account are taken once that account is signed in (with any that name
// none, found since); its pages and its sync wait meanwhile.
void takeWhenSignedIn(QPointer<ProviderContainer> container, std::weak_ptr<KeptEditsFile> weak, const AuthState& state)
{
    const auto file = weak.lock();
    const auto account = signedInAccount(state);
    if (!file || !container || !account || file->reading || !file->waitingAccounts().contains(*account))
        return;
    file->reading = true;
    file->readingAccount = account;
    tellWait(*container, *file);
    const auto ofAccount = [account](const std::optional<QString>& named) { return !named || named == account; };
    // Read while the account signed out, or another signed in: its words wait for it, or the
    // next sync would send them to whoever is signed in.
    const auto stillSignedIn = [ofAccount, container, account](const std::optional<QString>& named) {
        return ofAccount(named) &&
            (!named || (container && signedInAccount(container->read(authStateProvider)) == account));
    };
    runDetached(takeOverInBackground(
        container, weak, ofAccount,
        [container, weak] {
            const auto f = weak.lock();
            if (!f)
                return;
            f->reading = false;
            f->readingAccount.reset();
            if (!container)
                return;
            tellWait(*container, *f);
            // Signed in as another account meanwhile.
            takeWhenSignedIn(container, weak, container->read(authStateProvider));
        },
        stillSignedIn));
}

// Runs `then` once every kept edit of the files naming no account has been through its first
// write (at once when none is on its way): the first page reads the rows with them.
void whenUnnamedWritten(ProviderContainer& ref, KeptEditsFile& file, std::function<void()> then)
{
    if (!ref.read(keptWordsWaitProvider).writingUnnamed) {
        if (then)
            then();
        return;
    }
    auto pending = std::make_shared<std::function<void()>>(std::move(then));
    file.startWait = ref.listen(
        keptWordsWaitProvider,
        [pending](const std::optional<KeptWordsWait>&, const KeptWordsWait& now) {
            if (now.writingUnnamed || !*pending)
                return;
            runGuarded(std::exchange(*pending, {}));
        },
        false);
}

void watchForAccount(QPointer<ProviderContainer> container, std::weak_ptr<KeptEditsFile> weak)
{
    const auto file = weak.lock();
    if (!file || !container || !file->waitsForAccount())
        return;
    // Another account leaves them for their own.
    file->accountWatch =
        authStateChanges(*container)([container, weak](const std::optional<AuthState>&, const AuthState& next) {
            takeWhenSignedIn(container, weak, next);
        });
    takeWhenSignedIn(container, weak, container->read(authStateProvider));
}

} // namespace

void writeKeptEditsAtStart(ProviderContainer& ref, std::function<void()> then)
{
    const auto file = ref.read(keptEditsFileProvider);
    QPointer<ProviderContainer> container(&ref);
    std::weak_ptr<KeptEditsFile> weak = file;
    // A file that names no account was kept before accounts were named: written at once.
    file->reading = true;
    runDetached(takeOverInBackground(
        container, weak, [](const std::optional<QString>& account) { return !account; },
        [container, weak, then = std::move(then)]() mutable {
            const auto f = weak.lock();
            if (f) {
                f->reading = false;
                watchForAccount(container, weak);
            }
            if (f && container)
                whenUnnamedWritten(*container, *f, std::move(then));
            else if (then)
                then();
        }));
}

Subscription whenKeptWordsIn(ProviderContainer& ref, std::function<void()> then)
{
    const auto waits = [](ProviderContainer& c) {
        return c.read(keptWordsWaitProvider).holds(signedInAccount(c.read(authStateProvider)));
    };
    if (!waits(ref)) {
        if (then)
            then();
        return {};
    }
    auto pending = std::make_shared<std::function<void()>>(std::move(then));
    QPointer<ProviderContainer> container(&ref);
    return ref.listen(
        keptWordsWaitProvider,
        [container, pending, waits](const std::optional<KeptWordsWait>&, const KeptWordsWait&) {
            if (!container || !*pending || waits(*container))
                return;
            runGuarded(std::exchange(*pending, {}));
        },
        false);
}

} // namespace corvanta

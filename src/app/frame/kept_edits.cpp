#include "frame/kept_edits.h"

#include "account/auth_providers.h"
#include "core/one_shot_timer.h"
#include "core/quit_coordinator.h"
#include "data/db/app_database.h"
#include "data/db/database_exceptions.h"
#include "data/db/database_providers.h"
#include "data/repos/held_row_field.h"
#include "logging/app_logger.h"
#include "platform/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QPointer>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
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

QString formKey(const Json& form)
{
    QStringList columns;
    if (form.contains("edit") && form["edit"].is_object())
        for (auto it = form["edit"].begin(); it != form["edit"].end(); ++it)
            columns << QString::fromStdString(it.key());
    return QStringLiteral("kept:") + QString::fromStdString(form.value("table", std::string())) + QLatin1Char(':') +
        columns.join(QLatin1Char(','));
}

// The columns pages hold (the fields of their held values): a kept entry writes these only,
// never a row's id, its time stamps or its sync columns.
const std::map<std::string, std::set<std::string>>& heldColumns()
{
    static const std::map<std::string, std::set<std::string>> columns{
        {"posts",
            {"title", "polish_instruction", "humanize_strictness", "tone_override", "punchiness_override",
                "confidence_override", "emoji_level_override", "voice_modes_override_enabled", "voice_modes_override",
                "mode_strength_override", "draft_template_type", "style_profile_id"}},
        {"drafts", {"canonical_markdown", "polish_instruction", "polish_excluded_source_ids"}},
    };
    return columns;
}

bool namesHeldColumnsOnly(const Json& form)
{
    const auto table = heldColumns().find(form["table"].get<std::string>());
    if (table == heldColumns().end())
        return false;
    for (const char* part : {"base", "edit"})
        for (auto it = form[part].begin(); it != form[part].end(); ++it)
            if (!table->second.contains(it.key()))
                return false;
    return true;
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

// The bytes of a regular file of at most `maxBytes`; a reason when it is something else.
std::optional<QByteArray> readBounded(const QString& path, qint64 maxBytes, QString& reason, bool& absent)
{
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
    } else {
        bytes.resize(qsizetype(std::min<qint64>(info.st_size, maxBytes)) + 1);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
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

// One edit kept at an earlier quit, held like a page's value until it is stored.
class KeptEdit final : public HeldEdits::Entry, public std::enable_shared_from_this<KeptEdit> {
public:
    KeptEdit(ProviderContainer& ref, HeldEdits* holder, QString slot, Json form, std::function<void()> settled)
        : ref_(&ref), holder_(holder), key_(formKey(form)), slot_(std::move(slot)), form_(std::move(form)),
          name_(QStringLiteral("kept edit of ") + key_), settled_(std::move(settled)), retry_(qtOneShotTimers()())
    {}
    ~KeptEdit() override { retry_->stop(); }

    bool unwritten() const override { return !stored_ && !refused_; }
    void writeNow() override
    {
        if (saving_ || stored_ || refused_)
            return;
        saving_ = true;
        retry_->stop();
        runTrackedWrite(name_, run(shared_from_this()));
    }
    void stopRetrying() override
    {
        stopped_ = true;
        retry_->stop();
    }
    std::optional<Json> keptForm() const override { return form_; }
    const QString& name() const override { return name_; }
    const Json& form() const { return form_; }
    bool settledOnce() const { return tried_; }

private:
    // The database refused the value itself, not the moment: trying again would fail the same.
    static bool refusedForGood(std::exception_ptr error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const SqliteException& e) {
            return e.primaryCode() == SQLITE_CONSTRAINT || e.primaryCode() == SQLITE_MISMATCH ||
                e.primaryCode() == SQLITE_TOOBIG;
        } catch (const InvalidDataException&) {
            return true;
        } catch (...) {
            return false;
        }
    }

    static Task<void> run(std::shared_ptr<KeptEdit> self)
    {
        std::exception_ptr error;
        repo::EditOutcome outcome;
        try {
            if (!self->ref_)
                throw StateError(QStringLiteral("The registry of the run has gone."));
            auto write = writeKeptEdit(*self->ref_, self->form_);
            outcome = co_await write;
        } catch (...) {
            error = std::current_exception();
        }
        self->saving_ = false;
        self->tried_ = true;
        if (!error) {
            self->stored_ = true;
            // The row took another value since: it stays, and the kept one waits in Sync conflicts.
            if (outcome.conflict)
                logKept("app.start.kept_edit_overtaken", Json{{"edit", self->key_.toStdString()}});
        } else if (refusedForGood(error)) {
            self->refused_ = true;
            logKept("app.start.kept_edit_refused", Json{{"edit", self->key_.toStdString()}});
        } else if (!self->stopped_ && !QuitCoordinator::instance().isClosing()) {
            std::weak_ptr<KeptEdit> weak = self;
            self->retry_->start(QuitCoordinator::instance().isQuitting() ? kQuitRetryDelayMs : kRetryDelayMs, [weak] {
                if (const auto again = weak.lock())
                    again->writeNow();
            });
        }
        if (self->settled_)
            self->settled_();
        if (!self->unwritten() && self->holder_)
            self->holder_->release(self->key_, self->slot_);
        if (error)
            std::rethrow_exception(error);
    }

    QPointer<ProviderContainer> ref_;
    QPointer<HeldEdits> holder_;
    QString key_;
    QString slot_;
    Json form_;
    QString name_;
    std::function<void()> settled_;
    std::unique_ptr<OneShotTimer> retry_;
    bool saving_ = false;
    bool stored_ = false;
    bool refused_ = false;
    bool stopped_ = false;
    bool tried_ = false;
};

std::optional<QString> signedInAccount(const AuthState& state)
{
    if (state.status != AuthStatus::authenticated)
        return std::nullopt;
    return state.profileText("id");
}

} // namespace

const Provider<KeptEditsLimits> keptEditsLimitsProvider(
    QStringLiteral("keptEditsLimitsProvider"), [](Ref&) { return KeptEditsLimits{}; });

KeptFileContent readKeptFile(const QString& path, const KeptEditsLimits& limits)
{
    KeptFileContent out;
    if (path.isEmpty())
        return out;
    bool absent = false;
    const std::optional<QByteArray> bytes = readBounded(path, limits.maxBytes, out.reason, absent);
    if (!bytes) {
        out.state = absent ? KeptFileContent::State::absent : KeptFileContent::State::unreadable;
        return out;
    }
    out.state = KeptFileContent::State::unreadable;
    if (nestedDeeperThan(*bytes, limits.maxDepth)) {
        out.reason = QStringLiteral("nested too deeply");
        return out;
    }
    const Json body = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!body.is_object() || !body.contains("edits") || !body["edits"].is_array() ||
        (body.contains("account") && !body["account"].is_string())) {
        out.reason = QStringLiteral("not a kept-edits file");
        return out;
    }
    out.state = KeptFileContent::State::readable;
    if (body.contains("account"))
        out.account = QString::fromStdString(body["account"].get<std::string>());
    // Another version's or a damaged entry is neither tried nor kept again.
    for (const Json& form : body["edits"]) {
        if (keptFormReadable(form) && namesHeldColumnsOnly(form))
            out.forms.push_back(form);
        else
            ++out.dropped;
    }
    return out;
}

KeptEditsFile::KeptEditsFile(QString folder, KeptEditsLimits limits) : folder_(std::move(folder)), limits_(limits)
{
    if (!folder_.isEmpty())
        path_ = QDir(folder_).filePath(keptFileBase() + QLatin1Char('.') +
            QUuid::createUuid().toString(QUuid::Id128).left(16) + kInstanceSuffix);
}

KeptEditsFile::~KeptEditsFile() = default;

bool KeptEditsFile::lock(const QString& path)
{
    if (locks_.contains(path))
        return true;
    const QString lockPath = path + QStringLiteral(".lock");
    // A lock that is there already is read for its owner, and reading a pipe waits for good.
    struct stat info {};
    if (::lstat(QFile::encodeName(lockPath).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        setAside(lockPath, QStringLiteral("lock not a regular file"));
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Held for as long as the instance runs: only a lock whose process has ended is stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    locks_.emplace(path, std::move(lock));
    return true;
}

void KeptEditsFile::unlock(const QString& path)
{
    locks_.erase(path);
}

bool KeptEditsFile::keep(const std::vector<Json>& forms)
{
    if (path_.isEmpty())
        return false;
    const bool same = kept_ ? (*kept_ == forms && keptAccount_ == account_) : forms.empty();
    if (same && taken_.empty())
        return true;
    if (!forms.empty() && !lock(path_))
        return false;
    if (!storeKeptEdits(path_, forms, account_))
        return false;
    kept_ = forms;
    keptAccount_ = account_;
    // Only now: until this file holds their edits, the files taken over keep them.
    for (const QString& path : std::exchange(taken_, {})) {
        if (path != path_) {
            QFile::remove(path);
            unlock(path);
        }
    }
    if (forms.empty())
        unlock(path_);
    return true;
}

std::vector<KeptEditsFile::Taken> KeptEditsFile::takeOver(
    const std::function<bool(const std::optional<QString>&)>& wanted)
{
    std::vector<Taken> out;
    waitsForAccount_ = false;
    if (folder_.isEmpty())
        return out;
    const QString base = keptFileBase();
    QStringList candidates;
    // Pipes, devices and links too: they are set aside, never opened.
    for (const QString& name : QDir(folder_).entryList({base + QStringLiteral("*")},
             QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        if (name == base || (name.startsWith(base + QLatin1Char('.')) && name.endsWith(kInstanceSuffix)))
            candidates << QDir(folder_).filePath(name);
    for (const QString& path : candidates) {
        if (taken_.contains(path))
            continue;
        // Another instance runs and keeps it.
        if (!lock(path))
            continue;
        KeptFileContent content = readKeptFile(path, limits_);
        if (content.state != KeptFileContent::State::readable) {
            if (content.state == KeptFileContent::State::unreadable)
                setAside(path, content.reason);
            unlock(path);
            continue;
        }
        if (content.dropped > 0)
            logKept("app.start.kept_edits_dropped", Json{{"file", toStd(path)}, {"count", content.dropped}});
        if (!wanted(content.account)) {
            waitsForAccount_ = true;
            unlock(path);
            continue;
        }
        taken_.insert(path);
        out.push_back(Taken{path, std::move(content.account), std::move(content.forms)});
    }
    return out;
}

const Provider<std::shared_ptr<KeptEditsFile>> keptEditsFileProvider(
    QStringLiteral("keptEditsFileProvider"), [](Ref& ref) {
        const QString folder = ref.read(standardDirectoriesProvider)->documentsDirectory();
        auto file = std::make_shared<KeptEditsFile>(folder, ref.read(keptEditsLimitsProvider));
        // Closed while the registry still stands.
        ref.onDispose([weak = std::weak_ptr<KeptEditsFile>(file)] {
            if (const auto f = weak.lock()) {
                f->accountWatch.close();
                f->accountFollow.close();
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
    if (forms.empty())
        return !QFile::exists(path) || QFile::remove(path);
    Json body = Json::object();
    if (account)
        body["account"] = toStd(*account);
    body["edits"] = Json::array();
    for (const Json& form : forms)
        body["edits"].push_back(form);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The user's words, as private as the database file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = body.dump(2);
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        return false;
    if (!file.commit())
        return false;
    restrictFileToOwner(path);
    return true;
}

KeptAtQuit keepUnwrittenEdits(ProviderContainer& ref)
{
    KeptAtQuit out;
    const auto held = ref.read(heldEditsProvider);
    HeldEdits::Unwritten unwritten = held->takeUnwritten();
    // Fields made without the run's holder cannot be kept; they are named.
    unwritten.lost << HeldEdits::unshared().takeUnwritten().lost;
    const auto file = ref.read(keptEditsFileProvider);
    out.lost = unwritten.lost;
    if (file->keep(unwritten.kept)) {
        out.kept = int(unwritten.kept.size());
    } else {
        for (const Json& form : unwritten.kept)
            out.lost << formKey(form);
    }
    if (out.kept > 0 || !out.lost.isEmpty()) {
        Json lost = Json::array();
        for (const QString& name : out.lost)
            lost.push_back(name.toStdString());
        logKept("app.quit.kept_edits", Json{{"kept", out.kept}, {"lost", lost}, {"file", file->path().toStdString()}});
    }
    return out;
}

void keepHeldEdits(ProviderContainer& ref)
{
    const auto file = ref.read(keptEditsFileProvider);
    const bool kept = file->keep(ref.read(heldEditsProvider)->unwrittenNow().kept);
    if (!kept && !file->keepFailing)
        logKept("app.quit.kept_edits_not_written", Json{{"file", file->path().toStdString()}});
    file->keepFailing = !kept;
}

void followKeptEditsAccount(ProviderContainer& ref)
{
    const auto file = ref.read(keptEditsFileProvider);
    std::weak_ptr<KeptEditsFile> weak = file;
    auto follow = [weak](const AuthState& state) {
        const auto f = weak.lock();
        if (!f)
            return;
        if (auto account = signedInAccount(state))
            f->setAccount(std::move(account));
    };
    follow(ref.read(authStateProvider));
    file->accountFollow = authStateChanges(ref)(
        [follow](const std::optional<AuthState>&, const AuthState& next) { follow(next); });
}

namespace {

// The edits of the files taken over, held by the run's holder and issued now: the database
// runs them before anything a page asks later.
void writeTaken(ProviderContainer& ref, const std::shared_ptr<KeptEditsFile>& file,
    const std::vector<KeptEditsFile::Taken>& taken)
{
    std::vector<Json> forms;
    for (const auto& t : taken)
        for (const Json& form : t.forms)
            forms.push_back(form);
    if (taken.empty())
        return;
    if (forms.empty()) {
        // Nothing in them to write: they go.
        file->keep({});
        return;
    }
    logKept("app.start.kept_edits", Json{{"count", forms.size()}});
    const auto held = ref.read(heldEditsProvider);
    std::weak_ptr<KeptEditsFile> weakFile = file;
    // Once every one has been tried, this instance's file keeps only what is still unwritten
    // (while the run quits, the quit keeps what is held).
    auto settled = [weakFile] {
        const auto f = weakFile.lock();
        if (!f || QuitCoordinator::instance().isQuitting())
            return;
        std::vector<Json> left;
        for (const auto& weak : f->keptEntries) {
            const auto entry = std::dynamic_pointer_cast<KeptEdit>(weak.lock());
            if (!entry)
                continue;
            if (!entry->settledOnce())
                return;
            if (entry->unwritten())
                left.push_back(entry->form());
        }
        f->keep(left);
    };
    std::vector<std::shared_ptr<KeptEdit>> made;
    for (const Json& form : forms) {
        // One slot each: two kept edits of one field of a row stay two.
        const QString slot = QString::fromStdString(form.value("row", std::string())) +
            QStringLiteral("#%1").arg(file->keptEntries.size());
        auto entry = std::make_shared<KeptEdit>(ref, held.get(), slot, form, settled);
        held->add(formKey(form), slot, entry);
        file->keptEntries.push_back(entry);
        made.push_back(std::move(entry));
    }
    for (const auto& entry : made)
        entry->writeNow();
}

} // namespace

void writeKeptEditsAtStart(ProviderContainer& ref)
{
    const auto file = ref.read(keptEditsFileProvider);
    // A file that names no account was kept before accounts were named: written at once.
    writeTaken(ref, file, file->takeOver([](const std::optional<QString>& account) { return !account; }));
    if (!file->waitsForAccount())
        return;
    // The others once their account is signed in; another account leaves them for their own.
    QPointer<ProviderContainer> container(&ref);
    std::weak_ptr<KeptEditsFile> weak = file;
    auto signedIn = [container, weak](const AuthState& state) {
        const auto f = weak.lock();
        const auto account = signedInAccount(state);
        if (!f || !container || !account || !f->waitsForAccount())
            return;
        writeTaken(*container, f, f->takeOver([&](const std::optional<QString>& named) { return named == account; }));
    };
    file->accountWatch = authStateChanges(ref)(
        [signedIn](const std::optional<AuthState>&, const AuthState& next) { signedIn(next); });
    signedIn(ref.read(authStateProvider));
}

} // namespace corvanta

#include "frame/kept_edits.h"

#include "core/one_shot_timer.h"
#include "core/quit_coordinator.h"
#include "data/db/app_database.h"
#include "data/db/database_providers.h"
#include "data/repos/held_row_field.h"
#include "logging/app_logger.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>

namespace corvanta {

namespace {

constexpr int kRetryDelayMs = 3000;
constexpr int kQuitRetryDelayMs = 500;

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

// One edit kept at the last quit, held like a page's value until it is stored.
class KeptEdit final : public HeldEdits::Entry, public std::enable_shared_from_this<KeptEdit> {
public:
    KeptEdit(ProviderContainer& ref, HeldEdits* holder, QString slot, Json form, std::function<void()> settled)
        : ref_(&ref), holder_(holder), key_(formKey(form)), slot_(std::move(slot)), form_(std::move(form)),
          name_(QStringLiteral("kept edit of ") + key_), settled_(std::move(settled)), retry_(qtOneShotTimers()())
    {}
    ~KeptEdit() override { retry_->stop(); }

    bool unwritten() const override { return !stored_; }
    void writeNow() override
    {
        if (saving_ || stored_)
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
        } else if (!self->stopped_ && !QuitCoordinator::instance().isClosing()) {
            std::weak_ptr<KeptEdit> weak = self;
            self->retry_->start(QuitCoordinator::instance().isQuitting() ? kQuitRetryDelayMs : kRetryDelayMs, [weak] {
                if (const auto again = weak.lock())
                    again->writeNow();
            });
        }
        if (self->settled_)
            self->settled_();
        if (self->stored_ && self->holder_)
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
    bool stopped_ = false;
    bool tried_ = false;
};

} // namespace

QString keptEditsPath(ProviderContainer& ref)
{
    const QString folder = ref.read(standardDirectoriesProvider)->documentsDirectory();
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName) + QStringLiteral(".pending-edits"));
}

bool storeKeptEdits(const QString& path, const std::vector<Json>& forms)
{
    if (path.isEmpty())
        return false;
    if (forms.empty())
        return !QFile::exists(path) || QFile::remove(path);
    Json body = Json{{"edits", Json::array()}};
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

std::vector<Json> readKeptEdits(const QString& path)
{
    std::vector<Json> forms;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return forms;
    const Json body = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("edits") || !body["edits"].is_array()) {
        logKept("app.start.kept_edits_unreadable", Json{{"file", path.toStdString()}});
        return forms;
    }
    // Another version's or a damaged entry is neither tried nor kept again.
    int dropped = 0;
    for (const Json& form : body["edits"]) {
        if (keptFormReadable(form))
            forms.push_back(form);
        else
            ++dropped;
    }
    if (dropped > 0)
        logKept("app.start.kept_edits_dropped", Json{{"file", path.toStdString()}, {"count", dropped}});
    return forms;
}

KeptAtQuit keepUnwrittenEdits(ProviderContainer& ref, bool replace)
{
    KeptAtQuit out;
    const auto held = ref.read(heldEditsProvider);
    HeldEdits::Unwritten unwritten = held->takeUnwritten();
    // Fields made without the run's holder cannot be kept; they are named.
    unwritten.lost << HeldEdits::unshared().takeUnwritten().lost;
    if (!replace && unwritten.kept.empty() && unwritten.lost.isEmpty())
        return out;
    const QString path = keptEditsPath(ref);
    out.lost = unwritten.lost;
    if (storeKeptEdits(path, unwritten.kept)) {
        out.kept = int(unwritten.kept.size());
    } else {
        for (const Json& form : unwritten.kept)
            out.lost << formKey(form);
    }
    if (out.kept > 0 || !out.lost.isEmpty()) {
        Json lost = Json::array();
        for (const QString& name : out.lost)
            lost.push_back(name.toStdString());
        logKept("app.quit.kept_edits", Json{{"kept", out.kept}, {"lost", lost}, {"file", path.toStdString()}});
    }
    return out;
}

void writeKeptEditsAtStart(ProviderContainer& ref)
{
    const QString path = keptEditsPath(ref);
    const std::vector<Json> forms = readKeptEdits(path);
    if (forms.empty())
        return;
    logKept("app.start.kept_edits", Json{{"count", forms.size()}});
    const auto held = ref.read(heldEditsProvider);
    auto entries = std::make_shared<std::vector<std::weak_ptr<KeptEdit>>>();
    // Once every one has been tried, the file keeps only what is still unwritten.
    auto settled = [entries, path] {
        std::vector<Json> left;
        for (const auto& weak : *entries) {
            const auto entry = weak.lock();
            if (!entry)
                continue;
            if (!entry->settledOnce())
                return;
            if (entry->unwritten())
                left.push_back(entry->form());
        }
        storeKeptEdits(path, left);
    };
    std::vector<std::shared_ptr<KeptEdit>> made;
    for (const Json& form : forms) {
        // One slot each: two kept edits of one field of a row stay two.
        const QString slot = QString::fromStdString(form.value("row", std::string())) +
            QStringLiteral("#%1").arg(made.size());
        auto entry = std::make_shared<KeptEdit>(ref, held.get(), slot, form, settled);
        held->add(formKey(form), slot, entry);
        entries->push_back(entry);
        made.push_back(std::move(entry));
    }
    // Issued now: the database runs them before anything a page asks later.
    for (const auto& entry : made)
        entry->writeNow();
}

} // namespace corvanta

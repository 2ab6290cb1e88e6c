#pragma once

#include "core/busy_guard.h"
#include "core/quit_coordinator.h"
#include "core/task.h"
#include "writing/platform_polish_notes_service.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

namespace corvanta {

// The rules of the per-platform polish notes page, without widgets: the eleven texts, which
// platforms were edited since the last load or save (in first-edit order), loading and saving.
class PlatformPolishNotesController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<Task<PlatformNotes>()> readAll;
        // A blank text removes the note.
        std::function<Task<void>(QString platform, QString text)> setNote;
    };

    struct SaveButtonState {
        QString label;
        bool busy = false; // a spinner instead of the check mark
        bool enabled = false;

        bool operator==(const SaveButtonState&) const = default;
    };

    static inline const QString kTitle = QStringLiteral("Per-platform polish notes");
    static inline const QString kSavedMessage = QStringLiteral("Per-platform notes saved.");
    static inline const QString kDiscardTitle = QStringLiteral("Discard changes?");
    static inline const QString kDiscardText = QStringLiteral("You have unsaved per-platform polish notes.");
    static inline const QString kKeepEditing = QStringLiteral("Keep editing");
    static inline const QString kDiscard = QStringLiteral("Discard");
    static const QString& introText();

    // x, linkedin, threads, bluesky, reddit, facebook, instagram, xiaohongshu, youtube,
    // substack, medium.
    static const QStringList& platformKeys();
    static QString displayNameFor(const QString& key);
    static QString placeholderFor(const QString& key);

    explicit PlatformPolishNotesController(Deps deps, QObject* parent = nullptr);

    bool isLoading() const { return loading_; }
    bool isSaving() const { return saving_.isBusy(); }
    // The text of the failed load, shown until a load succeeds.
    const std::optional<QString>& loadError() const { return loadError_; }
    QString text(const QString& key) const;
    const QStringList& changedPlatforms() const { return changed_; }
    bool hasChanges() const { return !changed_.isEmpty(); }
    SaveButtonState saveButton() const;

    // Every edit of a field, including one typed back to its old text.
    void edit(const QString& key, const QString& text);
    Task<void> load();
    // Writes each changed platform's current text, first-edited first. A failure stops the
    // save; the platforms not written stay marked, and so does a platform edited while the
    // save ran whose text is no longer what was written.
    Task<void> save();
    // The page goes with nobody to ask (its session ended, the program quits): the changed
    // notes are written as Save writes them, also after the page has gone.
    void keepUnsaved();

signals:
    void stateChanged();
    // The texts were replaced by loaded ones: fields show them without counting an edit.
    void textsLoaded();
    void saved();
    void failed(const QString& text);

private:
    Deps deps_;
    std::map<QString, QString> texts_;
    QStringList changed_;
    bool loading_ = true;
    BusyGuard saving_;
    std::optional<QString> loadError_;
    QuitCoordinator::Membership quit_;
};

} // namespace corvanta

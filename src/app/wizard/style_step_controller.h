#pragma once

#include "core/keyed_debounced_write.h"
#include "core/registry.h"
#include "data/db/tables/posts_table.h"

#include <QObject>
#include <memory>
#include <optional>

namespace corvanta {

class PostRepo;

// The Style step's rules: the tone preset, the humanize strictness (saved 350 ms after the
// slider stops) and the notes for the AI (saved 600 ms after the last edit), each written to
// the post it was made for. Pending edits are written when the step goes.
class StyleStepController : public QObject {
    Q_OBJECT
public:
    StyleStepController(ProviderContainer& ref, OneShotTimerFactory timers = {}, QObject* parent = nullptr);
    ~StyleStepController() override;

    // A post other than the one last loaded loads the controls from it; later changes of the
    // same post do not reach them.
    void setPost(const Post& post);
    int selectedPreset() const { return selected_; }
    double humanize() const { return humanize_; }
    const QString& notes() const { return notes_; }
    QString toneLine() const;

    void selectTone(int index);
    void setHumanize(double value);
    void setNotes(const QString& text);
    void flushPendingSaves();
    bool savesPending() const { return humanizeWrites_.isPending() || notesWrites_.isPending(); }

signals:
    void changed();
    // The notes field should show this text (a newly loaded post).
    void notesReset(const QString& text);

private:
    std::shared_ptr<PostRepo> posts_;
    std::optional<Post> post_;
    std::optional<QString> hydratedId_;
    int selected_ = 0;
    double humanize_ = 0;
    QString notes_;
    KeyedDebouncedWrite<double> humanizeWrites_;
    KeyedDebouncedWrite<QString> notesWrites_;
};

} // namespace corvanta

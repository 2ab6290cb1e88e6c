#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "data/db/app_database.h"

#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// The shown post's project when it is one of the listed projects, else none.
std::optional<QString> currentProjectIdOfPost(const std::optional<Post>& post, const std::vector<Project>& projects);

// The identities of the two pickers: a new identity starts the picker anew on the current value.
QString composePostPickerKey(const std::optional<Post>& post);
QString composeProjectPickerKey(const std::optional<Post>& post, const std::optional<QString>& currentProjectId);

// The pickers share a row from 860 pixels of width inside the card.
bool composePickersShareRow(int widthInsideCard);

// Makes the picked post active with its project (the active project's when it has none);
// a post no longer listed stands for the first listed one. An empty id does nothing.
void pickComposePost(ProviderContainer& ref, const QString& postId, const std::vector<Post>& listed,
    const std::optional<Project>& activeProject);

// Moves the post into the target project, keeping its style profile and status; the former
// project forgets it and the target becomes active with the post. Nothing for a blank target
// or the post's own project. `showMessage` runs only while `card` is alive; write failures
// reach the caller.
Task<void> reassignPostProject(QPointer<QObject> card, ProviderContainer& ref, Post post, QString projectId,
    std::function<void(const QString&)> showMessage);

} // namespace corvanta

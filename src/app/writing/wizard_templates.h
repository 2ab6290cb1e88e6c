#pragma once

#include <QString>
#include <optional>

namespace corvanta {

// The skeleton a new draft starts from; the key is what a post stores and a route accepts.
enum class WizardDraftTemplateType { defaultDraft, news, blog, article, codingInstruction, summary, custom };

QString wizardDraftTemplateKey(WizardDraftTemplateType type);
// "WizardDraftTemplateType.<value name>".
QString toString(WizardDraftTemplateType type);

// Trimmed and lower-cased key; an absent or unknown key gives defaultDraft.
WizardDraftTemplateType wizardDraftTemplateFromKey(const std::optional<QString>& key);

QString buildWizardDraftTemplate(const QString& libraryDirection, const QString& project,
    const QString& sourceDirection, WizardDraftTemplateType type, const QString& topics);

// The skeleton with "{{...}}" placeholders in place of the inputs.
QString buildWizardDraftTemplatePreview(WizardDraftTemplateType type);

} // namespace corvanta

#pragma once

#include <QStringList>

namespace corvanta {

struct ResolvedDiscourseMarkers {
    QStringList preferred;
    QStringList avoided;
    bool operator==(const ResolvedDiscourseMarkers&) const = default;
};

// Each entry trimmed, lower-cased, inner white space collapsed to one blank, a leading and a
// trailing run of ",;:.!?-" removed and "’" written as "'"; empty and repeated markers dropped.
// No second trim follows the punctuation step: "- so yes" keeps the blank after its dash.
QStringList normalizeDiscourseMarkers(const QStringList& markers);
// Both lists normalised; a marker that is also avoided is removed from the preferred list.
ResolvedDiscourseMarkers resolveDiscourseMarkers(const QStringList& preferred, const QStringList& avoided);

const QStringList& defaultPreferredDiscourseMarkers();
const QStringList& defaultAvoidedDiscourseMarkers();
// Common spoken markers the voice and style page can append to a profile in one step.
const QStringList& commonDiscourseMarkerCatalog();

} // namespace corvanta

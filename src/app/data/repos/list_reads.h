#pragma once

#include "data/db/where.h"

#include <QString>

#include <initializer_list>
#include <optional>

// Lists read what a row shows: a title and a line or two. Long texts are cut in the query, so
// that a list of long articles costs what a list of short ones costs; a row tells that it was
// cut, and whoever edits, copies or sends it reads the row whole.
namespace corvanta::repo {

// The characters of a text a list row holds.
inline constexpr int kListedTextLength = 1000;

// Reads each of `columns` cut to one character more than a row holds, so that the rows can
// tell which texts were longer (cutListedText).
Query cuttingListedTexts(Query query, std::initializer_list<const char*> columns);

// A text read through cuttingListedTexts ended at kListedTextLength characters with "…" when it
// was longer; true then.
bool cutListedText(QString& text);
bool cutListedText(std::optional<QString>& text);

} // namespace corvanta::repo

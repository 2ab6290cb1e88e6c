#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace corvanta {

// The row objects of one table's "upserts" in a pulled page. A page made here, or a small
// page read from an answer, holds them as values; a large page read from an answer holds the
// array's text and makes its rows only while they are applied, a few at a time, so that it is
// never held as a whole tree.
class PulledRows {
public:
    PulledRows() = default;
    PulledRows(std::vector<Json> rows);
    PulledRows(std::initializer_list<Json> rows);
    // Rows made from a text in which each took `textBytes` (in the same order).
    static PulledRows madeFromText(std::vector<Json> rows, std::vector<std::size_t> textBytes);
    // The JSON array at bytes [from, to) of `text`, of which `objects` elements are objects.
    static PulledRows inText(QByteArray text, qsizetype from, qsizetype to, std::size_t objects);

    // The number of elements that are objects: the rows.
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Hands the rows to `take` in order, in runs of at most `maxRows` rows; a run of rows read
    // from text (or made from it) also ends once it holds `maxTextBytes` of their text.
    void forEachRun(std::size_t maxRows, std::size_t maxTextBytes,
        const std::function<void(std::span<const Json>)>& take) const;
    // Hands the rows to `take` one at a time, in order.
    void forEach(const std::function<void(const Json&)>& take) const;

private:
    void makeRuns(std::size_t maxRows, std::size_t maxTextBytes,
        const std::function<void(std::vector<Json>&)>& take) const;

    std::vector<Json> held_;
    // The size of each held row's text, when they were made from one.
    std::vector<std::size_t> heldBytes_;
    bool inText_ = false;
    QByteArray text_;
    qsizetype from_ = 0;
    qsizetype to_ = 0;
    std::size_t count_ = 0;
};

// One pulled page as the run hands it to the apply step: per synchronised table, the row
// objects of "upserts" (only elements that are objects) and the ids of "deletes" (only texts).
struct PulledPage {
    std::map<QString, PulledRows> upserts;
    std::map<QString, QStringList> deletes;
    // Rows listed both as a version and as a delete: the page orders each list, never the one
    // against the other. Per table, by id, which came last as the pull learnt it (see
    // listed_both_ways.h); such a row missing here is one whose order could not be learnt.
    enum class Last { version, deletion };
    std::map<QString, QHash<QString, Last>> lastListed = {};
};

// A pulled answer read once through, without keeping a tree of it: the page (its rows stay in
// `text`), and the members the run checks itself.
struct PulledAnswer {
    enum class Section { Absent, Object, Other };

    PulledPage page;
    // "cursor" as given, null when absent; an object or array stands as an empty one.
    Json cursor;
    Section upserts = Section::Absent;
    Section deletes = Section::Absent;
    // "has_more" is exactly true.
    bool hasMore = false;
};

// Where the rows of a page read from text are: left in the text until they are applied, or
// made while it is read, in the same single pass (for a page small enough to hold as rows).
enum class RowsHeld { AsText, AsObjects };

// Reads UTF-8 JSON text as a pulled answer: every synchronised table has its entry in both
// maps. Nothing when the text is not JSON or not an object.
std::optional<PulledAnswer> readPulledAnswer(const QByteArray& utf8, RowsHeld held = RowsHeld::AsText);

} // namespace corvanta

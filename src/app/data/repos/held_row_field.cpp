#include "data/repos/held_row_field.h"

#include "core/exception.h"
#include "core/instant.h"
#include "data/db/sql_value_json.h"
#include "data/db/database_exceptions.h"
#include "data/db/database_providers.h"
#include "data/repos/repository_providers.h"

namespace corvanta {

namespace kept {

Json cellJson(const SqlValue& cell)
{
    return sqlValueJson(cell);
}

SqlValue cellOf(const Json& json)
{
    if (auto cell = sqlValueFromJson(json))
        return *cell;
    throw StateError(QStringLiteral("A kept edit holds a value of no column kind."));
}

std::optional<Json> changeOver(const Json& form, const Json& loaded)
{
    const auto edit = form.find("edit");
    if (edit == form.end() || !edit->is_object() || !loaded.is_object())
        return std::nullopt;
    Json changed = Json::object();
    for (auto it = edit->begin(); it != edit->end(); ++it) {
        if (!keptFormChanges(form, it.key()))
            continue;
        if (!loaded.contains(it.key()))
            return std::nullopt;
        changed[it.key()] = it.value();
    }
    if (changed.empty())
        return std::nullopt;
    const auto over = [&](const char* part) {
        const auto was = form.find(part);
        if (was == form.end() || !was->is_object())
            return false;
        for (auto it = changed.begin(); it != changed.end(); ++it) {
            const auto cell = was->find(it.key());
            if (cell == was->end() || !(*cell == loaded[it.key()]))
                return false;
        }
        return true;
    };
    if (!over("base") && !over("saving"))
        return std::nullopt;
    return changed;
}

} // namespace kept

namespace {

// Whether the row, or the version kept of it against a pulled delete, holds every value of
// `values`.
template <TableCompanion C>
bool holdsAll(DbTx& tx, const QString& table, const QString& rowId, const C& values, Instant now)
{
    using R = RecordOf<C>;
    std::optional<R> row = tx.selectSingleOrNull<R>(Query(repo::idIs(rowId)));
    if (!row) {
        const auto kept = openVersionOverDelete(tx, table, rowId);
        C version;
        if (!kept || !readConflictVersion(kept->second, table, now, version))
            return false;
        row = repo::detail::withFields(R{}, version);
    }
    bool changed = false;
    return !repo::hasAnyField(repo::fieldsToWrite(*row, C{}, values, changed));
}

// The columns of a kept form's "place" a card of a gone row takes: the row it hangs on, and
// what a version is for. Nothing else of it is the user's.
const std::vector<std::string>& placeColumns(const QString& table)
{
    static const std::vector<std::string> none;
    static const std::vector<std::string> drafts{"post_id"};
    static const std::vector<std::string> variants{"draft_id", "platform"};
    if (table == QLatin1String("drafts"))
        return drafts;
    if (table == QLatin1String("variants"))
        return variants;
    return none;
}

// An edit of a row that is gone with no version kept of it against its delete (the delete came
// before anything held the row): the words the edit changes go on a card of that delete, with
// where the row belonged (`place`, as the page that held it knew it), so that the user sees them
// and "Keep mine" brings the row back with them, where they were. False when it changes nothing.
template <TableCompanion C>
bool keepEditOfGoneRow(
    DbTx& tx, const QString& table, const QString& rowId, const C& base, const C& edit, const Json& place, Instant now)
{
    using R = RecordOf<C>;
    bool unused = false;
    const C changed = repo::fieldsToWrite(repo::detail::withFields(R{}, base), base, edit, unused);
    if (!repo::hasAnyField(changed))
        return false;
    R row = repo::detail::withFields(R{}, changed);
    row.id = rowId;
    const Json whole = pushPayloadOf(row);
    // Only what the user wrote: the row's other values are not known here.
    Json mine{{"id", rowId.toStdString()}};
    const Json columns = kept::columnsJson(changed);
    for (auto it = columns.begin(); it != columns.end(); ++it)
        if (const auto value = whole.find(it.key()); value != whole.end())
            mine[it.key()] = *value;
    if (place.is_object())
        for (const std::string& column : placeColumns(table))
            if (const auto value = place.find(column); value != place.end() && value->is_string() &&
                !value->get<std::string>().empty() && !mine.contains(column))
                mine[column] = *value;
    writeSyncConflict(tx, table, rowId, mine, deletedRowPayload(rowId), now, ConflictRowHolds::theirs,
        ConflictOrigin::keptEdit);
    return true;
}

template <TableCompanion C>
repo::EditOutcome writeKept(DbTx& tx, const QString& table, const QString& rowId, const Json& form, Instant now)
{
    C base = kept::companionOf<C>(form["base"]);
    const C edit = kept::companionOf<C>(form["edit"]);
    if (form.contains("saving")) {
        const C saving = kept::companionOf<C>(form["saving"]);
        if (holdsAll(tx, table, rowId, saving, now))
            base = saving;
    }
    repo::EditOutcome outcome =
        repo::saveRowEditIn(tx, table, rowId, base, edit, now, {}, repo::WhenRowMovedOn::rowWins);
    if (!outcome.found && !outcome.keptOverDelete)
        outcome.keptOverDelete =
            keepEditOfGoneRow(tx, table, rowId, base, edit, form.value("place", Json::object()), now);
    return outcome;
}

// The columns as the table's codecs read them and write them back: the same JSON when every
// value is of its column's kind.
template <TableCompanion C>
bool ofColumnKinds(const Json& columns)
{
    const C row = kept::companionOf<C>(columns);
    const Json again = kept::columnsJson(row);
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        const auto back = again.find(it.key());
        if (back == again.end() || !(*back == it.value()))
            return false;
    }
    return true;
}

template <TableCompanion C>
bool readableAs(const Json& form)
{
    try {
        for (const char* part : {"base", "edit", "saving"})
            if (form.contains(part) && !ofColumnKinds<C>(form[part]))
                return false;
        return repo::hasAnyField(kept::companionOf<C>(form["edit"]));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool keptFormReadable(const Json& form)
{
    if (!form.is_object() || !form.contains("table") || !form["table"].is_string() || !form.contains("row") ||
        !form["row"].is_string() || form["row"].get<std::string>().empty() || !form.contains("base") ||
        !form["base"].is_object() || !form.contains("edit") || !form["edit"].is_object() ||
        (form.contains("saving") && !form["saving"].is_object()))
        return false;
    const std::string table = form["table"].get<std::string>();
    if (table == "posts")
        return readableAs<PostsCompanion>(form);
    if (table == "drafts")
        return readableAs<DraftsCompanion>(form);
    if (table == "variants")
        return readableAs<VariantsCompanion>(form);
    if (table == "projects")
        return readableAs<ProjectsCompanion>(form);
    if (table == "style_profiles")
        return readableAs<StyleProfilesCompanion>(form);
    return false;
}

repo::EditOutcome writeKeptEditIn(DbTx& tx, const Json& form, Instant now)
{
    if (!keptFormReadable(form))
        throw InvalidDataException(QStringLiteral("A kept edit is not one this program keeps."));
    const QString table = QString::fromStdString(form["table"].get<std::string>());
    const QString rowId = QString::fromStdString(form["row"].get<std::string>());
    if (table == QLatin1String("posts"))
        return writeKept<PostsCompanion>(tx, table, rowId, form, now);
    if (table == QLatin1String("drafts"))
        return writeKept<DraftsCompanion>(tx, table, rowId, form, now);
    if (table == QLatin1String("variants"))
        return writeKept<VariantsCompanion>(tx, table, rowId, form, now);
    if (table == QLatin1String("projects"))
        return writeKept<ProjectsCompanion>(tx, table, rowId, form, now);
    return writeKept<StyleProfilesCompanion>(tx, table, rowId, form, now);
}

} // namespace corvanta

#pragma once

#include "core/registry.h"
#include "core/saved_field.h"
#include "data/repos/row_edit.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// A page's field of a table row as the device's holder saves it (core/saved_field.h): through
// the repository's save rule (only what changed, over its base), and in a form the next start
// writes by the same rule when the quit could not.
namespace corvanta {

namespace kept {

Json cellJson(const SqlValue& cell);
SqlValue cellOf(const Json& json);

// The present fields of a partial row, by column name.
template <TableCompanion C>
Json columnsJson(const C& row)
{
    Json out = Json::object();
    const ColumnValues values = toColumns(row);
    for (const auto& [column, value] : values.entries())
        out[column.toStdString()] = cellJson(value);
    return out;
}

// The partial row of those columns; throws FormatException for a value its column cannot hold.
template <TableCompanion C>
C companionOf(const Json& columns)
{
    using R = RecordOf<C>;
    const auto& names = TableTraits<R>::table().columns();
    C out;
    std::size_t i = 0;
    auto take = [&](auto& field) {
        using T = typename std::remove_cvref_t<decltype(field)>::Type;
        const std::string name = names[i++].name().toStdString();
        if (columns.is_object() && columns.contains(name))
            field = FieldCodec<T>::read(cellOf(columns[name]));
    };
    std::apply([&](auto... member) { (take(out.*member), ...); }, TableTraits<R>::companionFields);
    return out;
}

// One saved value of a field as the next start writes it.
template <TableCompanion C>
Json editForm(const QString& rowId, const C& base, const C& edit)
{
    using R = RecordOf<C>;
    return Json{{"table", TableTraits<R>::table().name().toStdString()}, {"row", rowId.toStdString()},
        {"base", columnsJson(base)}, {"edit", columnsJson(edit)}};
}

// The columns a kept form changes, with the values it gives them, when each was typed over what
// `loaded` (columns by name, as the row holds them) holds, before a save on its way at the quit or
// after it; none when it changes nothing, or a column `loaded` lacks.
std::optional<Json> changeOver(const Json& form, const Json& loaded);

} // namespace kept

// The field of a table that `row` writes, as the holder knows it: "<table>:<column>,...".
template <TableCompanion C>
QString heldFieldKey(const C& row)
{
    using R = RecordOf<C>;
    QStringList columns;
    const ColumnValues values = toColumns(row);
    for (const auto& [column, value] : values.entries())
        columns << column;
    return TableTraits<R>::table().name() + QLatin1Char(':') + columns.join(QLatin1Char(','));
}

template <typename Repo, TableCompanion C>
Task<void> writeHeld(
    std::shared_ptr<Repo> repository, QString rowId, C base, C edit, std::function<void(const QString&)> tell)
{
    auto write = repository->saveEdit(rowId, base, edit);
    const repo::EditOutcome outcome = co_await write;
    if (outcome.conflict && tell)
        tell(repo::kEditConflictMessage);
}

// A field saved to its row through `repository->saveEdit`: `row` gives the partial row of a
// value (the same columns for every value). When the row had taken another device's value
// meanwhile, `tell` shows the one message about the version kept in Sync conflicts.
template <typename T, typename Repo, TableCompanion C>
HeldField<T> heldRowField(
    std::shared_ptr<Repo> repository, std::function<C(const T&)> row, std::function<void(const QString&)> tell)
{
    HeldField<T> field;
    field.key = heldFieldKey(row(T{}));
    field.write = [repository, row, tell](const QString& rowId, const typename HeldField<T>::Save& save) {
        return writeHeld(repository, rowId, row(save.base), row(save.value), tell);
    };
    field.kept = [row](const QString& rowId, const typename HeldField<T>::Save& save) -> std::optional<Json> {
        return kept::editForm(rowId, row(save.base), row(save.value));
    };
    // A field of one column: its kept value, when it was typed over what the row holds.
    if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, double> ||
        std::is_same_v<T, std::optional<QString>>) {
        field.fromKept = [row](const Json& form, const T& loaded) -> std::optional<T> {
            const Json columns = kept::columnsJson(row(loaded));
            const auto edit = form.find("edit");
            if (columns.size() != 1 || edit == form.end() || !edit->is_object() || edit->size() != 1 ||
                !edit->contains(columns.begin().key()))
                return std::nullopt;
            const auto over = [&](const char* part) {
                const auto was = form.find(part);
                return was != form.end() && *was == columns;
            };
            if (!over("base") && !over("saving"))
                return std::nullopt;
            try {
                return FieldCodec<T>::read(kept::cellOf(edit->begin().value()));
            } catch (...) {
                return std::nullopt;
            }
        };
    }
    return field;
}

// A form this program keeps (kept::editForm): a table pages save, and values of the kinds its
// columns hold, each given back unchanged by the column's codec (a text where a number belongs
// is not one, though a number column would read it as 0).
bool keptFormReadable(const Json& form);

// Writes an edit kept at the last quit (kept::editForm) inside `tx`, over the value it was typed
// over only (repo::saveRowEditIn with WhenRowMovedOn::rowWins). A form may also hold, as
// "saving", what a save on its way at the quit was writing: when the row (or the version kept of
// it against a pulled delete) holds that, the save landed and the edit goes over it instead.
// A row that is gone with no such version gets one: a card of its delete holding the words the
// edit changes (keptOverDelete). Throws when the form is not one this program keeps, and when the
// database fails.
repo::EditOutcome writeKeptEditIn(DbTx& tx, const Json& form, Instant now);

} // namespace corvanta

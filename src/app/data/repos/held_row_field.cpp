#include "data/repos/held_row_field.h"

#include "core/exception.h"
#include "core/instant.h"
#include "data/db/sql_value_json.h"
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

} // namespace kept

namespace {

template <TableCompanion C>
Task<repo::EditOutcome> writeKept(std::shared_ptr<AppDatabase> db, QString table, QString rowId, Json base, Json edit)
{
    auto write = repo::saveRowEdit(*db, table, rowId, kept::companionOf<C>(base), kept::companionOf<C>(edit),
        systemClock()->now(), {}, repo::WhenRowMovedOn::rowWins);
    co_return co_await write;
}

template <TableCompanion C>
bool readableAs(const Json& base, const Json& edit)
{
    try {
        kept::companionOf<C>(base);
        return repo::hasAnyField(kept::companionOf<C>(edit));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool keptFormReadable(const Json& form)
{
    if (!form.is_object() || !form.contains("table") || !form["table"].is_string() || !form.contains("row") ||
        !form["row"].is_string() || form["row"].get<std::string>().empty() || !form.contains("base") ||
        !form["base"].is_object() || !form.contains("edit") || !form["edit"].is_object())
        return false;
    const std::string table = form["table"].get<std::string>();
    const Json& base = form["base"];
    const Json& edit = form["edit"];
    if (table == "posts")
        return readableAs<PostsCompanion>(base, edit);
    if (table == "drafts")
        return readableAs<DraftsCompanion>(base, edit);
    if (table == "variants")
        return readableAs<VariantsCompanion>(base, edit);
    if (table == "projects")
        return readableAs<ProjectsCompanion>(base, edit);
    if (table == "style_profiles")
        return readableAs<StyleProfilesCompanion>(base, edit);
    return false;
}

Task<repo::EditOutcome> writeKeptEdit(ProviderContainer& ref, const Json& form)
{
    const std::string table = form.value("table", std::string());
    const QString rowId = QString::fromStdString(form.value("row", std::string()));
    const Json base = form.value("base", Json::object());
    const Json edit = form.value("edit", Json::object());
    if (rowId.isEmpty())
        throw StateError(QStringLiteral("A kept edit names no row."));
    const auto db = ref.read(appDatabaseProvider);
    if (table == "posts")
        return writeKept<PostsCompanion>(db, QString::fromStdString(table), rowId, base, edit);
    if (table == "drafts")
        return writeKept<DraftsCompanion>(db, QString::fromStdString(table), rowId, base, edit);
    if (table == "variants")
        return writeKept<VariantsCompanion>(db, QString::fromStdString(table), rowId, base, edit);
    if (table == "projects")
        return writeKept<ProjectsCompanion>(db, QString::fromStdString(table), rowId, base, edit);
    if (table == "style_profiles")
        return writeKept<StyleProfilesCompanion>(db, QString::fromStdString(table), rowId, base, edit);
    throw StateError(QStringLiteral("A kept edit names a table no page saves: %1").arg(QString::fromStdString(table)));
}

} // namespace corvanta

#pragma once

#include "support/scoped_time_zone.h"

// Database files as earlier versions of the app left them, built with plain SQL: which
// tables and columns a file of version N has follows from the upgrade steps that arrived
// after it.

#include "data/db/app_database.h"
#include "data/db/sqlite_connection.h"

#include <QStringList>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>

namespace corvanta::testing {

// The schema version at which each table first existed (absent: from version 1).
inline const std::map<QString, int>& tableArrivals()
{
    static const std::map<QString, int> arrivals = {
        {QStringLiteral("sync_conflicts"), 3},
        {QStringLiteral("bundles"), 4},
        {QStringLiteral("scheduled_posts"), 7},
        {QStringLiteral("projects"), 8},
        {QStringLiteral("posts"), 8},
        {QStringLiteral("sync_tombstones"), 14},
    };
    return arrivals;
}

// The schema version at which each later column arrived, keyed "table.column" (absent: the
// column is as old as its table).
inline const std::map<QString, int>& columnArrivals()
{
    static const std::map<QString, int> arrivals = [] {
        std::map<QString, int> m;
        auto at = [&m](int version, const char* table, std::initializer_list<const char*> columns) {
            for (const char* c : columns)
                m[QString::fromLatin1(table) + QLatin1Char('.') + QString::fromLatin1(c)] = version;
        };
        at(2, "drafts", {"sync_status"});
        at(2, "variants", {"sync_status"});
        at(2, "publish_logs", {"updated_at", "sync_status"});
        at(2, "style_profiles", {"sync_status"});
        at(5, "source_items", {"bundle_id"});
        at(6, "bundles", {"canonical_draft_id"});
        at(8, "source_items", {"post_id"});
        at(8, "drafts", {"post_id", "content_type"});
        at(8, "style_profiles", {"personal_traits", "differentiation_points", "custom_prompt"});
        at(9, "projects", {"sync_status"});
        at(9, "posts", {"sync_status"});
        at(10, "publish_logs", {"post_id"});
        at(10, "scheduled_posts", {"post_id"});
        at(11, "bundles", {"post_id"});
        at(12, "bundles", {"sync_status"});
        at(13, "source_items", {"sync_status"});
        at(15, "posts", {"cover_image_url", "cover_image_data_uri", "cover_image_prompt"});
        at(16, "source_items", {"project_id"});
        at(17, "drafts", {"polish_excluded_source_ids"});
        at(18, "drafts", {"polish_instruction"});
        at(19, "posts", {"humanize_strictness"});
        at(21, "posts", {"draft_template_type", "polish_instruction"});
        at(22, "posts", {"style_profile_id"});
        at(23, "style_profiles", {"confidence"});
        at(23, "drafts", {"confidence"});
        at(23, "projects", {"style_profile_id"});
        at(24, "style_profiles", {"voice_modes", "mode_strength"});
        at(24, "posts", {"voice_modes_override_enabled", "voice_modes_override", "mode_strength_override"});
        at(25, "style_profiles", {"preferred_discourse_markers", "avoided_discourse_markers"});
        at(26, "style_profiles", {"surface_habits"});
        at(27, "source_items",
            {"extracted_url", "extracted_title", "extracted_summary", "extracted_content", "extracted_at",
                "extraction_status", "extraction_error"});
        at(28, "posts", {"tone_override", "punchiness_override", "emoji_level_override", "confidence_override"});
        at(29, "source_items", {"category"});
        return m;
    }();
    return arrivals;
}

inline bool tableExistsAt(const QString& table, int version)
{
    const auto it = tableArrivals().find(table);
    return it == tableArrivals().end() || it->second <= version;
}

inline bool columnExistsAt(const QString& table, const QString& column, int version)
{
    const auto it = columnArrivals().find(table + QLatin1Char('.') + column);
    return it == columnArrivals().end() || it->second <= version;
}

// The CREATE TABLE statements of a file at `version`; from 29 on, the current schema.
inline QStringList legacySchemaSql(int version)
{
    QStringList statements;
    for (const TableInfo* table : AppDatabase::allSchemaEntities()) {
        if (!tableExistsAt(table->name(), version))
            continue;
        QStringList columns;
        for (const ColumnInfo& c : table->columns()) {
            if (columnExistsAt(table->name(), c.name(), version))
                columns.append(c.declaration());
        }
        statements.append(QStringLiteral("CREATE TABLE %1 (%2, PRIMARY KEY (\"id\"))")
                              .arg(table->name(), columns.join(QStringLiteral(", "))));
    }
    return statements;
}

// Writes a file at `version` with its schema, then lets `fill` add rows.
inline void writeLegacyFile(const QString& path, int version, const std::function<void(SqliteConnection&)>& fill = {})
{
    auto connection = SqliteConnection::open(path);
    for (const QString& sql : legacySchemaSql(version))
        connection->execute(sql);
    if (fill)
        fill(*connection);
    connection->execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

} // namespace corvanta::testing

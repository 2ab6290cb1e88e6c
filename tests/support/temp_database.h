#pragma once

#include "data/db/app_database.h"
#include "support/async_helpers.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace corvanta::testing {

// A real database file in a fresh temporary folder, opened the way the app opens it.
class TempDatabase {
public:
    explicit TempDatabase(MigrationStrategy migration = appMigrationStrategy()) { open(std::move(migration)); }

    AppDatabase& db() { return *db_; }
    AppDatabase* operator->() { return db_.get(); }
    QString folder() const { return dir_.path(); }
    QString filePath() const { return dir_.filePath(QString::fromLatin1(kDatabaseFileName)); }

    // Closes the database (after its pending jobs) and opens the same file again.
    void reopen(MigrationStrategy migration = appMigrationStrategy())
    {
        db_.reset();
        open(std::move(migration));
    }
    void close() { db_.reset(); }

    // The cells of a custom select, run as a job of the database.
    std::vector<Row> rows(const QString& sql, std::vector<SqlValue> args = {})
    {
        return await(db_->customSelect(sql, std::move(args)));
    }
    SqlValue cell(const QString& sql, std::vector<SqlValue> args = {})
    {
        const auto result = rows(sql, std::move(args));
        return result.empty() ? SqlValue() : result.front().at(0);
    }
    void exec(const QString& sql, std::vector<SqlValue> args = {})
    {
        await(db_->customStatement(sql, std::move(args)));
    }

private:
    void open(MigrationStrategy migration)
    {
        db_ = std::make_unique<AppDatabase>(
            std::make_shared<FixedStandardDirectories>(dir_.path(), QDir::tempPath()), std::move(migration));
    }

    QTemporaryDir dir_;
    std::unique_ptr<AppDatabase> db_;
};

} // namespace corvanta::testing

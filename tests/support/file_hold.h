#pragma once

#include <QString>
#include <sqlite3.h>

#include <utility>

namespace corvanta::testing {

// Another program holding the database file: writes of the program wait for the busy time-out
// and then fail with "database is locked" until it lets go.
class FileHold {
public:
    explicit FileHold(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~FileHold()
    {
        release();
        sqlite3_close(db_);
    }
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;
    bool held() const { return held_; }
    void release()
    {
        if (std::exchange(held_, false))
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

} // namespace corvanta::testing

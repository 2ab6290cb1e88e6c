#pragma once

#include <QString>

namespace corvanta {

// Where the database file lives: the application documents folder, or a folder of the
// caller's choosing (tests use a temporary one).
class DatabaseLocation {
public:
    virtual ~DatabaseLocation() = default;
    // The folder that holds "brellow.sqlite"; created when missing. Asked on the database
    // worker when the file is opened.
    virtual QString documentsDirectory() const = 0;
};

// The platform's standard documents folder.
class StandardDatabaseLocation final : public DatabaseLocation {
public:
    QString documentsDirectory() const override;
};

class FolderDatabaseLocation final : public DatabaseLocation {
public:
    explicit FolderDatabaseLocation(QString folder) : folder_(std::move(folder)) {}
    QString documentsDirectory() const override { return folder_; }

private:
    QString folder_;
};

inline constexpr const char* kDatabaseFileName = "brellow.sqlite";

} // namespace corvanta

#pragma once

#include <QString>

namespace corvanta {

// The application documents and temporary folders, and the application's own data folder.
class StandardDirectories {
public:
    static constexpr char kPluginName[] = "standard_directories";
    virtual ~StandardDirectories() = default;
    virtual QString documentsDirectory() const = 0;
    virtual QString temporaryDirectory() const = 0;
    // The user's folder for this application's own files (none when empty).
    virtual QString applicationDataDirectory() const = 0;
};

class SystemStandardDirectories final : public StandardDirectories {
public:
    QString documentsDirectory() const override;
    QString temporaryDirectory() const override;
    QString applicationDataDirectory() const override;
};

class FixedStandardDirectories final : public StandardDirectories {
public:
    FixedStandardDirectories(QString documents, QString temporary, QString applicationData = {})
        : documents_(std::move(documents)), temporary_(std::move(temporary)),
          applicationData_(std::move(applicationData))
    {}
    QString documentsDirectory() const override { return documents_; }
    QString temporaryDirectory() const override { return temporary_; }
    QString applicationDataDirectory() const override { return applicationData_; }

private:
    QString documents_, temporary_, applicationData_;
};

} // namespace corvanta

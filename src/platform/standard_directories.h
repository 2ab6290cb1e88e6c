#pragma once

#include <QString>

namespace corvanta {

// The application documents and temporary folders.
class StandardDirectories {
public:
    static constexpr char kPluginName[] = "standard_directories";
    virtual ~StandardDirectories() = default;
    virtual QString documentsDirectory() const = 0;
    virtual QString temporaryDirectory() const = 0;
};

class SystemStandardDirectories final : public StandardDirectories {
public:
    QString documentsDirectory() const override;
    QString temporaryDirectory() const override;
};

class FixedStandardDirectories final : public StandardDirectories {
public:
    FixedStandardDirectories(QString documents, QString temporary)
        : documents_(std::move(documents)), temporary_(std::move(temporary))
    {}
    QString documentsDirectory() const override { return documents_; }
    QString temporaryDirectory() const override { return temporary_; }

private:
    QString documents_, temporary_;
};

} // namespace corvanta

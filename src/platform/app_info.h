#pragma once

#include <QString>

namespace corvanta {

// The application's name, version and build number as the platform reports them.
class AppInfo {
public:
    static constexpr char kPluginName[] = "app_info";
    virtual ~AppInfo() = default;
    virtual QString appName() const = 0;
    virtual QString version() const = 0;
    virtual QString buildNumber() const = 0;
};

// Values fixed when the program is built (name and version from the project, the build
// number from CORVANTA_BUILD_NUMBER, empty when not set).
class BuiltAppInfo final : public AppInfo {
public:
    QString appName() const override;
    QString version() const override;
    QString buildNumber() const override;
};

class FixedAppInfo final : public AppInfo {
public:
    FixedAppInfo(QString name, QString version, QString build)
        : name_(std::move(name)), version_(std::move(version)), build_(std::move(build))
    {}
    QString appName() const override { return name_; }
    QString version() const override { return version_; }
    QString buildNumber() const override { return build_; }

private:
    QString name_, version_, build_;
};

} // namespace corvanta

#pragma once

#include "config/app_runtime_config.h"
#include "logging/app_logger.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvanta::testing {

// The log of the run, in a folder of its own while this lives, read back by event.
class LogCapture {
public:
    LogCapture()
    {
        AppRuntimeConfig config;
        config.logDirectory = folder_.path();
        AppLogger::initialize(config);
    }
    ~LogCapture() { AppLogger::resetForTests(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines of event `event`.
    QStringList lines(const QString& event)
    {
        AppLogger::instance().flush();
        QFile file(AppLogger::instance().filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.contains("\"message\":\"" + event.toUtf8() + "\""))
                out << QString::fromUtf8(line);
        return out;
    }

    // The log goes on while the process acts as user `uid` (it opens its file for every batch).
    void shareWith(uid_t uid)
    {
        const QString file = AppLogger::instance().filePath();
        EXPECT_EQ(::chown(QFile::encodeName(folder_.path()).constData(), uid, ::getegid()), 0);
        EXPECT_EQ(::chown(QFile::encodeName(file).constData(), uid, ::getegid()), 0);
    }

private:
    QTemporaryDir folder_;
};

} // namespace corvanta::testing

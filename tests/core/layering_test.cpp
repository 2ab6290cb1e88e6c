/*
 * Reads the include lines of the application's sources and reports those that cross a layer
 * boundary. A rule table says which folders each restricted folder may or may not include from,
 * and layerViolations applies it to a source tree given by path. That lets one test run it on a
 * small temporary tree with known breaches, to prove the search finds them, and the other on the
 * real src/app, where the result has to be empty.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Which folders of src/app a folder may include from: either only the listed ones, or
// anything but the listed ones.
struct LayerRule {
    QString folder;
    // onlyFrom reports an application folder that is missing from folders; notFrom reports one
    // that is in it.
    enum class Kind { onlyFrom, notFrom } kind;
    QStringList folders;
};

// An include counts as the application's own only if its first folder is listed here, so a new
// folder has to be added or includes of it pass unchecked.
const QStringList kAppFolders = {QStringLiteral("account"), QStringLiteral("compose"), QStringLiteral("config"),
    QStringLiteral("core"), QStringLiteral("data"), QStringLiteral("frame"), QStringLiteral("l10n"),
    QStringLiteral("logging"), QStringLiteral("operations"), QStringLiteral("platform"), QStringLiteral("publishing"),
    QStringLiteral("research"), QStringLiteral("sources"), QStringLiteral("ui"), QStringLiteral("wizard"),
    QStringLiteral("writing")};

const std::vector<LayerRule> kLayerRules = {
    // The page kit serves every page and depends on none.
    {QStringLiteral("ui"), LayerRule::Kind::onlyFrom,
        {QStringLiteral("ui"), QStringLiteral("core"), QStringLiteral("platform")}},
    {QStringLiteral("compose"), LayerRule::Kind::notFrom, {QStringLiteral("wizard")}},
    {QStringLiteral("data"), LayerRule::Kind::notFrom,
        {QStringLiteral("account"), QStringLiteral("writing"), QStringLiteral("sources"), QStringLiteral("compose"),
            QStringLiteral("wizard"), QStringLiteral("publishing"), QStringLiteral("research"),
            QStringLiteral("operations"), QStringLiteral("frame"), QStringLiteral("ui")}},
};

// "file:line: include" for every include under `appDir` that breaks a rule. Includes of
// Qt, the standard library and other libraries name no folder of the application and pass.
QStringList layerViolations(const QString& appDir, const std::vector<LayerRule>& rules)
{
    // Allows blanks before and after the hash and both the quote and the bracket form; the first
    // group is the path between them.
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*[<"]([^">]+)[">])"));
    QStringList found;
    for (const LayerRule& rule : rules) {
        QDirIterator files(appDir + QLatin1Char('/') + rule.folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
            QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
                // Reported like a breach, so a file that cannot be read makes the test fail
                // instead of passing unnoticed.
                found << path + QStringLiteral(": unreadable");
                continue;
            }
            int lineNumber = 0;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine());
                // Raised before the checks, so the first line is 1 and skipped lines count.
                ++lineNumber;
                const QRegularExpressionMatch match = include.match(line);
                if (!match.hasMatch())
                    continue;
                const QString target = match.captured(1);
                const QString top = target.section(QLatin1Char('/'), 0, 0);
                // frame/views/router.h gives frame, which the list knows; vector has no slash and
                // is skipped.
                if (!target.contains(QLatin1Char('/')) || !kAppFolders.contains(top))
                    continue;
                const bool listed = rule.folders.contains(top);
                // For ui, frame is not listed and is reported; for compose, wizard is listed and
                // is reported, while writing passes.
                if (rule.kind == LayerRule::Kind::onlyFrom ? !listed : listed)
                    found << QStringLiteral("%1:%2: %3")
                                 .arg(QDir(appDir).relativeFilePath(path))
                                 .arg(lineNumber)
                                 .arg(target);
            }
        }
    }
    return found;
}

QString sourceRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANTA_SOURCE_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // tests/core/layering_test.cpp -> the checkout.
    return QFileInfo(QString::fromUtf8(__FILE__)).absoluteDir().filePath(QStringLiteral("../.."));
}

TEST(Layering, TheRuleCatchesAnIncludeFromAbove)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& relative, const QByteArray& text) {
        const QString path = dir.filePath(relative);
        // Opening a file for writing does not create its folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("ui/components/bar.cpp"),
        "#include \"ui/components/bar.h\"\n#include \"core/task.h\"\n#include <QLabel>\n"
        "#include \"frame/views/router.h\"\n");
    write(QStringLiteral("ui/pill.h"), "#pragma once\n  #  include <publishing/pill_tone.h>\n#include <vector>\n");
    write(QStringLiteral("compose/covers.cpp"),
        "#include \"writing/cover_rules.h\"\n#include \"wizard/cover_rules.h\"\n");
    write(
        QStringLiteral("data/repos/providers.h"), "#include \"data/repos/post_repo.h\"\n#include \"publishing/x.h\"\n");

    QStringList found = layerViolations(dir.path(), kLayerRules);
    // The directory iterator promises no order, so the list is sorted before it is compared.
    found.sort();
    EXPECT_EQ(found,
        (QStringList{QStringLiteral("compose/covers.cpp:2: wizard/cover_rules.h"),
            QStringLiteral("data/repos/providers.h:2: publishing/x.h"),
            QStringLiteral("ui/components/bar.cpp:4: frame/views/router.h"),
            QStringLiteral("ui/pill.h:2: publishing/pill_tone.h")}));
}

TEST(Layering, TheApplicationKeepsItsLayers)
{
    const QString appDir = QDir(sourceRoot()).filePath(QStringLiteral("src/app"));
    // A wrong root would yield no files and so no violations, and the check below would pass
    // without having looked at anything.
    ASSERT_TRUE(QFileInfo::exists(appDir + QStringLiteral("/ui"))) << appDir.toStdString();
    const QStringList found = layerViolations(appDir, kLayerRules);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

} // namespace

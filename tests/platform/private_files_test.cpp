#include "platform/private_files.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanta {
namespace {

using testing::UnprivilegedWhileRoot;

// What the check answers, as one word a case can name.
std::string verdict(const std::optional<FolderExposure>& exposure)
{
    if (!exposure)
        return "alone";
    switch (exposure->kind) {
    case FolderExposure::Kind::anotherUser:
        return "another user's";
    case FolderExposure::Kind::othersMayWrite:
        return "open to others";
    case FolderExposure::Kind::unchecked:
        return "unchecked";
    }
    return {};
}

void makeFolder(const QString& path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Whoever may replace a link on the way may point the way elsewhere: every link passed counts,
// not only the folders the way ends up in.
TEST(FolderOpenToOthers, EveryLinkOnTheWayAndTheFolderHoldingItCount)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user can only be made by the superuser";
    QTemporaryDir base;
    const QString mine = base.filePath(QStringLiteral("mine"));
    makeFolder(mine, 0700);
    // Like the system's temporary folder: anyone may add, owners may remove their own.
    const QString shared = base.filePath(QStringLiteral("shared"));
    makeFolder(shared, 01777);
    const QString open = base.filePath(QStringLiteral("open"));
    makeFolder(open, 0777);
    const auto link = [](const QString& to, const QString& at, uid_t owner) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), owner, gid_t(-1)), 0);
    };
    const uid_t other = UnprivilegedWhileRoot::uid();
    link(mine, QDir(shared).filePath(QStringLiteral("others")), other);
    link(QStringLiteral("../mine"), QDir(shared).filePath(QStringLiteral("own")), ::geteuid());
    link(mine, QDir(open).filePath(QStringLiteral("own")), ::geteuid());
    link(QDir(shared).filePath(QStringLiteral("others")), base.filePath(QStringLiteral("chain")), ::geteuid());

    struct Case {
        const char* name;
        QString path;
        std::string expected;
    };
    const Case cases[] = {
        {"the folder itself", mine, "alone"},
        {"the user's link in a folder where owners remove only their own",
            QDir(shared).filePath(QStringLiteral("own")), "alone"},
        {"another user's link there", QDir(shared).filePath(QStringLiteral("others")),
            "another user's"},
        {"the user's link in a folder anyone may change", QDir(open).filePath(QStringLiteral("own")),
            "open to others"},
        {"the user's link to another user's link", base.filePath(QStringLiteral("chain")),
            "another user's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exposure = folderOpenToOthers(c.path);
        EXPECT_EQ(verdict(exposure), c.expected) << (exposure ? exposure->why.toStdString() : std::string());
    }
}

// Runs `check` in a child process that sees `passwd` and `group` as the system's lists of users
// and groups (in a mount namespace of its own: nothing outside it changes). Its exit code, or -1
// where such a child cannot be made.
int inChildWithUsers(const QString& folder, const QByteArray& passwd, const QByteArray& group,
    const std::function<int()>& check)
{
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(QDir(folder).filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    if (!write(QStringLiteral("passwd"), passwd) || !write(QStringLiteral("group"), group))
        return -1;
    const QByteArray passwdFile = QFile::encodeName(QDir(folder).filePath(QStringLiteral("passwd")));
    const QByteArray groupFile = QFile::encodeName(QDir(folder).filePath(QStringLiteral("group")));
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Private first: a bind mount must never reach the system's own namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(200);
        if (::mount(passwdFile.constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(groupFile.constData(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(200);
        ::_exit(check());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 200)
        return -1;
    return WEXITSTATUS(status);
}

// A group counts as the user's alone only when no one else is in it, also those whose own group
// it is: the group's list of members leaves them out.
TEST(FolderOpenToOthers, AGroupIsTheUsersAloneOnlyWhenNoOtherUserIsInIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to act as a user of the test's own lists";
    constexpr uid_t kUser = 4242;
    constexpr uid_t kPeer = 4243;
    QTemporaryDir base;
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QString folder = base.filePath(QStringLiteral("shared"));
    makeFolder(folder, 02770);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kUser, kUser), 0);

    const QByteArray users = "root:x:0:0:root:/root:/bin/sh\nfilesuser:x:4242:4242::/:/bin/false\n";
    struct Case {
        const char* name;
        QByteArray passwd;
        QByteArray group;
        std::string expected;
    };
    const Case cases[] = {
        {"the user's own group, no one else in it", users, "root:x:0:\nfilesuser:x:4242:\n", "alone"},
        {"another member listed", users, "root:x:0:\nfilesuser:x:4242:filespeer\n", "open to others"},
        {"another user whose own group it is", users + "filespeer:x:" + QByteArray::number(kPeer) + ":4242::/:/bin/false\n",
            "root:x:0:\nfilesuser:x:4242:\n", "open to others"},
    };
    const std::vector<std::string> verdicts = {"alone", "open to others", "another user's", "unchecked"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int answer = inChildWithUsers(base.path(), c.passwd, c.group, [&] {
            if (::setegid(kUser) != 0 || ::seteuid(kUser) != 0)
                return 201;
            const auto found = std::find(verdicts.begin(), verdicts.end(), verdict(folderOpenToOthers(folder)));
            return int(found - verdicts.begin());
        });
        if (answer < 0)
            GTEST_SKIP() << "no mount namespace can be made here";
        ASSERT_LT(std::size_t(answer), verdicts.size()) << "the child could not act as the user";
        EXPECT_EQ(verdicts[std::size_t(answer)], c.expected);
    }
}

} // namespace
} // namespace corvanta

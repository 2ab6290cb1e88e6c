#pragma once

#include <cstdlib>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace corvanta::testing {

// File permissions do not bind the superuser: while this lives, every thread of the process acts
// as an unprivileged user, so a read-only file is read-only for the database as it is for a user.
// seteuid() reaches all threads, also the database worker started later; the saved set-user-ID
// keeps the way back.
class UnprivilegedWhileRoot {
public:
    UnprivilegedWhileRoot()
    {
        if (::geteuid() != 0)
            return;
        if (::seteuid(uid()) == 0)
            dropped_ = true;
    }
    ~UnprivilegedWhileRoot()
    {
        if (dropped_ && ::seteuid(0) != 0)
            std::abort(); // the rest of the run would fail in confusing ways
    }
    bool usable() const { return ::geteuid() != 0; }
    UnprivilegedWhileRoot(const UnprivilegedWhileRoot&) = delete;
    UnprivilegedWhileRoot& operator=(const UnprivilegedWhileRoot&) = delete;

    // The user the process acts as meanwhile (the process's own when it is not the superuser).
    static uid_t uid()
    {
        if (::geteuid() != 0)
            return ::geteuid();
        const passwd* nobody = ::getpwnam("nobody");
        return nobody ? nobody->pw_uid : 65534;
    }

private:
    bool dropped_ = false;
};

} // namespace corvanta::testing

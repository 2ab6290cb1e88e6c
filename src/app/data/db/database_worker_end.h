#pragma once

#include <chrono>

namespace corvanta {

class AppDatabase;

inline constexpr std::chrono::milliseconds kDatabaseWorkerEndBound{3000};

// Runs the jobs `database` was given so far (a file not opened yet is not opened for them) and
// ends its worker thread; jobs given later never run. For the program's end, while work the
// ended event loop never resumes may still hold the database: its worker must not run on into
// the program's exit, where what it uses is torn down. A worker that has not ended within
// `bound` (a job that never returns, as an open waiting on a pipe) is left running and false
// is answered: the program then ends without it, and the database must stay until it does.
bool endDatabaseWorker(const AppDatabase& database, std::chrono::milliseconds bound = kDatabaseWorkerEndBound);

} // namespace corvanta

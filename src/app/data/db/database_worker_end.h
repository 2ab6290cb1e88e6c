#pragma once

namespace corvanta {

class AppDatabase;

// Runs the jobs `database` was given so far (a file not opened yet is not opened for them) and
// ends its worker thread; jobs given later never run. For the program's end, while work the
// ended event loop never resumes may still hold the database: its worker must not run on into
// the program's exit, where what it uses is torn down.
void endDatabaseWorker(const AppDatabase& database);

} // namespace corvanta

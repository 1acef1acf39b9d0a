// One run per output prefix. A run that writes files under a prefix holds an
// exclusive lock on PREFIX.lock (flock) for its whole length, with its process
// id written in the file; a second run on the same prefix stops at once,
// before it writes anything, naming the prefix and the run that holds it. The
// system releases the lock on any exit, a kill included.
//
// The file is removed at the end of the run while the lock is still held, so
// that no run leaves it behind except one that is killed (a stale file is
// harmless: nobody holds its lock, and the next run takes it). Removing a held
// lock file is safe because a run that takes the lock checks afterwards that
// the name still leads to the file it locked, and starts again when it does
// not: a run that opened the old file just before its holder removed it would
// otherwise hold a lock nobody else can see. A lock file removed by hand while
// its run goes on lets a second run start; nothing else does.
#pragma once

#include <string>

// Takes the lock of prefix for the rest of the run (or until
// release_output_prefix). Held by another run: "ERROR: the output prefix P is
// in use by another run (process N, lock file P.lock). Please wait until it
// ends or choose another --out.\n" on stdout, status 1. A lock file that
// cannot be created (a folder that does not exist or cannot be written) takes
// no lock: the run fails at its first output as before.
void lock_output_prefix(const std::string& prefix);
// Removes the lock file and releases the lock; nothing when none is held.
void release_output_prefix();
// The same without allocating or taking locks, for a signal handler that
// ends the run at once (the system releases the lock at the exit).
void remove_output_lock_now();

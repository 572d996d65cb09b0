#pragma once

#include <sys/types.h>

// Runs a test as a user without root's rights. Root opens any file and writes into any
// folder whatever their permissions say, so a test of what the program does when the
// file system refuses it something checks nothing when it runs as root, as it does in
// CI: such a test hands itself over to a process of its own that runs as another user.
namespace unprivileged
{
/** The user and group the rerun takes: nobody's. */
constexpr uid_t userId = 65534;
constexpr gid_t groupId = 65534;

/** True when this process runs as root, whom file permissions do not stop. */
bool runningAsRoot();

/** True in a process that rerunCurrentTestAsUnprivilegedUser started. */
bool isRerun();

/** Runs the current test again, alone, in a new process of this test binary that runs
    as userId and groupId without supplementary groups, and fails the current test
    (without ending it) unless that process passed the test: when the test failed or was
    skipped there, the process ended in error, or it could not be started. The process's
    output goes into the failure message.

    The binary is opened while this process is still root and run through that
    descriptor, so the rerun works wherever the build lies, also in a folder that the
    user cannot enter (such as root's home); the process starts in the user's own folder,
    not in this process's working folder, which may be closed to the user too. The
    binary must still be executable by the user, and it must need nothing in such a
    folder to start: it loads no libraries from the build tree.

    The process takes no descriptor of this process's with it, since any other process
    of the user may reach its descriptors (in /proc) while it runs: its standard input
    is /dev/null, its standard output and error go to this process, which collects
    them, and it holds no other descriptor of this process's. It leads a session of its
    own, so it has no controlling terminal: through root's (/dev/tty) any process of the
    user could push input into root's shell.

    Nor does it take this process's environment, which any other process of the user
    may read there too. It gets only the sanitizers' options (ASAN_OPTIONS,
    LSAN_OPTIONS, TSAN_OPTIONS, UBSAN_OPTIONS) where they are set, so that in a
    sanitizer build it reports and stops as the test would: no GoogleTest variable (this
    run's sharding or output file is not its), no HOME (a test that needs one makes its
    own), no DISPLAY (the test opens no window). Besides, it gets TMPDIR, a new folder
    that the user owns, so that the test's temporary files are the user's, and
    VORNEX_UNPRIVILEGED_RERUN (isRerun), so that a rerun that somehow still runs as root
    fails instead of starting another. The folder is made in this process's temporary
    folder (TMPDIR, or /tmp), handed to the user through its descriptor, so that no link
    put in its place is followed, and deleted afterwards, again through descriptors. The
    test reaches its files by TMPDIR's path: when the user cannot follow that path,
    because this process's TMPDIR lies in a folder closed to other users, the process
    fails before the test starts and says so, naming TMPDIR.
    Only for a process that runs as root.
*/
void rerunCurrentTestAsUnprivilegedUser();

/** While one exists, close_range fails in the rerun's process as it does on a kernel
    before 5.11 or where a container's profile forbids it, so that a test of the rerun
    itself reaches what the process does without it. On the thread that reruns.
*/
class ScopedCloseRangeRefusal
{
public:
    ScopedCloseRangeRefusal();
    ~ScopedCloseRangeRefusal();

    ScopedCloseRangeRefusal (const ScopedCloseRangeRefusal&) = delete;
    ScopedCloseRangeRefusal& operator= (const ScopedCloseRangeRefusal&) = delete;
};
} // namespace unprivileged

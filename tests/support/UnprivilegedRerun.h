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

/** Runs the current test again, alone, in a new process of this test binary that runs
    as userId and groupId without supplementary groups, and fails the current test
    (without ending it) unless that process passed the test: when the test failed or was
    skipped there, the process ended in error, or it could not be started. The process's
    output goes into the failure message.

    The process inherits the environment, except GoogleTest's variables (GTEST_*: this
    run's sharding or output file is not its), and with TMPDIR a new folder that the
    user owns (made in this process's temporary folder, deleted afterwards), so that the
    test's temporary files are the user's, and with VORNEX_UNPRIVILEGED_RERUN set, so
    that a rerun that somehow still runs as root fails instead of starting another.
    Only for a process that runs as root.
*/
void rerunCurrentTestAsUnprivilegedUser();
} // namespace unprivileged

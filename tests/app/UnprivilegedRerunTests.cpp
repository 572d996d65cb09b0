#include "AppTestSupport.h"
#include "support/StartupDescriptors.h"
#include "support/UnprivilegedRerun.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

namespace
{
/** Set by root around the rerun, for the rerun to look for. */
constexpr const char* rootsVariable = "VORNEX_TEST_ROOTS_VARIABLE";
} // namespace

// Any process of the user that the rerun runs as may take the rerun's descriptors and
// read its environment, so the rerun must start with nothing of root's. As root, the
// test holds open a file that only root may read, without close-on-exec, on a
// descriptor of its own and as its standard input (which CTest may have made /dev/null
// already), sets a variable, and reruns itself. The rerun checks what it was started
// with: standard input from /dev/null, output and error, no other descriptor (the
// message manager's sockets, opened since, are its own), and not the variable.
TEST (UnprivilegedRerun, TakesNoDescriptorOrVariableOfRoot)
{
    if (unprivileged::runningAsRoot())
    {
        const apptest::TempFolder folder;
        const auto path = folder.child ("root-only").getFullPathName();
        const int file = ::open (path.toRawUTF8(), O_RDONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE (file, 0);

        const int input = ::fcntl (STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        ASSERT_GE (input, 0);
        ASSERT_EQ (::dup2 (file, STDIN_FILENO), STDIN_FILENO);
        ::setenv (rootsVariable, "1", 1);

        unprivileged::rerunCurrentTestAsUnprivilegedUser();

        ::unsetenv (rootsVariable);
        ::dup2 (input, STDIN_FILENO);
        ::close (input);
        ::close (file);
        return;
    }

    if (! unprivileged::isRerun())
        GTEST_SKIP() << "not running as root: only root reruns a test as another user";

    EXPECT_EQ (startupDescriptors(), (std::vector<int>{ 0, 1, 2 }));
    EXPECT_EQ (std::getenv (rootsVariable), nullptr) << rootsVariable << ", set by root, reached the rerun";

    struct stat input, null;
    ASSERT_EQ (::fstat (STDIN_FILENO, &input), 0);
    ASSERT_EQ (::stat ("/dev/null", &null), 0);
    EXPECT_TRUE (input.st_dev == null.st_dev && input.st_ino == null.st_ino) << "standard input is not /dev/null";
}

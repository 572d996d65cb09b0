#include "AppTestSupport.h"
#include "support/StartupDescriptors.h"
#include "support/UnprivilegedRerun.h"
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
/** Set by root around the rerun, for the rerun to look for. */
constexpr const char* rootsVariable = "VORNEX_TEST_ROOTS_VARIABLE";

/** A descriptor that is closed when this goes. */
class ScopedDescriptor
{
public:
    explicit ScopedDescriptor (int opened) noexcept
        : fd (opened)
    {
    }

    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int get() const noexcept { return fd; }

private:
    int fd;
    JUCE_DECLARE_NON_COPYABLE (ScopedDescriptor)
};

/** Lowers this process's soft limit on open files while it lives. */
class ScopedSoftDescriptorLimit
{
public:
    explicit ScopedSoftDescriptorLimit (rlim_t lowered)
    {
        struct rlimit limit;

        if (::getrlimit (RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur <= lowered)
            return;

        previous = limit;
        limit.rlim_cur = lowered;
        set = ::setrlimit (RLIMIT_NOFILE, &limit) == 0;
    }

    ~ScopedSoftDescriptorLimit()
    {
        if (set)
            ::setrlimit (RLIMIT_NOFILE, &previous);
    }

    bool isSet() const noexcept { return set; }

private:
    struct rlimit previous = {};
    bool set = false;
    JUCE_DECLARE_NON_COPYABLE (ScopedSoftDescriptorLimit)
};

/** The threads of this process, as /proc/self/task lists them. */
int countThreads()
{
    int threads = 0;

    if (DIR* listing = ::opendir ("/proc/self/task"))
    {
        while (const auto* entry = ::readdir (listing))
            if (entry->d_name[0] != '.')
                ++threads;

        ::closedir (listing);
    }

    return threads;
}

/** In a child of the test process: leads a session of its own, takes terminal as its
    controlling terminal, and reruns the current test from there; ends with status 0 if
    that passed. Its failures are printed as it makes them.
*/
[[noreturn]] void rerunFromSessionWithTerminal (int terminal)
{
    if (::setsid() < 0 || ::ioctl (terminal, TIOCSCTTY, 0) != 0)
        ADD_FAILURE() << "could not take a pseudo-terminal as controlling terminal: " << std::strerror (errno);
    else if (const int tty = ::open ("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); tty < 0)
        ADD_FAILURE() << "root could not open its own controlling terminal: " << std::strerror (errno);
    else
    {
        ::close (tty);
        unprivileged::rerunCurrentTestAsUnprivilegedUser();
    }

    std::fflush (nullptr);
    ::_exit (::testing::Test::HasFailure() ? 1 : 0);
}

/** Reruns the current test from a process of root's that has a controlling terminal, a
    pseudo-terminal of its own, as root's shell would have: there is none in CI. The test
    process keeps its own session: the process that takes the terminal is a child, which
    leads a new session.
*/
void rerunUnderControllingTerminal()
{
    const ScopedDescriptor master (::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[64];
    ASSERT_TRUE (master.get() >= 0 && ::grantpt (master.get()) == 0 && ::unlockpt (master.get()) == 0
                 && ::ptsname_r (master.get(), name, sizeof (name)) == 0)
        << "could not make a pseudo-terminal: " << std::strerror (errno);

    const ScopedDescriptor terminal (::open (name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE (terminal.get(), 0) << "could not open " << name << ": " << std::strerror (errno);

    // The child goes on past the fork to allocate and to report through GoogleTest, which
    // is sound only where no other thread may hold a lock at the fork.
    ASSERT_EQ (countThreads(), 1) << "the test process has other threads, so it cannot go on in a child";

    // Else the child would print again what this process has not printed yet.
    std::fflush (nullptr);
    const pid_t child = ::fork();

    if (child == 0)
        rerunFromSessionWithTerminal (terminal.get());

    ASSERT_GT (child, 0) << "could not fork: " << std::strerror (errno);
    int status = 0;

    while (::waitpid (child, &status, 0) < 0)
        ASSERT_EQ (errno, EINTR) << "could not wait for the child: " << std::strerror (errno);

    // The master is closed only now: until then, closing it would hang the terminal up.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        << "the rerun from a session with a controlling terminal failed (wait status " << status
        << "); its failures are printed above";
}

/** What the rerun checks of itself: that it started with nothing of root's. */
void expectNothingOfRoot()
{
    EXPECT_EQ (startupDescriptors(), (std::vector<int>{ 0, 1, 2 }));
    EXPECT_EQ (std::getenv (rootsVariable), nullptr) << rootsVariable << ", set by root, reached the rerun";

    // /dev/tty is the process's controlling terminal: root's, had the rerun stayed in
    // root's session, and any process of the user could push input into it (TIOCSTI).
    const int tty = ::open ("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    const int error = errno;

    if (tty >= 0)
        ::close (tty);

    EXPECT_TRUE (tty < 0 && error == ENXIO) << "opening /dev/tty, which only a process without a controlling "
                                               "terminal is refused (ENXIO), "
                                            << (tty >= 0 ? "succeeded" : std::strerror (error));

    struct stat input, null;
    ASSERT_EQ (::fstat (STDIN_FILENO, &input), 0);
    ASSERT_EQ (::stat ("/dev/null", &null), 0);
    EXPECT_TRUE (input.st_dev == null.st_dev && input.st_ino == null.st_ino) << "standard input is not /dev/null";
}
} // namespace

// Any process of the user that the rerun runs as may take the rerun's descriptors and
// read its environment, so the rerun must start with nothing of root's. As root, the
// test holds open a file that only root may read, without close-on-exec, on a
// descriptor of its own and as its standard input (which CTest may have made /dev/null
// already), sets a variable, and reruns itself. The rerun checks what it was started
// with: standard input from /dev/null, output and error, no other descriptor (the
// message manager's sockets, opened since, are its own), not the variable, and no
// controlling terminal.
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

    expectNothingOfRoot();
}

// Root's controlling terminal stays behind: the rerun leads a session of its own. Root
// reruns the test from a session whose controlling terminal is a pseudo-terminal; the
// rerun cannot open /dev/tty.
TEST (UnprivilegedRerun, TakesNoControllingTerminalOfRoot)
{
    if (unprivileged::runningAsRoot())
    {
        rerunUnderControllingTerminal();
        return;
    }

    if (! unprivileged::isRerun())
        GTEST_SKIP() << "not running as root: only root reruns a test as another user";

    expectNothingOfRoot();
}

// Where close_range is refused (a kernel before 5.11, a container's profile), the
// rerun's process marks root's descriptors one by one: also one opened before the soft
// limit on open files was lowered below it, which a count up to the limit would miss.
TEST (UnprivilegedRerun, TakesNoDescriptorAboveLoweredLimitWithoutCloseRange)
{
    if (unprivileged::runningAsRoot())
    {
        constexpr int loweredLimit = 64, highDescriptor = 100;
        const apptest::TempFolder folder;
        const auto path = folder.child ("root-only").getFullPathName();
        const ScopedDescriptor file (::open (path.toRawUTF8(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_GE (file.get(), 0);

        // Without close-on-exec, as a descriptor left open by whoever ran the test.
        const ScopedDescriptor high (::fcntl (file.get(), F_DUPFD, highDescriptor));
        ASSERT_GE (high.get(), highDescriptor) << std::strerror (errno);

        const ScopedSoftDescriptorLimit limit (loweredLimit);
        ASSERT_TRUE (limit.isSet()) << "could not lower the soft limit on open files to " << loweredLimit;

        const unprivileged::ScopedCloseRangeRefusal refusal;
        unprivileged::rerunCurrentTestAsUnprivilegedUser();
        return;
    }

    if (! unprivileged::isRerun())
        GTEST_SKIP() << "not running as root: only root reruns a test as another user";

    expectNothingOfRoot();
}

#include "support/UnprivilegedRerun.h"
#include "support/StartupDescriptors.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace unprivileged
{
namespace
{
    /** Set in the rerun's environment. */
    constexpr const char* rerunMarker = "VORNEX_UNPRIVILEGED_RERUN";

    /** All that the rerun takes of this process's environment, each when set: the
        sanitizers' options, so that in a sanitizer build the rerun reports and stops on
        what the test itself would (CI sets them). Nothing else, since every process of
        the user may read the rerun's environment while it runs; the rerun gets TMPDIR
        and the marker besides, both its own. The tests that rerun themselves need
        nothing more: they open no window, so no DISPLAY, and a test that needs a home
        makes its own (apptest::ScopedHome).
    */
    constexpr const char* passedOnVariables[] = { "ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS" };

    /** Marks descriptors from first to last close-on-exec, as close_range does. */
    using CloseRange = int (*) (unsigned int first, unsigned int last, int flags);

    int refuseCloseRange (unsigned int, unsigned int, int)
    {
        errno = ENOSYS;
        return -1;
    }

    /** What the rerun's process calls: close_range, or under ScopedCloseRangeRefusal, refuseCloseRange. */
    CloseRange closeRange = ::close_range;

    /** A descriptor that is closed when this goes. */
    class Descriptor
    {
    public:
        explicit Descriptor (int opened) noexcept
            : fd (opened)
        {
        }

        ~Descriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }

        int get() const noexcept { return fd; }
        bool isOpen() const noexcept { return fd >= 0; }

    private:
        int fd;
        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };

    struct Run
    {
        bool started = false;
        int status = 0; // as waitpid reports it
        std::string output;
    };

    /** What the child needs, all made before the fork. */
    struct ChildSetup
    {
        int binary = -1;                  // the test binary, opened for reading
        int input = -1;                   // /dev/null, the child's standard input
        std::vector<int> openDescriptors; // those open before the fork, as /proc/self/fd lists them
        int descriptorLimit = 0;          // above every descriptor opened from now on
        CloseRange closeRange = nullptr;  // marks a range of descriptors close-on-exec
        int folder = -1;                  // the user's folder
        const char* folderPath = nullptr; // the same folder by its path, as TMPDIR gives it
        struct stat folderStat = {};      // its identity, to compare with what the path reaches
        std::string cannotEnterFolder, cannotReachFolder, cannotRun;
    };

    /** Writes a message to stderr from the child between fork and exec. */
    void sayFromChild (const std::string& message)
    {
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, message.data(), message.size());
    }

    /** Marks close-on-exec, one at a time, every descriptor from 3 up that the process may
        hold, where close_range cannot mark them at once. In the child, between fork and exec.
    */
    void markEachCloseOnExec (const ChildSetup& setup)
    {
        // Each one that was open before the fork, wherever it lies: the soft limit on open
        // files may have been lowered below it since it was opened.
        for (const int fd : setup.openDescriptors)
            if (fd >= 3)
                ::fcntl (fd, F_SETFD, FD_CLOEXEC);

        // Each one that another thread may have opened since they were listed: the limit
        // bounds those.
        for (int fd = 3; fd < setup.descriptorLimit; ++fd)
            ::fcntl (fd, F_SETFD, FD_CLOEXEC);
    }

    /** Runs the binary that setup holds with args and environment env as userId and groupId,
        without supplementary groups, in a session of its own and the user's folder, with
        standard input from /dev/null and no other descriptor of this process's; collects
        what it writes to stdout and stderr until it ends.
    */
    Run runAsUser (const ChildSetup& setup, const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        // Everything the child needs is made before the fork: the test process may have other
        // threads (JUCE's), so between fork and exec the child may only make calls that are
        // async-signal-safe, which excludes allocating memory.
        std::vector<char*> argv, envp;

        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));

        for (const auto& e : env)
            envp.push_back (const_cast<char*> (e.c_str()));

        argv.push_back (nullptr);
        envp.push_back (nullptr);

        Run run;
        int pipeEnds[2];

        if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return run;

        const pid_t pid = ::fork();

        if (pid == 0)
        {
            ::dup2 (setup.input, STDIN_FILENO);
            ::dup2 (pipeEnds[1], STDOUT_FILENO);
            ::dup2 (pipeEnds[1], STDERR_FILENO);

            // Nothing else that this process holds open goes on to the test binary, to be
            // reached there by any process of the user: files of root's that whoever ran
            // the test left open, the message manager's sockets, CTest's log. Closed at
            // the exec rather than now, as the binary is run through its descriptor. Where
            // the kernel cannot do that at once, each descriptor is marked in turn.
            if (setup.closeRange (3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
                markEachCloseOnExec (setup);

            // A session of its own, which has no controlling terminal, before the process
            // becomes the user's: through root's terminal (/dev/tty) any process of the
            // user could push input into root's shell (TIOCSTI).
            if (::setsid() < 0)
            {
                sayFromChild ("could not start a session of its own\n");
                ::_exit (127);
            }

            // The groups first: once the user has changed, the process may no longer change them.
            if (::setgroups (0, nullptr) != 0 || ::setgid (groupId) != 0 || ::setuid (userId) != 0)
            {
                sayFromChild ("could not change to the unprivileged user\n");
                ::_exit (127);
            }

            // The working folder that the test was started in may be closed to the user.
            if (::fchdir (setup.folder) != 0)
            {
                sayFromChild (setup.cannotEnterFolder);
                ::_exit (127);
            }

            // The test reaches its temporary files by TMPDIR's path, which passes through
            // folders that the descriptor did not need. It must lead to this very folder.
            struct stat reached;

            if (::stat (setup.folderPath, &reached) != 0 || reached.st_dev != setup.folderStat.st_dev
                || reached.st_ino != setup.folderStat.st_ino)
            {
                sayFromChild (setup.cannotReachFolder);
                ::_exit (127);
            }

            // By the descriptor that root opened: the user may not be able to reach the
            // binary by its path.
            ::fexecve (setup.binary, argv.data(), envp.data());
            sayFromChild (setup.cannotRun);
            ::_exit (127);
        }

        ::close (pipeEnds[1]);

        if (pid > 0)
        {
            char buffer[4096];

            for (;;)
            {
                const auto got = ::read (pipeEnds[0], buffer, sizeof (buffer));

                if (got > 0)
                    run.output.append (buffer, (size_t) got);
                else if (got == 0 || errno != EINTR)
                    break;
            }

            while (::waitpid (pid, &run.status, 0) < 0)
                if (errno != EINTR)
                    break;

            run.started = true;
        }

        ::close (pipeEnds[0]);
        return run;
    }

    /** The path of this process's executable, for messages and the rerun's argv[0]: the
        rerun runs the file itself, opened through /proc/self/exe.
    */
    std::string ownExecutable()
    {
        char path[PATH_MAX];
        const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
        return length > 0 ? std::string (path, (size_t) length) : std::string();
    }

    /** Above every descriptor that this process may open from now on: its soft limit on
        open files. One opened before the limit was lowered may lie above it.
    */
    int descriptorLimit()
    {
        struct rlimit limit;

        if (::getrlimit (RLIMIT_NOFILE, &limit) != 0)
            return 1024; // the kernel's default

        return (int) std::min<rlim_t> (limit.rlim_cur, INT_MAX);
    }

    /** The environment of the rerun, which runs in folder. */
    std::vector<std::string> rerunEnvironment (const std::string& folder)
    {
        std::vector<std::string> env;

        for (const auto* name : passedOnVariables)
            if (const char* value = std::getenv (name))
                env.push_back (std::string (name) + "=" + value);

        env.push_back ("TMPDIR=" + folder);
        env.push_back (std::string (rerunMarker) + "=1");
        return env;
    }

    /** Whether userId and groupId may run a file with this owner and mode. */
    bool userMayRun (const struct stat& file)
    {
        if (file.st_uid == userId)
            return (file.st_mode & S_IXUSR) != 0;

        if (file.st_gid == groupId)
            return (file.st_mode & S_IXGRP) != 0;

        return (file.st_mode & S_IXOTH) != 0;
    }

    /** Deletes everything in the folder open as folder, through descriptors: a symbolic
        link in it is deleted, never followed, whatever the user put there.
    */
    void deleteContents (int folder)
    {
        std::vector<std::string> names;

        // The listing takes a descriptor of its own, which closedir closes.
        const int listed = ::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (DIR* listing = listed >= 0 ? ::fdopendir (listed) : nullptr)
        {
            while (const auto* entry = ::readdir (listing))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.emplace_back (entry->d_name);

            ::closedir (listing);
        }
        else if (listed >= 0)
        {
            ::close (listed);
        }

        for (const auto& name : names)
        {
            const Descriptor inner (::openat (folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

            if (inner.isOpen())
            {
                deleteContents (inner.get());
                ::unlinkat (folder, name.c_str(), AT_REMOVEDIR);
            }
            else
            {
                ::unlinkat (folder, name.c_str(), 0);
            }
        }
    }

    /** A new folder for the user, made in this process's temporary folder and handed over
        through its descriptor, so that nothing put in its place meanwhile gets the user's
        ownership. Deleted with everything in it when this goes.
    */
    class UserFolder
    {
    public:
        UserFolder()
        {
            auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("vornex-unprivileged-XXXXXX")
                               .getFullPathName()
                               .toStdString();

            if (::mkdtemp (pattern.data()) == nullptr)
                return;

            path = pattern;
            fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ready = fd >= 0 && ::fstat (fd, &identity) == 0 && ::fchown (fd, userId, groupId) == 0
                    && ::fchmod (fd, 0700) == 0;
        }

        ~UserFolder()
        {
            if (fd >= 0)
            {
                deleteContents (fd);
                ::close (fd);
            }

            if (! path.empty())
                ::rmdir (path.c_str());
        }

        bool isReady() const noexcept { return ready; }
        const std::string& getPath() const noexcept { return path; }
        int get() const noexcept { return fd; }
        const struct stat& getIdentity() const noexcept { return identity; }

    private:
        std::string path;
        int fd = -1;
        struct stat identity = {};
        bool ready = false;
        JUCE_DECLARE_NON_COPYABLE (UserFolder)
    };

    std::string describeEnding (int status)
    {
        if (WIFEXITED (status))
            return "exit status " + std::to_string (WEXITSTATUS (status));

        if (WIFSIGNALED (status))
            return "killed by signal " + std::to_string (WTERMSIG (status));

        return "wait status " + std::to_string (status);
    }
} // namespace

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

bool isRerun()
{
    return std::getenv (rerunMarker) != nullptr;
}

void rerunCurrentTestAsUnprivilegedUser()
{
    if (! runningAsRoot())
    {
        ADD_FAILURE() << "only a test running as root can run itself again as another user";
        return;
    }

    // A rerun that still ran as root would start a rerun of its own, and so on.
    if (isRerun())
    {
        ADD_FAILURE() << "the rerun of the test still runs as root";
        return;
    }

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string testName = std::string (test->test_suite_name()) + "." + test->name();
    const auto binaryPath = ownExecutable();

    // Opened while this process is still root, since the user may not be able to reach
    // the binary by its path: a build in root's home, or in any folder closed to others.
    // /proc/self/exe opens the very file that this process runs.
    const Descriptor binary (::open ("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    struct stat binaryStat;

    if (! binary.isOpen() || ::fstat (binary.get(), &binaryStat) != 0)
    {
        ADD_FAILURE() << "could not open the test binary " << binaryPath << ": " << std::strerror (errno);
        return;
    }

    if (! userMayRun (binaryStat))
    {
        ADD_FAILURE() << "user " << userId << " may not run the test binary " << binaryPath << " (mode "
                      << std::oct << (binaryStat.st_mode & 07777) << std::dec << ")";
        return;
    }

    const auto tempDirectory = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString();
    const UserFolder folder;

    if (! folder.isReady())
    {
        ADD_FAILURE() << "could not make a temporary folder for the unprivileged user in " << tempDirectory
                      << " (TMPDIR): " << std::strerror (errno);
        return;
    }

    const Descriptor input (::open ("/dev/null", O_RDONLY | O_CLOEXEC));

    if (! input.isOpen())
    {
        ADD_FAILURE() << "could not open /dev/null: " << std::strerror (errno);
        return;
    }

    ChildSetup setup;
    setup.binary = binary.get();
    setup.input = input.get();
    setup.openDescriptors = listOpenDescriptors();
    setup.descriptorLimit = descriptorLimit();
    setup.closeRange = closeRange;
    setup.folder = folder.get();
    setup.folderPath = folder.getPath().c_str();
    setup.folderStat = folder.getIdentity();
    setup.cannotEnterFolder = "user " + std::to_string (userId) + " could not enter its folder " + folder.getPath() + "\n";
    setup.cannotReachFolder = "user " + std::to_string (userId) + " cannot reach its temporary folder " + folder.getPath()
                              + ", made in TMPDIR (" + tempDirectory
                              + "): a folder on the way is closed to other users. Set TMPDIR to a folder that every "
                                "user may pass through, such as /tmp.\n";
    setup.cannotRun = "user " + std::to_string (userId) + " could not run the test binary " + binaryPath + "\n";

    const auto run = runAsUser (setup, { binaryPath, "--gtest_filter=" + testName }, rerunEnvironment (folder.getPath()));

    if (! run.started)
    {
        ADD_FAILURE() << "could not start " << binaryPath << " as another user";
        return;
    }

    // An exit status of 0 alone would also come from a run that skipped the test or
    // whose filter matched none.
    const bool passed = WIFEXITED (run.status) && WEXITSTATUS (run.status) == 0
                        && run.output.find ("[       OK ] " + testName) != std::string::npos;

    EXPECT_TRUE (passed) << "the test did not pass as user " << userId << " in " << binaryPath << " ("
                         << describeEnding (run.status) << "):\n"
                         << run.output;
}

ScopedCloseRangeRefusal::ScopedCloseRangeRefusal()
{
    closeRange = refuseCloseRange;
}

ScopedCloseRangeRefusal::~ScopedCloseRangeRefusal()
{
    closeRange = ::close_range;
}
} // namespace unprivileged

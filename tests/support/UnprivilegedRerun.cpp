#include "support/UnprivilegedRerun.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace unprivileged
{
namespace
{
    /** Set in the rerun's environment. */
    constexpr const char* rerunMarker = "VORNEX_UNPRIVILEGED_RERUN";

    struct Run
    {
        bool started = false;
        int status = 0; // as waitpid reports it
        std::string output;
    };

    /** Writes a message to stderr from the child between fork and exec. */
    template <size_t size>
    void sayFromChild (const char (&message)[size])
    {
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, message, size - 1);
    }

    /** Runs argv[0] with args and environment env as userId and groupId, without
        supplementary groups; collects what it writes to stdout and stderr until it ends.
    */
    Run runAsUser (const std::vector<std::string>& args, const std::vector<std::string>& env)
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
            ::dup2 (pipeEnds[1], STDOUT_FILENO);
            ::dup2 (pipeEnds[1], STDERR_FILENO);

            // The groups first: once the user has changed, the process may no longer change them.
            if (::setgroups (0, nullptr) != 0 || ::setgid (groupId) != 0 || ::setuid (userId) != 0)
            {
                sayFromChild ("could not change to the unprivileged user\n");
                ::_exit (127);
            }

            ::execve (argv[0], argv.data(), envp.data());
            sayFromChild ("the unprivileged user could not run the test binary\n");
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

    /** The path of this process's executable. Read before the rerun changes user: a process
        that has changed from root to another user may no longer read its own /proc entries.
    */
    std::string ownExecutable()
    {
        char path[PATH_MAX];
        const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
        return length > 0 ? std::string (path, (size_t) length) : std::string();
    }
} // namespace

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

void rerunCurrentTestAsUnprivilegedUser()
{
    if (! runningAsRoot())
    {
        ADD_FAILURE() << "only a test running as root can run itself again as another user";
        return;
    }

    // A rerun that still ran as root would start a rerun of its own, and so on.
    if (std::getenv (rerunMarker) != nullptr)
    {
        ADD_FAILURE() << "the rerun of the test still runs as root";
        return;
    }

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string testName = std::string (test->test_suite_name()) + "." + test->name();
    const auto binary = ownExecutable();

    if (binary.empty())
    {
        ADD_FAILURE() << "the test binary's path is unknown";
        return;
    }

    // The user's own temporary folder: the test's files in it are the user's.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("vornex-unprivileged-" + juce::Uuid().toString());
    const auto folderPath = folder.getFullPathName().toStdString();

    if (! folder.createDirectory() || ::chown (folderPath.c_str(), userId, groupId) != 0
        || ::chmod (folderPath.c_str(), 0700) != 0)
    {
        folder.deleteRecursively();
        ADD_FAILURE() << "could not make a temporary folder for the unprivileged user at " << folderPath;
        return;
    }

    std::vector<std::string> env;

    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);

        if (entry.rfind ("GTEST_", 0) != 0 && entry.rfind ("TMPDIR=", 0) != 0)
            env.push_back (entry);
    }

    env.push_back ("TMPDIR=" + folderPath);
    env.push_back (std::string (rerunMarker) + "=1");

    const auto run = runAsUser ({ binary, "--gtest_filter=" + testName }, env);
    folder.deleteRecursively();

    if (! run.started)
    {
        ADD_FAILURE() << "could not start " << binary << " as another user";
        return;
    }

    // An exit status of 0 alone would also come from a run that skipped the test or
    // whose filter matched none.
    const bool passed = WIFEXITED (run.status) && WEXITSTATUS (run.status) == 0
                        && run.output.find ("[       OK ] " + testName) != std::string::npos;

    EXPECT_TRUE (passed) << "the test did not pass as user " << userId << " in " << binary
                         << " (wait status " << run.status << "):\n"
                         << run.output;
}
} // namespace unprivileged

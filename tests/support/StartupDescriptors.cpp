#include "support/StartupDescriptors.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

namespace
{
std::vector<int> recorded;
} // namespace

void recordStartupDescriptors()
{
    recorded.clear();

    if (DIR* listing = ::opendir ("/proc/self/fd"))
    {
        // The listing holds a descriptor of its own, which the process was not started with.
        const int own = ::dirfd (listing);

        while (const auto* entry = ::readdir (listing))
        {
            if (entry->d_name[0] == '.')
                continue;

            const int fd = std::atoi (entry->d_name);

            if (fd != own)
                recorded.push_back (fd);
        }

        ::closedir (listing);
    }

    std::sort (recorded.begin(), recorded.end());
}

const std::vector<int>& startupDescriptors()
{
    return recorded;
}

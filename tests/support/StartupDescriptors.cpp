/*
 * Lists this process's open descriptors from /proc/self/fd in ascending order, and keeps one such
 * list, taken by recordStartupDescriptors, for startupDescriptors to hand out by reference.
 */
#include "support/StartupDescriptors.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

namespace
{
std::vector<int> recorded;
} // namespace

std::vector<int> listOpenDescriptors()
{
    std::vector<int> open;

    if (DIR* listing = ::opendir ("/proc/self/fd"))
    {
        // The listing holds a descriptor of its own, gone once the listing is closed.
        const int own = ::dirfd (listing);

        while (const auto* entry = ::readdir (listing))
        {
            // Skips the "." and ".." entries, which atoi would read as 0.
            if (entry->d_name[0] == '.')
                continue;

            const int fd = std::atoi (entry->d_name);

            if (fd != own)
                open.push_back (fd);
        }

        ::closedir (listing);
    }

    std::sort (open.begin(), open.end());
    return open;
}

void recordStartupDescriptors()
{
    recorded = listOpenDescriptors();
}

const std::vector<int>& startupDescriptors()
{
    return recorded;
}

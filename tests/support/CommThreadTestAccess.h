#pragma once

#include "device/CommThread.h"
#include "device/SysExTransaction.h"

#include <vector>

/** Reaches what the device worker keeps when a shutdown has ended one of its waits. */
struct CommThreadTestAccess
{
    /** The transactions whose wait a shutdown ended and that the worker has not freed
        yet, oldest first. Call it only once the worker's thread has ended.
    */
    static std::vector<const SysExTransaction*> abandonedRequests (const CommThread& worker)
    {
        jassert (! worker.isThreadRunning());

        std::vector<const SysExTransaction*> requests;

        for (const auto& t : worker.abandoned)
            requests.push_back (t.get());

        return requests;
    }
};

/*
 * Implements the test helpers' bounded waits, the silencing of X errors and pixel sampling. Both
 * waits go through testwait::pumpUntil, and deliverPostedMessages first posts a marker with
 * MessageManager::callAsync.
 */
#include "AppTestSupport.h"

#include "support/BoundedWait.h"

#include <atomic>
#include <memory>

#include <dlfcn.h>

namespace apptest
{
bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return testwait::pumpUntil (condition, timeoutMs, 5);
}

bool deliverPostedMessages (int timeoutMs)
{
    // Shared with the marker, so that a marker still queued after a time-out does not
    // write to a flag that has gone.
    auto delivered = std::make_shared<std::atomic<bool>> (false);

    // If the marker cannot be posted there is nothing to wait for, so the call fails at once.
    if (! juce::MessageManager::callAsync ([delivered]
                                           { delivered->store (true); }))
        return false;

    return testwait::pumpUntil ([&delivered]
                                { return delivered->load(); },
                                timeoutMs);
}

void ignoreXErrors()
{
    using ErrorHandler = int (*) (void* display, void* event);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    // The static initialiser runs once per process, so the handler is installed at most once
    // however often this is called.
    static const bool installed = []
    {
        // Xlib is looked up at run time, so the tests need no link against it; if it is absent,
        // nothing is installed.
        void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY);

        if (x11 == nullptr)
            return false;

        auto setHandler = reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler"));

        if (setHandler == nullptr)
            return false;

        setHandler ([] (void*, void*)
                    { return 0; });
        return true;
    }();

    juce::ignoreUnused (installed);
}

juce::Colour pixelAt (juce::Component& component, int x, int y)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), false, 1.0f);
    return image.getPixelAt (x, y);
}
} // namespace apptest

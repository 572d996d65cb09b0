#include "AppTestSupport.h"

#include <dlfcn.h>

namespace apptest
{
bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void ignoreXErrors()
{
    using ErrorHandler = int (*) (void* display, void* event);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    static const bool installed = []
    {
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

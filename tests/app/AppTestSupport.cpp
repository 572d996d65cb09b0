#include "AppTestSupport.h"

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

    juce::Colour pixelAt (juce::Component& component, int x, int y)
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), false, 1.0f);
        return image.getPixelAt (x, y);
    }
}

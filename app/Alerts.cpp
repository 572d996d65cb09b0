/*
 * Sends each information alert to the interceptor when one is set, and otherwise shows a modal box
 * titled with the application name. The interceptor is a function-local static that
 * setAlertInterceptor replaces.
 */
#include "app/Alerts.h"
#include "app/ApplicationInfo.h"

namespace
{
AlertInterceptor& currentInterceptor()
{
    static AlertInterceptor interceptor;
    return interceptor;
}
} // namespace

void showInformationAlert (const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto& interceptor = currentInterceptor())
    {
        // An empty std::function tests false, so only a set interceptor takes the alert in place
        // of the box.
        interceptor (ApplicationInfo::name, message);
        return;
    }

    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon, ApplicationInfo::name, message);
}

void setAlertInterceptor (AlertInterceptor interceptor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    currentInterceptor() = std::move (interceptor);
}

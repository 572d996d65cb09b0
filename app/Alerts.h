#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

//==============================================================================
/** The program's message boxes. Every alert goes through showInformationAlert, so a
    test can watch the alerts instead of blocking on a modal box.
*/

/** Shows an information message box titled with the application name, with the one
    button "OK", and returns when it is closed. Message thread only.
*/
void showInformationAlert (const juce::String& message);

/** Receives the alerts in place of the message box. */
using AlertInterceptor = std::function<void (const juce::String& title, const juce::String& message)>;

/** Sends every later alert to interceptor instead of showing it; an empty function
    brings the message box back. Message thread only.
*/
void setAlertInterceptor (AlertInterceptor interceptor);

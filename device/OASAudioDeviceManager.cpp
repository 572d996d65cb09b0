#include "device/OASAudioDeviceManager.h"

OASAudioDeviceManager::OASAudioDeviceManager()
{
#if JUCE_MAC
    // Only macOS 10.8 needs the smaller buffer; every other system keeps the
    // default setup and no device is opened here.
    if (juce::SystemStats::getOperatingSystemType() == juce::SystemStats::MacOSX_10_8)
    {
        getAudioDeviceSetup (spareSetup);
        spareSetup.bufferSize = 64;
        setAudioDeviceSetup (spareSetup, true);
    }
#endif
}

OASAudioDeviceManager::~OASAudioDeviceManager() = default;

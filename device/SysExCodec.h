#pragma once

/*  The SysEx codec in one include: framing and number fields, the command
    envelope, controller messages, the transaction record, received-message
    layouts and name tables, the message splitter and the IR file decoder.
    All of it is plain code over juce::MidiMessage, juce::MemoryBlock and small
    records, with no GUI types.
*/
#include "device/SysExFraming.h"
#include "device/SysExCommand.h"
#include "device/ControllerMessages.h"
#include "device/SysExTransaction.h"
#include "device/SysExNameTables.h"
#include "device/SysExLayouts.h"
#include "device/SysExSplitter.h"
#include "device/IRFileDecoder.h"

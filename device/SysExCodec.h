#pragma once

/*  The SysEx codec in one include: framing and number fields, the command
    envelope, controller messages, the transaction record, received-message
    layouts and name tables, the message splitter and the IR file decoder.
    All of it is plain code over juce::MidiMessage, juce::MemoryBlock and small
    records, with no GUI types.
*/
#include "SysExFraming.h"
#include "SysExCommand.h"
#include "ControllerMessages.h"
#include "SysExTransaction.h"
#include "SysExNameTables.h"
#include "SysExLayouts.h"
#include "SysExSplitter.h"
#include "IRFileDecoder.h"

/*
 * Holds the model-name and function-name tables as id/name rows that end with a -1 row, and looks
 * a name up by scanning a table row by row.
 */
#include "device/SysExNameTables.h"

const SysExNameRow ModelNameTable[]{
    { 0, "Vornex S1" },
    { 1, "Vornex S2" },
    { 2, "Treadle A/B" },
    { 3, "Vornex T1 A/B" },
    { 4, "Treadle C" },
    { 5, "Halvo" },
    { 10, "Halvo B" },
    { 6, "Vornex T2" },
    { 7, "Vornex T3" },
    { 8, "Quarn" },
    { 16, "Vornex III" },
    { -1, "" },
};

// Stringizing the name makes each row's text the exact spelling of its SYSEX_ constant.
#define VORNEX_SYSEX_FUNCTION_ROW(id, name) { id, #name },

const SysExNameRow SysExFunctionNameTable[]{
    VORNEX_SYSEX_FUNCTIONS (VORNEX_SYSEX_FUNCTION_ROW){ -1, "" },
};

#undef VORNEX_SYSEX_FUNCTION_ROW

juce::String getNameForId (const SysExNameRow* table, int id)
{
    if (table == nullptr)
        return {};

    // The scan stops at the -1 end row, so it returns the first matching row.
    for (auto* row = table; row->id != -1; ++row)
        if (row->id == id)
            return juce::String (row->name);

    return {};
}

int compareNamesNatural (const juce::String* a, const juce::String* b) noexcept
{
    if (a == nullptr || b == nullptr)
        return 0;

    return a->compareNatural (*b, false);
}

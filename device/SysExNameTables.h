#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/*  The protocol's SysEx function ids (byte 5 of a message) with their names, in the
    order the name table stores them. Ids 61, 73 to 96, 101, 102 and 112 to 115 have
    no name. These are function bytes, not the command numbers carried inside the
    function-0x01 command envelope; the Vornex III uses function bytes 1 and 2 for the
    command envelope and the foot-controller messages (SysEx::commandFunction and
    SysEx::controllerFunction).
*/
#define VORNEX_SYSEX_FUNCTIONS(X)     \
    X (0, SYSEX_WHO_AM_I)             \
    X (1, SYSEX_PARAM_DUMP)           \
    X (2, SYSEX_PARAM_SET)            \
    X (3, SYSEX_PATCH_DUMP)           \
    X (4, SYSEX_PATCH_RCV)            \
    X (5, SYSEX_PLACE_EFFECT)         \
    X (6, SYSEX_CONNECT_EFFECT)       \
    X (7, SYSEX_MODIFIER_SET)         \
    X (8, SYSEX_QUERY_VERSION)        \
    X (9, SYSEX_SET_NAME)             \
    X (10, SYSEX_CABIR_RCV)           \
    X (11, SYSEX_CHECKSUM)            \
    X (12, SYSEX_SET_GRID)            \
    X (13, SYSEX_TUNER)               \
    X (14, SYSEX_QUERY_STATES)        \
    X (15, SYSEX_QUERY_NAME)          \
    X (16, SYSEX_TEMPO)               \
    X (17, SYSEX_XY)                  \
    X (18, SYSEX_CABNAME)             \
    X (19, SYSEX_CPU_LOAD)            \
    X (20, SYSEX_PATCHNUM)            \
    X (21, SYSEX_QUERY_NAME_BY_NUM)   \
    X (22, SYSEX_GET_PARAM_INFO)      \
    X (23, SYSEX_GET_MIDI_CHANNEL)    \
    X (24, SYSEX_GET_MODIFIER_INFO)   \
    X (25, SYSEX_CAB_DUMP)            \
    X (26, SYSEX_GLOBAL_BLOCK_USED)   \
    X (27, SYSEX_GLOBAL_PATCH)        \
    X (28, SYSEX_BANK_DUMP)           \
    X (29, SYSEX_SAVE_PATCH)          \
    X (30, SYSEX_SET_BYPASS)          \
    X (31, SYSEX_GET_ALL_PARAMS)      \
    X (32, SYSEX_GET_GRID)            \
    X (33, SYSEX_RESYNC)              \
    X (34, SYSEX_SET_DEFAULTS)        \
    X (35, SYSEX_LOOPER_STATE)        \
    X (36, SYSEX_MOVE_EFFECT)         \
    X (37, SYSEX_FW_UPDATE)           \
    X (38, SYSEX_FPGA_UPDATE)         \
    X (39, SYSEX_MICRO_UPDATE)        \
    X (40, SYSEX_GET_PARAM_STRINGS)   \
    X (41, SYSEX_SET_SCENE)           \
    X (42, SYSEX_GET_FLAGS)           \
    X (43, SYSEX_MODIFIER_DUMP)       \
    X (44, SYSEX_MODIFIER)            \
    X (45, SYSEX_SET_CAB_NAME)        \
    X (46, SYSEX_SET_PARAM_DIRECT)    \
    X (47, SYSEX_BPM)                 \
    X (48, SYSEX_GET_GRAPH)           \
    X (49, SYSEX_TM_DATA)             \
    X (50, SYSEX_MULTIMSG_START)      \
    X (51, SYSEX_MULTIMSG_END)        \
    X (52, SYSEX_ERASE_SECTOR)        \
    X (53, SYSEX_GET_CONFIG)          \
    X (54, SYSEX_GET_GRAPHN)          \
    X (55, SYSEX_EDIT_EFFECT)         \
    X (56, SYSEX_BROADCAST_KNOB)      \
    X (57, SYSEX_BROADCAST_MODIFIER)  \
    X (58, SYSEX_GET_POSITION)        \
    X (59, SYSEX_SET_MODPARAM_DIRECT) \
    X (60, SYSEX_RECALL_PATCH)        \
    X (62, SYSEX_MUTE)                \
    X (63, SYSEX_SET_IRCAP_NAME)      \
    X (64, SYSEX_CONTROL_IRCAP)       \
    X (65, SYSEX_DELETE_CABIR)        \
    X (66, SYSEX_EDITOR_DISCONNECT)   \
    X (67, SYSEX_DUMP_SYSTEM)         \
    X (68, SYSEX_CAB_BANK_DUMP)       \
    X (69, SYSEX_LAYOUT_SET)          \
    X (70, SYSEX_PATCH_PLUS_CAB_DUMP) \
    X (71, SYSEX_GET_SYSINFO)         \
    X (72, SYSEX_FSGRID)              \
    X (100, SYSEX_STATUS_MSG)         \
    X (106, SYSEX_FPGA_UPDATE_START)  \
    X (107, SYSEX_FPGA_UPDATE_DATA)   \
    X (108, SYSEX_FPGA_UPDATE_END)    \
    X (109, SYSEX_MICRO_UPDATE_START) \
    X (110, SYSEX_MICRO_UPDATE_DATA)  \
    X (111, SYSEX_MICRO_UPDATE_END)   \
    X (116, SYSEX_EFFECT_START)       \
    X (117, SYSEX_EFFECT_DATA)        \
    X (118, SYSEX_EFFECT_END)         \
    X (119, SYSEX_PATCH_START)        \
    X (120, SYSEX_PATCH_DATA)         \
    X (121, SYSEX_PATCH_END)          \
    X (122, SYSEX_CABIR_START)        \
    X (123, SYSEX_CABIR_DATA)         \
    X (124, SYSEX_CABIR_END)          \
    X (103, SYSEX_RAWIR_START)        \
    X (104, SYSEX_RAWIR_DATA)         \
    X (105, SYSEX_RAWIR_END)          \
    X (125, SYSEX_FW_UPDATE_START)    \
    X (126, SYSEX_FW_UPDATE_DATA)     \
    X (127, SYSEX_FW_UPDATE_END)      \
    X (97, SYSEX_SYSTEM_DATA_START)   \
    X (98, SYSEX_SYSTEM_DATA)         \
    X (99, SYSEX_SYSTEM_DATA_END)

/** One constant per function id, e.g. SYSEX_STATUS_MSG == 0x64, for code that tests function bytes. */
#define VORNEX_DECLARE_SYSEX_FUNCTION(id, name) constexpr int name = id;
VORNEX_SYSEX_FUNCTIONS (VORNEX_DECLARE_SYSEX_FUNCTION)
#undef VORNEX_DECLARE_SYSEX_FUNCTION

//==============================================================================
/** A row of a name table: an id and its name. Tables end with the row { -1, "" }. */
struct SysExNameRow
{
    int id;
    const char* name;
};

/** Device models by model byte (byte 4 of a message). 0x10 is the Vornex III. */
extern const SysExNameRow ModelNameTable[];

/** The 97 SysEx function ids with their SYSEX_ names, in stored order. */
extern const SysExNameRow SysExFunctionNameTable[];

/** The name of the first row of the table with that id; empty when there is none
    (an id of -1 never matches the end row). A null table gives an empty string.
*/
juce::String getNameForId (const SysExNameRow* table, int id);

/** Natural-order comparison of a with b ignoring case (negative, 0 or positive);
    0 when either string is missing.
*/
int compareNamesNatural (const juce::String* a, const juce::String* b) noexcept;

#pragma once

#include <vector>

/** The descriptors that this process holds open now, in ascending order, as listed in
    /proc/self/fd; empty if that cannot be listed. It allocates, so not in a child
    between fork and exec: list them before the fork.
*/
std::vector<int> listOpenDescriptors();

/** Notes the descriptors that this process holds open. The test main calls it first of
    all, before JUCE or GoogleTest open any of their own (the message manager opens a
    socket pair, for one), so that the note shows what the process was started with:
    what it inherited from the process that ran it.
*/
void recordStartupDescriptors();

/** The descriptors that recordStartupDescriptors found, in ascending order; empty if
    it was not called or could not list them. Any thread, once main has started.
*/
const std::vector<int>& startupDescriptors();

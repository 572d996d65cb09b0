#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    What the IR loader page needs of the component that owns it and its upload worker:
    the connection panel, which keeps the one device worker and drives the page from
    its tick. The page starts, cancels and collects uploads through this alone, so it
    never sees the panel or the worker.

    All calls come from the page's Send button, on the message thread.
*/
class IRUploadHost
{
public:
    virtual ~IRUploadHost() = default;

    /** Starts a new worker that uploads the files named in fileNames, from folder, to
        consecutive slot indexes from firstSlotIndex on. The worker takes its own copies
        of the folder and the names. A worker that has ended but that the tick has not
        collected yet is replaced and deleted.
    */
    virtual void startIRUpload (const juce::String& folder, const juce::StringArray& fileNames,
                                int firstSlotIndex) = 0;

    /** Cancel: if an upload runs, asks its worker to stop and returns true; the page is
        restored when the tick sees the worker end. Returns false, and does nothing, when
        no upload runs: a device query is left to finish, since the user did not start it.
    */
    virtual bool cancelRunningJob() = 0;

    /** Takes in the end of an upload whose worker has ended but that the tick has not
        collected yet, as the tick would: deletes the worker and puts the page back with
        the upload's result line. Returns false, and does nothing, when no upload has
        ended uncollected (one runs, or there is none).
    */
    virtual bool collectEndedUpload() = 0;

    /** True when a device answered the device query of the current connection with a
        model byte that the program names (the status line shows it). The page starts no
        upload without one: ports that echo what they are sent answer no query, but the
        echo of each upload request would pass for its reply, and the upload would report
        files stored that nothing stored.
    */
    virtual bool hasAnsweringDevice() const = 0;
};

#pragma once

#include "device/SysExTransaction.h"

#include <deque>
#include <functional>
#include <memory>

class MidiProcessing;

//==============================================================================
/**
    The transactions that one sender has created and lent to the engine, oldest first.

    The sender owns each transaction from creation to deletion; the engine only borrows
    it, from queueTransaction until it clears the queued flag, after which getState()
    reads complete or timed out. So the queue deletes a transaction only once it reads
    final, and looks only at the oldest: at most one goes per call, and none while the
    oldest is still pending.

    Whatever is left at destruction is deleted, oldest first, whatever its state. That is
    safe only once the engine holds none of them: at shutdown, after the engine has been
    deleted (which releases every transaction it still held).

    Not thread-safe: only its owner's thread uses it (the pages' message thread).
*/
class OwnedTransactionQueue final
{
public:
    /** Lends to this engine, borrowed; null when there is none, and then nothing is queued. */
    explicit OwnedTransactionQueue (MidiProcessing* engine) noexcept;

    /** Deletes every transaction left, oldest first. The engine must hold none of them. */
    ~OwnedTransactionQueue();

    //==============================================================================
    /** Creates a transaction for message with this time-out and number of expected
        replies, keeps it and hands it to the engine. False, keeping nothing, when there is
        no engine or it refuses the transaction: nothing would ever finish it, and it would
        hold back the queue for good.
    */
    bool queue (const juce::MidiMessage& message, int timeoutMs, size_t expectedReplies);

    /** Takes back from the engine every transaction of the queue that it has not sent
        yet: each ends timed out, unsent, and is retired as usual. Returns how many.
    */
    size_t withdrawUnsent();

    /** As withdrawUnsent(), for the unsent transactions that shouldWithdraw picks alone.
        Each one taken back is then handed to withdrawn with its index in the queue, 0
        being the oldest. Returns how many.
    */
    size_t withdrawUnsent (const std::function<bool (const SysExTransaction&)>& shouldWithdraw,
                           const std::function<void (size_t index)>& withdrawn);

    /** Deletes the oldest transaction if it reads complete or timed out, first handing it
        to readFinished (when given) to take in its replies; returns whether it did. Never
        more than one per call, and never one behind an oldest that is still pending.
    */
    bool retireOldestIfFinal (const std::function<void (const SysExTransaction&)>& readFinished = nullptr);

    //==============================================================================
    /** How many transactions the queue holds, final or not. */
    size_t size() const noexcept { return transactions.size(); }

    bool isEmpty() const noexcept { return transactions.empty(); }

    /** The transaction at index, 0 being the oldest; index must be below size(). */
    const SysExTransaction& operator[] (size_t index) const { return *transactions[index]; }

    /** Reads the transactions, oldest first. */
    class ConstIterator
    {
    public:
        using Position = std::deque<std::unique_ptr<SysExTransaction>>::const_iterator;

        explicit ConstIterator (Position p) noexcept
            : position (p)
        {
        }

        const SysExTransaction& operator*() const { return **position; }

        ConstIterator& operator++() noexcept
        {
            ++position;
            return *this;
        }

        bool operator!= (const ConstIterator& other) const noexcept { return position != other.position; }

    private:
        Position position;
    };

    ConstIterator begin() const noexcept { return ConstIterator (transactions.begin()); }
    ConstIterator end() const noexcept { return ConstIterator (transactions.end()); }

private:
    /** Lets the tests put in transactions that no engine holds, to show the rule alone. */
    friend struct OwnedTransactionQueueTestAccess;

    MidiProcessing* engine = nullptr; // borrowed
    std::deque<std::unique_ptr<SysExTransaction>> transactions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OwnedTransactionQueue)
};

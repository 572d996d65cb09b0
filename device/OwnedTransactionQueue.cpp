/*
 * Owns the SysEx transactions that one sender creates and lends them to the engine, which only
 * borrows each until it clears the queued flag. Transactions are created and lent in queue, taken
 * back unsent in withdrawUnsent, and deleted oldest first by retireOldestIfFinal once their state
 * is final.
 */
#include "device/OwnedTransactionQueue.h"

#include "device/MidiProcessing.h"

OwnedTransactionQueue::OwnedTransactionQueue (MidiProcessing* engineToLendTo) noexcept
    : engine (engineToLendTo)
{
}

OwnedTransactionQueue::~OwnedTransactionQueue()
{
    while (! transactions.empty())
    {
        // One the engine still held would be used by it after being deleted here.
        jassert (! transactions.front()->isQueued());
        transactions.pop_front();
    }
}

//==============================================================================
bool OwnedTransactionQueue::queue (const juce::MidiMessage& message, int timeoutMs, size_t expectedReplies)
{
    if (engine == nullptr)
        return false;

    auto transaction = std::make_unique<SysExTransaction> (timeoutMs);
    transaction->setMessage (message);
    transaction->expectedReplies = expectedReplies;

    // Kept before it is lent, so that the engine never holds one that nobody owns.
    transactions.push_back (std::move (transaction));

    if (engine->queueTransaction (transactions.back().get()))
        return true;

    // The engine refused it, so it was never lent and can be deleted; kept, it would never turn
    // final and would block retiring for good.
    transactions.pop_back();
    return false;
}

size_t OwnedTransactionQueue::withdrawUnsent()
{
    return withdrawUnsent (nullptr, nullptr);
}

size_t OwnedTransactionQueue::withdrawUnsent (const std::function<bool (const SysExTransaction&)>& shouldWithdraw,
                                              const std::function<void (size_t index)>& withdrawn)
{
    if (engine == nullptr)
        return 0;

    size_t count = 0;

    for (size_t index = 0; index < transactions.size(); ++index)
    {
        auto* transaction = transactions[index].get();

        // The filter sees only queued transactions; the engine refuses those already in flight,
        // which are skipped too.
        if (! transaction->isQueued() || (shouldWithdraw && ! shouldWithdraw (*transaction))
            || ! engine->withdrawTransaction (transaction))
            continue;

        ++count;

        // Nothing is removed during the loop, so index stays each transaction's position, 0 being
        // the oldest.
        if (withdrawn)
            withdrawn (index);
    }

    return count;
}

bool OwnedTransactionQueue::retireOldestIfFinal (const std::function<void (const SysExTransaction&)>& readFinished)
{
    if (transactions.empty())
        return false;

    const auto& oldest = *transactions.front();
    const auto state = oldest.getState();

    // A pending oldest stops retiring, even when newer ones are already final.
    if (state != SysExTransaction::complete && state != SysExTransaction::timedOut)
        return false;

    if (readFinished)
        readFinished (oldest);

    transactions.pop_front();
    return true;
}

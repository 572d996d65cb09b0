#include "app/V3ReselectableComboBox.h"

void V3ReselectableComboBox::showPopup()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& modalComponents = *juce::ModalComponentManager::getInstance();
    const int modalBefore = modalComponents.getNumModalComponents();
    const int shownId = getSelectedId();

    juce::ComboBox::showPopup();

    // The popup is now the topmost modal component. Its callbacks run last attached first,
    // so this one runs before the framework's, which selects the chosen item and reports
    // it only when it differs from the selected one. When the list was refilled while the
    // popup was open, the shown item is no longer selected and the framework's callback
    // reports the choice itself.
    if (shownId == 0 || modalComponents.getNumModalComponents() <= modalBefore)
        return;

    modalComponents.attachCallback (modalComponents.getModalComponent (0),
                                    juce::ModalCallbackFunction::create (
                                        [safeThis = SafePointer<V3ReselectableComboBox> (this), shownId] (int chosenId)
                                        {
                                            if (safeThis != nullptr && chosenId == shownId
                                                && safeThis->getSelectedId() == shownId)
                                                safeThis->reportChoiceOfShownItem();
                                        }));
}

void V3ReselectableComboBox::reportChoiceOfShownItem()
{
    // The framework reports a selection only when it changes: go through "nothing
    // selected" without telling anyone, then back to the item, which tells the listeners.
    // Nothing is painted in between.
    const auto id = getSelectedId();
    setSelectedId (0, juce::dontSendNotification);
    setSelectedId (id, juce::sendNotificationAsync);
}

/*
 * Builds the runtime input list from the reports of its own input scanner. On construction it
 * attaches the list callbacks to the runtime tree, drops every entry not marked to be remembered,
 * and then starts the scanner. Appearing inputs are added or reused and updated with their type
 * and hidden flag; disappearing ones are removed by identifier. matchesAtEnd applies the exclude
 * and hide patterns to device names.
 */
#include "MidiInputDeviceList.h"

#include "QuorvaneApp.h"

namespace Quorvane
{

namespace
{
    std::regex compilePattern (const juce::String& text)
    {
        try
        {
            return std::regex (text.toStdString(), std::regex::ECMAScript);
        }
        catch (const std::regex_error&)
        {
            // A pattern that does not compile matches nothing, so no input is dropped or hidden.
            jassertfalse;
            return std::regex ("$^");
        }
    }
} // namespace

MidiInputDeviceList::MidiInputDeviceList (QuorvaneApp& application, bool, const juce::String& exclude,
                                          const juce::String& hide)
    : QVObject (application, 0),
      listProperties (false),
      excludePattern (compilePattern (exclude)),
      hidePattern (compilePattern (hide))
{
    JUCE_ASSERT_MESSAGE_THREAD
    listProperties.attachTo (application.runtime.state);
    // The purge runs before the scanner exists, so only remembered entries from an earlier tree
    // survive until the first poll.
    purgeForgottenDevices();

    scanner = std::make_unique<MidiDeviceScanner> (application, 0);
    scanner->onDeviceAppeared = [this] (const juce::MidiDeviceInfo& info)
    { deviceAppeared (info); };
    scanner->onDeviceDisappeared = [this] (const juce::MidiDeviceInfo& info)
    { deviceDisappeared (info); };
}

MidiInputDeviceList::~MidiInputDeviceList()
{
    // The scanner's handlers capture this object, so destroying the scanner first stops its timer
    // and its reports before anything else here goes.
    scanner.reset();
}

bool MidiInputDeviceList::matchesAtEnd (const std::regex& pattern, const juce::String& name)
{
    const auto text = name.toStdString();
    std::smatch match;

    if (!std::regex_search (text, match, pattern))
        return false;

    // Example: pattern \d+ and name "Port 12". The first match is "12" at position 5 with length
    // 2, and 5+2 equals the size 7, so the result is true. With "12 Port" the first match ends at
    // 2, so the result is false.
    return (size_t) (match.position (0) + match.length (0)) == text.size();
}

void MidiInputDeviceList::purgeForgottenDevices()
{
    auto list = listProperties.state;

    for (int i = list.getNumChildren(); --i >= 0;)
    {
        auto child = list.getChild (i);

        // An entry is kept only when RememberDevice exists and is not false. The loop runs
        // downward so that removals never shift indices not yet visited.
        if (child.hasProperty (MidiDeviceProperties::RememberDeviceId) && child[MidiDeviceProperties::RememberDeviceId] != juce::var (false))
            continue;

        list.removeChild (i, nullptr);
    }
}

void MidiInputDeviceList::deviceAppeared (const juce::MidiDeviceInfo& info)
{
    if (matchesAtEnd (excludePattern, info.name))
        return;

    // Lookup is by identifier, so a remembered entry for the same device is reused rather than
    // duplicated.
    if (!listProperties.getDevice (info).isValid())
    {
        MidiDeviceProperties fresh (true);
        fresh.setValue<juce::String> (info.name, MidiDeviceProperties::NameId, false);
        fresh.setValue<juce::String> (info.identifier, MidiDeviceProperties::IdentifierId, false);
        listProperties.addDevice (fresh);
    }

    // The entry is looked up again so that both the new and the reused case end with the wrapper
    // of the child that sits in the list.
    auto entry = listProperties.getDevice (info);
    entry.setValue<juce::String> ("Input", MidiDeviceProperties::TypeId, true);
    entry.setValue<bool> (matchesAtEnd (hidePattern, info.name), MidiDeviceProperties::IsHiddenId, true);
}

void MidiInputDeviceList::deviceDisappeared (const juce::MidiDeviceInfo& info)
{
    // For an unlisted device, for example an excluded one, getDevice returns an invalid entry
    // whose parent is not the list, so nothing is removed.
    listProperties.removeDevice (listProperties.getDevice (info));
}

} // namespace Quorvane

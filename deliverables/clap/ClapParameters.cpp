#include "ClapParameters.h"

#include <cmath>
#include <cstring>

namespace vorl::clap
{
namespace
{
// Stable id of a parameter from its text id (32-bit FNV-1a), so projects keep their automation.
clap_id stableParameterId (const juce::String& parameterId)
{
    std::uint32_t hash = 2166136261u;
    for (const auto* c = parameterId.toRawUTF8(); *c != 0; ++c)
    {
        hash ^= static_cast<std::uint8_t> (*c);
        hash *= 16777619u;
    }
    return hash == CLAP_INVALID_ID ? hash ^ 1u : hash;
}

bool onMessageThread() noexcept
{
    return juce::MessageManager::existsAndIsCurrentThread();
}
} // namespace

void copyText (char* destination, std::size_t capacity, const juce::String& text)
{
    if (capacity == 0)
        return;
    std::strncpy (destination, text.toRawUTF8(), capacity - 1);
    destination[capacity - 1] = 0;
}

ClapParameters::ClapParameters (const clap_host& hostIn, VorlProcessor& processor, const clap_host_params* hostParamsIn,
                                const clap_host_state* hostStateIn)
    : host (hostIn), vorl (processor), hostParams (hostParamsIn), hostState (hostStateIn)
{
    for (auto* candidate : vorl.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (candidate);
        auto* plain = ranged != nullptr ? vorl.apvts.getRawParameterValue (ranged->paramID) : nullptr;
        if (plain == nullptr)
            continue;
        auto entry = std::make_unique<Parameter>();
        entry->parameter = ranged;
        entry->plainValue = plain;
        entry->id = stableParameterId (ranged->paramID);
        parameters.push_back (std::move (entry));
    }
    vorl.addListener (this);
}

ClapParameters::~ClapParameters()
{
    vorl.removeListener (this);
}

std::uint32_t ClapParameters::count() const noexcept
{
    return static_cast<std::uint32_t> (parameters.size());
}

ClapParameters::Parameter* ClapParameters::findParameter (clap_id id) const noexcept
{
    for (const auto& entry : parameters)
        if (entry->id == id)
            return entry.get();
    return nullptr;
}

int ClapParameters::listIndexOf (int processorIndex) const noexcept
{
    for (std::size_t index = 0; index < parameters.size(); ++index)
        if (parameters[index]->parameter->getParameterIndex() == processorIndex)
            return static_cast<int> (index);
    return -1;
}

bool ClapParameters::info (std::uint32_t index, clap_param_info& info) const
{
    if (index >= parameters.size())
        return false;

    const auto& entry = *parameters[index];
    const auto& range = entry.parameter->getNormalisableRange();
    info = {};
    info.id = entry.id;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;
    info.cookie = entry.parameter;
    copyText (info.name, sizeof (info.name), entry.parameter->getName (static_cast<int> (sizeof (info.name)) - 1));
    info.min_value = range.start;
    info.max_value = range.end;
    info.default_value = range.convertFrom0to1 (entry.parameter->getDefaultValue());
    return true;
}

bool ClapParameters::value (clap_id id, double& value) const
{
    const auto* entry = findParameter (id);
    if (entry == nullptr)
        return false;
    value = entry->plainValue->load (std::memory_order_relaxed);
    return true;
}

bool ClapParameters::valueToText (clap_id id, double value, char* text, std::uint32_t capacity) const
{
    const auto* entry = findParameter (id);
    if (entry == nullptr || ! std::isfinite (value))
        return false;

    const auto normalised = entry->parameter->convertTo0to1 (static_cast<float> (value));
    copyText (text, capacity, entry->parameter->getText (normalised, static_cast<int> (capacity) - 1));
    return true;
}

bool ClapParameters::textToValue (clap_id id, const char* text, double& value) const
{
    const auto* entry = findParameter (id);
    if (entry == nullptr)
        return false;

    // JUCE reads any text as some number; text without one is refused here instead.
    char* end = nullptr;
    const auto parsed = std::strtod (text, &end);
    if (end == text || ! std::isfinite (parsed))
        return false;

    value = entry->parameter->convertFrom0to1 (entry->parameter->getValueForText (juce::String::fromUTF8 (text)));
    return true;
}

void ClapParameters::flush (const clap_input_events* in, const clap_output_events* out, bool onMainThread) noexcept
{
    const auto events = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size (in) : 0u;
    for (std::uint32_t i = 0; i < events; ++i)
        applyHostEvent (in->get (in, i));

    sendEditorEvents (out);

    // The caller knows the thread from the instance's state: on the audio thread, even asking JUCE
    // which thread this is would take a lock.
    if (onMainThread)
        deliverHostChanges();
}

void ClapParameters::applyHostEvent (const clap_event_header* header) noexcept
{
    if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE
        || header->size < sizeof (clap_event_param_value))
        return;

    const auto& change = *reinterpret_cast<const clap_event_param_value*> (header);
    if (auto* entry = findParameter (change.param_id))
        setFromHost (*entry, change.value);
}

void ClapParameters::setFromHost (Parameter& entry, double plainValue) noexcept
{
    if (! std::isfinite (plainValue))
        return;

    // Only atomics here: the parameter's own value and the copy the processor reads. Listeners
    // (the editor, the parameter tree) hear of it on the main thread, in deliverHostChanges.
    juce::AudioProcessorParameter& parameter = *entry.parameter;
    const auto& range = entry.parameter->getNormalisableRange();
    const auto clamped = juce::jlimit (range.start, range.end, static_cast<float> (plainValue));
    parameter.setValue (entry.parameter->convertTo0to1 (clamped));
    const auto applied = entry.parameter->convertFrom0to1 (parameter.getValue());
    entry.plainValue->store (applied, std::memory_order_relaxed);
    entry.hostPlainValue.store (applied, std::memory_order_relaxed);
    entry.hostChanges.fetch_add (1, std::memory_order_release);
    entry.changedByHost.store (true, std::memory_order_relaxed);

    if (! hostChangesPending.exchange (true, std::memory_order_release) && host.request_callback != nullptr)
        host.request_callback (&host);
}

void ClapParameters::deliverHostChanges()
{
    if (! hostChangesPending.exchange (false, std::memory_order_acquire))
        return;

    const juce::ScopedValueSetter<bool> quiet (deliveringHostChanges, true);
    for (const auto& entry : parameters)
    {
        if (! entry->changedByHost.exchange (false, std::memory_order_relaxed))
            continue;

        juce::AudioProcessorParameter& parameter = *entry->parameter;
        const auto changesBefore = entry->hostChanges.load (std::memory_order_acquire);
        const auto normalised = parameter.getValue();
        parameter.sendValueChangedMessageToListeners (normalised);

        // The saved state is written from the parameter tree, which only hears of changes made
        // through listeners; the audio thread skipped those, so the tree is brought up to date here.
        auto treeValue = vorl.apvts.getParameterAsValue (entry->parameter->paramID);
        treeValue.setValue (entry->parameter->convertFrom0to1 (normalised));

        // Writing the tree sets the parameter again, to the value read above. A host change that
        // came in meanwhile would be lost: put it back; its own delivery is already requested.
        if (entry->hostChanges.load (std::memory_order_acquire) != changesBefore)
            reapplyHostValue (*entry);
    }
}

void ClapParameters::reapplyHostValue (Parameter& entry) noexcept
{
    juce::AudioProcessorParameter& parameter = *entry.parameter;
    for (;;)
    {
        const auto changes = entry.hostChanges.load (std::memory_order_acquire);
        const auto plain = entry.hostPlainValue.load (std::memory_order_relaxed);
        parameter.setValue (entry.parameter->convertTo0to1 (plain));
        entry.plainValue->store (plain, std::memory_order_relaxed);
        // Stop once no further host change slipped in while this one was put back.
        if (entry.hostChanges.load (std::memory_order_acquire) == changes)
            return;
    }
}

void ClapParameters::noteEditorEvent (std::uint16_t type, int processorIndex, float normalisedValue)
{
    // Only the editor's own changes go to the host: not the echo of the host's, not a state load.
    if (deliveringHostChanges || loadingState || ! onMessageThread())
        return;

    const auto index = listIndexOf (processorIndex);
    if (index < 0)
        return;

    EditorEvent event;
    event.type = type;
    event.parameterIndex = static_cast<std::uint32_t> (index);
    event.plainValue = parameters[static_cast<std::size_t> (index)]->parameter->convertFrom0to1 (normalisedValue);

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    editorFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 == 0)
    {
        editorEventsLost = true;
    }
    else
    {
        editorQueue[static_cast<std::size_t> (size1 > 0 ? start1 : start2)] = event;
        editorFifo.finishedWrite (1);
    }

    if (hostParams != nullptr)
        hostParams->request_flush (&host);
}

void ClapParameters::sendEditorEvents (const clap_output_events* out) noexcept
{
    if (out == nullptr || out->try_push == nullptr)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    editorFifo.prepareToRead (editorFifo.getNumReady(), start1, size1, start2, size2);

    auto sent = 0;
    auto allSent = true;
    for (auto i = 0; i < size1 + size2 && allSent; ++i)
    {
        const auto slot = i < size1 ? start1 + i : start2 + (i - size1);
        allSent = pushEditorEvent (*out, editorQueue[static_cast<std::size_t> (slot)]);
        if (allSent)
            ++sent;
    }
    editorFifo.finishedRead (sent);

    // When the queue overflowed, the host at least learns where each gesture ended up.
    if (allSent && editorEventsLost.exchange (false))
    {
        for (std::uint32_t index = 0; index < parameters.size(); ++index)
        {
            auto& entry = *parameters[index];
            if (entry.gestureOpen)
                pushEditorEvent (*out, { CLAP_EVENT_PARAM_GESTURE_END, index, 0.0 });
            pushEditorEvent (*out,
                             { CLAP_EVENT_PARAM_VALUE, index, entry.plainValue->load (std::memory_order_relaxed) });
        }
    }
}

bool ClapParameters::pushEditorEvent (const clap_output_events& out, const EditorEvent& event) noexcept
{
    if (event.parameterIndex >= parameters.size())
        return true;

    auto& entry = *parameters[event.parameterIndex];
    const clap_event_header header { 0, 0, CLAP_CORE_EVENT_SPACE_ID, event.type, CLAP_EVENT_IS_LIVE };

    if (event.type == CLAP_EVENT_PARAM_VALUE)
    {
        clap_event_param_value value {};
        value.header = header;
        value.header.size = sizeof (value);
        value.param_id = entry.id;
        value.cookie = entry.parameter;
        value.note_id = -1;
        value.port_index = -1;
        value.channel = -1;
        value.key = -1;
        value.value = event.plainValue;
        return out.try_push (&out, &value.header);
    }

    clap_event_param_gesture gesture {};
    gesture.header = header;
    gesture.header.size = sizeof (gesture);
    gesture.param_id = entry.id;
    if (! out.try_push (&out, &gesture.header))
        return false;
    entry.gestureOpen = event.type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
    return true;
}

void ClapParameters::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    noteEditorEvent (CLAP_EVENT_PARAM_VALUE, parameterIndex, newValue);
}

void ClapParameters::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // Latency and ports are fixed while active and re-read by the host at activation. A changed
    // state is told at once: a host that is not processing keeps our parameter events waiting until
    // it next flushes, and would not know that its session changed.
    if (details.nonParameterStateChanged && hostState != nullptr && ! loadingState && onMessageThread())
        hostState->mark_dirty (&host);
}

void ClapParameters::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    noteEditorEvent (CLAP_EVENT_PARAM_GESTURE_BEGIN, parameterIndex, 0.0f);
}

void ClapParameters::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    noteEditorEvent (CLAP_EVENT_PARAM_GESTURE_END, parameterIndex, 0.0f);
}

} // namespace vorl::clap

// The LV2 plug-in's state interface as a host drives it when it opens a session: the built bundle's
// library loaded with dlopen, an instance made with the features JUCE's client asks for, and the
// stored state handed back through restore. JUCE keeps the state as its base-64 text, whose byte
// count comes first; a damaged count must leave the instance as it was, never take the host down.

#include "Lv2Host.h"

#include <lv2/state/state.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace vorl::test
{
namespace
{

// JUCE's base-64 text of a byte stream, without the byte count in front.
std::string encodedBody (const std::string& bytes)
{
    std::string text;
    const auto bits = bytes.size() * 8;
    for (std::size_t start = 0; start < bits; start += 6)
    {
        auto group = 0;
        for (std::size_t bit = start; bit < start + 6 && bit < bits; ++bit)
            group |= ((static_cast<unsigned char> (bytes[bit / 8]) >> (bit % 8)) & 1) << (bit - start);
        text += juceBase64Alphabet[group];
    }
    return text;
}

// The stored text of a state with the knob at value: JUCE's XML block (magic number, length, text)
// in JUCE's base-64 form.
std::string knobBody (const std::string& value)
{
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<STATE><PARAM id=\"vorl\" value=\"" + value + "\"/></STATE>";
    std::string block ("\x56\x43\x32\x21", 4);
    const auto length = static_cast<std::uint32_t> (xml.size() + 1);
    for (auto shift = 0; shift < 32; shift += 8)
        block += static_cast<char> ((length >> shift) & 0xff);
    block += xml;
    block += '\0';
    return encodedBody (block);
}

std::string knobState (const std::string& value)
{
    const auto body = knobBody (value);
    return std::to_string (body.size() * 6 / 8) + "." + body;
}

// One instance of the bundle's plug-in, with the state interface and a store and retrieve of ours.
class Instance
{
public:
    Instance()
    {
        library = dlopen (VORL_LV2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        const auto entry = library != nullptr
                               ? reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"))
                               : nullptr;
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr)
            return;

        handle = host.instantiate (*descriptor, 48000.0, VORL_LV2_BUNDLE "/");
        if (handle != nullptr && descriptor->extension_data != nullptr)
            state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    }

    ~Instance()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (library != nullptr)
            dlclose (library);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool ready() const { return state != nullptr && state->save != nullptr && state->restore != nullptr; }

    // Hands text back as the stored state, as a host does when it opens a session.
    LV2_State_Status restore (const std::string& text)
    {
        return restoreState (*state, handle, urids, VORL_LV2_URI, text);
    }

    // The knob as the instance saves it, read from its stored state; NaN when there is none.
    double knob() { return knobIn (savedState (*state, handle)); }

private:
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* state = nullptr;
    HostFeatures host { 256 };
    UridMap& urids = host.urids;
};

TEST (Lv2State, ADamagedByteCountLeavesTheInstanceAsItWas)
{
    Instance instance;
    ASSERT_TRUE (instance.ready()) << "no LV2 state interface in " VORL_LV2_LIBRARY;

    instance.restore (knobState ("80"));
    ASSERT_EQ (instance.knob(), 80.0);

    // The text of a sane state with the knob at 20, behind counts that do not fit it.
    const auto body = knobBody ("20");
    for (const auto* count : { "-5", "0", "text+1", "2147483647", "2147483648", "3000000000", "loud", "" })
    {
        const auto prefix = std::string (count) == "text+1" ? std::to_string (body.size() + 1) : std::string (count);
        SCOPED_TRACE ("byte count \"" + prefix + "\"");
        instance.restore (prefix + "." + body);
        EXPECT_EQ (instance.knob(), 80.0);
    }

    instance.restore (knobState ("20"));
    EXPECT_EQ (instance.knob(), 20.0);
}

} // namespace
} // namespace vorl::test

#pragma once

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vorl::test
{

// The URID map a host keeps: URIs numbered from 1 in the order they are first asked for.
class UridMap
{
public:
    UridMap()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->id (uri); };
    }

    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID id (const char* uri)
    {
        for (std::size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    LV2_URID_Map map {};

private:
    std::vector<std::string> uris;
};

// What a host gives an LV2 plug-in that JUCE's client needs: the URID map and a bounded block
// length with its largest block.
class HostFeatures
{
public:
    explicit HostFeatures (std::int32_t maxBlockLength) : maxBlock (maxBlockLength) {}

    LV2_Handle instantiate (const LV2_Descriptor& descriptor, double sampleRate, const char* bundlePath)
    {
        options[0] = { LV2_OPTIONS_INSTANCE,     0,        urids.id (LV2_BUF_SIZE__maxBlockLength), sizeof (maxBlock),
                       urids.id (LV2_ATOM__Int), &maxBlock };
        const LV2_Feature map { LV2_URID__map, &urids.map };
        const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature optionList { LV2_OPTIONS__options, options };
        const LV2_Feature* features[] = { &map, &bounded, &optionList, nullptr };
        return descriptor.instantiate (&descriptor, sampleRate, bundlePath, features);
    }

    UridMap urids;

private:
    std::int32_t maxBlock;
    LV2_Options_Option options[2] {};
};

// JUCE's base-64 alphabet, in which the LV2 client stores the processor's state block: the byte
// count, a dot, then the bytes cut into six-bit groups from their lowest bit up.
inline constexpr char juceBase64Alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

inline std::string juceBase64Decoded (const std::string& text)
{
    const auto dot = text.find ('.');
    std::string bytes (static_cast<std::size_t> (std::stoul (text.substr (0, dot))), '\0');
    std::size_t bit = 0;
    for (const auto c : text.substr (dot + 1))
    {
        const auto group = static_cast<int> (std::strchr (juceBase64Alphabet, c) - juceBase64Alphabet);
        for (auto i = 0; i < 6; ++i, ++bit)
            if (bit / 8 < bytes.size() && ((group >> i) & 1) != 0)
                bytes[bit / 8] = static_cast<char> (bytes[bit / 8] | (1 << (bit % 8)));
    }
    return bytes;
}

// The text an instance stores as its state through its state interface.
inline std::string savedState (const LV2_State_Interface& state, LV2_Handle instance)
{
    std::string stored;
    state.save (
        instance,
        [] (LV2_State_Handle self, std::uint32_t, const void* value, std::size_t, std::uint32_t, std::uint32_t) {
            *static_cast<std::string*> (self) = static_cast<const char*> (value);
            return LV2_STATE_SUCCESS;
        },
        &stored, 0, nullptr);
    return stored;
}

// Hands text back to an instance as the state stored under the plug-in's key (its URI followed by
// ":StateString"), as a host does when it opens a session.
inline LV2_State_Status restoreState (const LV2_State_Interface& state, LV2_Handle instance, UridMap& urids,
                                      const std::string& pluginUri, const std::string& text)
{
    struct Stored
    {
        LV2_URID key, string;
        const std::string& text;
    } stored { urids.id ((pluginUri + ":StateString").c_str()), urids.id (LV2_ATOM__String), text };

    return state.restore (
        instance,
        [] (LV2_State_Handle self, std::uint32_t key, std::size_t* size, std::uint32_t* type,
            std::uint32_t* flags) -> const void* {
            const auto& found = *static_cast<const Stored*> (self);
            if (key != found.key)
                return nullptr;
            *size = found.text.size() + 1;
            *type = found.string;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return found.text.c_str();
        },
        &stored, 0, nullptr);
}

// The knob in a stored state's text; NaN when there is none.
inline double knobIn (const std::string& stored)
{
    const auto xml = stored.find ('.') != std::string::npos ? juceBase64Decoded (stored) : std::string();
    const auto start = xml.find ("value=\"");
    return start == std::string::npos ? std::nan ("") : std::strtod (xml.c_str() + start + 7, nullptr);
}

} // namespace vorl::test

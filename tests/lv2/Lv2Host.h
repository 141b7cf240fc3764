#pragma once

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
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

} // namespace vorl::test

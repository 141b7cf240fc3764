#include "ClapPlugin.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace vorl::clap
{
namespace
{
const char* const features[] = { "audio-effect", "compressor", nullptr };

// Hosts may call init and deinit more than once (a host and a plug-in inside it can both load us);
// each init is matched by one deinit, and the factory is only offered in between.
std::mutex entryMutex;
std::atomic<int> initCount { 0 };

std::uint32_t factoryPluginCount (const clap_plugin_factory*)
{
    return 1;
}

const clap_plugin_descriptor* factoryDescriptor (const clap_plugin_factory*, std::uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

const clap_plugin* factoryCreate (const clap_plugin_factory*, const clap_host* host, const char* pluginId)
{
    if (initCount.load() == 0 || host == nullptr || pluginId == nullptr || std::strcmp (pluginId, descriptor.id) != 0
        || host->clap_version.major < 1)
        return nullptr;

    try
    {
        return Plugin::create (*host)->clapPlugin();
    }
    catch (...)
    {
        return nullptr;
    }
}

const clap_plugin_factory factory { factoryPluginCount, factoryDescriptor, factoryCreate };

bool entryInit (const char*)
{
    const std::lock_guard<std::mutex> lock (entryMutex);
    ++initCount;
    return true;
}

void entryDeinit()
{
    const std::lock_guard<std::mutex> lock (entryMutex);
    if (initCount.load() > 0)
        --initCount;
}

const void* entryGetFactory (const char* factoryId)
{
    if (initCount.load() == 0 || factoryId == nullptr || std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) != 0)
        return nullptr;
    return &factory;
}
} // namespace

const clap_plugin_descriptor descriptor {
    CLAP_VERSION_OF_THIS_LAYER,
    VORL_CLAP_ID,
    JucePlugin_Name,
    VORL_VENDOR_STRING,
    JucePlugin_ManufacturerWebsite,
    "",
    "",
    VORL_VERSION_STRING,
    VORL_DESCRIPTION_STRING,
    features,
};

} // namespace vorl::clap

// The library's only exported symbol; hosts find it with dlsym.
const clap_plugin_entry clap_entry {
    CLAP_VERSION_OF_THIS_LAYER,
    vorl::clap::entryInit,
    vorl::clap::entryDeinit,
    vorl::clap::entryGetFactory,
};

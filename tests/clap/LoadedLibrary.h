#pragma once

#include "PluginInstance.h"

#include <dlfcn.h>

namespace vorl::test
{

// The built Vorl.clap, opened once per test program the way a host opens it.
inline const clap_plugin_entry* loadedEntry()
{
    static const clap_plugin_entry* entry = []() -> const clap_plugin_entry* {
        void* library = dlopen (VORL_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            ADD_FAILURE() << "dlopen failed: " << dlerror();
            return nullptr;
        }
        return static_cast<const clap_plugin_entry*> (dlsym (library, "clap_entry"));
    }();
    return entry;
}

// Every test runs between an init and a deinit of the library, as hosts use it.
class LoadedLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        entry = loadedEntry();
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry->init (VORL_CLAP_PATH));
        factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override
    {
        if (entry != nullptr)
            entry->deinit();
    }

    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_factory* factory = nullptr;
};

} // namespace vorl::test

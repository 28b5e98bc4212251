// The host's function table and callback table.
#include "boundary/EntryPoints.h"
#include "support/IoAndProgress.h"
#include "support/Reporting.h"

int OrvelLoadFunctions(PluginFunctionTable* table) {
    if (table == nullptr) return kResultNoTable;
    table->fastCheckFormat = &OrvelFastCheckFormat;
    table->setIoAndProgress = &OrvelSetIoAndProgress;
    table->readAllProducts = &OrvelReadAllProducts;
    if (table->messagesLoaded != 0) return kResultSuccess;

    // The flag lives in the host's table: once set, later calls (from this
    // or another plug-in instance) do not load the library again. An empty
    // name leaves it clear so that a later call can try.
    const char16_t* library = table->messageLibrary.Text();
    if (library != nullptr && library[0] != u'\0') {
        LoadMessageResourceLibrary(library);
        table->messagesLoaded = 1;  // whatever the load reported
    }
    return kResultSuccess;
}

int OrvelSetIoAndProgress(const S_io_and_progress& table) {
    IoAndProgress() = table;  // all 14 members, replacing the defaults
    if (g_kxGlobalGraphicsData != nullptr) InstallCallbacks(*g_kxGlobalGraphicsData, &table);
    return kResultSuccess;
}

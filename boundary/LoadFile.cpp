// The load-file entry: the record's one file entry, named after the file.
#include "boundary/EntryPoints.h"
#include "support/PathSplit.h"

int OrvelLoadFile(KxInfoLoadFile& record) {
    record.fileEntries.Clear();  // the storage stays allocated

    char16_t folder[kWideFolderCapacity];
    char16_t name[kWideNameCapacity];
    char16_t extension[kWideExtensionCapacity];
    SplitWidePath(record.filePath.Text(), folder, name, extension);  // a null path gives ""

    LoadFileEntry entry;
    entry.status = kResultNewFileEntry;
    entry.name = SharedWideString::FromWide(name);
    record.fileEntries.Append(std::move(entry));

    record.status = kResultSuccess;
    return kResultSuccess;
}

// TError texts and the two path splitters.
#include "support/PathSplit.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

// Turns error codes into fixed texts and cuts paths into pieces in two independent ways. The UTF-8
// splitter finds the extension first, then the last separator before it, and checks the length of
// each piece before it assigns one, so a path that is too long yields an error and no partial
// result. The UTF-16 splitter follows other rules: it reports no error, cuts long pieces and takes
// just the last dot as the start of the extension. The bare-name helper builds on the UTF-8
// splitter and turns its failure into an empty string.
const char* TError::Text() const noexcept {
    static constexpr const char* kTexts[] = {
        "Success",
        "Can't open file",
        "End of archive",
        "Can't seek to position",
        "Not implemented",
        "Split Path Failure",
        "Pointer not NULL while it should be",
        "NULL Pointer",
        "Allocation Error",
        "Bad Size for Container",
        "Index out of boundaries",
        "Invalid checked value",
        "Can't read data",
        "Not enough bytes written",
        "Not Implemented",
        "Unmanaged error code",
        "Unmanaged error code",
        "Unmanaged error code",
        "Unzip Error No File Found",
        "Unzip Error Not Zipped",
        "Unzip Error Open File",
        "Unzip Error Get Info",
        "Unzip Error Go to Next File",
        "Unzip Error Invalid Filename",
        "Invalid LAOLA header",
        "Laola directory doesn't exists",
    };
    // The same low 24 bits decide IsSuccess(), so the top byte of a code never changes its text.
    // Masking as unsigned also keeps the index from going negative: -1 becomes 0xFFFFFF, which
    // lies past the table and gets the fallback text.
    uint32_t number = static_cast<uint32_t>(m_code) & 0xFFFFFF;
    return number < std::size(kTexts) ? kTexts[number] : "Unmanaged error code";
}

TError::~TError() = default;

namespace {

constexpr size_t kLongestDrive = 2;
constexpr size_t kLongestPiece = 255;

bool IsSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

// True when the text begins as "%d" would read it: blanks, a sign, digits.
bool ReadsAsInteger(std::string_view text) {
    // Only the beginning counts, as "%d" stops at the first non-digit: "3a" reads as an integer,
    // while "prt", "" and a lone "-" do not.
    size_t index = 0;
    while (index < text.size() && std::isspace(static_cast<unsigned char>(text[index])))
        ++index;
    if (index < text.size() && (text[index] == '+' || text[index] == '-'))
        ++index;
    return index < text.size() && text[index] >= '0' && text[index] <= '9';
}

// Where the extension starts, or npos. Scanning from the end, the extension
// starts at the last dot unless what follows that dot is a number or empty;
// then it starts at the dot before (scene.prt.3 keeps .prt.3). Position 0 is
// never a candidate, so a leading dot names a hidden file, not an extension.
size_t ExtensionStart(std::string_view path) {
    size_t candidate = std::string_view::npos;
    // The path must not be empty, or size() - 1 would wrap; SplitPath returns before this call in
    // that case.
    for (size_t position = path.size() - 1; position >= 1; --position) {
        char byte = path[position];
        if (IsSeparator(static_cast<unsigned char>(byte)))
            break;
        if (byte != '.')
            continue;
        // The candidate is recorded before its segment is judged, so a path whose dots all precede
        // numbers still gets an extension: "a.1" gives ".1".
        candidate = position;
        size_t laterDot = path.find('.', position + 1);
        // With a later dot the segment starts with this dot and never reads
        // as a number: the search stops.
        std::string_view segment = laterDot != std::string_view::npos
                                       ? path.substr(position, laterDot - position)
                                       : path.substr(position + 1);
        // For scene.prt.3 the dot at 9 has the segment "3" and the search goes on; the dot at 5
        // has the segment ".prt" and ends it, so 5 is returned.
        if (!segment.empty() && !ReadsAsInteger(segment))
            break;
    }
    return candidate;
}

void AssignPiece(TStr& out, std::string_view piece) {
    // A view has no terminator of its own, so the piece passes through a std::string to get one
    // for c_str().
    out = TString(std::string(piece).c_str());
}

}  // namespace

TError SplitPath(const TStr& path, TStr& drive, TStr& directory, TStr& name, TStr& extension) {
    // All the pieces below are views into the storage of path, so path must not be passed as one
    // of the outputs too.
    std::string_view bytes(path.Data() != nullptr ? path.Data() : "", path.Length());
    if (bytes.empty())
        return TError(kErrorSplitPath);
    drive.Clear();
    directory.Clear();
    name.Clear();
    extension.Clear();

    size_t extensionStart = ExtensionStart(bytes);
    size_t nameEnd = extensionStart != std::string_view::npos ? extensionStart : bytes.size();
    std::string_view extensionPiece = bytes.substr(nameEnd);
    if (extensionPiece.size() > kLongestPiece)
        return TError(kErrorAllocation);

    size_t separator = std::string_view::npos;
    // Searching backwards from nameEnd finds the last separator; the decrement inside the
    // condition lets position 0 be tested without wrapping.
    for (size_t position = nameEnd; position-- > 0;)
        if (IsSeparator(static_cast<unsigned char>(bytes[position]))) {
            separator = position;
            break;
        }

    std::string_view drivePiece;
    std::string_view directoryPiece;
    std::string_view namePiece;
    // Without a separator no drive is split off: "C:part.prt" gives the name "C:part" and an empty
    // drive.
    if (separator == std::string_view::npos) {
        namePiece = bytes.substr(0, nameEnd);
        if (namePiece.size() > kLongestPiece)
            return TError(kErrorAllocation);
    } else {
        namePiece = bytes.substr(separator + 1, nameEnd - separator - 1);
        if (namePiece.size() > kLongestPiece)
            return TError(kErrorAllocation);
        size_t directoryStart = 0;
        if (bytes.size() > 1 && bytes[1] == ':') {
            // A drive path: the drive runs to the first separator.
            size_t first = 1;
            while (first < bytes.size() && !IsSeparator(static_cast<unsigned char>(bytes[first])))
                ++first;
            // "C:/a/b.prt" has first = 2 and passes, giving the drive "C:" and the directory
            // "/a/". "C:a/b" has first = 3 and is refused. The second test covers "/:", where the
            // separator at 0 lies before first = 2 and the directory length below would wrap.
            if (first > kLongestDrive || first > separator)
                return TError(kErrorAllocation);
            drivePiece = bytes.substr(0, first);
            directoryStart = first;
        }
        directoryPiece = bytes.substr(directoryStart, separator + 1 - directoryStart);
        if (directoryPiece.size() > kLongestPiece)
            return TError(kErrorAllocation);
    }
    // Assignment starts only after all the length checks, which leaves the outputs cleared on each
    // error 8.
    AssignPiece(drive, drivePiece);
    AssignPiece(directory, directoryPiece);
    AssignPiece(name, namePiece);
    AssignPiece(extension, extensionPiece);
    return TError(kErrorSuccess);
}

namespace {

// Copies at most capacity - 1 units and terminates.
void CopyBounded(char16_t* out, size_t capacity, std::u16string_view text) {
    // The capacity must be at least 1, since capacity - 1 would wrap for 0.
    size_t count = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), count * sizeof(char16_t));
    out[count] = 0;
}

}  // namespace

void SplitWidePath(const char16_t* path, char16_t* folder, char16_t* name, char16_t* extension) {
    // The outputs are terminated before the null check, so a null path leaves three empty strings.
    folder[0] = name[0] = extension[0] = 0;
    if (path == nullptr)
        return;
    std::u16string_view text(path);

    // The pieces of _wsplitpath, each kept to its limit (drive 2 units, the
    // others 255) by cutting its end, so the caller's buffers always suffice.
    std::u16string_view drivePiece;
    if (text.size() >= 2 && text[1] == u':') {
        drivePiece = text.substr(0, 2);
        text.remove_prefix(2);
    }
    size_t lastSeparator = std::u16string_view::npos;
    for (size_t position = 0; position < text.size(); ++position)
        if (IsSeparator(text[position]))
            lastSeparator = position;
    std::u16string_view directoryPiece;
    if (lastSeparator != std::u16string_view::npos) {
        directoryPiece = text.substr(0, lastSeparator + 1);
        text.remove_prefix(lastSeparator + 1);
    }
    size_t dot = text.rfind(u'.');
    // Without a dot, rfind gives npos and substr takes the whole rest as the name. Numbers get no
    // special treatment here: scene.prt.3 gives the name "scene.prt" and the extension "3".
    std::u16string_view namePiece = text.substr(0, dot);
    std::u16string_view extensionPiece = dot != std::u16string_view::npos ? text.substr(dot) : u"";
    directoryPiece = directoryPiece.substr(0, kLongestPiece);
    namePiece = namePiece.substr(0, kLongestPiece);
    extensionPiece = extensionPiece.substr(0, kLongestPiece);

    std::u16string folderText(drivePiece);
    folderText += directoryPiece;
    // A single final separator goes, so "C:/" becomes "C:" and "/" becomes "".
    if (!folderText.empty() && IsSeparator(folderText.back()))
        folderText.pop_back();
    CopyBounded(folder, kWideFolderCapacity, folderText);
    CopyBounded(name, kWideNameCapacity, namePiece);
    // The dot goes after the cut to 255 units, so at most 254 units of extension remain.
    if (!extensionPiece.empty() && extensionPiece.front() == u'.')
        extensionPiece.remove_prefix(1);
    CopyBounded(extension, kWideExtensionCapacity, extensionPiece);
}

TString BareFileName(const TStr& path) {
    TStr drive;
    TStr directory;
    TStr name;
    TStr extension;
    TString bare("");
    // "dir/scene.prt.3" gives "scene". An empty result can mean a failed split or a path without a
    // name, such as "dir/".
    if (SplitPath(path, drive, directory, name, extension).IsSuccess())
        static_cast<TStr&>(bare) = name;
    return bare;
}

// orvel-msgfile: turns a plain message list into a scrambled message file.
//
//   orvel-msgfile SECTION LANGUAGE INPUT OUTPUT
//
// INPUT is UTF-8 text of lines "number:text"; lines starting with '#' are
// comments and empty lines are allowed. The texts keep their escapes (\n, \t,
// \\ ...): the catalogue resolves them when it reads a message. Line ends are
// kept as they are, CR LF included. OUTPUT is the message file for SECTION in
// LANGUAGE, to be placed as $PELOMSGS/SECTION.LANGUAGE.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/Reporting.h"
#include "support/TextConversion.h"

namespace {

int Fail(const std::string& text) {
    std::fprintf(stderr, "orvel-msgfile: %s\n", text.c_str());
    return 1;
}

// The number of the first line that is neither empty, a comment, nor
// "digits:text"; 0 when all are well formed.
size_t FirstMalformedLine(const std::string& text) {
    size_t lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t colon = line.find(':');
        if (colon == 0 || colon == std::string::npos ||
            line.find_first_not_of("0123456789") != colon)
            return lineNumber;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        return Fail("usage: orvel-msgfile SECTION LANGUAGE INPUT OUTPUT");
    const char* section = argv[1];
    const char* language = argv[2];
    std::ifstream input(argv[3], std::ios::binary);
    if (!input)
        return Fail(std::string("cannot read ") + argv[3]);
    std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    if (text.find('\0') != std::string::npos ||
        !IsValidUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size()))
        return Fail(std::string(argv[3]) + " is not UTF-8 text");
    if (size_t line = FirstMalformedLine(text))
        return Fail(std::string(argv[3]) + ":" + std::to_string(line) + ": expected number:text or a # comment");

    std::string header = MessageFileHeader(section, language);
    if (header.size() + 1 > kMessageBlockSize)
        return Fail("section and language are too long for the header block");
    std::vector<unsigned char> file(kMessageBlockSize, 0);
    std::memcpy(file.data(), header.c_str(), header.size() + 1);

    char16_t* body = Utf8ToUtf16(text.c_str());
    if (body == nullptr)
        return Fail(std::string(argv[3]) + " holds a character beyond U+10FFFF");
    for (const char16_t* unit = body; *unit != 0; ++unit) {
        file.push_back(static_cast<unsigned char>(*unit & 0xFF));
        file.push_back(static_cast<unsigned char>(*unit >> 8));
    }
    delete[] body;

    // Every block of 256 bytes is scrambled on its own; the last may be shorter.
    for (size_t offset = 0; offset < file.size(); offset += kMessageBlockSize) {
        size_t count = file.size() - offset < kMessageBlockSize ? file.size() - offset : kMessageBlockSize;
        ScrambleBlock(file.data() + offset, count);
    }
    std::ofstream output(argv[4], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!output.flush())
        return Fail(std::string("cannot write ") + argv[4]);
    return 0;
}

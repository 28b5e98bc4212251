#include "tests/compression/MeshFiles.h"

#include <fstream>

#include <gtest/gtest.h>

#include "cli/ModelDump.h"

std::string Base64(const Bytes& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const uint32_t chunk = uint32_t(bytes[at]) << 16 | (at + 1 < bytes.size() ? uint32_t(bytes[at + 1]) << 8 : 0) |
                               (at + 2 < bytes.size() ? uint32_t(bytes[at + 2]) : 0);
        text += kDigits[chunk >> 18 & 63];
        text += kDigits[chunk >> 12 & 63];
        text += at + 1 < bytes.size() ? kDigits[chunk >> 6 & 63] : '=';
        text += at + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
    }
    return text;
}

std::string Glb(std::string json, Bytes bin) {
    while (json.size() % 4 != 0) json += ' ';
    while (bin.size() % 4 != 0) bin.push_back(0);
    std::string glb;
    auto word = [&glb](size_t value) {
        for (int shift = 0; shift < 32; shift += 8) glb += static_cast<char>((value >> shift) & 0xFF);
    };
    glb += "glTF";
    word(2);
    word(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size()));
    word(json.size());
    glb += "JSON" + json;
    if (!bin.empty()) {
        word(bin.size());
        glb += std::string("BIN\0", 4);
        glb.append(bin.begin(), bin.end());
    }
    return glb;
}

std::filesystem::path TestFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "test-files" / "compression" / name;
    std::filesystem::create_directories(folder);
    return folder;
}

std::string WriteTestFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = TestFolder() / name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

Imported ImportFile(const std::string& path) {
    Imported imported;
    PluginHost host;
    if (!host.Load(PluginHost::DefaultModulePath())) {
        ADD_FAILURE() << host.LoadError();
        return imported;
    }
    imported.result = host.Import(path);
    DumpOptions options;
    options.fullArrays = true;
    imported.dump = DumpImport(host, path, imported.result, options);
    for (const HostMessage& message : host.Messages()) {
        auto& texts = message.kind == HostMessage::kError     ? imported.errors
                      : message.kind == HostMessage::kWarning ? imported.warnings
                                                              : imported.infos;
        texts.push_back(message.Utf8());
    }
    return imported;
}

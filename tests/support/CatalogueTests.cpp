// The message catalogue, the default reporters and the load/unload hook.
// Every case runs in a child process: the catalogue, the ring, the counters
// and the loaded library live as long as the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "IsolatedProcess.h"
#include "platform/Platform.h"
#include "support/IoAndProgress.h"
#include "support/Reporting.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestPlatform.h"

namespace fs = std::filesystem;

namespace {

// Checks how LookUpMessage picks a text, from a loaded message library, from a file named by
// PELOMSGS and PELOLNG, or from the default passed in, and how DefaultError and DefaultWarning
// print with the header it returns. A test first writes its message files in the parent, then
// RunIsolated runs the calls in a child that sets the variables and collects results as strings.
// The parent finally compares those values and the captured out and err. Further cases cover the
// limits of the section table and the text buffers, the load and unload broadcasts, and the
// scrambling of blocks.
constexpr const char16_t* kErrorHeader = u"\n  ERROR %d: \n  ";

// A folder of message files, removed with the fixture. PELOMSGS and PELOLNG
// are set only inside the children.
class Catalogue : public ::testing::Test {
protected:

    // Writes list (the tool's UTF-8 input) as the message file of section in
    // language, through orvel-msgfile; the path of the file.
    std::string WriteMessageFile(const std::string& section, const std::string& language,
                                 const std::string& list, const std::string& fileName = "") {
        // Every call overwrites the same list.txt, which is only the tool's input. Without a
        // fileName the path is what the lookup searches for, such as GENERAL.fr.
        std::string listPath = m_folder + "/list.txt";
        // The temporary stream closes at the end of this statement, so the list is complete on
        // disk before the tool reads it.
        std::ofstream(listPath, std::ios::binary) << list;
        std::string path = m_folder + "/" + (fileName.empty() ? section + "." + language : fileName);
        // The section and language go to the tool apart from the path, so a file can carry a
        // header that disagrees with its name; the damaged file cases depend on that.
        testsys::ProgramRun run = testsys::RunProgram({ORVEL_MSGFILE_TOOL, section, language, listPath, path});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return path;
    }

    // In the child: both variables set to this folder and a language.
    void UseFolder(const char* language) const {
        testsys::SetEnvironment("PELOMSGS", m_folder.c_str());
        testsys::SetEnvironment("PELOLNG", language);
    }

    // Must stay declared before m_folder, whose initialiser reads it: members are initialised in
    // declaration order.
    const ScratchFolder m_scratch{"orvel-catalogue"};
    const std::string m_folder = m_scratch.Utf8();
};

std::string Count(size_t count) { return std::to_string(count); }

}  // namespace

// Errors and warnings count separately, so the first warning is number 1 although two errors came
// before it. With a context, the bracketed name follows the header and the message starts on a new
// line without indentation. The numbers can be fixed here because each child starts with fresh
// counters.
TEST(DefaultReporters, NumberErrorsAndWarningsOverTheProcessLife) {
    IsolatedRun run = RunIsolated([](std::vector<std::string>&) {
        DefaultError(nullptr, u"first %d\n", 7);
        DefaultError(u"scene 2", u"second %s\n", u"caf\u00e9");
        DefaultWarning(nullptr, u"w%d", 1);
        DefaultWarning(nullptr, u"w%d", 2);
        DefaultWarning(nullptr, u"w%d", 3);
    });
    ASSERT_TRUE(run.completed) << run.failure;
    EXPECT_EQ(run.out,
              "\n  ERROR 1: \n  first 7\n"
              "\n  ERROR 2: [scene 2]\nsecond caf\xC3\xA9\n"
              "\n  WARNING 1 :\n  w1"
              "\n  WARNING 2 :\n  w2"
              "\n  WARNING 3 :\n  w3");
}

TEST(DefaultReporters, CutMessagesAt1023Units) {
    IsolatedRun run = RunIsolated([](std::vector<std::string>&) {
        std::u16string longText(1500, u'x');
        DefaultError(nullptr, u"%s", longText.c_str());
    });
    ASSERT_TRUE(run.completed) << run.failure;
    // The limit applies to the formatted message alone: of 1500 units 1023 remain, and the header
    // is printed in full in front of them.
    EXPECT_EQ(run.out, "\n  ERROR 1: \n  " + std::string(1023, 'x'));
}

TEST(DefaultReporters, TableHoldsTheDefaultsUntilTheHostReplacesIt) {
    IsolatedRun run = RunIsolated([](std::vector<std::string>& values) {
        S_io_and_progress& table = IoAndProgress();
        values.push_back(table.error == &DefaultError && table.warning == &DefaultWarning ? "reporters" : "other");
        values.push_back(table.reportState == &DefaultReportState() ? "state" : "other");
        // Returns the length of the formatted text, 5 for "12-ab", yet prints nothing, as the
        // check of run.out shows.
        values.push_back(std::to_string(table.info(u"%d-%s", 12, u"ab")));
        // %q is no valid conversion, and the call answers with -1.
        values.push_back(std::to_string(table.logPrint(u"%q")));
        // changeIndent adds to the current value: 3 and then -1 leave 2.
        table.changeIndent(3);
        table.changeIndent(-1);
        values.push_back(std::to_string(DefaultReportState().indentation));
        table.consolePrint(u"console %d\n", 5);
        // Must leave no trace in run.out, where only the console line is expected.
        table.indentedPrint(u"dropped %d\n", 6);
        table.progressStart(1);
        table.progressEnd();
        values.push_back(std::to_string(table.statusQuery()));
        // Compares the two tables byte by byte after all the calls. The indentation changed above
        // lives in DefaultReportState, which the table only points to, so the bytes still match.
        values.push_back(std::equal(reinterpret_cast<const char*>(&table), reinterpret_cast<const char*>(&table + 1),
                                    reinterpret_cast<const char*>(&DefaultIoAndProgress()))
                             ? "same as the defaults"
                             : "changed");
    });
    ASSERT_TRUE(run.completed) << run.failure;
    EXPECT_EQ(run.values,
              (std::vector<std::string>{"reporters", "state", "5", "-1", "2", "0", "same as the defaults"}));
    EXPECT_EQ(run.out, "console 5\n");
}

TEST_F(Catalogue, KeysWithoutANumberGiveTheDefaultAndSaySo) {
    // The keys lack a number, a section or both; ":17" has a number but no section and is treated
    // the same way.
    for (const char16_t* key : {u"GENERAL", u"GENERAL:", u":17", u"", u":::"}) {
        IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
            UseFolder("fr");
            // Compares pointers, not text: the caller gets back the very default it passed in, not
            // a copy in a buffer.
            values.push_back(LookUpMessage(key, kErrorHeader) == kErrorHeader ? "default" : "other");
            // A size of 0 shows that such a key enters no section.
            values.push_back(Count(MessageCatalogueSize()));
        });
        EXPECT_TRUE(run.completed) << run.failure;
        if (!run.completed) continue;  // a skipped call in a re-run child (TestPlatform.h)
        EXPECT_EQ(run.values, (std::vector<std::string>{"default", "0"})) << U8(key);
        EXPECT_EQ(run.err, "Translation of message with no number (" + U8(key) + ")\nDefault message is " +
                               U8(kErrorHeader) + "\n");
    }
}

TEST_F(Catalogue, WithoutBothVariablesTheSectionIsEnteredWithoutAFile) {
    // The file exists and holds the text "Un", so a default below comes from the missing variables
    // and not from a missing file.
    WriteMessageFile("GENERAL", "fr", "1:Un\n");
    struct Case {
        bool setFolder;
        bool setLanguage;
    };
    for (Case environment : {Case{true, false}, Case{false, true}, Case{false, false}}) {
        IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
            // Both are cleared first, since the child may inherit values from the environment the
            // tests are run in.
            testsys::SetEnvironment("PELOMSGS", nullptr);
            testsys::SetEnvironment("PELOLNG", nullptr);
            if (environment.setFolder)
                testsys::SetEnvironment("PELOMSGS", m_folder.c_str());
            if (environment.setLanguage)
                testsys::SetEnvironment("PELOLNG", "fr");
            // The section is entered even though no file could be named, which is why the size
            // becomes 1.
            values.push_back(U8(LookUpMessage(u"GENERAL:1", u"default")));
            values.push_back(Count(MessageCatalogueSize()));
            // Known to have no file: the environment is not consulted again.
            UseFolder("fr");
            values.push_back(U8(LookUpMessage(u"GENERAL:1", u"default")));
            values.push_back(Count(MessageCatalogueSize()));
            // Another section is looked up afresh and finds no file either.
            values.push_back(U8(LookUpMessage(u"OTHER:1", u"default")));
        });
        EXPECT_TRUE(run.completed) << run.failure;
        if (!run.completed) continue;  // a skipped call in a re-run child (TestPlatform.h)
        EXPECT_EQ(run.values, (std::vector<std::string>{"default", "1", "default", "1", "default"}))
            << environment.setFolder << environment.setLanguage;
        // Only OTHER is reported. The GENERAL lookups stay silent, and the second one still gives
        // the default although its file could be found by then.
        EXPECT_EQ(run.err, "Unable to read message file " + m_folder + "/OTHER.fr.\n\n");
    }
}

TEST_F(Catalogue, AMissingFileIsReportedAtEveryLookupAndTriedAgain) {
    IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
        UseFolder("fr");
        values.push_back(U8(LookUpMessage(u"GENERAL:1", u"default")));
        values.push_back(U8(LookUpMessage(u"GENERAL:2", u"default")));
        // Unlike a section looked up without the variables, one whose file cannot be read is not
        // entered, so the next lookup tries the file again.
        values.push_back(Count(MessageCatalogueSize()));
    });
    ASSERT_TRUE(run.completed) << run.failure;
    EXPECT_EQ(run.values, (std::vector<std::string>{"default", "default", "0"}));
    std::string report = "Unable to read message file " + m_folder + "/GENERAL.fr.\n\n";
    EXPECT_EQ(run.err, report + report);
}

TEST_F(Catalogue, FindsTheLineOfTheNumber) {
    // The backslashes are doubled for C++, so the file itself holds \t, \\, \q and \n as two
    // characters each.
    WriteMessageFile("GENERAL", "fr",
                     "# translations for the tests\n"
                     "#17:commented out\n"
                     "1:One\n"
                     "17:Seventeen\r\n"
                     "3:Tab\\there, back\\\\slash, \\q, line\\nfeed\n"
                     "4:ends with CR LF\r\n"
                     "5:\n"
                     "6:last line without line feed");
    struct Case {
        const char16_t* key;
        const char* expected;
    };
    // An empty text after the colon is a translation and gives "", not the default. An unknown
    // escape such as \q keeps the letter and loses the backslash. A line starting with # stays out
    // of reach even when the key asks for "#17".
    const Case cases[] = {
        {u"GENERAL:1", "One"},  // never Seventeen, whose number starts the same
        {u"GENERAL:17", "Seventeen"},
        {u"GENERAL:3", "Tab\there, back\\slash, q, line\nfeed"},
        {u"GENERAL:4", "ends with CR LF"},
        {u"GENERAL:5", ""},
        {u"GENERAL:6", "last line without line feed"},
        {u"GENERAL:99", "default"},
        {u"GENERAL:#17", "default"},
        {u"OTHER:1", "default"},
    };
    IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
        UseFolder("fr");
        for (const Case& row : cases)
            values.push_back(U8(LookUpMessage(row.key, u"default")));
    });
    ASSERT_TRUE(run.completed) << run.failure;
    // Fatal, so the loop below cannot index past the values the child sent.
    ASSERT_EQ(run.values.size(), std::size(cases));
    for (size_t index = 0; index < std::size(cases); ++index)
        EXPECT_EQ(run.values[index], cases[index].expected) << U8(cases[index].key);
}

TEST_F(Catalogue, LongTextsAreCutToTheRingBufferAndALoneFinalBackslashIsDropped) {
    // Text 3 is 510 letters followed by a two-character escape. Unescaped it has 511 units and
    // just fits, so the cut has to count units after unescaping, not characters in the file.
    WriteMessageFile("GENERAL", "fr",
                     "1:" + std::string(700, 'a') + "\n" + "2:trailing\\\n" + "3:" + std::string(510, 'b') +
                         "\\n\n" + "4:" + std::string(3000, 'c') + "\n");
    IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
        UseFolder("fr");
        for (const char16_t* key : {u"GENERAL:1", u"GENERAL:2", u"GENERAL:3", u"GENERAL:4"})
            values.push_back(U8(LookUpMessage(key, u"default")));
    });
    ASSERT_TRUE(run.completed) << run.failure;
    ASSERT_EQ(run.values.size(), 4u);
    // 511 units of the 700 remain.
    EXPECT_EQ(run.values[0], std::string(511, 'a'));
    EXPECT_EQ(run.values[1], "trailing");
    EXPECT_EQ(run.values[2], std::string(510, 'b') + "\n");  // the escape still fits as one unit
    EXPECT_EQ(run.values[3], std::string(511, 'c'));         // from a line longer than one read
}

TEST_F(Catalogue, The21stTranslationReusesTheFirstBuffer) {
    WriteMessageFile("GENERAL", "fr", "1:One\n2:Two\n");
    IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
        UseFolder("fr");
        // The result points into a ring of 20 buffers, so a caller has to use or copy it before 20
        // further translations are made.
        const char16_t* first = LookUpMessage(u"GENERAL:1", u"default");
        const char16_t* previous = first;
        bool distinct = true;
        for (int translation = 2; translation <= 20; ++translation) {
            const char16_t* next = LookUpMessage(u"GENERAL:2", u"default");
            // Each new pointer is compared with the first and with the one just before it, which
            // shows that the ring moves on at every translation.
            distinct = distinct && next != first && next != previous;
            previous = next;
        }
        values.push_back(distinct ? "distinct" : "shared");
        values.push_back(U8(first));  // intact after 19 further translations
        // Defaults do not advance the ring.
        LookUpMessage(u"GENERAL:99", u"default");
        // Translation 1 took the first buffer and the loop took 19 more, so this one comes round
        // to the first again.
        const char16_t* twentyFirst = LookUpMessage(u"GENERAL:2", u"default");
        values.push_back(twentyFirst == first ? "reused" : "not reused");
        // The same pointer that read "One" now reads "Two", because its buffer was overwritten.
        values.push_back(U8(first));
    });
    ASSERT_TRUE(run.completed) << run.failure;
    EXPECT_EQ(run.values, (std::vector<std::string>{"distinct", "One", "reused", "Two"}));
}

TEST_F(Catalogue, DamagedFilesGiveDefaultsWithADiagnostic) {
    // The same body for every case; only the header block or the length differs.
    const std::string list = "1:One\n";
    // Written under names the lookup does not search for; each file is later copied to GENERAL.fr,
    // where its header no longer matches the language or section asked for.
    WriteMessageFile("GENERAL", "en", list, "other-language");
    WriteMessageFile("OTHER", "fr", list, "other-section");
    std::string good = WriteMessageFile("GENERAL", "fr", list, "good");
    std::ifstream in(good, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The header block takes 256 bytes, so a file with any text must be longer; the cuts below
    // depend on it.
    ASSERT_GT(bytes.size(), 256u);
    // One byte less than the header block, which gives error 1.
    std::ofstream(m_folder + "/short", std::ios::binary) << bytes.substr(0, 255);
    // The whole header and no lines: a valid file that enters its section and simply has no
    // message 1.
    std::ofstream(m_folder + "/headerOnly", std::ios::binary) << bytes.substr(0, 256);
    std::string flipped = bytes;
    // A single changed bit in the header is enough for error 2.
    flipped[3] = static_cast<char>(flipped[3] ^ 1);
    std::ofstream(m_folder + "/flipped", std::ios::binary) << flipped;

    struct Case {
        const char* file;
        const char* expected;
        const char* diagnostic;
    };
    for (Case row : {Case{"other-language", "default", "  Error 2 reading msg file GENERAL.fr\n"},
                     Case{"other-section", "default", "  Error 2 reading msg file GENERAL.fr\n"},
                     Case{"short", "default", "  Error 1 reading msg file GENERAL.fr\n"},
                     Case{"flipped", "default", "  Error 2 reading msg file GENERAL.fr\n"},
                     Case{"headerOnly", "default", ""},
                     Case{"good", "One", ""}}) {
        // Removed first: mingw's libstdc++ 12 refuses overwrite_existing.
        fs::remove(m_folder + "/GENERAL.fr");
        // The child looks for GENERAL.fr only, so each variant has to take that name in turn.
        fs::copy_file(m_folder + "/" + row.file, m_folder + "/GENERAL.fr");
        IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
            UseFolder("fr");
            values.push_back(U8(LookUpMessage(u"GENERAL:1", u"default")));
            values.push_back(Count(MessageCatalogueSize()));
        });
        EXPECT_TRUE(run.completed) << run.failure;
        if (!run.completed) continue;  // a skipped call in a re-run child (TestPlatform.h)
        // A file that was accepted leaves no diagnostic and a catalogue of one section; a refused
        // one leaves a diagnostic and an empty catalogue.
        bool entered = std::string(row.diagnostic).empty();
        EXPECT_EQ(run.values, (std::vector<std::string>{row.expected, entered ? "1" : "0"})) << row.file;
        EXPECT_EQ(run.err, row.diagnostic) << row.file;  // never "Unable to read message file"
    }
}

TEST_F(Catalogue, ATranslatedHeaderWithOtherPlaceholdersIsNotUsedAsAFormat) {
    // The reporters look up their headers as GENERAL:1 and GENERAL:2 and pass them a number. "%s"
    // would read that number as a pointer, so header 1 falls back to the default, while header 2
    // keeps its "%d" and is used.
    WriteMessageFile("GENERAL", "fr", "1:ERREUR %s\n2:AVERTISSEMENT %d :\n");
    IsolatedRun run = RunIsolated([&](std::vector<std::string>&) {
        UseFolder("fr");
        DefaultError(nullptr, u"e");
        DefaultWarning(nullptr, u"w");
    });
    ASSERT_TRUE(run.completed) << run.failure;
    // The line feed in the list only ends the line and is not part of the text, so "w" follows the
    // colon directly.
    EXPECT_EQ(run.out, "\n  ERROR 1: \n  eAVERTISSEMENT 1 :w");
}

TEST_F(Catalogue, HoldsAtMost256Sections) {
    IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
        // Without a folder, sections are entered with no file behind them, so the table can be
        // filled without writing 256 files.
        testsys::SetEnvironment("PELOMSGS", nullptr);
        int last = -1;
        for (int section = 0; section < 256; ++section)
            last = ReadMessageFile(("S" + std::to_string(section)).c_str(), nullptr, nullptr);
        values.push_back(std::to_string(last));
        values.push_back(std::to_string(ReadMessageFile("ONE_MORE", nullptr, nullptr)));
        // A full table must still answer with the default.
        values.push_back(U8(LookUpMessage(u"NEW:1", u"default")));
        ReleaseMessageCatalogue();
        values.push_back(Count(MessageCatalogueSize()));
        // Index 0 again, which shows that the release emptied the table and made it usable once
        // more.
        values.push_back(std::to_string(ReadMessageFile("AGAIN", nullptr, nullptr)));
    });
    ASSERT_TRUE(run.completed) << run.failure;
    EXPECT_EQ(run.values, (std::vector<std::string>{"255", "-1", "default", "0", "0"}));
}

TEST_F(Catalogue, TheFrenchLibraryTranslatesTheReporterHeaders) {
    // A file catalogue is there too, and must not be consulted.
    WriteMessageFile("GENERAL", "fr", "1:from the file %d\n7:file only\n");
    IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
        UseFolder("fr");
        // The macro is a plain string literal; joined to u"" the whole becomes a char16_t literal.
        values.push_back(LoadMessageResourceLibrary(u"" ORVEL_FRENCH_MESSAGES) ? "loaded" : "not loaded");
        // The file has a message 7, so getting the default shows that a loaded library shuts the
        // files out even for numbers it does not know.
        values.push_back(U8(LookUpMessage(u"GENERAL:7", u"default")));
        // No section was entered, which confirms that GENERAL.fr was never opened.
        values.push_back(Count(MessageCatalogueSize()));
        DefaultError(nullptr, u"e%d", 1);
        DefaultError(u"ctx", u"e%d", 2);
        DefaultWarning(nullptr, u"w");
        DefaultWarning(u"ctx", u"w");
    });
    ASSERT_TRUE(run.completed) << run.failure;
    EXPECT_EQ(run.values, (std::vector<std::string>{"loaded", "default", "0"}));
    EXPECT_EQ(run.out,
              "\n  ERREUR 1 : \n  e1"
              "\n  ERREUR 2 : [ctx]\ne2"
              "\n  AVERTISSEMENT 1 :\n  w"
              "\n  AVERTISSEMENT 2 : [ctx]\nw");
    EXPECT_EQ(run.err, "");
}

TEST_F(Catalogue, ALibraryThatAnswers0LeavesEveryDefault) {
    WriteMessageFile("GENERAL", "fr", "1:from the file\n");
    IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
        UseFolder("fr");
        values.push_back(LoadMessageResourceLibrary(u"" ORVEL_SILENT_MESSAGES) ? "loaded" : "not loaded");
        // A 0 from the library hands the caller's own pointer back, and the text for number 1 in
        // the file is not used in its place.
        values.push_back(LookUpMessage(u"GENERAL:1", kErrorHeader) == kErrorHeader ? "default" : "other");
        values.push_back(LookUpMessage(u"GENERAL:17", kErrorHeader) == kErrorHeader ? "default" : "other");
        DefaultError(nullptr, u"e");
    });
    ASSERT_TRUE(run.completed) << run.failure;
    EXPECT_EQ(run.values, (std::vector<std::string>{"loaded", "default", "default"}));
    EXPECT_EQ(run.out, "\n  ERROR 1: \n  e");
}

TEST_F(Catalogue, LibraryFailuresAreShownAndTheFilesServeInstead) {
    WriteMessageFile("GENERAL", "fr", "1:Un\n");
    struct Case {
        const char16_t* path;
        const char* loaded;
        const char* caption;
    };
    // The first path cannot be loaded at all. The second loads but lacks the message function, so
    // the call reports success and the lookup still turns to the files.
    for (Case row : {Case{u"/nonexistent/orvel30msg.so", "not loaded", "Error in loading resource DLL "},
                     Case{u"" ORVEL_NO_FUNCTION_MESSAGES, "loaded", "No message function in DLL "}}) {
        IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
            UseFolder("fr");
            values.push_back(LoadMessageResourceLibrary(row.path) ? "loaded" : "not loaded");
            // Fetched straight after the load, before the lookup does any work of its own, because
            // the parent needs the system's text for exactly this failure.
            values.push_back(U8(platform::LastErrorText().c_str()));
            values.push_back(U8(LookUpMessage(u"GENERAL:1", u"default")));
        });
        EXPECT_TRUE(run.completed) << run.failure;
        if (!run.completed) continue;  // a skipped call in a re-run child (TestPlatform.h)
        ASSERT_EQ(run.values.size(), 3u);
        EXPECT_EQ(run.values[0], row.loaded);
        EXPECT_EQ(run.values[2], "Un");
        // "<caption>: <system text>\n": the system's description of the
        // failure (dlerror, which names the library; FormatMessageW).
        EXPECT_FALSE(run.values[1].empty());
        // The expected line is put together from the system's own text, since its wording differs
        // between platforms.
        EXPECT_EQ(run.err, row.caption + U8(row.path) + ": " + run.values[1] + "\n");
    }
}

TEST_F(Catalogue, LoadingAnotherLibraryReplacesTheFirst) {
    IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
        // With no folder set, any text other than the default must come from a library.
        testsys::SetEnvironment("PELOMSGS", nullptr);
        LoadMessageResourceLibrary(u"" ORVEL_FRENCH_MESSAGES);
        values.push_back(U8(LookUpMessage(u"GENERAL:2", u"default")));
        LoadMessageResourceLibrary(u"" ORVEL_SILENT_MESSAGES);
        values.push_back(U8(LookUpMessage(u"GENERAL:2", u"default")));
        // A load that fails does not bring the French library back: the lookup after it gives the
        // default.
        values.push_back(LoadMessageResourceLibrary(u"/nonexistent.so") ? "loaded" : "not loaded");
        values.push_back(U8(LookUpMessage(u"GENERAL:2", u"default")));
    });
    ASSERT_TRUE(run.completed) << run.failure;
    // The %d is still in place, because LookUpMessage returns the format itself and leaves the
    // formatting to the reporters.
    EXPECT_EQ(run.values,
              (std::vector<std::string>{"\n  AVERTISSEMENT %d :\n  ", "default", "not loaded", "default"}));
}

TEST_F(Catalogue, AnExceptionFromTheLibraryIsShownAndPassedOn) {
    IsolatedRun run = RunIsolated([&](std::vector<std::string>&) {
        LoadMessageResourceLibrary(u"" ORVEL_THROWING_MESSAGES);
        LookUpMessage(u"GENERAL:1", u"default");
    });
    // Here the child is meant to end early: the lookup prints its line and lets the exception
    // travel on, so it reaches the caller of LookUpMessage.
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.failure, "exception: message library failed");
    EXPECT_EQ(run.err, "Error: Abnormal call to message function !\n");
}

TEST_F(Catalogue, LoadAndUnloadBroadcastTheUsageMessage) {
    WriteMessageFile("GENERAL", "fr", "1:Un\n");
    IsolatedRun run = RunIsolated([&](std::vector<std::string>& values) {
        // Created before OnModuleLoad, so that it is already listening when the first broadcast
        // goes out.
        testsys::BroadcastObserver observer;
        UseFolder("fr");
        OnModuleLoad();
        values.push_back(std::to_string(platform::BroadcastCount()));
        values.push_back(U8(LookUpMessage(u"GENERAL:1", u"default")));
        // Without a language NOFILE is entered with no file. Together with GENERAL, which has one,
        // that makes the size of 2 checked below.
        testsys::SetEnvironment("PELOLNG", nullptr);
        LookUpMessage(u"NOFILE:1", u"default");
        values.push_back(Count(MessageCatalogueSize()));
        // Sends the second broadcast and empties the catalogue, so the size read after it is 0.
        OnModuleUnload();
        values.push_back(std::to_string(platform::BroadcastCount()));
        values.push_back(Count(MessageCatalogueSize()));
        values.push_back(std::to_string(platform::LastBroadcastMessage()));
        for (const std::string& name : observer.Received()) values.push_back(name);
    });
    ASSERT_TRUE(run.completed) << run.failure;
    // Six fixed values and the names of two broadcasts; a lost or additional broadcast already
    // fails here.
    ASSERT_EQ(run.values.size(), 8u);
    EXPECT_EQ(run.values[0], "1");
    EXPECT_EQ(run.values[1], "Un");
    EXPECT_EQ(run.values[2], "2");
    EXPECT_EQ(run.values[3], "2");
    EXPECT_EQ(run.values[4], "0");
    // Message numbers registered by name start at 0xC000 on Windows.
    EXPECT_GE(std::stoul(run.values[5]), 0xC000u);
    EXPECT_EQ(run.values[6], "MsgModUsgCntChange") << "the broadcast at load";
    EXPECT_EQ(run.values[7], "MsgModUsgCntChange") << "the broadcast at unload";
}

TEST_F(Catalogue, TheWriterRefusesWhatTheCatalogueCouldNotRead) {
    struct Case {
        const char* name;
        std::string list;
        std::string section;
    };
    // The first list begins with a good line, so the tool must not leave a partly written file
    // behind when a later line is bad. The byte E9 opens a three-byte UTF-8 sequence that the line
    // feed then breaks off. The section of 250 letters does not fit into the 256 byte header with
    // the rest of its contents.
    const Case cases[] = {
        {"a line without a number", "1:One\ntext\n", "GENERAL"},
        {"a number without a colon", "12\n", "GENERAL"},
        {"not UTF-8", "1:Caf\xE9\n", "GENERAL"},
        {"a header longer than its block", "1:One\n", std::string(250, 'S')},
    };
    for (const Case& row : cases) {
        std::string listPath = m_folder + "/bad.txt";
        std::ofstream(listPath, std::ios::binary) << row.list;
        std::string output = m_folder + "/bad.out";
        EXPECT_NE(testsys::RunProgram({ORVEL_MSGFILE_TOOL, row.section, "fr", listPath, output}).exitCode, 0)
            << row.name;
        // The exit code alone would not do: an output file left behind could later be read as a
        // catalogue.
        EXPECT_FALSE(fs::exists(output)) << row.name;
    }
}

TEST(MessageScrambling, DescramblingInvertsScramblingForEveryBlockLength) {
    // Covers the empty block, the shortest ones, a full block of 256 and one byte less.
    for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{255}, size_t{256}}) {
        unsigned char block[256];
        // Gives 11, 48, 85 and so on, modulo 256. As 37 is odd, no value repeats within 256 bytes,
        // so a byte moved to another place would show.
        for (size_t index = 0; index < count; ++index)
            block[index] = static_cast<unsigned char>(index * 37 + 11);
        unsigned char original[256];
        std::copy(block, block + count, original);
        ScrambleBlock(block, count);
        // Blocks of up to two bytes may come out of the scrambling unchanged, so a difference is
        // asked for only above that.
        if (count > 2) {
            EXPECT_FALSE(std::equal(block, block + count, original)) << count;
        }
        // Works in place and takes the same count as the scrambling did.
        DescrambleBlock(block, count);
        EXPECT_TRUE(std::equal(block, block + count, original)) << count;
    }
}

// Every file the tool reads, replaced by something hostile: nothing, noise, a pipe nobody writes
// to, a link to an endless device, a file past the size a reader takes. Each read runs in a child
// process with a deadline and a memory limit, so that a read that waits or swallows without end
// fails the case instead of holding or sinking the suite.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "config/config_file.h"
#include "config/config_folder.h"
#include "config/password.h"
#include "dashboard/dashboard.h"
#include "link/live_data.h"
#include "os/file_read.h"
#include "shell/key_value_table.h"
#include "shell/settings_io.h"
#include "shell/texts.h"
#include "support/case_names.h"
#include "support/temp_dir.h"
#include "support/tool_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define KX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_SANITIZED 1
#endif
#endif

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Far beyond any case that works; a read that waits on a pipe never gets there.
constexpr unsigned DeadlineSeconds = 20;

// What `work` returned in a child process, or why the child gave none.
std::string inChild(const std::function<std::string()>& work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::alarm(DeadlineSeconds);
#ifndef KX_SANITIZED
        // A read without end runs out of memory here, not on the machine.
        const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        // Whatever happens, the child ends here: it must not go on to run the other tests.
        std::string result;
        try {
            result = work();
        } catch (const std::exception& e) {
            result = std::string("threw ") + e.what();
        } catch (...) {
            result = "threw";
        }
        std::size_t done = 0;
        while (done < result.size()) {
            const ssize_t n = ::write(pipeEnds[1], result.data() + done, result.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        result.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status) == SIGALRM
                   ? "still reading after " + std::to_string(DeadlineSeconds) + " s"
                   : "died of signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string randomBytes(std::size_t count) {
    std::string bytes;
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes += static_cast<char>(x & 0xFF);
    }
    return bytes;
}

std::string temperatureTable(int entries) {
    std::string bytes;
    for (int i = 0; i < entries; ++i) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(i - 400));
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    }
    return bytes;
}

// What a reader made of its file, in a word: "read" or "refused" (as a missing file is, or as
// one that cannot be read), then what it did with it.
struct Reader {
    const char* name;
    // The file in the program folder.
    fs::path file;
    // A good file.
    std::string sample;
    // The largest file the reader takes.
    std::uintmax_t cap;
    // Whether an empty file or noise still counts as read. The temperature table refuses both;
    // a language file without the text shows the English one, as a refused file does.
    bool contentIsRead;
    // A file past the cap that is otherwise good; none grows the sample past it.
    std::string overCap;
    std::function<std::string(const fs::path& folder, const fs::path& file)> read;
};

std::string word(bool read) {
    return read ? "read" : "refused";
}

const std::vector<Reader>& readers() {
    static const std::vector<Reader> all{
        {"settings", "KALMIR 5.ini", "Language                     Deutsch {}\r\n", TextFileCap, true, {},
         [](const fs::path& folder, const fs::path&) {
             ProgramPaths paths;
             paths.StartupFolder = folder;
             Settings_Class settings;
             const bool read =
                 LoadSettings(settings, paths, "") == KeyValueTable::LoadStatus::Loaded;
             // A file that cannot be read is never written over.
             const bool saved = SaveSettingsAtExit(settings, paths, builtinSettingsTexts());
             return word(read) + (saved ? " saved" : " kept");
         }},
        {"configuration", "Config/KX000001.cfg", "[Config]\r\nPG_Delay 10 {}\r\n", TextFileCap,
         true, {},
         [](const fs::path&, const fs::path& file) {
             ToolRig rig;
             rig.create();
             std::string said;
             auto heard = rig.tool->configurationFiles.message.connect(
                 [&](int, const std::string& text) { said += text; });
             const auto status = rig.tool->configurationFiles.load(file).status;
             return word(status != ConfigFileStatus::Unreadable) + " " + said;
         }},
        {"configuration log", "Config/Config.log", "KX000007 2015.10.23 line\r\n", TextFileCap,
         true, {},
         [](const fs::path&, const fs::path& file) {
             const fs::path folder = file.parent_path();
             const std::string next = nextCarNumber(folder);
             const bool written = updateConfigurationLog(folder, "KX000001", "KX000001 line");
             return word(written) + " " + next;
         }},
        {"language", "Language/Deutsch.lng", "Deutsch\r\nGas Autogas\r\n", TextFileCap, false, {},
         [](const fs::path& folder, const fs::path&) {
             Settings_Class settings;
             settings.Language = "Deutsch";
             TextService texts(settings, folder / "Language");
             const std::string gas = texts.GetTextOnDemand("Gas");
             return word(gas != "Gas") + " " + gas;
         }},
        {"key-value table", "Designs/Design.txt", "Colour clRed {}\r\n", TextFileCap, true, {},
         [](const fs::path&, const fs::path& file) {
             KeyValueTable table;
             const bool read = table.LoadTable(file);
             KeyValueTable fixed;
             const bool readFixed = fixed.LoadTableFixedWidth(file, 8);
             return word(read) + " " + word(readFixed);
         }},
        {"temperature table", "KALMIR 5.dat", temperatureTable(1024), 2048, false,
         temperatureTable(1025),
         [](const fs::path&, const fs::path& file) {
             TemperatureTable table(file);
             int warnings = 0;
             table.onMissing = [&](const std::string&) { ++warnings; };
             const int tenths = table.lookup(500);
             return word(table.loaded()) + " " + std::to_string(tenths) + " warned " +
                    std::to_string(warnings);
         }},
        {"passwords", "Passwords.txt", "OLDPASS 2014.01.02 03:04:05 {}\r\n", TextFileCap, true, {},
         [](const fs::path&, const fs::path& file) {
             Settings_Class settings;
             RunFlags run;
             FixedClock clock;
             FastPasswordHasher hasher;
             AccessPassword password{{nullptr, nullptr, settings, run, clock, file, &hasher}};
             const bool known = password.isRemembered("OLDPASS");
             password.fields.password1 = "Neu9pw";
             // A file that cannot be read is never written over.
             const bool remembered = password.RememberPassword();
             return word(remembered) + (known ? " known" : "");
         }},
        {"dashboard design", "Design/F1_Design_PM.ini", "Data_Box_Number 1 {}\r\n", TextFileCap,
         true, {},
         [](const fs::path& folder, const fs::path& file) {
             Dashboard board{{folder / "Design", folder / "Config_F1", [] { return true; }}};
             const bool read = board.load(file) == Dashboard::LoadResult::Loaded;
             // A file that cannot be read is never written over.
             const bool saved = board.save();
             return word(read) + (saved ? " saved" : " kept");
         }},
    };
    return all;
}

enum class Hostile { Empty, Noise, Fifo, LinkToZero, OverCap };

struct HostileCase {
    const char* name;
    Hostile kind;
};

const HostileCase HostileCases[] = {
    {"empty", Hostile::Empty},
    {"random_bytes", Hostile::Noise},
    {"fifo", Hostile::Fifo},
    {"link_to_dev_zero", Hostile::LinkToZero},
    {"over_the_cap", Hostile::OverCap},
};

// The reader's file past its cap; a text file is the good one with its tail grown (sparse:
// nothing is written).
void writeOverCap(const fs::path& file, const Reader& reader) {
    if (!reader.overCap.empty()) {
        writeFile(file, reader.overCap);
        return;
    }
    writeFile(file, reader.sample);
    fs::resize_file(file, reader.cap + 1);
}

void makeHostile(const fs::path& file, const Reader& reader, Hostile kind) {
    fs::create_directories(file.parent_path());
    switch (kind) {
        case Hostile::Empty:
            writeFile(file, "");
            break;
        case Hostile::Noise:
            writeFile(file, randomBytes(4096));
            break;
        case Hostile::Fifo:
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            break;
        case Hostile::LinkToZero:
            fs::create_symlink("/dev/zero", file);
            break;
        case Hostile::OverCap:
            writeOverCap(file, reader);
            break;
    }
}

// The hostile file is still what it was: a refused file is never written over.
void expectUntouched(const fs::path& file, const Reader& reader, Hostile kind) {
    std::error_code ec;
    switch (kind) {
        case Hostile::Fifo:
            EXPECT_EQ(fs::symlink_status(file, ec).type(), fs::file_type::fifo);
            break;
        case Hostile::LinkToZero:
            EXPECT_EQ(fs::read_symlink(file, ec), fs::path("/dev/zero"));
            break;
        case Hostile::OverCap:
            EXPECT_GT(fs::file_size(file, ec), reader.cap);
            break;
        default:
            break;
    }
}

class HostileFileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFileTest, EveryReaderRefusesOrReadsWithoutHanging) {
    const Hostile kind = GetParam().kind;
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        TempDir folder;
        const fs::path file = folder.path() / reader.file;
        makeHostile(file, reader, kind);
        const std::string outcome = inChild([&] { return reader.read(folder.path(), file); });
        const bool content = kind == Hostile::Empty || kind == Hostile::Noise;
        const bool mayRead = content && reader.contentIsRead;
        EXPECT_EQ(outcome.substr(0, outcome.find(' ')), word(mayRead)) << outcome;
        expectUntouched(file, reader, kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, ::testing::ValuesIn(HostileCases),
                         CaseNameField{});

// The good files are read, so a refusal above is the hostile file's doing.
TEST(HostileFileTest, EveryReaderReadsItsGoodFile) {
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        TempDir folder;
        const fs::path file = folder.path() / reader.file;
        writeFile(file, reader.sample);
        const std::string outcome = inChild([&] { return reader.read(folder.path(), file); });
        EXPECT_EQ(outcome.substr(0, outcome.find(' ')), "read") << outcome;
    }
}

// What the user is told comes from the system: the configuration file past the cap.
TEST(HostileFileTest, ARefusedConfigurationNamesTheSystemsReason) {
    TempDir folder;
    const Reader& reader = readers()[1];
    const fs::path file = folder.path() / reader.file;
    writeOverCap(file, reader);
    const std::string outcome = reader.read(folder.path(), file);
    EXPECT_EQ(outcome, "refused Cannot read the file \"" + file.string() + "\": " +
                           std::make_error_code(std::errc::file_too_large).message() + ".");
}

// The reading itself: the cap is the last byte taken, and each refusal has its system error.
TEST(ReadWholeFileTest, TakesRegularFilesUpToTheCapAndRefusesTheRest) {
    TempDir dir;
    writeFile(dir.path() / "ten", "0123456789");
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    fs::create_symlink(dir.path() / "ten", dir.path() / "link to ten");
    fs::create_symlink(dir.path() / "nothing", dir.path() / "dangling");
    struct Case {
        const char* file;
        std::uintmax_t cap;
        std::error_code error;
    };
    const Case cases[] = {
        {"ten", 10, {}},
        {"link to ten", 10, {}},
        {"ten", 9, std::make_error_code(std::errc::file_too_large)},
        {"folder", TextFileCap, std::make_error_code(std::errc::is_a_directory)},
        {"pipe", TextFileCap, std::make_error_code(std::errc::not_supported)},
        {"zero", TextFileCap, std::make_error_code(std::errc::not_supported)},
        {"missing", TextFileCap, std::make_error_code(std::errc::no_such_file_or_directory)},
        {"dangling", TextFileCap, std::make_error_code(std::errc::no_such_file_or_directory)},
        {"ten/below a file", TextFileCap, std::make_error_code(std::errc::not_a_directory)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " cap " + std::to_string(c.cap));
        const std::string outcome = inChild([&] {
            const FileRead read = readWholeFile(dir.path() / c.file, c.cap);
            return std::to_string(read.error.value()) + " " + (read.missing() ? "missing " : "") +
                   read.bytes;
        });
        const bool missing = c.error == std::errc::no_such_file_or_directory ||
                             c.error == std::errc::not_a_directory;
        EXPECT_EQ(outcome, std::to_string(c.error.value()) + " " + (missing ? "missing " : "") +
                               (c.error ? "" : "0123456789"));
    }
}

}  // namespace
}  // namespace kx::test

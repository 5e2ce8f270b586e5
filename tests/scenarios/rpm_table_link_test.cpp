// The RPM table between the tool and the simulated controller: read at connection, written and
// read back, nothing sent while unchanged, and whole across corrupted, lost and cut-off replies
// from a controller that carries out every request it receives (it appends each chunk where the
// last one ended and hands out the bytes after the last ones it sent).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim_tool_rig.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Fault = sim::ControllerSim::ReplyFault;

struct RpmSimRig : SimToolRig {
    explicit RpmSimRig(const std::string& version = "4.49") : SimToolRig(withVersion(version)) {
        recordSentFrames();
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Save_Load_Data = false;
        tool->showMessage = [this](int kind, const std::string& text) {
            messages.emplace_back(kind, text);
        };
        tool->afterFormsStart();
        host.advance(6000);
        // The configuration name goes to the controller first, so that a transfer afterwards
        // sends only its own frames.
        tool->sequencer.RequestOperation(Op::StoreName);
        host.advance(2000);
    }
    RpmTable& table() { return tool->rpmTable; }
    int firmware() const { return tool->connection.FirmwareVersion; }
    // Runs an operation to its end; returns the codes of the frames it sent, polling left out.
    std::vector<int> run(const std::function<void()>& start, int ms = 6000) {
        const std::size_t mark = sent.size();
        start();
        host.advance(ms);
        std::vector<int> codes;
        for (const int c : codesSince(mark)) {
            if (c != 35 && c != 40 && c != 39) {
                codes.push_back(c);
            }
        }
        return codes;
    }
    std::vector<Bytes> framesSince(std::size_t from, int code) const {
        std::vector<Bytes> out;
        for (std::size_t i = from; i < sent.size(); ++i) {
            if (sent[i][1] == code) {
                out.push_back(sent[i]);
            }
        }
        return out;
    }
    // What the controller holds, as it stores a written image (without the counts).
    Bytes held() { return controller().rpmImage(); }
    Bytes imageOf(const RpmTableModel& t) {
        const Bytes image = encodeRpmTable(t, firmware());
        return Bytes(image.begin() + 2, image.end());
    }
    // A table whose factors all differ from their neighbours, so that a chunk stored twice or
    // read at the wrong place shows.
    RpmTableModel distinctive() {
        RpmTableModel t = table().table;
        for (int c = 0; c < t.columnCount(); ++c) {
            for (int r = 0; r < t.rowCount(); ++r) {
                t.cells[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] =
                    1 + (c * 31 + r * 7) % 199;
            }
        }
        return t;
    }
    bool told(const std::string& part) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const auto& m) { return m.second.find(part) != std::string::npos; });
    }

    std::vector<std::pair<int, std::string>> messages;
};

int count(const std::vector<int>& codes, int code) {
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

TEST(RpmTableLink, ReadAtConnectionThenAnEditedCellIsWrittenAndReadsBack) {
    struct Case {
        const char* version;
        int columns, rows;
        int readChunks;
        std::vector<int> announced;  // lengths the 49s announce: the record block, then chunks
    };
    const Case cases[] = {
        {"4.49", 13, 24, 6, {6, 67, 67, 67, 67, 67, 47}},
        {"3.05", 8, 12, 2, {6, 67, 65}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RpmSimRig rig(c.version);
        Tool& t = *rig.tool;
        ASSERT_TRUE(t.run.ControllerConnected);
        // The connection read the table: 47, then the chunks of 55.
        const std::vector<int> atConnection = rig.codesSince(0);
        const auto size = std::find(atConnection.begin(), atConnection.end(), 47);
        ASSERT_NE(size, atConnection.end());
        EXPECT_EQ(std::count(size, atConnection.end(), 55), c.readChunks);
        EXPECT_TRUE(rig.table().shown);
        EXPECT_EQ(rig.table().table, defaultRpmTable(c.columns, c.rows));

        rig.table().selectCells({3, 5, 3, 5});
        rig.table().type("1.37");
        rig.table().enter();
        const std::size_t mark = rig.sent.size();
        std::vector<int> expected{49, 50, 46};
        for (std::size_t i = 1; i < c.announced.size(); ++i) {
            expected.insert(expected.end(), {49, 54});
        }
        EXPECT_EQ(rig.run([&] { ASSERT_TRUE(rig.table().transmit()); }), expected);

        const auto announcements = rig.framesSince(mark, 49);
        std::vector<int> lengths;
        for (const Bytes& f : announcements) {
            lengths.push_back(f[2] << 8 | f[3]);
        }
        EXPECT_EQ(lengths, c.announced);
        // The record block holds the car identifier alone; 46 carries the size.
        const Bytes record = rig.framesSince(mark, 50).at(0);
        EXPECT_EQ(record.size(), 6u);
        EXPECT_EQ(record[2], 95);
        const Bytes sizeFrame = rig.framesSince(mark, 46).at(0);
        EXPECT_EQ((std::vector<int>{sizeFrame[2], sizeFrame[3]}),
                  (std::vector<int>{c.columns, c.rows}));
        // The chunks are the image, counts first.
        Bytes written;
        for (const Bytes& f : rig.framesSince(mark, 54)) {
            written.insert(written.end(), f.begin() + 2, f.end() - 1);
        }
        EXPECT_EQ(written, encodeRpmTable(rig.table().table, rig.firmware()));
        EXPECT_EQ(rig.held(), rig.imageOf(rig.table().table));

        // Read back, the controller's table is the tool's.
        const RpmTableModel sent = rig.table().table;
        rig.table().applyDefaults();
        std::vector<int> read(static_cast<std::size_t>(c.readChunks) + 1, 55);
        read.front() = 47;
        EXPECT_EQ(rig.run([&] { ASSERT_TRUE(rig.table().receive()); }), read);
        EXPECT_EQ(rig.table().table, sent);
        EXPECT_EQ(rig.table().table.cells[3][5], 137);
        EXPECT_FALSE(rig.told("RPM table"));
    }
}

TEST(RpmTableLink, AnUnchangedTableSendsNothing) {
    RpmSimRig rig;
    // Just read at connection.
    EXPECT_EQ(rig.run([&] { rig.table().transmit(); }), std::vector<int>{});
    // "Transmit everything" leaves the table out too.
    const std::vector<int> everything =
        rig.run([&] { rig.tool->sequencer.RequestOperation(Op::TransmitEverything); });
    EXPECT_EQ(count(everything, 46) + count(everything, 54), 0);
    EXPECT_EQ(count(everything, 50), 1);  // the configuration goes

    // Once a change went out, the same table again sends nothing.
    rig.table().table = rig.distinctive();
    EXPECT_EQ(count(rig.run([&] { rig.table().transmit(); }), 54), 6);
    EXPECT_EQ(rig.run([&] { rig.table().transmit(); }), std::vector<int>{});
    // With Save_Load_Data "Tr" moves the whole configuration: the table is left out as well.
    rig.tool->settings.Save_Load_Data = true;
    const std::vector<int> combined = rig.run([&] { rig.table().transmit(); });
    EXPECT_EQ(count(combined, 46), 0);
    EXPECT_EQ(count(combined, 51), 1);
}

TEST(RpmTableLink, AFaultyReplyDuringAReadStillYieldsTheRightTable) {
    struct Case {
        const char* what;
        int code;
        int nth;
        Fault fault;
    };
    const Case cases[] = {
        {"first chunk corrupted", 55, 1, Fault::CorruptChecksum},
        {"third chunk corrupted", 55, 3, Fault::CorruptChecksum},
        {"last chunk lost", 55, 6, Fault::Drop},
        {"size lost", 47, 1, Fault::Drop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RpmSimRig rig;
        rig.controller().replayRepeatedRequests(false);
        const RpmTableModel wanted = rig.distinctive();
        rig.table().table = wanted;
        rig.run([&] { rig.table().transmit(); });
        ASSERT_EQ(rig.held(), rig.imageOf(wanted));

        rig.table().applyDefaults();
        rig.controller().faultReplyTo(c.code, c.nth, c.fault);
        const std::vector<int> codes = rig.run([&] { rig.table().receive(); });
        // The read started over from the size.
        EXPECT_EQ(count(codes, 47), 2) << ::testing::PrintToString(codes);
        EXPECT_EQ(rig.table().table, rpmTableRoundTrip(wanted, rig.firmware()));
        EXPECT_FALSE(rig.told("RPM table"));
    }
}

TEST(RpmTableLink, ALostAcknowledgementDuringAWriteLeavesExactlyTheTableSent) {
    struct Case {
        const char* what;
        int code;
        int nth;
        Fault fault;
    };
    const Case cases[] = {
        {"first chunk", 54, 1, Fault::Drop},
        {"third chunk", 54, 3, Fault::Drop},
        {"second chunk, corrupted", 54, 2, Fault::CorruptChecksum},
        // The controller has taken the whole table already: sending it again does no harm.
        {"last chunk", 54, 6, Fault::Drop},
        {"size", 46, 1, Fault::Drop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RpmSimRig rig;
        rig.controller().replayRepeatedRequests(false);
        const RpmTableModel wanted = rig.distinctive();
        rig.table().table = wanted;
        rig.controller().faultReplyTo(c.code, c.nth, c.fault);
        const std::vector<int> codes = rig.run([&] { rig.table().transmit(); });
        // The write started over from the size, and went whole to the end.
        EXPECT_EQ(count(codes, 46), 2) << ::testing::PrintToString(codes);
        EXPECT_EQ(rig.held(), rig.imageOf(wanted));
        EXPECT_EQ(rig.controller().rpmColumns(), 13);
        // It counts as done: nothing goes out again.
        EXPECT_EQ(rig.run([&] { rig.table().transmit(); }), std::vector<int>{});
    }
}

TEST(RpmTableLink, ALinkLostMidTransferSendsTheWholeTableNextTime) {
    RpmSimRig rig;
    const RpmTableModel wanted = rig.distinctive();
    rig.table().table = wanted;

    // A short silence after two chunks: the write starts over and ends whole.
    int chunks = 0;
    ScopedConnection cut = rig.tool->exchange.frameSent.connect([&](const Bytes& f) {
        if (f[1] == 54 && ++chunks == 2) {
            rig.controller().silenceUntil(rig.host.nowMs() + 1500);
        }
    });
    std::vector<int> codes = rig.run([&] { rig.table().transmit(); });
    EXPECT_GE(count(codes, 46), 2);
    EXPECT_EQ(rig.held(), rig.imageOf(wanted));
    EXPECT_TRUE(rig.tool->run.ControllerConnected);
    cut.disconnect();

    // Unplugged after two chunks: the controller keeps the table it had, the tool forgets what
    // the controller holds, and after the reconnection a table goes out whole.
    rig.table().clear();
    const Bytes cleared = rig.imageOf(rig.table().table);
    chunks = 0;
    cut = rig.tool->exchange.frameSent.connect([&](const Bytes& f) {
        if (f[1] == 54 && ++chunks == 2) {
            rig.controller().setUnplugged(true);
        }
    });
    rig.run([&] { rig.table().transmit(); }, 8000);
    EXPECT_FALSE(rig.tool->run.ControllerConnected);
    EXPECT_TRUE(rig.table().controllerImage().empty());
    EXPECT_EQ(rig.held(), rig.imageOf(wanted));
    cut.disconnect();

    rig.controller().setUnplugged(false);
    rig.host.advance(8000);
    ASSERT_TRUE(rig.tool->run.ControllerConnected);
    // The connection read what the controller holds.
    EXPECT_EQ(rig.table().table, rpmTableRoundTrip(wanted, rig.firmware()));
    rig.table().clear();
    codes = rig.run([&] { rig.table().transmit(); });
    EXPECT_EQ(count(codes, 46), 1);
    EXPECT_EQ(count(codes, 54), 6);
    EXPECT_EQ(rig.held(), cleared);
}

TEST(RpmTableLink, AWriteCutShortByAnotherOperationIsSentAgainInFull) {
    RpmSimRig rig;
    const Bytes before = rig.held();
    const RpmTableModel wanted = rig.distinctive();
    rig.table().table = wanted;
    int chunks = 0;
    ScopedConnection cut = rig.tool->exchange.frameSent.connect([&](const Bytes& f) {
        if (f[1] == 54 && ++chunks == 2) {
            // The user asks for something else: it takes the place of the rest of the write.
            rig.tool->sequencer.RequestOperation(Op::ReadCalibration);
        }
    });
    std::vector<int> codes = rig.run([&] { rig.table().transmit(); });
    cut.disconnect();
    ASSERT_EQ(count(codes, 54), 2);
    EXPECT_EQ(count(codes, 37), 1);
    EXPECT_EQ(rig.held(), before);

    codes = rig.run([&] { rig.table().transmit(); });
    EXPECT_EQ(count(codes, 46), 1);
    EXPECT_EQ(count(codes, 54), 6);
    EXPECT_EQ(rig.held(), rig.imageOf(wanted));
}

TEST(RpmTableLink, ATransferTheLineKeepsBreakingIsGivenUpAndTheLinkGoesOn) {
    RpmSimRig rig;
    rig.controller().replayRepeatedRequests(false);
    const RpmTableModel held = rig.table().table;
    rig.controller().dropEvery(4);

    std::vector<int> codes = rig.run([&] { rig.table().receive(); }, 20000);
    EXPECT_EQ(count(codes, 47), 1 + Sequencer::MaxTransferRestarts);
    EXPECT_TRUE(rig.told("RPM table could not be read"));
    EXPECT_EQ(rig.table().table, held);

    const RpmTableModel wanted = rig.distinctive();
    rig.table().table = wanted;
    codes = rig.run([&] { rig.table().transmit(); }, 20000);
    EXPECT_EQ(count(codes, 46), 1 + Sequencer::MaxTransferRestarts);
    EXPECT_TRUE(rig.told("RPM table could not be sent whole"));
    EXPECT_TRUE(rig.tool->run.ControllerConnected);
    // Polling went on all the while.
    EXPECT_GT(count(rig.codesSince(rig.sent.size() - 10), 35), 0);

    // On a sound line the next transmission sends the table.
    rig.controller().dropEvery(0);
    codes = rig.run([&] { rig.table().transmit(); });
    EXPECT_EQ(count(codes, 46), 1);
    EXPECT_EQ(rig.held(), rig.imageOf(wanted));
}

TEST(RpmTableLink, TheDefaultTableIsAskedForAndSent) {
    for (const MessageButton answer : {MessageButton::No, MessageButton::Yes}) {
        RpmSimRig rig;
        Tool& t = *rig.tool;
        const RpmTableModel edited = rig.distinctive();
        t.rpmTable.table = edited;
        rig.run([&] { t.rpmTable.transmit(); });
        ASSERT_EQ(rig.held(), rig.imageOf(edited));

        t.askRpmTableDefaults();
        rig.host.advance(500);
        ASSERT_TRUE(t.messages.shown);
        EXPECT_EQ(t.messages.body, t.text("Error_Sure"));
        const std::vector<int> codes = rig.run([&] { t.messages.answer(answer); });
        if (answer == MessageButton::Yes) {
            EXPECT_EQ(t.rpmTable.table, defaultRpmTable(13, 24));
            EXPECT_EQ(count(codes, 46), 1);
            EXPECT_EQ(rig.held(), rig.imageOf(defaultRpmTable(13, 24)));
        } else {
            EXPECT_EQ(t.rpmTable.table, edited);
            EXPECT_EQ(codes, std::vector<int>{});
        }
    }
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void replaceLine(std::string& text, const std::string& key, const std::string& value) {
    const auto at = text.find("\r\n" + key + " ");
    ASSERT_NE(at, std::string::npos) << key;
    const auto end = text.find("\r\n", at + 2);
    text.replace(at, end - at, "\r\n" + key + " " + value + " {}");
}

TEST(RpmTableLink, AFileTableGoesOutWithEverythingAndAHostileOneIsRefused) {
    struct Case {
        const char* what;
        const char* key;
        const char* value;
        bool refused;
    };
    const Case cases[] = {
        {"a cell edited in the file", "Cell_2_4", "1,45", false},
        {"twenty columns", "Cols_Number", "20", true},
        {"an odd row count", "Rows_Number", "23", true},
        {"a speed that wraps the period word", "Cols_2", "400", true},
        {"a time past 25.5 ms", "Rows_24", "30.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RpmSimRig rig;
        Tool& t = *rig.tool;
        const fs::path file = t.configurationFiles.folder() / "KX000077.cfg";
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(t.configurationFiles.chooseSaveFile(file));
        ASSERT_TRUE(t.configurationFiles.saveCurrent().ok());
        std::string text = readText(file);
        replaceLine(text, c.key, c.value);
        std::ofstream(file, std::ios::binary) << text;

        const RpmTableModel before = rig.table().table;
        ASSERT_TRUE(t.configurationFiles.load(file).ok());
        const std::vector<int> codes =
            rig.run([&] { t.sequencer.RequestOperation(Op::TransmitEverything); });
        EXPECT_EQ(rig.told("RPM table of the file cannot be used"), c.refused);
        if (c.refused) {
            EXPECT_EQ(rig.table().lastFileLoad().status, RpmTableFileLoad::Refused);
            EXPECT_EQ(rig.table().table, before);
            EXPECT_EQ(count(codes, 46) + count(codes, 54), 0);
        } else {
            EXPECT_EQ(rig.table().table.cells[2][4], 145);
            EXPECT_EQ(count(codes, 46), 1);
            EXPECT_EQ(rig.held(), rig.imageOf(rig.table().table));
        }
    }
}

TEST(RpmTableLink, FirmwareWithoutATableIsNeverAskedForOne) {
    RpmSimRig rig("4.20");
    ASSERT_TRUE(rig.tool->run.ControllerConnected);
    const std::vector<int> atConnection = rig.codesSince(0);
    EXPECT_EQ(count(atConnection, 47), 0);
    EXPECT_FALSE(rig.table().shown);
    EXPECT_FALSE(rig.table().transmit());
    EXPECT_FALSE(rig.table().receive());
    const std::vector<int> read =
        rig.run([&] { rig.tool->sequencer.RequestOperation(Op::ReadEverything); });
    EXPECT_EQ(count(read, 47) + count(read, 55), 0);
    EXPECT_EQ(count(read, 36), 1);
    rig.table().table = rig.distinctive();
    const std::vector<int> written =
        rig.run([&] { rig.tool->sequencer.RequestOperation(Op::TransmitEverything); });
    EXPECT_EQ(count(written, 46) + count(written, 54), 0);
    EXPECT_EQ(count(written, 51), 1);
    EXPECT_TRUE(rig.tool->run.ControllerConnected);
}

}  // namespace
}  // namespace kx::test

// A download with offsets that activates (WRITE BUFFER mode 07h, the tape
// flash's default and the flash of ENCPROD-62 processors) acts on the piece
// the device finds last: that piece is an activation, and the device is
// asked who it is right before it. Another device put in the place between
// pieces gets no activating piece, and the refusal names the pieces it may
// hold. One put there after the last piece is found before the verdict:
// the run fails, never "success" beside "another ... answers".
#include "firmwareimagelayout.h"
#include "simtrace.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

using json = nlohmann::json;

class ActivatingDownload : public VornTest {
protected:
    // `base` with the one scripted `step`, written for a run.
    std::string with(const std::string& base, const json& step)
    {
        json d = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (base + ".json")));
        d["script"] = json::array({step});
        std::ofstream(dir / "machine.json") << d.dump();
        return (dir / "machine.json").string();
    }
};

// The first moment of the change once the command numbered `sequence`
// arrived (0: none).
unsigned long momentAt(const SimTrace& trace, std::uint64_t sequence)
{
    for (const auto& moment : trace.moments)
        if (moment.second >= sequence)
            return moment.first;
    return 0;
}

// The first moment of the change after the command `cdb` first reached
// `model` (0: none).
unsigned long momentAfter(const SimTrace& trace, const std::string& model, const std::vector<unsigned>& cdb)
{
    for (const SimCommand& c : trace.commands)
        if (c.model == model && c.cdb == cdb)
            return momentAt(trace, c.sequence);
    return 0;
}

TEST_F(ActivatingDownload, ADeviceReplacedBeforeTheLastPieceGetsNothingThatActivates)
{
    // 200000 bytes in pieces of 8000h: six whole pieces and 3392 bytes at
    // 30000h; an ENCPROD-62 processor takes pieces of 1000h: 10000 bytes
    // end with 1808 bytes at 2000h.
    write("tape.img", SimFirmwareImage(5, "T200", 200000, 3));
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    const std::string tape = "AC:2967214010,TD:3 OPERATION_WRITE_FLASH_TAPE_DRIVE --image tape.img "
                             "ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE=32768";
    const std::string sep = "AC:2967214010,S:19 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
                            "--activate OPERATION_DISCOVER_SEPS";
    const std::vector<unsigned> tapeLast = {0x3B, 0x07, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0D, 0x40, 0x00};
    const std::vector<unsigned> sepLast = {0x3B, 0x07, 0x00, 0x00, 0x20, 0x00, 0x00, 0x07, 0x10, 0x00};
    const json tapeSwap = {{"swap_disk", {{"disk", "ciss-a:tape"}, {"serial", "SWAPTAPE01"}}}};
    const json sepSwap = {{"swap_disk", {{"disk", "sep62"}, {"serial", "RPLSEP62"}}}};
    struct Case {
        const char* name;
        const char* machine;
        std::string run;
        json step;
        std::string logged;
        std::vector<unsigned> last;
        long moment;  // -1: right after the last piece
        std::vector<std::string> words;
    } cases[] = {
        {"tape, five pieces before the last", "rack-server", tape, tapeSwap, "ciss-a:tape", tapeLast, 6,
         {"another tape drive than the one discovered answers at AC:2967214010,TD:3",
          "the piece that may activate was not sent: WRITE BUFFER mode 07h", "3392 bytes at offset 30000h",
          "6 pieces of WRITE BUFFER mode 07h", "at offsets 0h to 28000h went out after it last answered as discovered"}},
        {"tape, right before the last piece", "rack-server", tape, tapeSwap, "ciss-a:tape", tapeLast, 10,
         {"another tape drive than the one discovered answers at AC:2967214010,TD:3",
          "the piece that may activate was not sent", "3392 bytes at offset 30000h"}},
        {"tape, after the last piece", "rack-server", tape, tapeSwap, "ciss-a:tape", tapeLast, -1,
         {"after the change's commands another tape drive than the one discovered answers at AC:2967214010,TD:3",
          "they may have reached it"}},
        {"ENCPROD-62 processor, two pieces before the last", "enclosure-server", sep, sepSwap, "sep62", sepLast, 7,
         {"another enclosure processor than the one discovered answers at AC:2967214010,S:19",
          "the piece that may activate was not sent: WRITE BUFFER mode 07h", "1808 bytes at offset 2000h",
          "2 pieces of WRITE BUFFER mode 07h", "at offsets 0h to 1000h went out after it last answered as discovered"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + ": " + c.name);
        unsigned long moment = static_cast<unsigned long>(c.moment);
        if (c.moment < 0) {
            fs::remove(dir / "moments");
            const Outcome plain =
                vornSim("--sim-moments moments " + std::string(c.machine) + " run " + c.run + " --yes </dev/null");
            ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
            moment = momentAfter(readSimTrace(dir / "moments"), c.logged, c.last);
            ASSERT_NE(moment, 0u) << "the change sends no such piece";
        }
        fs::remove(dir / "sim.log");
        const Outcome r = vornSim("--script-during-change " + std::to_string(moment) + " '" +
                                      with(c.machine, c.step) + "' run " + c.run + " --yes </dev/null",
                                  dir / "sim.log");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_FALSE(contains(r.out, "Status: success")) << r.out;
        for (const std::string& words : c.words)
            EXPECT_TRUE(contains(r.err, words)) << words << "\n" << r.err;
        const std::string log = readFile(dir / "sim.log");
        // Nothing that activates reached the one put in the place before
        // the last piece: not the last piece, no other activation.
        if (c.moment >= 0)
            for (const std::string& reached : reachedReplacement(log, c.logged)) {
                const std::size_t tab = reached.find('\t');
                const std::vector<unsigned> bytes = hexBytes(reached.substr(tab + 1));
                EXPECT_NE(bytes, c.last) << reached;
                const SendGate::Sent sent = sentOf(reached.substr(0, tab), bytes, 0);
                EXPECT_FALSE(sent.activation && sent.row != nullptr &&
                             sent.row->effect == SendGate::CommandKind::ACTIVATES)
                    << reached;
            }
    }
}

}  // namespace

// The words of a refusal come from what was sent, not from whether the
// device was asked before: a processor of an adapter's flash by product
// put in the place after the question right before its activation (0Fh)
// takes the activation, and the refusal at its next command says that the
// activation went out after it last answered, not only that nothing more
// was sent.
TEST_F(ActivatingDownload, TheRefusalNamesWhatWentOutSinceTheDeviceLastAnswered)
{
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    const std::string run = "HBA:4166875301 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
                            "ATTR_NAME_PRODUCT_ID=ENCPROD-48 --activate OPERATION_DISCOVER_SEPS --yes </dev/null";
    fs::remove(dir / "moments");
    const Outcome plain = vornSim("--sim-moments moments enclosure-server run " + run);
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    const SimTrace trace = readSimTrace(dir / "moments");
    // The processor's last command before its activation: the question.
    const std::vector<unsigned> activation = {0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0};
    const SimCommand* question = nullptr;
    for (const SimCommand& c : trace.commands) {
        if (c.model != "hsep48b")
            continue;
        if (c.cdb == activation)
            break;
        question = &c;
    }
    ASSERT_NE(question, nullptr);
    const unsigned long moment = momentAt(trace, question->sequence);
    ASSERT_NE(moment, 0u);
    fs::remove(dir / "sim.log");
    const Outcome r = vornSim("--script-during-change " + std::to_string(moment) + " '" +
                                  with("enclosure-server", {{"swap_disk", {{"disk", "hsep48b"}, {"serial", "RPLSEP48"}}}}) +
                                  "' run " + run,
                              dir / "sim.log");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(readFile(dir / "sim.log"), "replaced:hsep48b\tCSMI SSP\t3B 0F")) << "the step came after the activation";
    EXPECT_TRUE(contains(r.err, "another enclosure processor than the one discovered answers at "
                                "HBA:4166875301,S:500605B000EE203E"))
        << r.err;
    // Nothing after the activation goes to the processor's place (the
    // adapter's resume is the adapter's own): the look after the change
    // finds the other processor and says what went out to it.
    EXPECT_TRUE(contains(r.err, "WRITE BUFFER mode 0Fh (activate deferred microcode) went out after it last answered "
                                "as discovered; they may have reached it"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "nothing more was sent to it; ")) << "nothing said sent before what went out\n" << r.err;
}

// The command line as storage administrators use it, on simulated machines:
// the tree table, device selectors, argument lists and refusals, batches,
// consent and progress for firmware changes, revisions before and after,
// watching for changes, the debug log, and the JSON shapes.
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "simfirmwareimage.h"

using namespace E2e;

namespace {

// ordered_json keeps keys as they stand in the document, while nlohmann::json sorts them by name.
// The tests that compare key order with keys() need this type; the others parse with the plain
// one.
typedef nlohmann::ordered_json Ordered;

const std::string ALLOW = "OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY";
const std::string FLASH = "OPERATION_WRITE_FLASH_PHYSICAL_DRIVE";
// hba-server: the SAS disk behind expander E1 (revision E101), its adapter,
// the NVMe adapter and the direct disk's volume.
const std::string E1DISK = "NONVLPD:166708523";
const std::string CSMI_HBA = "HBA:4166875301";
const std::string NVME_HBA = "HBA:2870009343";
// A volume's id is its adapter's id, a comma and its own part, so this one starts with the text of
// CSMI_HBA. row() compares whole words and so does not mix the two up.
const std::string SDA_VOLUME = "HBA:4166875301,SV:VSN_CSMIDIRECT/dev/sda";

// Splits at blanks and takes a run of them as one gap, so expected cells do not depend on column
// widths. A cell with blanks inside becomes several words: "physical drive" is two entries in the
// expected lists below.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string word;
    while (in >> word)
        out.push_back(word);
    return out;
}

// The table row whose first word is `id`.
std::string row(const std::string& table, const std::string& id)
{
    // The line comes back with its indentation, which the tests use to check the depth in the
    // tree. No match gives an empty string, and tests of a hidden device rely on that; if two rows
    // share an id, the first wins.
    std::istringstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> w = words(line);
        if (!w.empty() && w.front() == id)
            return line;
    }
    return std::string();
}

// Gives the keys in document order, so comparing the result with a list checks missing, added and
// moved keys at once. The value has to be an object: nlohmann's iterators have no key() for array
// elements.
std::vector<std::string> keys(const Ordered& object)
{
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.push_back(it.key());
    return out;
}

// Every JSON document starts with the two version keys, then `rest`.
void expectShape(const std::string& text, const std::vector<std::string>& rest, const std::string& what)
{
    Ordered document;
    // A fatal assertion leaves this helper but not the test that called it. A caller that parses
    // the same text again gets the parse exception there.
    ASSERT_NO_THROW(document = Ordered::parse(text)) << what << "\n" << text;
    std::vector<std::string> expected = {"vorn_version", "json_format_version"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    // The whole list is compared, so a new key in vorn's output fails here until the caller's
    // `rest` names it in its place.
    EXPECT_EQ(keys(document), expected) << what;
    EXPECT_EQ(document["json_format_version"], 1) << what;
    // rfind with position 0 can match only at the start, so it answers 0 for a prefix and npos
    // otherwise. "1.0.7" passes; "1.10.0" does not, because its third character is followed by a 0
    // and not by a dot.
    EXPECT_EQ(document["vorn_version"].get<std::string>().rfind("1.0.", 0), 0u) << what;
}

// The helpers write their files into the test's `dir` under names made from their arguments. A
// second call with the same machine name or revision overwrites the first file, so use one copy
// before making the next.
class Administrators : public VornTest {
protected:
    // A copy of a named machine with text replaced and a script added.
    fs::path machine(const std::string& name, const std::string& from = "", const std::string& to = "",
                     const nlohmann::json& script = nlohmann::json())
    {
        // The replacement works on the raw text before it is parsed, so it also reaches keys and
        // parts of longer strings. Put the JSON quotes into `from` and `to` to replace whole
        // strings only.
        std::string text = readFile(fs::path(VORN_SIM_MACHINES_DIR) / (name + ".json"));
        for (std::string::size_type at = from.empty() ? std::string::npos : text.find(from);
             at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        // The edited text must still be JSON: a replacement that breaks it throws here, before
        // vorn-sim is started.
        nlohmann::json description = nlohmann::json::parse(text);
        // A null script, the default, leaves the description as it is. An empty array is not null
        // and would replace a script that is already there.
        if (!script.is_null())
            description["script"] = script;
        const fs::path path = dir / (name + "-copy.json");
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is handed out.
        std::ofstream(path) << description.dump();
        return path;
    }

    fs::path image(const std::string& revision)
    {
        // The size of 8192 matters beyond this helper: the progress test expects "image 8192
        // bytes" and "sent 8192 of 8192 bytes" from this image.
        const std::vector<std::uint8_t> bytes = Sim::FirmwareImage(Sim::ImageKind::DISK, revision, 8192);
        const fs::path path = dir / (revision + ".bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // vorn-sim with stdin, stdout and stderr on a pseudo-terminal; `input`
    // is typed once the program runs. Answers all the terminal showed.
    Outcome onTerminal(const std::string& args, const std::string& input = std::string())
    {
        return runSimOnTerminal(dir, args, input);
    }
};

TEST_F(Administrators, DiscoverPrintsATableWithColumns)
{
    // Both streams are checked: a healthy machine must give its table on standard output and leave
    // standard error empty, so a new warning in discover fails here.
    Outcome r = vornSim("hba-server discover");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream in(r.out);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(words(header),
              (std::vector<std::string>{"ID", "TYPE", "NODE", "MODEL", "SERIAL", "FIRMWARE", "SIZE", "STATUS"}));
    // Children are indented below their parent, two blanks a level.
    EXPECT_EQ(row(r.out, "MR:0").rfind("MR:0 ", 0), 0u) << r.out;
    EXPECT_EQ(row(r.out, "AC:2967214010").rfind("  AC:2967214010 ", 0), 0u) << r.out;
    // Six blanks are three levels at two blanks each, so the disk must stand three levels below
    // MR:0. The blank after the id keeps a longer id with the same start from matching.
    EXPECT_EQ(row(r.out, E1DISK).rfind("      " + E1DISK + " ", 0), 0u) << r.out;
    // An empty cell leaves no word behind: E1DISK has no NODE, so its model follows its type
    // directly. The cases therefore check the order of the filled cells, not the column each one
    // stands in.
    struct Case {
        std::string id;
        std::vector<std::string> cells;
    } cases[] = {
        {"MR:0", {"MR:0", "root"}},
        {"AC:2967214010", {"AC:2967214010", "controller", "/dev/sg0", "VORN", "Sim", "Veldra", "S100i", "4.02", "OK"}},
        {CSMI_HBA, {CSMI_HBA, "adapter", "/dev/mpt2ctl", "VORN", "Sim", "H11", "Host", "Bus", "Adapter", "HBAHSERIAL",
                    "20.0-0.0", "OK"}},
        {"HBA:4166875301,SE:500605B0001E103E",
         {"HBA:4166875301,SE:500605B0001E103E", "enclosure", "ENCMODEL-09", "E1SEP0001", "0102"}},
        {E1DISK, {E1DISK, "physical", "drive", "SIMDISK", "SAS", "1.2TB", "SSD", "E1DISK0", "E101", "1.1T"}},
        {"NONVLPD:770253685", {"NONVLPD:770253685", "physical", "drive", "/dev/nvme0n1", "SIM", "NVME", "3.2TB", "4K",
                               "NVMEH000001", "2.0.1", "2.9T", "predictive", "failure"}},
        {SDA_VOLUME, {SDA_VOLUME, "volume", "/dev/sda", "SIMDISK", "SAS", "600GB", "CSMIDIRECT", "558.9G"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(words(row(r.out, c.id)), c.cells) << c.id << "\n" << r.out;

    // -o picks the columns in its order; --bytes gives SIZE exactly.
    Outcome picked = vornSim("hba-server discover -o size,ID,node --bytes");
    // The column names were given as "size,ID,node": their case does not matter, and the header
    // shows them in upper case in the order asked for.
    ASSERT_EQ(picked.status, 0) << picked.err;
    EXPECT_EQ(words(picked.out.substr(0, picked.out.find('\n'))), (std::vector<std::string>{"SIZE", "ID", "NODE"}));
    // row() cannot find this line, because its first word is now the size and not the id, so whole
    // lines are compared. 600127266816 bytes divided by 1024 three times is 558.9, the 558.9G of
    // the table above.
    bool listed = false;
    std::istringstream lines(picked.out);
    for (std::string line; std::getline(lines, line);)
        listed = listed || words(line) == std::vector<std::string>{"600127266816", SDA_VOLUME, "/dev/sda"};
    EXPECT_TRUE(listed) << picked.out;

    Outcome bad = vornSim("hba-server discover -o ID,COLOUR");
    // An unknown column is a mistake of the command line: status 2, and not even a header on
    // standard output.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(contains(bad.err, "unknown column 'COLOUR'")) << bad.err;
}

TEST_F(Administrators, DevicesAreNamedByIdNodePciAddressOrSerial)
{
    // Maps what the user types to the id that must answer. /dev/nvme0 names the adapter, while the
    // drive behind it has the node /dev/nvme0n1. A PCI address works with its domain 0000 or
    // without it.
    const std::map<std::string, std::string> cases = {
        {"MR:0", "MR:0"},
        {E1DISK, E1DISK},
        {"/dev/nvme0", NVME_HBA},
        {"/dev/sda", SDA_VOLUME},
        {"0000:07:00.0", CSMI_HBA},
        {"07:00.0", CSMI_HBA},
        {"0000:09:00.0", NVME_HBA},
        {"E1DISK0", E1DISK},
        {"HBAHSERIAL", CSMI_HBA},
    };
    for (const auto& c : cases) {
        // The selector is quoted for the shell, and the answer is read as JSON so that the id is
        // compared exactly instead of being searched for in text.
        Outcome r = vornSim("hba-server show '" + c.first + "' --json");
        ASSERT_EQ(r.status, 0) << c.first << "\n" << r.err;
        EXPECT_EQ(nlohmann::json::parse(r.out)["id"], c.second) << c.first;
    }

    // Two drives with one serial: neither is picked, both are listed.
    const fs::path twins = machine("hba-server", "\"E2DISK0\"", "\"E1DISK0\"");
    // The copy gives the drive with serial E2DISK0 the serial of E1DISK0. The replaced text
    // includes the quotes, so longer strings that merely contain the serial stay as they were.
    Outcome ambiguous = vornSim("'" + twins.string() + "' show E1DISK0");
    EXPECT_EQ(ambiguous.status, 2);
    EXPECT_EQ(ambiguous.out, "");
    EXPECT_TRUE(contains(ambiguous.err, "vorn: 'E1DISK0' matches 2 devices")) << ambiguous.err;
    // The newlines on both sides make this match a complete line: two blanks, the id, two blanks
    // and the type. The user can copy the id from it to name one of the two drives.
    EXPECT_TRUE(contains(ambiguous.err, "\n  " + E1DISK + "  physical drive\n")) << ambiguous.err;
    EXPECT_TRUE(contains(ambiguous.err, "\n  NONVLPD:4113497947  physical drive\n")) << ambiguous.err;

    // One selector of each form that matches nothing: an id, a node, a PCI address and a serial.
    // They share one message and status 2, the same status as for an ambiguous serial.
    for (const char* none : {"NO:1", "/dev/sdz", "0000:42:00.0", "NOSUCHSERIAL"}) {
        Outcome r = vornSim(std::string("hba-server show '") + none + "'");
        EXPECT_EQ(r.status, 2) << none;
        EXPECT_TRUE(contains(r.err, std::string("vorn: no device '") + none + "'")) << r.err;
    }
}

TEST_F(Administrators, OperationsDescribeTheirArguments)
{
    Outcome r = vorn("operations MR:0 --arguments");
    ASSERT_EQ(r.status, 0) << r.err;
    // The expected text is one unbroken block, so it fixes the indentation and the order of
    // arguments and values too. "(current)" stands beside the default because nothing in this
    // process has set the mask type.
    EXPECT_TRUE(contains(r.out, "  " + ALLOW + "\n      ATTR_NAME_MASK_TYPE  single  string  closed\n"
                                               "          = ATTR_VALUE_MASK_TYPE_DISABLED  (default)  (current)\n"
                                               "          = ATTR_VALUE_MASK_TYPE_ENABLED\n"
                                               "      ATTR_NAME_CONTROLLER_NAME  multiple  string  closed\n"))
        << r.out;

    Outcome j = vorn("operations MR:0 --arguments --json");
    ASSERT_EQ(j.status, 0) << j.err;
    expectShape(j.out, {"id", "operations"}, "operations --arguments");
    const Ordered document = Ordered::parse(j.out);
    // Without this flag the test would pass if the operation were missing from the list, since the
    // checks on its arguments would then not run.
    bool found = false;
    for (const Ordered& operation : document["operations"]) {
        // This stands before the skip on purpose: the two keys are checked for all listed
        // operations, the details below for one.
        EXPECT_EQ(keys(operation), (std::vector<std::string>{"name", "arguments"}));
        if (operation["name"] != ALLOW)
            continue;
        found = true;
        const Ordered& mask = operation["arguments"][0];
        EXPECT_EQ(keys(mask), (std::vector<std::string>{"name", "cardinality", "type", "range", "default", "current",
                                                        "values", "arguments"}));
        EXPECT_EQ(mask["name"], "ATTR_NAME_MASK_TYPE");
        EXPECT_EQ(mask["cardinality"], "ATTR_VALUE_CARDINALITY_SINGLE");
        EXPECT_EQ(mask["default"], "ATTR_VALUE_MASK_TYPE_DISABLED");
        // "current" is an array even for an argument of single cardinality, while "default" is a
        // plain string. A reader of the JSON has to treat the two differently.
        EXPECT_EQ(mask["current"], Ordered::array({"ATTR_VALUE_MASK_TYPE_DISABLED"}));
        EXPECT_EQ(keys(mask["values"][0]), (std::vector<std::string>{"value", "default", "current", "arguments"}));
        EXPECT_EQ(operation["arguments"][1]["cardinality"], "ATTR_VALUE_CARDINALITY_MULTIPLE");
    }
    EXPECT_TRUE(found) << j.out;
}

// Refused before anything runs: no result is printed and nothing is set.
TEST_F(Administrators, RunRefusesValuesOutsideTheRangeAndRepeatedSingleArguments)
{
    struct Case {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_SOMETIMES",
         "vorn: value 'ATTR_VALUE_MASK_TYPE_SOMETIMES' of 'ATTR_NAME_MASK_TYPE' is outside its range: one of "
         "ATTR_VALUE_MASK_TYPE_DISABLED, ATTR_VALUE_MASK_TYPE_ENABLED"},
        {"ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_ENABLED ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_DISABLED",
         "vorn: argument 'ATTR_NAME_MASK_TYPE' of " + ALLOW + " takes a single value; it was given 2 times"},
        {"ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_DISABLED ATTR_NAME_CONTROLLER_NAME=NOT_A_CONTROLLER",
         "vorn: value 'NOT_A_CONTROLLER' of 'ATTR_NAME_CONTROLLER_NAME' is outside its range"},
    };
    for (const Case& c : cases) {
        const fs::path lines = dir / "lines";
        std::ofstream(lines) << "run MR:0 " << ALLOW << " " << c.arguments << "\n"
                             << "operations MR:0 --arguments\n";
        // A setting dies with its process, so a second run of vorn could not show whether the
        // refused line had set something. The batch asks in the same process, and --keep-going
        // lets it get to that question after the refusal.
        Outcome refused = vornSim("hba-server batch '" + lines.string() + "' --keep-going");
        // The second line of the batch succeeds, yet the status of the refused first line is the
        // one that vorn ends with.
        EXPECT_EQ(refused.status, 2) << c.arguments;
        // The message has to be the first thing on standard error. What follows it, such as the
        // batch's own words, is left open.
        EXPECT_EQ(refused.err.rfind(c.message, 0), 0u) << c.arguments << "\n" << refused.err;
        // Nothing ran: no result, and the mask type in force is the default.
        EXPECT_FALSE(contains(refused.out, "ATTR_NAME_STATUS")) << refused.out;
        // In the repeated-argument case the first value is ENABLED. Had it been applied before the
        // second was refused, "(current)" would stand beside ENABLED and this text would be
        // missing.
        EXPECT_TRUE(contains(refused.out, "= ATTR_VALUE_MASK_TYPE_DISABLED  (default)  (current)")) << refused.out;
    }
    // A multiple-value argument may be given many times.
    Outcome many = vorn("-q run MR:0 " + ALLOW +
                        " ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_ENABLED"
                        " ATTR_NAME_CONTROLLER_NAME=ATTR_VALUE_CONTROLLER_NAME_MODEL_235"
                        " ATTR_NAME_CONTROLLER_NAME=ATTR_VALUE_CONTROLLER_NAME_MODEL_236");
    EXPECT_EQ(many.status, 0) << many.err;
}

// A module-wide setting made on one line applies to the lines after it; on
// its own it dies with the process.
TEST_F(Administrators, BatchKeepsModuleWideSettingsForLaterCommands)
{
    // Denies one controller model by name. On hba-server this takes AC:2967214010 out of the
    // listing, which the checks below use as the sign that the setting is in force.
    const std::string deny = "run MR:0 " + ALLOW +
                             " ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_DISABLED"
                             " ATTR_NAME_CONTROLLER_NAME=ATTR_VALUE_CONTROLLER_NAME_MODEL_234";
    // The file also tries the reader: a comment line, an empty line, leading blanks and a quoted
    // column list must all be accepted.
    const fs::path lines = dir / "lines";
    std::ofstream(lines) << "# the controller, then denied\n"
                         << "discover -o ID,TYPE\n\n"
                         << deny << "\n"
                         << "  discover -o 'ID,TYPE'\n";
    Outcome r = vornSim("hba-server batch '" + lines.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // The status line of the denying run cuts the output in two. The controller must be listed in
    // the part before it and be gone from the part after it.
    const std::string::size_type second = r.out.find("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS");
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_FALSE(row(r.out.substr(0, second), "AC:2967214010").empty()) << r.out;
    EXPECT_TRUE(row(r.out.substr(second), "AC:2967214010").empty()) << r.out;
    // In a batch the setting does reach later commands, so the note that it lasts only for this
    // process must not appear. The run on its own, further down, must print it.
    EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;

    std::ofstream(lines) << deny << "\ndiscover -o ID,TYPE\n";
    Outcome denied = vornSim("hba-server batch - < '" + lines.string() + "'");
    EXPECT_EQ(denied.status, 0) << denied.err;
    EXPECT_TRUE(row(denied.out, "AC:2967214010").empty()) << denied.out;
    // The adapter is still listed. This shows that discover ran and hid the controller alone,
    // because an empty output would satisfy the check above as well.
    EXPECT_FALSE(row(denied.out, CSMI_HBA).empty()) << denied.out;
    // Only '-' is standard input: an empty name (an unset variable in a
    // script) is a mistake of the command line, and nothing runs.
    Outcome empty = vornSim("hba-server batch '' < '" + lines.string() + "'");
    EXPECT_EQ(empty.status, 2);
    // The file is on standard input and would run if '' were taken for '-', so the empty output
    // shows that it was not read as commands.
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "vorn: batch: the file name is empty: name a file of commands, or '-' for standard input\n");

    // Alone, the setting lasts for its own process only, and says so.
    Outcome alone = vornSim("hba-server " + deny);
    EXPECT_EQ(alone.status, 0);
    EXPECT_TRUE(contains(alone.err, "vorn: note: " + ALLOW + " sets a module-wide switch that lasts only for this "
                                                            "process"))
        << alone.err;

    // The first failure stops the batch and gives its status, unless
    // --keep-going; a batch never runs a batch.
    std::ofstream(lines) << "show NO:1\nrun MR:0 NO_SUCH_OPERATION\nbatch other\ndiscover -o ID\n";
    Outcome stopped = vornSim("hba-server batch '" + lines.string() + "'");
    EXPECT_EQ(stopped.status, 2);
    EXPECT_EQ(stopped.out, "");
    EXPECT_TRUE(contains(stopped.err, "vorn: batch stopped at line 1 (exit status 2)")) << stopped.err;
    Outcome going = vornSim("hba-server batch '" + lines.string() + "' --keep-going");
    EXPECT_EQ(going.status, 2);
    EXPECT_TRUE(contains(going.err, "unknown operation 'NO_SUCH_OPERATION'")) << going.err;
    EXPECT_TRUE(contains(going.err, "vorn: batch line 3: a batch cannot run another batch")) << going.err;
    EXPECT_FALSE(row(going.out, "MR:0").empty()) << going.out;

    Outcome unreadable = vornSim("hba-server batch '" + (dir / "missing").string() + "'");
    // A file that cannot be read gives status 1, apart from the 2 used for mistakes in the command
    // line itself.
    EXPECT_EQ(unreadable.status, 1);
}

// Firmware changes ask first: without a terminal only --yes lets them run,
// and a refusal comes before anything is discovered or sent.
TEST_F(Administrators, FirmwareChangesNeedConsent)
{
    // The -v matters: it would write each command sent to standard error. The exact comparison of
    // the refusal below therefore also proves that no command went out.
    const std::string run = "hba-server -v run E1DISK0 " + FLASH + " --image '" + image("E999").string() + "'";
    Outcome refused = vornSim(run + " < /dev/null");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "vorn: " + FLASH +
                               " changes firmware or data and there is no terminal to ask on: give --yes to run it "
                               "(nothing was sent)\n");

    Outcome yes = vornSim(run + " --yes < /dev/null");
    // --yes is enough on its own: standard input is /dev/null here, and no question is asked.
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_TRUE(contains(yes.out, "Firmware after: E999\n")) << yes.out;

    // On a terminal the question is asked; only y or yes goes on.
    Outcome declined = onTerminal(run, "n\n");
    EXPECT_EQ(declined.status, 2) << declined.out;
    // The question names the device by its id though it was given by serial. It shows firmware
    // E101 again after the flash above because each vorn-sim run starts afresh from the machine
    // description.
    EXPECT_TRUE(contains(declined.out, "changes the firmware or data of " + E1DISK +
                                           " (physical drive, SIMDISK SAS 1.2TB SSD, firmware E101). Go on? [y/N]"))
        << declined.out;
    EXPECT_TRUE(contains(declined.out, "vorn: not confirmed: nothing was sent")) << declined.out;
    EXPECT_FALSE(contains(declined.out, "Firmware after")) << declined.out;

    Outcome confirmed = onTerminal(run, "yes\n");
    EXPECT_EQ(confirmed.status, 0) << confirmed.out;
    EXPECT_TRUE(contains(confirmed.out, "Firmware after: E999")) << confirmed.out;
}

// Progress goes to a terminal only, and -q silences it.
TEST_F(Administrators, ProgressIsShownOnATerminalOnly)
{
    // The text starts with a blank and leaves out the machine name, so the runs below can put -v
    // or -q between the two. --yes keeps the consent question out of the terminal's output.
    const std::string flash = " run E1DISK0 " + FLASH + " --yes --image '" + image("E999").string() + "'";
    const std::string run = "hba-server" + flash;
    Outcome terminal = onTerminal(run);
    EXPECT_EQ(terminal.status, 0) << terminal.out;
    EXPECT_TRUE(contains(terminal.out, E1DISK + ": " + FLASH + ": sending the image, image 8192 bytes, ")) << terminal.out;
    // The bytes sent are those the command log reports for data-out
    // commands.
    EXPECT_TRUE(contains(terminal.out, E1DISK + ": " + FLASH + ": done, sent 8192 of 8192 bytes (100%), "))
        << terminal.out;
    Outcome verbose = onTerminal("hba-server -v" + flash);
    // With -v the command log goes to the same terminal. Both the final progress line and the log
    // lines must come through whole.
    EXPECT_TRUE(contains(verbose.out, ": done, sent 8192 of 8192 bytes (100%), ")) << verbose.out;
    EXPECT_TRUE(contains(verbose.out, "Dir:Out,DBS:")) << verbose.out;

    Outcome quiet = onTerminal("hba-server -q" + flash);
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_FALSE(contains(quiet.out, "sending the image")) << quiet.out;

    // The same flash without a terminal. --yes lets it run, and the progress must not turn up on
    // either stream, so scripts that capture the output see none of it.
    Outcome pipe = vornSim(run);
    EXPECT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(pipe.err, "");
    EXPECT_FALSE(contains(pipe.out, "sending the image")) << pipe.out;
}

// The device is read again after a flash; a success that changed nothing
// is called out, and --verify fails it.
TEST_F(Administrators, FlashShowsRevisionsBeforeAndAfter)
{
    // Ends with a blank after --image, so the quoted path of the image has to be appended
    // directly.
    const std::string run = "hba-server run E1DISK0 " + FLASH + " --yes --image ";
    Outcome changed = vornSim(run + "'" + image("E999").string() + "' --verify");
    EXPECT_EQ(changed.status, 0) << changed.err;
    // When the revision did change, --verify adds no words of its own: standard error stays empty.
    EXPECT_EQ(changed.err, "");
    EXPECT_TRUE(contains(changed.out, "Firmware before: E101\nFirmware after: E999\n")) << changed.out;

    // A drive that takes the image and reports success, yet keeps running
    // its old firmware: the user is told, and --verify fails the run.
    const fs::path kept = dir / "kept.json";
    {
        nlohmann::json description =
            nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "hba-server.json"));
        // The simulator knows the drive by its own name, e1:disk0, not by the id or the serial
        // that vorn takes. This is the drive with the serial E1DISK0.
        description["firmware_kept"] = nlohmann::json::array({"e1:disk0"});
        std::ofstream(kept) << description.dump();
    }
    const std::string same = "'" + kept.string() + "' run E1DISK0 " + FLASH + " --yes --image '" +
                             image("E999").string() + "'";
    Outcome unchanged = vornSim(same);
    // Without --verify an unchanged revision is a warning only: the status stays 0 because the
    // drive reported success.
    EXPECT_EQ(unchanged.status, 0) << unchanged.err;
    EXPECT_TRUE(contains(unchanged.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS\n")) << unchanged.out;
    EXPECT_TRUE(contains(unchanged.out, "Firmware before: E101\nFirmware after: E101\n")) << unchanged.out;
    EXPECT_EQ(unchanged.err, "vorn: warning: " + E1DISK + " still runs firmware E101 after " + FLASH +
                                 " reported success, and reports no pending revision\n");

    Outcome verified = vornSim(same + " --verify --json");
    // The same run with --verify ends with status 1. A script that relies on the exit status has
    // to give the option to notice an unchanged revision.
    EXPECT_EQ(verified.status, 1);
    EXPECT_TRUE(contains(verified.err, "(--verify)")) << verified.err;
    expectShape(verified.out, {"success", "status", "status_text", "attributes", "firmware"}, "run --json");
    const Ordered result = Ordered::parse(verified.out);
    // "success" repeats what the device reported and stays true although vorn ends with 1. The
    // outcome of the comparison is in firmware.verdict, so a reader of the JSON needs both.
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(keys(result["firmware"]), (std::vector<std::string>{"before", "after", "pending", "device_found_after",
                                                                "verdict", "reason", "attribute", "devices"}));
    EXPECT_EQ(result["firmware"]["verdict"], "unchanged");
    EXPECT_EQ(result["firmware"]["before"], "E101");
    EXPECT_EQ(result["firmware"]["after"], "E101");
    // The key is there with null when no revision is pending, which matches the words "reports no
    // pending revision" in the warning above.
    EXPECT_TRUE(result["firmware"]["pending"].is_null());
}

// Runs vorn-sim in the background with stdout to a file; answers its pid.
pid_t spawn(const fs::path& cwd, const std::string& args, const fs::path& out)
{
    // A failed fork answers -1, which the caller checks before it signals the pid: kill with -1
    // would signal every process it may reach.
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves with _exit, not exit, so it does not run the test program's exit
        // handlers or flush its copied buffers a second time.
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        // The "exec" in the command makes vorn-sim take over the shell's process, so the pid
        // answered is vorn-sim's own: the signal reaches it and waitpid tells how it ended.
        // Standard error goes to the same file, so a stray message there fails the checks of the
        // lines.
        execl("/bin/sh", "sh", "-c",
              (std::string("exec '") + VORN_SIM_BIN + "' " + args + " > '" + out.string() + "' 2>&1").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST_F(Administrators, WatchReportsRemovalAdditionAndChange)
{
    // Each poll sees one scripted step: drive 2 of the first controller goes,
    // comes back, then a disk behind the first adapter reports a new
    // revision. The controller's own drive count follows the drive.
    const nlohmann::json script = nlohmann::json::parse(R"([
        {"remove_physical": {"controller": "ciss-a", "drive": 2}},
        {"add_physical": {"controller": "ciss-a", "drive": 2}},
        {"disk_revision": {"disk": "hba0:disk0", "revision": "B777"}}])");
    // The new variable hides the member function of the same name already in its own initializer,
    // hence `this->`.
    const fs::path machine = this->machine("rack-server", "", "", script);
    const std::string pd = "AC:2967214010,PD:2.0";

    const std::string controller = "AC:2967214010";

    // Runs `watch` until the disk's new revision shows, then interrupts it;
    // without a count it runs until SIGINT, and dies of it once its output
    // is written.
    auto watch = [&](const std::string& options, const fs::path& out) {
        const pid_t pid = spawn(dir, "'" + machine.string() + "' watch --interval 1" + options, out);
        ASSERT_GT(pid, 0);
        // B777 belongs to the last scripted step, so once it shows, the earlier events are in the
        // file too. The wait is at most 600 times 100 ms, one minute; if the revision never comes,
        // the run is still interrupted and the checks of the events fail.
        for (int i = 0; i < 600 && !contains(readFile(out), "B777"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(kill(pid, SIGINT), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The process must have died of the signal itself. An ordinary exit, even one with a
        // status such as 130, does not pass.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    };

    // Text. The controller republishes its own counts as drives come and go;
    // those changes are set apart, the drive's and the disk's events must come
    // in order and alone.
    const fs::path textOut = dir / "watch.txt";
    watch("", textOut);
    // A fatal assertion inside the lambda ends the lambda only, so the test has to stop here by
    // itself before it reads a file that may be incomplete.
    if (HasFatalFailure())
        return;
    const std::string text = readFile(textOut);
    std::vector<std::vector<std::string>> lines, own;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> w = words(line);
        // Guards the reads of w[1] and w[2] below; the shortest event line has a time, an event
        // and an id.
        ASSERT_GE(w.size(), 3u) << text;
        EXPECT_EQ(w[0].size(), 19u) << w[0];  // 2026-12-12T21:40:05
        (w[1] == "changed" && w[2] == controller ? own : lines).push_back(w);
    }
    const std::vector<std::vector<std::string>> expected = {
        {"removed", pd, "physical", "drive"},
        {"added", pd, "physical", "drive"},
        {"changed", "NONVLPD:1492722427", "physical", "drive", "Firmware:", "A001", "->", "B777"},
    };
    // Fatal, because the loop below uses the same index for both lists.
    ASSERT_EQ(lines.size(), expected.size()) << text;
    // The first word of each line is the time, which differs from run to run, so the comparison
    // starts at the second.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::vector<std::string>(lines[i].begin() + 1, lines[i].end()), expected[i]) << text;
    // The controller's physical drive count follows the drive both ways.
    const std::vector<std::string> down = {"changed", controller, "controller", "Physical", "drive", "count:", "5", "->", "4"};
    const std::vector<std::string> up = {"changed", controller, "controller", "Physical", "drive", "count:", "4", "->", "5"};
    // Each direction has to be seen exactly once: 5 to 4 when the drive goes, 4 to 5 when it
    // returns. Other changes the controller reports about itself are neither counted nor refused.
    std::size_t downs = 0, ups = 0;
    for (const std::vector<std::string>& w : own) {
        const std::vector<std::string> event(w.begin() + 1, w.end());
        downs += event == down;
        ups += event == up;
    }
    EXPECT_EQ(downs, 1u) << text;
    EXPECT_EQ(ups, 1u) << text;

    // With a count it stops by itself after that many events.
    Outcome counted = vornSim("'" + machine.string() + "' watch --interval 1 --count 2");
    // The script starts over for this process, so two events are sure to come. With a count, watch
    // ends normally with status 0 instead of by a signal.
    ASSERT_EQ(counted.status, 0) << counted.err;
    EXPECT_EQ(std::count(counted.out.begin(), counted.out.end(), '\n'), 2) << counted.out;

    // JSON, one object a line.
    const fs::path out = dir / "watch.out";
    watch(" --json", out);
    if (HasFatalFailure())
        return;
    std::istringstream jin(readFile(out));
    std::vector<Ordered> events, counts;
    while (std::getline(jin, line)) {
        // The shape is the same for all events: one that has no attribute or values still carries
        // their keys, as the null checked below shows.
        expectShape(line, {"time", "event", "id", "type", "attribute", "old_value", "new_value"}, "watch --json");
        Ordered event = Ordered::parse(line);
        // The same separation as for the text: the controller's own changes are taken out, and
        // only its drive count is kept, so that `events` holds just the three scripted steps.
        if (event["event"] == "ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE" && event["id"] == controller) {
            if (event["attribute"] == "ATTR_NAME_PHYSICAL_DRIVE_COUNT")
                counts.push_back(event);
            continue;
        }
        events.push_back(event);
    }
    // The order matters here, unlike in the text check: the first event must be the fall to 4 and
    // the second the return to 5.
    ASSERT_EQ(counts.size(), 2u) << readFile(out);
    EXPECT_EQ(counts[0]["old_value"], "5");
    EXPECT_EQ(counts[0]["new_value"], "4");
    EXPECT_EQ(counts[1]["new_value"], "5");
    ASSERT_EQ(events.size(), 3u) << readFile(out);
    EXPECT_EQ(events[0]["event"], "ATTR_VALUE_EVENT_QUALIFIER_DELETED_DEVICE");
    EXPECT_EQ(events[0]["id"], pd);
    EXPECT_EQ(events[0]["type"], "ATTR_VALUE_TYPE_PHYSICAL_DRIVE");
    EXPECT_TRUE(events[0]["attribute"].is_null());
    EXPECT_EQ(events[1]["event"], "ATTR_VALUE_EVENT_QUALIFIER_NEW_DEVICE");
    EXPECT_EQ(events[1]["id"], pd);
    EXPECT_EQ(events[2]["event"], "ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE");
    EXPECT_EQ(events[2]["attribute"], "ATTR_NAME_FIRMWARE_REVISION");
    EXPECT_EQ(events[2]["old_value"], "A001");
    EXPECT_EQ(events[2]["new_value"], "B777");
}

TEST_F(Administrators, VerboseWritesTheCommandsSent)
{
    Outcome plain = vornSim("hba-server discover -o ID");
    EXPECT_EQ(plain.err, "");
    Outcome verbose = vornSim("hba-server -v discover -o ID");
    ASSERT_EQ(verbose.status, 0);
    // The command log goes to standard error, so -v leaves the output that a script reads
    // unchanged to the byte.
    EXPECT_EQ(verbose.out, plain.out);
    EXPECT_TRUE(contains(verbose.err, "] BMIC(11,00000000) Dir:In,DBS:1024\n")) << verbose.err.substr(0, 2000);
    EXPECT_TRUE(contains(verbose.err, "] BMIC(11) Status:OK\n"));
    // Data dumps only with -vv.
    const std::string header = "]       00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
    // The header is the column line of a data dump. One -v logs the commands and their status
    // without it.
    EXPECT_FALSE(contains(verbose.err, header));
    // Here the option follows the command, while -v stood before it: both places are accepted.
    Outcome dumps = vornSim("hba-server discover -vv -o ID");
    EXPECT_TRUE(contains(dumps.err, header));
    // -q keeps errors only.
    Outcome quiet = vornSim("hba-server -q show NO:1");
    EXPECT_EQ(quiet.status, 2);
    EXPECT_TRUE(contains(quiet.err, "vorn: no device 'NO:1'")) << quiet.err;
}

// Every command's JSON starts with the version keys and keeps its keys in
// the documented order.
TEST_F(Administrators, JsonOfEveryCommandHasItsDocumentedShape)
{
    Outcome discover = vornSim("hba-server discover --json");
    expectShape(discover.out, {"root"}, "discover");
    const Ordered tree = Ordered::parse(discover.out)["root"];
    // "attributes" is left out unless --attributes is given, and then it comes before "children",
    // as the second run checks.
    EXPECT_EQ(keys(tree), (std::vector<std::string>{"id", "type", "children"}));
    EXPECT_EQ(keys(tree["children"][0]), (std::vector<std::string>{"id", "type", "children"}));
    Outcome attributes = vornSim("hba-server discover --json --attributes");
    EXPECT_EQ(keys(Ordered::parse(attributes.out)["root"]),
              (std::vector<std::string>{"id", "type", "attributes", "children"}));

    Outcome show = vornSim("hba-server show /dev/sda --json");
    expectShape(show.out, {"id", "type", "attributes", "associations"}, "show");
    EXPECT_EQ(Ordered::parse(show.out)["attributes"]["ATTR_NAME_VOLUME_BUS_TYPE"], "ATTR_VALUE_VOLUME_BUS_TYPE_SCSI");

    Outcome operations = vornSim("hba-server operations MR:0 --json");
    expectShape(operations.out, {"id", "operations", "unavailable", "activated_by_run"}, "operations");
    EXPECT_EQ(keys(Ordered::parse(operations.out)["operations"][0]), (std::vector<std::string>{"name", "kind", "discovered_device_only"}));

    Outcome run = vornSim("hba-server -q run MR:0 " + ALLOW + " ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_DISABLED --json");
    // A run that sets a switch has no "firmware" key; the flash test above expects that key as a
    // fifth one after these four.
    expectShape(run.out, {"success", "status", "status_text", "attributes"}, "run");
}

}  // namespace

// The command line at its edges: output that cannot be written, odd and
// mistyped arguments, hostile texts in error lines.
#include "vornrun.h"

#include <nlohmann/json.hpp>

using namespace E2e;

namespace {

const std::string OPERATION = "OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY";

class CliEdge : public VornTest {};

// Exactly one line on stderr, starting with "vorn: ".
void expectOneErrorLine(const Outcome& r, const std::string& args)
{
    EXPECT_EQ(r.err.rfind("vorn: ", 0), 0u) << args << "\n" << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args << "\n" << r.err;
}

// Output lost on a full disk or a closed standard output is a failure,
// never a success; a command that failed anyway keeps its own status.
TEST_F(CliEdge, OutputThatCannotBeWrittenFailsTheCommand)
{
    struct Case {
        const char* args;
        int status;
        const char* reason;
    } cases[] = {
        {"discover >/dev/full", 1, "No space left on device"},
        {"discover --json --attributes >/dev/full", 1, "No space left on device"},
        {"show MR:0 --json >/dev/full", 1, "No space left on device"},
        {"operations MR:0 >/dev/full", 1, "No space left on device"},
        {"--help >/dev/full", 1, "No space left on device"},
        {"--version >/dev/full", 1, "No space left on device"},
        {"run --help >/dev/full", 1, "No space left on device"},
        {"discover >&-", 1, "Bad file descriptor"},
        {"show NO:1 >/dev/full", 2, nullptr},
    };
    for (const Case& c : cases) {
        Outcome r = vorn(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        if (c.reason) {
            EXPECT_EQ(r.err, std::string("vorn: the output could not be written: ") + c.reason + "\n") << c.args;
        } else {
            expectOneErrorLine(r, c.args);
        }
    }
    Outcome ok = vorn("discover >/dev/null");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.err, "");
}

// An argument name the operation does not take is refused before anything
// runs: a misspelt controller name would otherwise be dropped and a deny
// list silently emptied.
TEST_F(CliEdge, ArgumentNamesTheOperationDoesNotTakeAreRefused)
{
    const char* runs[] = {
        "ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_DISABLED ATTR_NAME_CONTROLER_NAME=ATTR_VALUE_CONTROLLER_NAME_MODEL_101",
        "'ATTR NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_DISABLED'",
        "ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_DISABLED \"$(printf 'N\\377\\033')=1\" --json",
        "-- ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_DISABLED -x=1",
    };
    for (const char* arguments : runs) {
        const std::string args = "run MR:0 " + OPERATION + " " + arguments;
        Outcome r = vorn(args);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << args;
        expectOneErrorLine(r, args);
        EXPECT_TRUE(contains(r.err, "is not one that " + OPERATION +
                                        " takes (it takes ATTR_NAME_MASK_TYPE, ATTR_NAME_CONTROLLER_NAME)"))
            << args << "\n"
            << r.err;
    }
}

// Values the operation's closed list does not hold are refused before
// anything runs, whatever they are: '=' inside, empty, very long, not
// UTF-8, starting with '-'. The value comes back on one line, escaped and cut
// after 200 characters.
TEST_F(CliEdge, OddValuesOutsideTheListAreRefusedAndEchoedSafely)
{
    const std::string name = "ATTR_NAME_CONTROLLER_NAME=";
    struct Case {
        const char* value;
        const char* echoed;
    } cases[] = {
        {"a=b=c", "'a=b=c'"},
        {"''", "''"},
        {"\"$(head -c 100000 /dev/zero | tr '\\0' A)\"", nullptr},
        {"\"$(printf 'M\\377\\302\\233')\"", "'M\\xFF\\xC2\\x9B'"},
        {"-x", "'-x'"},
        {"'two words'", "'two words'"},
    };
    for (const Case& c : cases) {
        const std::string args =
            "run MR:0 " + OPERATION + " ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_DISABLED " + name + c.value + " --json";
        Outcome r = vorn(args);
        EXPECT_EQ(r.status, 2) << c.value << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.value;
        expectOneErrorLine(r, c.value);
        EXPECT_LT(r.err.size(), 1200u) << c.value;
        if (c.echoed)
            EXPECT_EQ(r.err.rfind(std::string("vorn: value ") + c.echoed + " of 'ATTR_NAME_CONTROLLER_NAME' is outside", 0), 0u)
                << r.err;
        else
            EXPECT_EQ(r.err.rfind("vorn: value '" + std::string(200, 'A') + "...' of", 0), 0u) << r.err;
    }
}

// An unknown option is named, also where a required argument is missing.
TEST_F(CliEdge, UnknownOptionsAreNamed)
{
    const char* cases[] = {"show -x", "run MR:0 -x", "operations --jsn MR:0", "discover -x"};
    for (const char* args : cases) {
        Outcome r = vorn(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        expectOneErrorLine(r, args);
        EXPECT_TRUE(contains(r.err, "not expected: -")) << args << "\n" << r.err;
    }
}

// Control characters, C1 controls and escape sequences in a device or
// operation name or a stray argument reach the terminal escaped, on one
// line.
TEST_F(CliEdge, HostileNamesInErrorsAreEscaped)
{
    struct Case {
        const char* args;
        const char* shown;
    } cases[] = {
        {"show \"$(printf 'M\\033[2J\\nR')\"", "vorn: no device 'M\\x1B[2J\\x0AR'"},
        {"operations \"$(printf 'M\\302\\233')\"", "vorn: no device 'M\\xC2\\x9B'"},
        {"run MR:0 \"$(printf 'OP\\r\\033]0;x\\007')\"", "vorn: unknown operation 'OP\\x0D\\x1B]0;x\\x07'"},
        {"\"$(printf 'frob\\033[2J')\"", "vorn: The following argument was not expected: frob\\x1B[2J"},
        {"show MR:0 \"$(printf '\\033[2J')\"", "vorn: The following argument was not expected: \\x1B[2J"},
        // Direction overrides and isolates, zero-width and byte-order marks:
        // a name holding them would show reversed or hidden.
        {"show \"$(printf 'S\\342\\200\\256X')\"", "vorn: no device 'S\\xE2\\x80\\xAEX'"},
        {"show \"$(printf 'S\\342\\201\\246X\\342\\201\\251')\"", "vorn: no device 'S\\xE2\\x81\\xA6X\\xE2\\x81\\xA9'"},
        {"show \"$(printf 'S\\342\\200\\213\\342\\200\\217X')\"", "vorn: no device 'S\\xE2\\x80\\x8B\\xE2\\x80\\x8FX'"},
        {"show \"$(printf '\\357\\273\\277S')\"", "vorn: no device '\\xEF\\xBB\\xBFS'"},
        // The raw commands' own options, read before anything is discovered.
        {"run MR:0 OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 --yes "
         "--data-out \"$(printf 'nofile\\033]0;TITLE\\007')\"",
         "vorn: --data-out 'nofile\\x1B]0;TITLE\\x07' cannot be opened"},
        {"run MR:0 OPERATION_READ_BMIC_COMMAND --data-in 4 --bmic \"$(printf '11\\033[31mX')\"",
         "vorn: --bmic opcode: '11\\x1B[31mX' is not a number"},
    };
    for (const Case& c : cases) {
        Outcome r = vorn(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        expectOneErrorLine(r, c.args);
        EXPECT_EQ(r.err.rfind(c.shown, 0), 0u) << c.args << "\n" << r.err;
    }
}

}  // namespace

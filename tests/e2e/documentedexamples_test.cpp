// The examples the README and the manual page give, taken from the
// documents themselves and run against a simulated machine: an example
// that no longer does what its text says fails here.
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

std::string source(const std::string& relative)
{
    return readFile(fs::path(VORN_SOURCE_DIR) / relative);
}

std::string trimmedRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The README's example command lines: the indented lines starting with
// "vorn " between "## Using vorn" and the next top-level section, without
// their comments.
std::vector<std::string> readmeExamples(const std::string& readme)
{
    std::vector<std::string> out;
    const size_t from = readme.find("\n## Using vorn");
    const size_t to = readme.find("\n## ", from + 1);
    std::istringstream lines(readme.substr(from, to == std::string::npos ? std::string::npos : to - from));
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 9, "    vorn ") != 0)
            continue;
        line = line.substr(4);
        const size_t comment = line.find("  #");
        out.push_back(trimmedRight(comment == std::string::npos ? line : line.substr(0, comment)));
    }
    return out;
}

// The lines the README shows as a batch file ("# commands.txt" and what
// follows, up to the blank line).
std::string readmeBatchFile(const std::string& readme)
{
    const std::string mark = "    # commands.txt\n";
    const size_t at = readme.find(mark);
    if (at == std::string::npos)
        return std::string();
    std::string out;
    std::istringstream lines(readme.substr(at + mark.size()));
    for (std::string line; std::getline(lines, line) && line.compare(0, 4, "    ") == 0;)
        out += line.substr(4) + "\n";
    return out;
}

// The manual page's EXAMPLES lines (between .nf and .fi), unescaped.
std::vector<std::string> manualExamples(const std::string& page)
{
    std::vector<std::string> out;
    const size_t section = page.find(".SH EXAMPLES");
    const size_t begin = page.find(".nf\n", section);
    const size_t end = page.find(".fi\n", begin);
    std::istringstream lines(page.substr(begin + 4, end - begin - 4));
    for (std::string line; std::getline(lines, line);) {
        std::string plain;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == '\\')) {
                plain += line[++i];
                continue;
            }
            plain += line[i];
        }
        if (!plain.empty())
            out.push_back(plain);
    }
    return out;
}

class DocumentedExamples : public VornTest {
protected:
    // Runs an example as a shell line, `vorn` being the simulated rack
    // server with a state kept in the test's folder.
    Outcome example(const std::string& line)
    {
        std::ofstream(dir / "example.sh") << "vorn() { '" << VORN_SIM_BIN << "' --state '" << (dir / "S").string()
                                          << "' rack-server \"$@\"; }\n"
                                          << line << "\n";
        return runProgram("/bin/sh", dir, "example.sh </dev/null", dir / ".stderr");
    }

    // What an example needs that the documents leave to the reader, and
    // the examples that cannot run here, each with why. Returns the line
    // to run, or "" to pass it over.
    std::string prepared(const std::string& line)
    {
        // Forms with placeholders in capitals or brackets are synopses.
        if (contains(line, "[") || contains(line, " DEVICE "))
            return std::string();
        // watch runs until it is interrupted, and the simulated machine
        // does not change by itself.
        if (contains(line, "vorn watch"))
            return std::string();
        std::string run = line;
        // The placeholder serial number and image: a disk of the rack
        // server and an image of its kind. A flash asks for consent on a
        // terminal; the test has none.
        const std::string serial = "SERIAL123";
        if (contains(run, serial)) {
            run.replace(run.find(serial), serial.size(), "HBA0DISK0");
            const std::vector<unsigned char> image = SimFirmwareImage(1, "B002", 20000, 7);
            std::ofstream(dir / "fw.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        }
        if (contains(run, "OPERATION_WRITE_FLASH"))
            run += " --yes";
        return run;
    }
};

TEST_F(DocumentedExamples, ReadmeAndManualExamplesRunOnTheSimulatedMachine)
{
    const std::string readme = source("README.md");
    std::ofstream(dir / "commands.txt") << readmeBatchFile(readme);
    std::vector<std::string> examples = readmeExamples(readme);
    ASSERT_FALSE(examples.empty()) << "no examples found in the README";
    const std::vector<std::string> manual = manualExamples(source("client/doc/vorn.1"));
    ASSERT_FALSE(manual.empty()) << "no examples found in the manual page";
    examples.insert(examples.end(), manual.begin(), manual.end());
    for (const std::string& line : examples) {
        const std::string run = prepared(line);
        if (run.empty())
            continue;
        const Outcome r = example(run);
        EXPECT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
        EXPECT_FALSE(contains(r.err, "vorn: warning")) << line << "\n" << r.err;
        // A batch that changes the controller list still finds controllers.
        if (contains(line, "batch"))
            EXPECT_TRUE(contains(r.out, " controller ")) << line << "\n" << r.out;
    }
}

// The SMP request limit the parser applies is the one the README, the
// manual page and the command's help give.
TEST_F(DocumentedExamples, SmpLimitsAreTheParsers)
{
    const std::string tooLong = "--smp 4010" + std::string(2 * 1020, '0') + " --response 8";
    const Outcome refused = vorn("run HBA:1 OPERATION_SEND_SMP_COMMAND " + tooLong);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_TRUE(contains(refused.err, "2 to 1018 bytes")) << refused.err;
    const Outcome response = vorn("run HBA:1 OPERATION_SEND_SMP_COMMAND --smp 4010 --response 1017");
    EXPECT_EQ(response.status, 2) << response.err;
    EXPECT_TRUE(contains(response.err, "1 to 1016")) << response.err;

    const Outcome help = vorn("run --help");
    const std::vector<std::string> texts = {help.out, source("client/doc/vorn.1")};
    for (const std::string& text : texts) {
        std::string flat = text;
        for (char& c : flat)
            if (c == '\n')
                c = ' ';
        EXPECT_TRUE(contains(flat, "2 to 1018 bytes")) << text;
        EXPECT_TRUE(contains(flat, "1 to 1016")) << text;
        EXPECT_TRUE(contains(flat, "frame type")) << text;
    }
    const std::string readme = source("README.md");
    EXPECT_TRUE(contains(readme, "2 to 1018 bytes given to\n`--smp`")) << "README";
    EXPECT_TRUE(contains(readme, "SMP responses up to 1016 bytes")) << "README";
    EXPECT_FALSE(contains(readme, "function byte on")) << "README";
}

} // namespace

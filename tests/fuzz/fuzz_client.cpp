// The client's own text: batch lines split into words, the raw-command
// options (CDB, controller command, SMP frame, ATA registers, data sizes,
// time-out) checked and built into a request, and device arguments looked
// up below a root. Bad text ends in a CommandError, never a crash.
#include <string>
#include <vector>

#include "batch.h"
#include "commanderror.h"
#include "fuzzinput.h"
#include "modroot.h"
#include "passthrough.h"
#include "selector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const std::string line = in.text(512);
    std::vector<std::string> words;
    std::string why;
    if (Client::Batch::split(line, words, why)) {
        std::size_t letters = 0;
        for (const std::string& word : words)
            letters += word.size();
        FUZZ_CHECK(letters <= line.size());
    } else {
        FUZZ_CHECK(!why.empty());
    }

    Client::PassThroughOptions options;
    std::string* fields[] = {&options.cdb, &options.bmic, &options.smp, &options.ata,
                             &options.dataIn, &options.dataOut, &options.response, &options.timeout};
    const unsigned int given = in.u8();
    for (unsigned int i = 0; i < 8; ++i)
        if (given & (1u << i))
            *fields[i] = in.text(96);
    try {
        Client::PassThroughRequest request(options);
        request.report();
    } catch (const Client::CommandError& error) {
        FUZZ_CHECK(error.exitStatus() == Client::EXIT_STATUS_USAGE);
    }
    try {
        Client::ParseHexBytes(in.text(96), "--cdb");
    } catch (const Client::CommandError&) {
    }

    static Common::shared_ptr<Core::Device> root = (new Schema::ModRoot())->getDevicePtr();
    Client::Selector::matches(root, in.text(64));
    return 0;
}

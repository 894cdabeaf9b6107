// The client library: the command line a sysadmin uses.
#include "flash.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "vornmodinterface.h"

namespace {

std::string versionText()
{
    using namespace Interface::VORNMod;
    char buf[128];
    std::snprintf(buf, sizeof buf, "vorn %u.%u.%u.%u (external %u) built %s revision %s", VersionMajor(),
                  VersionMinor(), VersionBuild(), VersionInternal(), VersionExternal(), BuildDate(),
                  SCMRevision());
    return buf;
}

}  // namespace

int flash(int argc, char** argv)
{
    CLI::App app{"vorn: storage controller discovery and firmware management"};
    app.set_version_flag("--version", versionText());
    app.require_subcommand(0, 1);
    app.footer("Discovery and device commands arrive as the modules behind them are built.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    if (app.get_subcommands().empty()) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    }
    return 0;
}

// The connector a device is reached through: the active path's long name,
// else the two-character port field; one path's long name, else its own
// trimmed port. Fixture: a reply with the port field at 0, eight two-byte
// path ports at 2 and eight eight-byte long names at 18.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "connectornames.h"

namespace {

const unsigned long long PORT_AT = 0, PATH_PORTS_AT = 2, NAMES_AT = 18, LENGTH = 18 + 64;

// Port "1I", path 3's port " 3" and path 3's long name (eight bytes).
std::vector<unsigned char> replyWith(const std::string& longName3)
{
    std::vector<unsigned char> reply(LENGTH, 0);
    std::memcpy(reply.data() + PORT_AT, "1I", 2);
    std::memcpy(reply.data() + PATH_PORTS_AT + 2 * 3, " 3", 2);
    std::memcpy(reply.data() + NAMES_AT + 8 * 3, longName3.data(), longName3.size());
    return reply;
}

struct Case {
    const char* what;
    std::string longName3;
    bool longNames;
    unsigned int path;
    unsigned long long size;  // of the reply as it came back
    const char* activePort;
    const char* pathPort;
};

TEST(ConnectorNames, LongNameElseShortPortForTheActivePathAndForEachPath)
{
    const Case cases[] = {
        {"long name, trimmed", " CN3    ", true, 3, LENGTH, "CN3", "CN3"},
        {"long name up to its NUL", std::string("CN3\0junk", 8), true, 3, LENGTH, "CN3", "CN3"},
        {"blank long name", "        ", true, 3, LENGTH, "1I", "3"},
        {"controller without long names", "CN3", false, 3, LENGTH, "1I", "3"},
        {"path outside the eight", "CN3", true, 8, LENGTH, "1I", ""},
        {"reply cut before the names", "CN3", true, 3, NAMES_AT, "1I", "3"},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes = replyWith(c.longName3);
        const Common::ReplyReader reply(bytes.data(), c.size);
        EXPECT_EQ(Operations::ConnectorNames::activePort(reply, c.longNames, NAMES_AT, c.path, PORT_AT), c.activePort)
            << c.what;
        EXPECT_EQ(Operations::ConnectorNames::pathPort(reply, c.longNames, NAMES_AT, c.path, PATH_PORTS_AT), c.pathPort)
            << c.what;
    }
}

}  // namespace

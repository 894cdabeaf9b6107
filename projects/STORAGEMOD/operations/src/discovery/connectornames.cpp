/*
 * Chooses the name of a connector port from a controller reply, preferring a long name looked up
 * by path and falling back to a two-character field.
 */
#include "connectornames.h"

#include "commonstring.h"

namespace Operations {
namespace ConnectorNames {

std::string longName(const Common::ReplyReader& reply, unsigned long long namesAt, unsigned int path)
{
    if (path >= PATH_COUNT)
        return std::string();
    // Names lie in slots of equal width, so path 2 starts 2 * LONG_NAME_WIDTH past namesAt.
    return Common::Trim(reply.text(namesAt + LONG_NAME_WIDTH * path, LONG_NAME_WIDTH));
}

std::string activePort(const Common::ReplyReader& reply, bool longNames, unsigned long long namesAt,
                       unsigned int activePath, unsigned long long portAt)
{
    std::string port;
    if (longNames)
        port = longName(reply, namesAt, activePath);
    if (port.empty())
        port = reply.text(portAt, 2);
    return port;
}

std::string pathPort(const Common::ReplyReader& reply, bool longNames, unsigned long long namesAt, unsigned int path,
                     unsigned long long portsAt)
{
    std::string port;
    if (longNames)
        port = longName(reply, namesAt, path);
    // Reached also when the long name is blank; path 3 reads two characters at portsAt + 6.
    if (port.empty())
        port = Common::Trim(reply.text(portsAt + 2 * path, 2));
    return port;
}

}  // namespace ConnectorNames
}  // namespace Operations

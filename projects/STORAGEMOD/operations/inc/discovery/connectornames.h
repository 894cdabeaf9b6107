#ifndef VORN_OPERATIONS_CONNECTORNAMES_H
#define VORN_OPERATIONS_CONNECTORNAMES_H

// The connector a device behind an array controller is reached through, as
// the controller's replies name it (drives, enclosures, enclosure
// processors, expanders, drive cages, tape drives). A controller with long
// connector names reports eight names of eight bytes, one per path; every
// reply also carries a two-character port field.

#include <string>

#include "replyreader.h"

namespace Operations {
namespace ConnectorNames {

const unsigned int PATH_COUNT = 8;
const unsigned int LONG_NAME_WIDTH = 8;

// The long name of a path of the table at namesAt: up to its first NUL,
// trimmed; empty for a path number outside the eight.
std::string longName(const Common::ReplyReader& reply, unsigned long long namesAt, unsigned int path);

// The port of the active path: its long name when the controller has long
// names and the name is not blank, else the two-character port field as it
// stands.
std::string activePort(const Common::ReplyReader& reply, bool longNames, unsigned long long namesAt,
                       unsigned int activePath, unsigned long long portAt);

// The port of one path of a multi-path device: its long name when the
// controller has long names and the name is not blank, else that path's
// two-character port (ports listed two bytes apart from portsAt), trimmed.
std::string pathPort(const Common::ReplyReader& reply, bool longNames, unsigned long long namesAt, unsigned int path,
                     unsigned long long portsAt);

}  // namespace ConnectorNames
}  // namespace Operations

#endif

#ifndef VORN_CLIENT_TREEVIEW_H
#define VORN_CLIENT_TREEVIEW_H

// The device tree as a table for people (as lsblk prints one): a header row,
// then one row a device, depth first, the ID indented two blanks a level.

#include <string>
#include <vector>

#include "device.h"

namespace Client {
namespace TreeView {

// Column names in the default order: ID, TYPE, NODE, MODEL, SERIAL,
// FIRMWARE, SIZE, STATUS. PCI and WWID are offered too.
std::vector<std::string> defaultColumns();
std::vector<std::string> knownColumns();

// Splits "-o ID,SIZE" into names (upper-cased); an unknown or empty name
// fails the command with exit status 2.
std::vector<std::string> parseColumns(const std::string& list);

// One column's text for a device ("" when the device has none). SIZE is in
// binary units (lsblk's "558.9G") unless bytes is set.
std::string cell(Core::Device& device, const std::string& column, bool bytes);

// The device's status in words; one an earlier look read says so and when
// ("not read this look (OK at 2026-12-15T05:40:01)"), and one of a device
// whose listing did not answer says that too.
std::string statusText(Core::Device& device);

std::string table(Core::Device& root, const std::vector<std::string>& columns, bool bytes);

// Size in binary units: "512B", "1.5K", "558.9G".
std::string humanSize(unsigned long long bytes);

// The facts selectors compare with (see selector.h).
std::string nodePath(Core::Device& device);
std::string pciAddress(Core::Device& device);
std::string serialNumber(Core::Device& device);
std::string firmwareRevision(Core::Device& device);

}  // namespace TreeView
}  // namespace Client

#endif

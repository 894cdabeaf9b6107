#ifndef VORN_CLIENT_SELECTOR_H
#define VORN_CLIENT_SELECTOR_H

// Which devices a DEVICE argument of the command line names.

#include <string>
#include <vector>

#include "device.h"
#include "sharedptr.h"

namespace Client {
namespace Selector {

// The device whose unique id is `text`, alone when there is one. Else
// every device below root (root included) whose own /dev node is `text`
// (the node it shows), whose PCI address is `text` (DDDD:BB:DD.F or
// BB:DD.F, hexadecimal in either case) or whose serial number is `text`
// (blanks around it ignored), depth first. With reachedBy, also an NVMe
// drive shown by its namespace's node when `text` is its controller's node
// (/dev/nvme0 for /dev/nvme0n1), which its firmware commands go to.
std::vector<Common::shared_ptr<Core::Device>> matches(const Common::shared_ptr<Core::Device>& root,
                                                       const std::string& text, bool reachedBy = false);

}  // namespace Selector
}  // namespace Client

#endif

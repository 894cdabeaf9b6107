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
// (the node it shows; an NVMe drive shown by its namespace's node is
// reached by its controller's too: /dev/nvme0 for /dev/nvme0n1), whose
// PCI address is `text` (DDDD:BB:DD.F or BB:DD.F, hexadecimal in either
// case) or whose serial number is `text` (blanks around it ignored), depth
// first.
std::vector<Common::shared_ptr<Core::Device>> matches(const Common::shared_ptr<Core::Device>& root,
                                                       const std::string& text);

}  // namespace Selector
}  // namespace Client

#endif

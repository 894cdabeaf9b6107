// DEVICE arguments: unique id, /dev node, PCI address, serial number.
#include "selector.h"

#include <cctype>

#include "render.h"
#include "treeview.h"
#include "vornmodnames.h"

namespace Client {
namespace Selector {

namespace {

typedef std::vector<Common::shared_ptr<Core::Device>> Devices;

bool hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// "03:00.0" or "0000:03:00.0" in lower case with the domain; "" when the
// text is not a PCI address.
std::string pciForm(const std::string& text)
{
    std::string address = text;
    if (address.size() == 7)
        address = "0000:" + address;
    if (address.size() != 12 || address[4] != ':' || address[7] != ':' || address[10] != '.')
        return std::string();
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11}) {
        if (!hex(address[i]))
            return std::string();
        address[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(address[i])));
    }
    return address;
}


// "/dev/nvme0" for a namespace node "/dev/nvme0n1"; "" for any other node.
std::string nvmeControllerNode(const std::string& node)
{
    const std::string prefix = "/dev/nvme";
    if (node.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    size_t at = prefix.size();
    const size_t digits = at;
    while (at < node.size() && std::isdigit(static_cast<unsigned char>(node[at])))
        ++at;
    if (at == digits || at >= node.size() || node[at] != 'n' || at + 1 == node.size())
        return std::string();
    for (size_t i = at + 1; i < node.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(node[i])))
            return std::string();
    return node.substr(0, at);
}

// Whether `text` is the node an NVMe drive, shown by its namespace's node,
// is reached by for its firmware commands: its controller's node.
bool controllerNodeOf(Core::Device& device, const std::string& text)
{
    const std::string node = TreeView::nodePath(device);
    return !node.empty() &&
           device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" &&
           !nvmeControllerNode(node).empty() && nvmeControllerNode(node) == text;
}

void walk(const Common::shared_ptr<Core::Device>& device, const std::string& text, const std::string& pci,
          bool reached, Devices& id, Devices& other, Devices& volume)
{
    if (device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID) == text)
        id.push_back(device);
    else if (TreeView::nodePath(*device) == text || (reached && controllerNodeOf(*device, text)) ||
             (!pci.empty() && TreeView::pciAddress(*device) == pci) ||
             (!Render::trimmed(text).empty() && TreeView::serialNumber(*device) == Render::trimmed(text)))
        other.push_back(device);
    else if (!Render::trimmed(text).empty() &&
             Render::trimmed(device->getValueFor("ATTR_NAME_VOLUME_SERIAL_NUMBER")) == Render::trimmed(text))
        volume.push_back(device);
    for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it) {
        if (*it)
            walk(*it, text, pci, reached, id, other, volume);
    }
}

}  // namespace

Devices matches(const Common::shared_ptr<Core::Device>& root, const std::string& text, bool reachedBy)
{
    Devices id;
    Devices other;
    Devices volume;
    if (root)
        walk(root, text, pciForm(text), reachedBy, id, other, volume);
    // A volume's serial number (the SERIAL column shows it) selects the
    // volume only when no device has it as its own: a plain disk's volume
    // carries its disk's serial, which names the disk.
    if (id.empty() && other.empty())
        return volume;
    return id.size() == 1 ? id : (id.empty() ? other : id);
}

}  // namespace Selector
}  // namespace Client

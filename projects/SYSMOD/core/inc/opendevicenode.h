// The device node of one handle, opened for one command and closed when the
// object goes out of scope. A node that cannot be opened is no exception:
// isOpen() is false and m_lastError holds the open error.
#ifndef VORN_SYSMOD_OPENDEVICENODE_H
#define VORN_SYSMOD_OPENDEVICENODE_H

#include "devicehandle.h"

#include <string>

namespace Core {
namespace SysMod {

class OpenDeviceNode
{
public:
    // The node of a parsed handle (field deviceNode). readOnly opens with
    // O_RDONLY|O_NONBLOCK, otherwise O_RDWR.
    OpenDeviceNode(std::string (&table)[DEVICE_PROPERTY_COUNT], bool readOnly);
    // A node by path: O_RDONLY or O_RDWR, never O_NONBLOCK.
    OpenDeviceNode(const std::string& path, bool readOnly);
    ~OpenDeviceNode();

    OpenDeviceNode(const OpenDeviceNode&) = delete;
    OpenDeviceNode& operator=(const OpenDeviceNode&) = delete;

    bool isOpen() const { return m_fd != -1; }

    unsigned int m_lastError;      // errno of a failed open, else 0
    int m_fd;                      // -1 when not open
    bool m_isBsg;                  // the path names a /dev/bsg node
    std::string m_path;            // the node's path (without a CSMI marker)
    std::string m_baseId;          // handle's baseId (empty when opened by path)
    std::string m_protocol;        // handle's protocol text (empty when opened by path)
    int m_csmiControllerNumber;    // from a ":CSMIDEVID:" path, else -1

private:
    void Open(std::string path, int flags);
};

} // namespace SysMod
} // namespace Core

#endif

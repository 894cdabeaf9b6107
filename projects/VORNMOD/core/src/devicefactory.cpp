#include "devicefactory.h"

#include <mutex>

#include "device.h"
#include "modroot.h"

namespace Core {

DeviceFactory::DeviceFactory() {}

DeviceFactory::~DeviceFactory() {}

Common::shared_ptr<Core::Device> DeviceFactory::pRoot() const
{
    static Common::shared_ptr<Core::Device> s_pRoot;
    // Guards the creation against a concurrent first call. The refresh runs
    // outside it: it takes the re-enumeration lock, and a re-enumeration on
    // another thread may be asking for the root meanwhile (debug dump).
    static std::mutex s_creation;

    Common::shared_ptr<Core::Device> root;
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(s_creation);
        if (!s_pRoot) {
            Schema::ModRoot* newRoot = new Schema::ModRoot();
            s_pRoot = newRoot->getDevicePtr();
            created = true;
        }
        root = s_pRoot;
    }
    if (created)
        root->Refresh();
    return root;
}

} // namespace Core

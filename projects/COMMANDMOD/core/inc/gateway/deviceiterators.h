// The iterators discovery walks below an adapter: its physical devices (by
// kind, all together, or by device index, hidden devices added on demand),
// a controller's logical devices, an adapter's storage volumes and a
// volume's extents. Each fills its containers in its constructor and is
// never refreshed; none is shared between threads.
#ifndef VORN_COMMANDMOD_DEVICEITERATORS_H
#define VORN_COMMANDMOD_DEVICEITERATORS_H

#include "list.h"
#include "map.h"
#include "storageextentinfo.h"
#include "transportmixins.h"

#include <cstdint>
#include <string>

class PhysicalDeviceIterator
{
public:
    typedef Common::list<std::string>::iterator iterator;

    explicit PhysicalDeviceIterator(ConcreteSCSIDevice& adapter);
    // The handles of one kind only, for a walk over that kind: the other
    // kinds are not read (begin(), find() and unanswered() see that kind
    // alone). listed as for the whole list.
    PhysicalDeviceIterator(ConcreteSCSIDevice& adapter, unsigned char kind);
    ~PhysicalDeviceIterator();

    // Every handle, kinds in ascending order (built on first use).
    iterator begin();
    iterator end();
    // The handles of one kind; a kind without an entry gets an empty one.
    iterator begin(unsigned char type);
    iterator end(unsigned char type);
    // Counts the handles of one kind; creates no entry.
    unsigned long long size(unsigned char type) const;
    // The handles of end devices the topology reaches that did not answer
    // what they are (in no kind's list, nor in the combined one). A listing
    // built from an iterator with any is not whole.
    const Common::list<std::string>& unanswered();
    // The handle with that device index (the last one listed), or "".
    std::string find(unsigned short index);
    // Asks the gateway for the hidden device `index` of the adapter, adds it
    // to the kind's list and returns find(index).
    std::string GetDeviceInfo(ConcreteSCSIDevice& adapter, unsigned short index, unsigned char type);
    void BuildCombinedDeviceList();

    // Readers of one handle, as the operating-system layer answers them.
    static int getDeviceType(const std::string& handle);
    static unsigned char getPhyIdentifier(const std::string& handle);
    static unsigned char getParentPhyIdentifier(const std::string& handle);
    static std::string getSasAddress(const std::string& handle);
    static std::string getParentSasAddress(const std::string& handle);
    // Up to 8 bytes; bytes the text does not give are zeroed.
    static void getSasAddress(const std::string& handle, unsigned char* out);

    // The device index of a handle: decimal, leading blanks and a sign
    // allowed, modulo 65536; text without digits gives 0.
    static unsigned short ParseDeviceIndex(const std::string& text);

    Common::map<unsigned short, Common::list<std::string> > devicesByType;
    Common::list<std::string> combinedDevices;
    Common::map<unsigned short, std::string> devicesByIndex;
    // False when the adapter did not answer its list: the lists are empty
    // and tell nothing of what is there.
    bool listed;
};

class LogicalDeviceIterator
{
public:
    explicit LogicalDeviceIterator(ConcreteSCSIDevice& controller);
    ~LogicalDeviceIterator();

    // The entry of a logical-drive number; a number the controller did not
    // list is looked up as a hidden drive once. End when none.
    Common::map<unsigned short, std::string>::iterator findInternal(unsigned short number);

    Common::list<std::string> logicalDevices;
    Common::map<unsigned short, std::string> devicesByNumber;
    std::string controllerHandle;
    // False when the controller did not answer its list (as above).
    bool listed;
};

class StorageVolumeIterator
{
public:
    explicit StorageVolumeIterator(const std::string& handle);
    ~StorageVolumeIterator();

    Common::list<std::string> volumes;
};

// Read afresh every time: extents never come from the command cache.
class StorageExtentIterator
{
public:
    typedef Common::list<Interface::SysMod::Discovery::StorageExtentInfo>::iterator iterator;

    explicit StorageExtentIterator(std::string handle);
    ~StorageExtentIterator();

    unsigned long long size();
    iterator beginExtent();
    iterator endExtent();

    Common::list<Interface::SysMod::Discovery::StorageExtentInfo> extents;
};

#endif

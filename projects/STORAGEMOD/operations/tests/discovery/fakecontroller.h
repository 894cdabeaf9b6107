// A controller-command channel answering from byte fixtures, for the
// discovery tests: replies by opcode and addressing, failures by opcode and
// addressing, and a log of what was sent. The array controller device the
// operations visit is the rack server's simulated controller (its SCSI
// transport lists the devices behind it); the controller commands go to
// this channel instead of the simulated controller.
#ifndef VORN_OPERATIONS_TESTS_FAKECONTROLLER_H
#define VORN_OPERATIONS_TESTS_FAKECONTROLLER_H

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "arraycontroller.h"
#include "bmiccommand.h"
#include "devicehandle.h"
#include "modroot.h"
#include "rackservertest.h"
#include "simmachine.h"
#include "storageadapteriterator.h"
#include <gtest/gtest.h>

namespace DiscoveryTest {

// (opcode, device index, 32-bit parameter)
typedef std::tuple<unsigned int, unsigned int, unsigned int> Address;

class FakeChannel : public BMICDevice {
public:
    FakeChannel(unsigned short logical = 32, unsigned short physical = 128) : logical(logical), physical(physical) {}
    unsigned short maxLogicalUnits() const override { return logical; }
    unsigned short maxPhysicalUnits() const override { return physical; }
    bool sendBMICCommand(BmicCommand& command) const override
    {
        Interface::SysMod::Command::BMICRequest& request = command.Request();
        const Address at(request.opcode, request.index, request.parameter);
        sent.push_back(at);
        request.osError = 0;
        request.commandStatus = 0;
        request.scsiStatus = 0;
        const std::map<unsigned int, unsigned int>::const_iterator from = failingFrom.find(request.opcode);
        if (failing.count(at) || failingOpcodes.count(request.opcode) ||
            (from != failingFrom.end() && count(request.opcode) >= from->second)) {
            request.osError = EIO;
            return false;
        }
        if (request.data && request.transferType != Interface::SysMod::Command::TRANSFER_FROM_DEVICE) {
            written[at].assign(request.data, request.data + request.dataLength);
            const std::map<unsigned int, unsigned int>::const_iterator read = applies.find(request.opcode);
            if (read != applies.end())
                replies[Address(read->second, request.index, request.parameter)] = written[at];
        }
        if (request.data && request.transferType == Interface::SysMod::Command::TRANSFER_FROM_DEVICE) {
            std::memset(request.data, 0, request.dataLength);
            std::map<Address, std::vector<unsigned char> >::const_iterator reply = replies.find(at);
            if (reply != replies.end())
                std::memcpy(request.data, reply->second.data(),
                            std::min<std::size_t>(reply->second.size(), request.dataLength));
        }
        return true;
    }
    unsigned int readSizeFromCacheFor(unsigned char const& opcode) override { return sizes[opcode]; }
    void WriteSizeToCacheFor(unsigned char const& opcode, unsigned int const& size) override { sizes[opcode] = size; }

    // The reply bytes for an address, grown to `size` zero bytes.
    std::vector<unsigned char>& reply(unsigned int opcode, unsigned int index, unsigned int parameter, std::size_t size)
    {
        std::vector<unsigned char>& bytes = replies[Address(opcode, index, parameter)];
        if (bytes.size() < size)
            bytes.resize(size);
        return bytes;
    }
    unsigned int count(unsigned int opcode) const
    {
        unsigned int n = 0;
        for (const Address& at : sent)
            n += std::get<0>(at) == opcode;
        return n;
    }

    unsigned short logical, physical;
    mutable std::map<Address, std::vector<unsigned char> > replies;
    std::set<Address> failing;
    std::set<unsigned int> failingOpcodes;
    // Opcode -> the first sending of it that fails, and every later one.
    std::map<unsigned int, unsigned int> failingFrom;
    // Write opcode -> the read opcode whose reply at the same address then
    // answers what was written (a controller that applies the write).
    std::map<unsigned int, unsigned int> applies;
    mutable std::vector<Address> sent;
    mutable std::map<Address, std::vector<unsigned char> > written;
    std::map<unsigned char, unsigned int> sizes;
};

inline void put16(std::vector<unsigned char>& bytes, std::size_t at, unsigned int value)
{
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}
inline void put32(std::vector<unsigned char>& bytes, std::size_t at, unsigned int value)
{
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}
inline void putText(std::vector<unsigned char>& bytes, std::size_t at, const std::string& text)
{
    std::memcpy(bytes.data() + at, text.data(), text.size());
}
inline void setBit(std::vector<unsigned char>& bytes, std::size_t mapAt, unsigned int bit)
{
    bytes[mapAt + bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
}

// Addressing of a command about one physical drive: low byte in CDB byte
// 2, high byte in CDB byte 9, LUN in CDB byte 3.
inline unsigned int driveIndex(unsigned int drive) { return (drive >> 8) << 8; }
inline unsigned int driveParameter(unsigned int drive, unsigned int lun = 0)
{
    return ((drive & 0xFF) << 24) | (lun << 16);
}

// Children of a device, in child order.
inline std::vector<Common::shared_ptr<Core::Device> > childrenOf(Core::Device& device)
{
    std::vector<Common::shared_ptr<Core::Device> > found;
    for (Core::Device::ChildIterator it = device.beginChild(); it != device.endChild(); ++it)
        found.push_back(*it);
    return found;
}

// The rack server installed and an array controller device for its CISS
// controller, adopted by a root.
class ControllerTest : public RackServerTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RackServerTest::SetUp());
        root = (new Schema::ModRoot())->getDevicePtr();
        Common::shared_ptr<Core::Device> device(new Schema::ArrayController(cissHandle, 32, 128, "1"));
        root->receive(device);
        controllerPtr = *root->beginChild();
        controller = dynamic_cast<Schema::ArrayController*>(controllerPtr.get());
    }
    void TearDown() override
    {
        controllerPtr = Common::shared_ptr<Core::Device>();
        root = Common::shared_ptr<Core::Device>();
        RackServerTest::TearDown();
    }

    Common::shared_ptr<Core::Device> root;
    Common::shared_ptr<Core::Device> controllerPtr;
    Schema::ArrayController* controller = nullptr;
};

}  // namespace DiscoveryTest

#endif

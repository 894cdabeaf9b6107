// The simulated CISS and bsg nodes refuse what the kernel's drivers refuse.
#include "platform.h"
#include "simcissnode.h"
#include "simplatform.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/bsg.h>
#include <linux/cciss_ioctl.h>
#include <memory>
#include <vector>

namespace {

// Sends pass-through ioctls to two simulated device nodes and checks which are accepted and which
// fail, and with what errno. Both nodes share one controller, so an empty controller log after a
// failure shows that the request was stopped at the node. The tests open the nodes through the
// global platform accessor and not through the fixture's member, so they rely on SetUp having
// installed that member first.
class SimCissNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform.Install();
        controller = std::make_shared<Sim::ArrayController>();
        platform.AddNode("/dev/sg1", std::make_shared<Sim::CissNode>(controller, false));
        platform.AddNode("/dev/bsg/sim0", std::make_shared<Sim::CissNode>(controller, true));
    }

    int Ioctl(const char* path, unsigned long request, void* argument)
    {
        Core::SysMod::Platform& p = Core::SysMod::GetPlatform();
        int fd = p.Open(path, O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        // Cleared so that an error left behind by Open is not taken for the ioctl's.
        errno = 0;
        int rc = p.Ioctl(fd, request, argument);
        // Close may change errno, so the ioctl's value is kept across it and put back for the
        // caller to check.
        int error = errno;
        p.Close(fd);
        errno = error;
        return rc;
    }

    // Direction, size and buffer are set independently of the 36 bytes the CDB asks for, so a test
    // can make them disagree.
    static void Inquiry(IOCTL_Command_struct& c, unsigned char direction, WORD size, BYTE* buffer)
    {
        std::memset(&c, 0, sizeof c);
        c.Request.CDBLen = 6;
        c.Request.CDB[0] = 0x12;
        c.Request.CDB[4] = 36;
        c.Request.Type.Type = TYPE_CMD;
        c.Request.Type.Attribute = ATTR_SIMPLE;
        c.Request.Type.Direction = direction;
        c.buf_size = size;
        c.buf = buffer;
    }

    Sim::SimPlatform platform;
    std::shared_ptr<Sim::ArrayController> controller;
};

} // namespace

TEST_F(SimCissNodeTest, DirectionWithoutBufferSizeIsInvalid)
{
    BYTE data[36];
    IOCTL_Command_struct c;
    Inquiry(c, XFER_READ, 0, data);
    EXPECT_EQ(Ioctl("/dev/sg1", CCISS_PASSTHRU, &c), -1);
    EXPECT_EQ(errno, EINVAL);

    BIG_IOCTL_Command_struct big;
    std::memset(&big, 0, sizeof big);
    // Both structs begin with the 8-byte LUN address and the 20-byte request block, so these 28
    // bytes carry over the INQUIRY with its read direction.
    std::memcpy(&big, &c, 28);
    big.malloc_size = 1024;
    big.buf_size = 0;
    big.buf = data;
    EXPECT_EQ(Ioctl("/dev/sg1", CCISS_BIG_PASSTHRU, &big), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(controller->Log().empty());

    // Without a direction no buffer is needed.
    Inquiry(c, XFER_NONE, 0, nullptr);
    EXPECT_EQ(Ioctl("/dev/sg1", CCISS_PASSTHRU, &c), 0);
}

TEST_F(SimCissNodeTest, BigPassThroughBeyondThirtyTwoChunksIsInvalid)
{
    // One byte more than 32 chunks of 1024 hold: 32769 bytes would need a 33rd.
    std::vector<BYTE> data(32 * 1024 + 1);
    BIG_IOCTL_Command_struct big;
    std::memset(&big, 0, sizeof big);
    big.Request.CDBLen = 10;
    big.Request.CDB[0] = 0x26;
    big.Request.Type.Type = TYPE_CMD;
    big.Request.Type.Attribute = ATTR_SIMPLE;
    big.Request.Type.Direction = XFER_READ;
    big.malloc_size = 1024;
    big.buf_size = static_cast<DWORD>(data.size());
    big.buf = data.data();
    EXPECT_EQ(Ioctl("/dev/sg1", CCISS_BIG_PASSTHRU, &big), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(controller->Log().empty());

    big.buf_size = 32 * 1024;
    EXPECT_EQ(Ioctl("/dev/sg1", CCISS_BIG_PASSTHRU, &big), 0);
    EXPECT_FALSE(controller->Log().empty());
}

TEST_F(SimCissNodeTest, BsgNodeRefusesDataBothWays)
{
    unsigned char cdb[10] = {0x3C, 0x02};
    std::vector<unsigned char> out(64), in(64);
    struct sg_io_v4 h;
    std::memset(&h, 0, sizeof h);
    h.guard = 'Q';
    h.request_len = sizeof cdb;
    h.request = reinterpret_cast<std::uintptr_t>(cdb);
    h.dout_xfer_len = 64;
    h.dout_xferp = reinterpret_cast<std::uintptr_t>(out.data());
    h.din_xfer_len = 64;
    h.din_xferp = reinterpret_cast<std::uintptr_t>(in.data());
    EXPECT_EQ(Ioctl("/dev/bsg/sim0", 0x2285, &h), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_TRUE(controller->Log().empty());

    // The dout pointer stays set, so it is the length that decides whether data goes out.
    h.dout_xfer_len = 0;
    EXPECT_EQ(Ioctl("/dev/bsg/sim0", 0x2285, &h), 0);
    EXPECT_FALSE(controller->Log().empty());
}

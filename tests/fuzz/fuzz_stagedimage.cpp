// The staged drive-update image built from a client's firmware file: any
// file, mode, option and chunk size either builds an image whose size covers
// its header, instructions and data, or leaves the builder empty.
#include "drovanel.h"
#include "fuzzinput.h"
#include "physicaldrivewritedeferredupdate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const int mode = in.u8() % 8;
    const bool option = in.flag();
    const unsigned long chunk = in.u32() % 0x40000;
    std::vector<std::uint8_t> image = in.rest();
    Operations::PhysicalDriveWriteDeferredUpdate::PhysicalDriveDrovanel builder;
    builder.build(Common::shared_ptr<Core::Device>(), image.empty() ? nullptr : image.data(), image.size(), mode,
                  option, chunk);
    FUZZ_CHECK(builder.size() >= 0);
    if (builder.size() > 0) {
        FUZZ_CHECK(builder.get() != nullptr);
        FUZZ_CHECK(static_cast<std::size_t>(builder.size()) >= image.size());
    }
    Drovanel plain;
    plain.build(Common::shared_ptr<Core::Device>(), image.empty() ? nullptr : image.data(), image.size(), mode, option,
                chunk);
    FUZZ_CHECK(plain.size() >= 0);
    return 0;
}

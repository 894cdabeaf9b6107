// Byte fixtures for the controller information publishers: an identify
// reply and a sense-feature reply built page by page, and a controller to
// publish on.
#ifndef VORN_OPERATIONS_TESTS_CONTROLLERINFOBUILDERS_H
#define VORN_OPERATIONS_TESTS_CONTROLLERINFOBUILDERS_H

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "arraycontroller.h"
#include "bufferlayouts.h"
#include "controllerfeaturenames.h"
#include "copyptr.h"
#include "readarraycontrollerinfo.h"

namespace ControllerInfoTest {

namespace AC = Interface::StorageMod::ArrayController;
typedef Operations::ReadArrayControllerInfo Info;

template <class T>
void put(Common::copy_ptr<T>& buffer, std::size_t at, unsigned long long value, unsigned int width)
{
    for (unsigned int i = 0; i < width; ++i)
        buffer.bytes()[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// An identify-controller reply: offsets and widths as the controller lays
// them out.
class IdentifyBuilder {
public:
    IdentifyBuilder& set(std::size_t at, unsigned long long value, unsigned int width)
    {
        put(m_identify, at, value, width);
        return *this;
    }
    IdentifyBuilder& yetMore(unsigned int flags) { return set(184, flags, 4); }
    // The even-more and extra words, made valid (bit 20 and a fixed length
    // covering both).
    IdentifyBuilder& evenMore(unsigned int flags) { return valid().set(268, flags, 4); }
    IdentifyBuilder& extra(unsigned int flags) { return valid().set(286, flags, 4); }
    IdentifyBuilder& valid()
    {
        m_identify.bytes()[184 + 2] |= 0x10;  // bit 20
        return set(240, 400, 4);
    }
    IdentifyBuilder& feature(std::size_t k, unsigned char value) { return set(118 + k, value, 1); }
    // Sense-feature pages announced (bit 31 of the even-more word).
    IdentifyBuilder& withPages()
    {
        const unsigned int even = static_cast<unsigned int>(m_identify->dwEvenMoreControllerFlags);
        return evenMore(even | 0x80000000u);
    }
    Info::Identify get() const { return m_identify; }

private:
    Info::Identify m_identify;
};

// A sense-feature reply: pages appended in order, wTotalLength kept.
class PageBuilder {
public:
    PageBuilder() { setTotal(4); }
    // A page whose header reports `length` data bytes and whose data bytes
    // are `data` (zero-padded to the length, or cut to the buffer).
    PageBuilder& page(unsigned char code, unsigned char sub, std::initializer_list<unsigned char> data, int length = -1)
    {
        std::vector<unsigned char> bytes(data);
        const unsigned int reported = length < 0 ? static_cast<unsigned int>(bytes.size()) : static_cast<unsigned int>(length);
        if (bytes.size() < reported)
            bytes.resize(reported, 0);
        const std::size_t at = m_end;
        unsigned char* out = m_features.bytes();
        const std::size_t size = sizeof(_SENSE_FEATURE);
        if (at + 4 > size)
            return *this;
        out[at] = code;
        out[at + 1] = sub;
        out[at + 2] = static_cast<unsigned char>(reported);
        out[at + 3] = static_cast<unsigned char>(reported >> 8);
        for (std::size_t i = 0; i < bytes.size() && at + 4 + i < size; ++i)
            out[at + 4 + i] = bytes[i];
        m_end = at + 4 + reported < size ? at + 4 + reported : size;
        setTotal(static_cast<unsigned int>(m_end));
        return *this;
    }
    // A page of some other code that moves the next page to `offset`.
    PageBuilder& padTo(std::size_t offset)
    {
        return page(0x7E, 0x7E, {}, static_cast<int>(offset - m_end - 4));
    }
    Info::SenseFeature get() const { return m_features; }

private:
    void setTotal(unsigned int total) { put(m_features, 2, total, 2); }
    Info::SenseFeature m_features;
    std::size_t m_end = 4;
};

// An array controller outside any tree, in RAID mode unless told otherwise.
inline Common::shared_ptr<Core::Device> newController(bool veldra = true)
{
    Schema::ArrayController* controller = new Schema::ArrayController("/dev/null", 32, 128, "test");
    if (!veldra) {
        IdentifyBuilder identify;
        identify.valid().set(292, 0x01, 1);
        controller->InitializeSupport(*identify.get(), *Info::SenseFeature(), false);
    }
    return Common::shared_ptr<Core::Device>(controller);
}

inline Schema::ArrayController& asController(const Common::shared_ptr<Core::Device>& device)
{
    return *dynamic_cast<Schema::ArrayController*>(device.get());
}

inline std::string TRUE_(const char* name) { return std::string("ATTR_VALUE_") + (name + 10) + "_TRUE"; }
inline std::string FALSE_(const char* name) { return std::string("ATTR_VALUE_") + (name + 10) + "_FALSE"; }

// The attribute's text, or "<absent>".
inline std::string valueOf(const Core::Device& device, const char* name)
{
    return device.hasAttribute(name) ? device.getValueFor(name) : std::string("<absent>");
}

}  // namespace ControllerInfoTest

#endif

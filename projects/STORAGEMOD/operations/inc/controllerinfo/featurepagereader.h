#ifndef VORN_OPERATIONS_FEATUREPAGEREADER_H
#define VORN_OPERATIONS_FEATUREPAGEREADER_H

// Reading one sense-feature page and the identify flag words for the
// controller's page publishers, and the small publishing helpers they share.
// A page member is read only inside the 1024-byte sense-feature buffer: a
// byte past its end reads as 0 whatever the page's length claims.

#include <cstddef>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "arraycontroller.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "copyptr.h"
#include "device.h"

namespace Operations {

class FeaturePage {
public:
    // With featurePagesSupported false nothing is found.
    FeaturePage(const Common::copy_ptr<_SENSE_FEATURE>& features, bool featurePagesSupported, unsigned char page,
                unsigned char subPage)
        : m_base(nullptr), m_at(0), m_length(0)
    {
        if (!featurePagesSupported || features.get() == nullptr)
            return;
        const unsigned char* header = Schema::ArrayController::getSenseFeaturePage(*features, page, subPage);
        if (header == nullptr)
            return;
        m_base = features.bytes();
        m_at = static_cast<std::size_t>(header - m_base);
        m_length = static_cast<unsigned int>(byte(2)) | (static_cast<unsigned int>(byte(3)) << 8);
    }

    // The lookup found the page (whatever its length).
    bool found() const { return m_base != nullptr; }
    // Found with a non-zero wPageLength.
    bool present() const { return found() && m_length != 0; }
    unsigned int length() const { return m_length; }
    // The byte at page offset k (the 4-byte header included); 0 past the
    // buffer's end or without a page.
    unsigned char byte(std::size_t k) const
    {
        if (m_base == nullptr || m_at + k >= sizeof(_SENSE_FEATURE))
            return 0;
        return m_base[m_at + k];
    }
    unsigned int word(std::size_t k) const { return byte(k) | (static_cast<unsigned int>(byte(k + 1)) << 8); }
    unsigned int dword(std::size_t k) const { return word(k) | (word(k + 2) << 16); }
    // The page-length rule of the large pages: a data byte at offset k counts
    // only when wPageLength is at least k - 3.
    bool covers(std::size_t k) const { return found() && k >= 4 && m_length >= k - 3; }
    // The byte at offset k under the page-length rule (0 when not covered).
    unsigned char covered(std::size_t k) const { return covers(k) ? byte(k) : 0; }

private:
    const unsigned char* m_base;
    std::size_t m_at;
    unsigned int m_length;
};

namespace ControllerInfo {

inline bool bit(unsigned long long word, unsigned int n) { return ((word >> n) & 1ull) != 0; }

// The value of a boolean attribute: its name with ATTR_NAME_ replaced by
// ATTR_VALUE_ and _TRUE or _FALSE appended.
inline std::string boolValue(const char* name, bool flag)
{
    return std::string("ATTR_VALUE_") + (name + std::strlen("ATTR_NAME_")) + (flag ? "_TRUE" : "_FALSE");
}

// Direct replacement on the device (an empty text stored too).
inline void receive(Core::Device& device, const char* name, const Core::AttributeValue& value)
{
    device.Receive(Core::Attribute(name, value));
}

inline void receiveBool(Core::Device& device, const char* name, bool flag)
{
    receive(device, name, Core::AttributeValue(boolValue(name, flag)));
}

// The identify reply's feature byte k (pbFeaturesSupported, offset 118 + k).
inline unsigned char featureByte(const Common::copy_ptr<_IDENTIFY_CONTROLLER>& identify, std::size_t k)
{
    return identify.bytes()[118 + k];
}

// A firmware-version text read as a number: its leading numeric part, a
// point as the decimal separator whatever the process locale, 0 when it does
// not begin with a number; narrowed to single precision.
inline float versionNumber(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double number = 0.0;
    if (!(in >> number))
        return 0.0f;
    return static_cast<float>(number);
}

}  // namespace ControllerInfo

}  // namespace Operations

#endif

/*
 * Converts a byte array to text and back, one blank-separated hex token per byte.
 */
#include "numberarraytypeproxy.h"

#include "conversion.h"
#include "outputstreamtobuffer.h"

// Two bytes give two 0x-prefixed tokens with one blank between them. Null data or a zero size
// gives empty text.
void NumberArrayTypeProxy<unsigned char, true>::Read(void const* data, unsigned long const& size,
                                                     std::string& text) const
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    Common::OutputStreamToBuffer stream;
    if (bytes != nullptr) {
        for (unsigned long i = 0; i < size; ++i) {
            std::string item = (i == 0 ? "0x" : " 0x") + Conversion::hexToString<unsigned char>(bytes[i]);
            unsigned long length = item.size();
            stream.Accept(item.c_str(), length);
        }
    }
    text = stream.buffer();
}

void NumberArrayTypeProxy<unsigned char, true>::Write(void const* data, unsigned long const& size,
                                                      std::string const& text) const
{
    unsigned char* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    std::string remaining(text);
    // Runs once per byte of the array, not per token: surplus tokens are ignored, and bytes
    // without a token keep their value.
    for (unsigned long i = 0; i < size; ++i) {
        std::string::size_type start = remaining.find_first_not_of(' ');
        remaining.erase(0, start == std::string::npos ? remaining.size() : start);

        std::string::size_type blank = remaining.find(' ');
        std::string token = remaining.substr(0, blank);
        remaining.erase(0, blank == std::string::npos ? remaining.size() : blank);

        // Pads a single digit to a full byte, so "A" is read as "0A".
        if (token.size() % 2 != 0)
            token.insert(0, "0");
        if (token.size() >= 2 && (token[1] == 'x' || token[1] == 'X'))
            token.erase(0, 2);
        // Only the first two digits count: "1234" stores 0x12.
        if (bytes != nullptr && token.size() >= 2)
            bytes[i] = Conversion::hexStringToByte(token.substr(0, 2));
    }
}

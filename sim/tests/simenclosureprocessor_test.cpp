// The enclosure processor model: S-record text read into the image it
// carries.
#include "simenclosureprocessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The pair after the record type counts the bytes that follow it, and the last byte is the ones'
// complement of their sum: 05+00+00+AA+BB is 16Ah, so 6A gives 95. The S4 row carries a correct
// checksum, so only its type can fail it. A gap is no error: the image just stops before it.
TEST(SimEnclosureProcessor, SRecordsPlaceTheirDataByAddress)
{
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        std::string text;
        bool wellFormed;
        Bytes image;
    } cases[] = {
        {"S1, S2 and S3 records join from 0, header and end passed over",
         "S00600004844521B\r\nS1050000AABB95\nS206000002CCDD4E\r\nS30700000004EEFF07\r\nS9030000FC\r\n", true,
         {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"records out of order", "S1050002CCDD4F\r\nS1050000AABB95\r\n", true, {0xAA, 0xBB, 0xCC, 0xDD}},
        {"a gap ends the image", "S1050000AABB95\r\nS1050003CCDD4E\r\n", true, {0xAA, 0xBB}},
        {"wrong checksum", "S1050000AABB96\r\n", false, {}},
        {"count past the line", "S1060000AABB94\r\n", false, {}},
        {"not hexadecimal", "S1050000AXBB95\r\n", false, {}},
        {"unknown record type", "S4050000AABB95\r\n", false, {}},
    };
    for (const Case& c : cases) {
        Bytes image;
        EXPECT_EQ(Sim::EnclosureProcessorModel::DecodeSRecords(c.text, image), c.wellFormed) << c.name;
        // A refused text leaves the image unchecked, so nothing here fixes what the decoder leaves
        // in it.
        if (c.wellFormed) {
            EXPECT_EQ(image, c.image) << c.name;
        }
    }
}

/*
 * Works out where an entry sits in a versioned record and how large its parts are. The structure
 * version selects the sizes, then the entry offset comes either from the record itself or from a
 * calculation on the index.
 */
#include "controllertraits.h"

void SamplePMSDataTrait::ProcessBuffer(const _PMS_RECORD* record, bool useRecordOffsets, unsigned short,
                                       unsigned short index, unsigned int& entrySize, unsigned int& fixedSize,
                                       unsigned int& thirdValue, unsigned int& fourthValue,
                                       unsigned int& firstEntryOffset, unsigned int& entryOffset)
{
    entrySize = 64;
    fixedSize = 52;
    thirdValue = 32;
    fourthValue = 0;
    firstEntryOffset = 88;
    // A null record counts as version 0 and so gets the oldest layout.
    const unsigned int version = record != nullptr ? record->dwStructureVersion : 0;
    if (version <= 100) {
        entrySize = 64, thirdValue = 32, fourthValue = 0;
    } else if (version <= 103) {
        entrySize = 64, thirdValue = 56, fourthValue = 12;
    } else if (version <= 106) {
        entrySize = 64, thirdValue = 56, fourthValue = 20;
    } else if (version == 107) {
        entrySize = 64, thirdValue = 64, fourthValue = 24;
    } else if (version == 108) {
        entrySize = 96, thirdValue = 84, fourthValue = 24;
    } else if (version == 109) {
        entrySize = 96, thirdValue = 84, fourthValue = 28;
    } else {
        entrySize = 320, thirdValue = 320, fourthValue = 28;
    }
    // Record offsets need version 105 or later, and then index plays no part. Otherwise version
    // 107 with index 2 gives 88 + 2 * 64 = 216.
    if (record != nullptr && useRecordOffsets && version > 104) {
        firstEntryOffset = record->dwOffsetToVolumeData;
        entryOffset = record->dwOffsetToPhysicalData;
    } else {
        entryOffset = firstEntryOffset + static_cast<unsigned int>(index) * entrySize;
    }
}

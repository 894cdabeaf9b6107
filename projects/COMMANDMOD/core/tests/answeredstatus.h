// A command's answer as the command layer records it, for the tests of the
// modules that read status descriptions: a command status, a SCSI status
// and fixed-format sense with the key, ASC and ASCQ given.
#ifndef VORN_COMMANDMOD_TESTS_ANSWEREDSTATUS_H
#define VORN_COMMANDMOD_TESTS_ANSWEREDSTATUS_H

#include "scsistatus.h"

namespace CommandTest {

class Answer : public SCSIStatus {
public:
    Answer(unsigned short commandStatus, unsigned char scsiStatus, unsigned char senseKey, unsigned char asc,
           unsigned char ascq)
    {
        ResetStatus();
        unsigned char sense[18] = {0x70, 0, senseKey, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0};
        SetAnswer(commandStatus, scsiStatus, sense, sizeof(sense));
    }
};

} // namespace CommandTest

#endif

// Builds a staged drive-firmware update image (DDFF) in memory for one
// device: fixed part, instruction records, firmware data and the four CRC
// fields; and turns an image, or the controller's deferred-update status
// reply, into a text dump for the debug log. Everything about the device
// comes from the virtual getters, which a device-specific builder
// overrides.
#ifndef VORN_COMMANDMOD_DROVANEL_H
#define VORN_COMMANDMOD_DROVANEL_H

#include "ddffimage.h"
#include "device.h"
#include "sharedptr.h"

#include <ctime>
#include <string>
#include <vector>

class Drovanel
{
public:
    // One 40-byte instruction record in memory.
    class InstructionInterface
    {
    public:
        explicit InstructionInterface(unsigned char tag);
        InstructionInterface(const InstructionInterface& other) = default;
        virtual ~InstructionInterface();
        // The record, or null for an empty instruction.
        virtual unsigned char* getInstruction() = 0;
        // 40, or 0 for an empty instruction.
        virtual unsigned int getInstructionSize() = 0;
        virtual void reset();

        unsigned char m_tag;
        unsigned char m_timeout;
        unsigned short m_flags;
        unsigned int m_dataOffset;
        unsigned int m_dataLength;
        unsigned short m_repeatCount;
        unsigned short m_repeatDelay;

    protected:
        // Writes the fields both kinds share into a zero-filled record.
        void fillCommon(unsigned char* record) const;
    };

    class CtrlInstruction : public InstructionInterface
    {
    public:
        CtrlInstruction();
        CtrlInstruction(const CtrlInstruction& other);
        CtrlInstruction& operator=(const CtrlInstruction&) = delete;
        ~CtrlInstruction() override;
        unsigned char* getInstruction() override;
        unsigned int getInstructionSize() override;
        void reset() override;
        virtual void setCmd(unsigned char command);
        virtual void zero();
        virtual void purgeParams();

        unsigned char m_commandLength;
        unsigned char m_command;
        unsigned char m_parameters[15];
        unsigned char m_parameterLength;

    protected:
        unsigned char* m_record;
    };

    class ScsiInstruction : public InstructionInterface
    {
    public:
        ScsiInstruction();
        ScsiInstruction(const ScsiInstruction& other);
        ScsiInstruction& operator=(const ScsiInstruction&) = delete;
        ~ScsiInstruction() override;
        unsigned char* getInstruction() override;
        unsigned int getInstructionSize() override;
        void reset() override;
        virtual void zero();
        void setCdb(unsigned char* cdb, unsigned char length);

        unsigned char m_cdb[16];
        unsigned char m_cdbLength;
        unsigned char m_senseKey;
        unsigned char m_asc;
        unsigned int m_parameterFlags;
        unsigned char m_ascq;

    protected:
        unsigned char* m_record;
    };

    class RequestSenseInstruction : public ScsiInstruction
    {
    public:
        RequestSenseInstruction(int allocationLength, bool descriptorFormat);
        ~RequestSenseInstruction() override;
    };

    // Cuts the chunk to what remains and advances offset and remaining.
    class WriteBufferInstruction : public ScsiInstruction
    {
    public:
        WriteBufferInstruction(unsigned char mode, unsigned int& chunk, unsigned int& offset, unsigned int& remaining);
        ~WriteBufferInstruction() override;
    };

    class StartStopUnitInstruction : public ScsiInstruction
    {
    public:
        StartStopUnitInstruction();
        ~StartStopUnitInstruction() override;
    };

    class TestUnitReadyInstruction : public ScsiInstruction
    {
    public:
        TestUnitReadyInstruction();
        ~TestUnitReadyInstruction() override;
    };

    class CtrlSleepInstruction : public CtrlInstruction
    {
    public:
        explicit CtrlSleepInstruction(unsigned short duration);
        ~CtrlSleepInstruction() override;
    };

    class CtrlBusDeviceResetInstruction : public CtrlInstruction
    {
    public:
        CtrlBusDeviceResetInstruction();
        ~CtrlBusDeviceResetInstruction() override;
    };

    Drovanel();
    Drovanel(const Drovanel&) = delete;
    Drovanel& operator=(const Drovanel&) = delete;
    virtual ~Drovanel();

    // The whole build. A build that cannot be laid out (chunk size 0 in a
    // chunked mode, a WRITE BUFFER offset or length beyond 24 bits, an image
    // of 2 GiB or more) leaves the builder empty and writes a log line.
    virtual void build(Common::shared_ptr<Core::Device> device, unsigned char* image, unsigned long imageSize,
                       int mode, bool option, unsigned long chunkSize);
    virtual void buildDDFFHeader();
    virtual void buildDDFFStatus();
    virtual void buildDDFFRequest(bool option);
    virtual void buildInstructions(unsigned char* image, unsigned long imageSize, int mode, bool option,
                                   unsigned long chunkSize);
    virtual std::string getDeviceModel() const;
    virtual std::string getDeviceFirmwareVersion() const;
    virtual std::string getDeviceSerialNumber() const;
    virtual std::string getUpdateEngine() const;
    virtual std::string getTargetFirmwareVersion() const;
    virtual std::string getComponentName() const;

    unsigned char* get() const { return m_image; }
    int size() const { return m_size; }
    void addInstruction(InstructionInterface* instruction);
    std::string getNonEmptyAttr(std::string const& name) const;

    std::string dump() const;
    static std::string dump(unsigned char* bytes, unsigned long length);
    static std::string dumpBuffer(unsigned char* bytes, unsigned long length);
    static void copyStr(char* destination, std::string const& text, unsigned long width);
    static void copyData(char* destination, std::string const& text, unsigned long width, char fill,
                         bool rightAlign);

    void setRequestDateTime();
    void setFlashOptions(bool option);
    void setCrcFields();
    void reallocForDataAndInstructions();
    void fillInstructions();
    void fillFirmwareImage(unsigned char* image, unsigned long imageSize);
    void clear();
    void allocate(int size);
    void reset();

    // The clock of the request date and time (the C library's time when
    // none is set); tests fix it.
    typedef std::time_t (*Clock)();
    static void SetClock(Clock clock);

protected:
    _DDFF_HEADER* header() const;
    _DDFF_STATUS* status() const;
    _DDFF_REQUEST* request() const;
    // Marks the build as one that cannot be laid out.
    void refuse(const char* why);

    Common::shared_ptr<Core::Device> m_device;
    std::vector<InstructionInterface*> m_instructions;
    unsigned char* m_image;
    int m_size;
    unsigned int m_dataOffset;
    unsigned int m_imageStart;

private:
    bool m_refused;
};

#endif

// The one place every command leaves for a device of the tree: each
// transport's send (the mix-ins of transportmixins.h and the forwarder of a
// device behind its controller) asks the gate before anything goes out.
//
// A change is handed to the gate for the length of its commands (Change:
// the layers above decide what proves a device); the gate is asked for the
// device object the command is addressed to, the outermost send of the
// thread: a drive's command forwarded to its controller is the drive's, and
// the controller's own send inside it is not asked again. A device's sends
// made from inside the gate (its identity read) are not asked either.
//
// What a command does to its device (reads, changes something, activates
// what the change sent before it: new firmware run, an image made the one
// the device starts from) is decided by the one table below, for every
// command any transport sends, a raw command of the user's included: a
// command of a kind the table does not name is taken as changing its
// device. An activation is asked about right before it, whichever
// operation sends it, however long ago its first command was proved; so is
// a piece of a download that the device may act on (the last piece of a
// download with offsets that activates, each piece of one that does not
// say which piece is its last).
//
// A change moves on in steps: a pause of the controller, pieces of an
// image, the command that flashes them, a pause, a release of the buffer,
// pieces again. Each place where the change's commands that change
// something (data sent, a state set, an activation; reads leave it) move
// from one kind to another is a check point of the change: what a device
// answered before it says nothing of what answers after it, on any device
// of the change. The gate marks where the last one is (CheckPoint()); a
// device proved before it is asked again before its next command,
// whichever operation sends it, so every operation, and every target of a
// change that reaches several devices, has its check points proved
// without code of its own.
#ifndef VORN_COMMANDMOD_SENDGATE_H
#define VORN_COMMANDMOD_SENDGATE_H

#include "sysmodrequests.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Core {
class Device;
}

namespace SendGate {

struct Sent;

// Why the gate is asked: a command that only reads (the device may stand
// on an answer it gave since the last check point), a command that changes
// something (its device's first of the change and its first after each
// check point stand only on an answer given right before it: the reads
// between an earlier answer and it leave time for another device to take
// the place) or an activation (by CommandKinds(): asked right before
// it, whatever was asked before).
enum Ask {
    COMMAND,
    CHANGE,
    ACTIVATION
};

// One kind of command, a row of the table.
struct CommandKind {
    enum Route {
        SCSI,        // a CDB: `opcode` its byte 0, `selector` its byte 1 (bits 0-4: a mode, a service action)
        ATA,         // an ATA command, sent as it is or in ATA PASS-THROUGH (12) or (16): `opcode` the
                     // command register, `selector` the feature (SANITIZE DEVICE: with COUNT bit 0 in bit 8)
        NVME,        // an NVMe admin command: `opcode`
        CONTROLLER,  // a controller command: `opcode`; `selector` its parameter
        SMP,         // an SMP function: `opcode`
        CSMI,        // an adapter's pause or resume
        BLOCK,       // a block read or write of a logical drive's own node
        RESET        // a controller reset
    };
    enum Effect {
        READS,        // nothing changes on the device
        CHANGES,      // data sent, a state set
        LAST_PIECE,   // a piece of a download with offsets that the device activates once it holds
                      // the last piece: the last piece activates, so does every piece of a download
                      // that does not say which its last is (Piece)
        ACTIVATES     // runs or makes current what the change sent before it
    };
    // A CDB field the row asks as well (SCSI): byte `byte` masked by `mask`,
    // from `low` to `high`. Byte 0: none (the opcode and selector decide).
    struct Field {
        unsigned char byte;
        unsigned char mask;
        unsigned char low;
        unsigned char high;
    };
    // The devices a row is for: any, or a tape drive only (its reads move
    // the medium under whatever program owns the tape).
    enum Device {
        ANY_DEVICE,
        TAPE_DRIVE
    };
    Route route;
    unsigned char opcode;
    int selector;  // -1: any
    Effect effect;
    const char* name;
    Field field = {0, 0, 0, 0};
    Device device = ANY_DEVICE;
};

// The table, in the order it is read: the first row of the command's route
// that names its opcode and selector, whose field (if it names one) holds
// and whose device (if it names one) is the one sent to, decides. It is the
// one answer to what a command does: the client's consent, change lock and
// signal hold for a raw command ask it as the gate does.
struct CommandKinds {
    const CommandKind* begin() const;
    const CommandKind* end() const;
};

// What one send is to the gate: whether it activates, whether it changes
// something on the device (data sent to it, a state set, an activation),
// its kind (the command, with the mode, feature or parameter that tells its
// steps apart), its row (null: the route's own rule decided) and, for a
// piece of a download, its offset and length.
struct Sent {
    bool activation = false;
    bool changes = false;
    unsigned long kind = 0;
    const CommandKind* row = nullptr;
    bool piece = false;
    unsigned long offset = 0;
    unsigned long length = 0;
};

// What a request is to the gate. A SCSI request sent to a tape drive
// (`tapeDrive`) is read by the rows for a tape too.
Sent Of(const Interface::SysMod::Command::SCSIRequest& request, bool tapeDrive = false);
Sent Of(const Interface::SysMod::Command::ATARequest& request);
Sent Of(const Interface::SysMod::Command::NVMERequest& request);
Sent Of(const Interface::SysMod::Command::BMICRequest& request);
Sent Of(const Interface::SysMod::Command::SMPRequest& request);
Sent Of(const Interface::SysMod::Command::CSMIRequest& request);
Sent Of(const Interface::SysMod::Command::LogicalIORequest& request);
Sent OfReset();

// The same decisions from a command's bytes as they go out, for those who
// read them elsewhere (a log of what was sent): a CDB (ATA PASS-THROUGH
// included) with whether data goes to the device and whether that device
// is a tape drive, an NVMe admin opcode, a controller command (a read or
// not), an SMP function (with its frame type).
Sent OfCdb(const unsigned char* cdb, unsigned int length, bool sendsData, bool tapeDrive = false);
Sent OfNvme(unsigned char opcode, bool sendsData);
Sent OfController(unsigned char opcode, unsigned long parameter, bool reads);
Sent OfSmp(unsigned char function, unsigned char frameType = 0x40);

// The command in words, for a message: the row's name, a piece's offset
// and length.
std::string Words(const Sent& sent);

// While alive on this thread, the pieces of a download with offsets that it
// sends are told apart: only the one made with `last` activates (a LAST_PIECE
// row). A download that sends its pieces with none alive has each of them
// taken as activating.
class Piece {
public:
    explicit Piece(bool last);
    ~Piece();
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

private:
    int m_before;
};

// While alive on this thread, its sends are asked as `device`'s, whichever
// transport carries them: a command that changes another device than the
// one whose node or address it goes by (an adapter's pause of its activity
// for one of its processors, sent by the processor's address) is proved as
// the device it changes, and stays its own when that processor is
// refused.
class SentAs {
public:
    explicit SentAs(Core::Device& device);
    ~SentAs();
    SentAs(const SentAs&) = delete;
    SentAs& operator=(const SentAs&) = delete;

private:
    Core::Device* m_before;
};

// One change's commands, from its consent to its verdict, handed to the
// gate: every command any thread sends to a device of the tree while the
// gate holds it asks its prove() first, and what the gate counts of them
// is the change's own (a change begins with nothing of an earlier one).
// One change at a time per process: while the gate holds one, another is
// refused.
class Change {
public:
    Change();
    virtual ~Change();
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

    // The commands of the change that changed something, sent so far, and
    // how many of them had been sent at the change's last check point: a
    // device whose answer was given when fewer than checkPoint() had been
    // sent is asked again.
    unsigned long changes() const { return m_changes.load(); }
    unsigned long checkPoint() const { return m_checkPoint.load(); }
    // The commands of the change sent so far, to any device: an answer
    // given when as many had been sent as now was given right before the
    // command about to leave.
    unsigned long sends() const { return m_sends.load(); }

protected:
    // From here on the gate asks this change. Refused (std::logic_error,
    // nothing handed over) while the gate holds another.
    void handToGate();
    // The gate lets go of it once no send is asking it; a class that
    // proves calls it before its own state goes.
    void takeFromGate();

private:
    friend class Entry;
    // True: the command `sent` may leave for `device`. Called on the
    // sending thread, from several at once (a parallel flash's workers).
    virtual bool prove(Core::Device& device, Ask ask, const Sent& sent) = 0;

    // The commands that changed something: the kind of the last, the count
    // and the count at the last check point.
    std::mutex m_lastMutex;
    unsigned long m_lastKind = 0;
    std::atomic<unsigned long> m_changes{0};
    std::atomic<unsigned long> m_checkPoint{0};
    std::atomic<unsigned long> m_sends{0};
};

// A change whose commands a function judges (a caller's own rule), handed
// to the gate for its life.
typedef bool (*Gate)(Core::Device& device, Ask ask, const Sent& sent);
class JudgedBy : public Change {
public:
    explicit JudgedBy(Gate gate);
    ~JudgedBy() override;

private:
    bool prove(Core::Device& device, Ask ask, const Sent& sent) override;
    Gate m_gate;
};

// The change the gate holds; null when none. What it points to lives as
// long as that change: for those the change's own commands run, never to
// keep.
Change* Live();

// The live change's counts (Change::changes(), checkPoint(), sends()); 0
// when none is live.
unsigned long Changes();
unsigned long CheckPoint();
unsigned long Sends();

// A stop that came before a change began (a signal the client holds). From
// SetStop on, the change has one verdict, taken once, atomically, for the
// first command that changes something to be about to leave, whichever
// thread sends it: after its device answered who it is (where the change
// asks), right before it leaves, the stop is asked; true holds that
// command back (nothing is sent, the send fails with ESTALE) and every
// later one that changes something, on every thread; false lets it leave
// and the change is under way: the stop holds nothing back from then on. A
// stop already come holds a command back before its device is asked too.
// Reads are never held back. Each SetStop, null (none) included, starts
// with no verdict: what an earlier change was told is gone. Process-wide.
typedef bool (*Stop)();
void SetStop(Stop stop);
// The verdict since the last SetStop: under way (a command that changes
// something has left), or held back (none has left, nor will).
bool Begun();
bool HeldBack();

// One send of a transport; `transport` is the mix-in itself. Asks the gate
// when it is the outermost send of the thread and the transport belongs to
// a device of the tree.
class Entry {
public:
    template <class Transport>
    Entry(const Transport* transport, const Sent& sent)
        : Entry(static_cast<const void*>(transport), &AsDevice<Transport>, sent)
    {
    }
    ~Entry();
    bool passed() const { return m_passed; }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    // The transport's device is looked for only when the gate is asked:
    // most sends leave with no change live, or inside an outer send.
    Entry(const void* transport, Core::Device* (*asDevice)(const void*), const Sent& sent);
    template <class Transport>
    static Core::Device* AsDevice(const void* transport);
    bool m_passed;
};

// While alive on this thread, sends are not asked (the gate's own reads).
class Bypass {
public:
    Bypass();
    ~Bypass();
    Bypass(const Bypass&) = delete;
    Bypass& operator=(const Bypass&) = delete;
};

}  // namespace SendGate

#include "device.h"

template <class Transport>
Core::Device* SendGate::Entry::AsDevice(const void* transport)
{
    return dynamic_cast<Core::Device*>(const_cast<Transport*>(static_cast<const Transport*>(transport)));
}

#endif

// A whole simulated machine built from a description in JSON: the sysfs,
// procfs, /dev and /etc files written into a folder of its own, the device
// models (array controllers and their drives, SAS adapters with their phys,
// expanders and end devices, aacraid adapters, NVMe controllers, block
// devices) and the device nodes that reach them, on a SimPlatform that maps
// the machine's absolute paths into the folder.
//
// The machine owns the folder (removed on destruction) and the platform.
// Install() makes the platform the process's until Uninstall() or
// destruction. The description's format is in sim/README.md.
#ifndef VORN_SIM_SIMMACHINE_H
#define VORN_SIM_SIMMACHINE_H

#include "simaacraidadapter.h"
#include "simarraycontroller.h"
#include "simblocknode.h"
#include "simcsmiadapter.h"
#include "simdevicenode.h"
#include "simnvmecontroller.h"
#include "simplatform.h"
#include "simscsidisk.h"
#include "simsmpexpander.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Sim {

// The scripted changes of a machine (src/simscript.cpp).
struct Script;

class Machine
{
public:
    // Null when the description cannot be read or names something it does
    // not define; `error` (when given) then tells why.
    static std::unique_ptr<Machine> FromJson(const std::string& text, std::string* error = nullptr);
    static std::unique_ptr<Machine> FromFile(const std::string& path, std::string* error = nullptr);
    // A named machine of sim/machines ("rack-server").
    static std::unique_ptr<Machine> Named(const std::string& name, std::string* error = nullptr);
    static std::string MachinesFolder();
    // The names of every machine MachinesFolder holds, in order: what a
    // walk over every shipped machine walks.
    static std::vector<std::string> ShippedNames();

    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void Install() { m_platform->Install(); }
    void Uninstall() { m_platform->Uninstall(); }

    // The machine restarts: each controller runs the drive updates queued
    // on it (simstagedupdate.cpp).
    void Reboot();

    SimPlatform& Platform() { return *m_platform; }
    const std::string& Name() const { return m_name; }
    // The folder that stands for "/".
    const std::string& Root() const { return m_root; }
    // Where the machine's absolute `path` lies in the real file system.
    std::string HostPath(const std::string& path) const { return m_root + path; }

    // Models by the id the description gave them (null when unknown).
    // Disks are every SCSI target that is not a controller: drives behind
    // controllers and adapters, SCSI devices of hosts, logical drives.
    std::shared_ptr<ArrayController> Controller(const std::string& id) const;
    std::shared_ptr<ScsiDisk> Disk(const std::string& id) const;
    std::shared_ptr<SmpExpander> Expander(const std::string& id) const;
    std::shared_ptr<CsmiAdapter> Csmi(const std::string& id) const;
    std::shared_ptr<AacraidAdapter> Aacraid(const std::string& id) const;
    std::shared_ptr<NvmeController> Nvme(const std::string& id) const;
    // The array controllers' ids in the description's order.
    const std::vector<std::string>& ControllerIds() const { return m_controllerIds; }
    // Every model of a kind, by id (the state kept between runs).
    const std::map<std::string, std::shared_ptr<ArrayController>>& Controllers() const { return m_controllers; }
    const std::map<std::string, std::shared_ptr<ScsiDisk>>& Disks() const { return m_disks; }
    const std::map<std::string, std::shared_ptr<NvmeController>>& NvmeControllers() const { return m_nvme; }

    // Every model that keeps a command log, once each, with its kind
    // ("array controller", "SCSI disk", "enclosure processor", "tape drive",
    // "expander", "CSMI adapter", "aacraid", "NVMe") and id. A command a
    // controller unwraps from a 68h carrier is in the carrier's log (the
    // controller's) and, with route "WRAPPED SSP" or "WRAPPED SMP", in the
    // log of the device it reached.
    struct ModelLog
    {
        std::string kind;
        std::string id;
        CommandLog* log;
    };
    std::vector<ModelLog> ModelLogs() const;
    // Empties every model's command log and every node's.
    void ClearLogs();

    // The node registered at a device path ("/dev/sg0"), null when none.
    DeviceNode* Node(const std::string& path) { return m_platform->Node(path); }
    template <typename T>
    T* NodeAs(const std::string& path)
    {
        return dynamic_cast<T*>(m_platform->Node(path));
    }
    // Every registered device path, in order.
    std::vector<std::string> NodePaths() const;

    // Scripted changes of the description's "script" (src/simscript.cpp):
    // each call applies the next step; false when none is left.
    bool AdvanceScript();
    // How many steps were applied; the state file keeps it (simstate.h), so
    // that the next process sees the machine the steps made.
    std::size_t ScriptStepsApplied() const;
    // The disks of the description's "firmware_kept" go back to the
    // revision they were described with: they take an image and report
    // success, yet keep running their old firmware.
    void KeepRevisions();
    // What reached each device a step replaced at its place (swap_disk,
    // recreate_logical, swap_backplane, swap_controller): the replacement's
    // id and each record of the log that carries its commands (its own; a
    // backplane's and a controller's, the controller's), in order, each
    // marked whether it came after the step (else before it: what reached
    // the device replaced).
    struct Replaced
    {
        std::string id;
        CommandRecord record;
        bool afterwards;
    };
    std::vector<Replaced> ReplacedLogs() const;

private:
    class Builder;
    friend class Builder;

    Machine();
    void LoadScript(const nlohmann::json& description);

    std::string m_name;
    std::string m_root;
    std::unique_ptr<SimPlatform> m_platform;
    std::vector<std::string> m_nodePaths;
    std::vector<std::string> m_controllerIds;
    std::map<std::string, std::shared_ptr<ArrayController>> m_controllers;
    std::map<std::string, std::shared_ptr<ScsiDisk>> m_disks;
    std::map<std::string, std::shared_ptr<SmpExpander>> m_expanders;
    std::map<std::string, std::shared_ptr<CsmiAdapter>> m_csmi;
    std::map<std::string, std::shared_ptr<AacraidAdapter>> m_aacraid;
    std::map<std::string, std::shared_ptr<NvmeController>> m_nvme;
    std::shared_ptr<Script> m_script;
};

} // namespace Sim

#endif

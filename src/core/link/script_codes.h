#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kx {

// Step codes of a script program: each builds one request, decodes the last reply or sets a
// register. Codes without an entry do nothing.
enum class Step : std::uint8_t {
    RequestHandshake = 21,           // request 33
    RequestIdentification = 22,      // request 48
    DecodeIdentification = 23,
    EnterConnectedState = 24,
    RequestLiveData = 25,            // request 35
    DecodeLiveData = 26,
    BeginConfigurationReading = 27,
    EndConfigurationReading = 28,
    RequestStoredName = 29,          // request 44
    DecodeStoredName = 30,
    RequestConfiguration = 31,       // request 36
    DecodeConfiguration = 32,
    RequestCalibration = 33,         // request 37
    DecodeCalibration = 34,
    RequestGasMapPoints = 35,        // request 39
    DecodeGasMapPoints = 36,
    RequestPetrolMapPoints = 37,     // request 40
    DecodePetrolMapPoints = 38,
    RequestAdjustment = 39,          // request 43
    DecodeAdjustment = 40,
    RequestMapPointsOfState = 41,    // request 40 or 39 by the controller state
    DecodeMapPointsOfState = 42,
    PrepareNameToStore = 43,
    ListConfigurationCodes = 44,
    ListCalibrationCodes = 45,
    ListAdjustmentCodes = 46,
    RequestAnnounceBlock = 47,       // request 49
    RequestStoreName = 48,           // request 45
    RequestBlockWrite1 = 49,         // request 50
    RequestBlockWrite2 = 50,         // request 51
    RequestBlockWrite3 = 51,         // request 52
    ShortFrame = 52,                 // TxLength = 5
    ResumeRememberedOperation = 53,
    EndTransfer = 54,
    RequestNextState = 55,           // request 34, next state
    RequestGasOnSelected = 56,       // request 34, gas on the selected injectors
    RequestPetrol = 57,              // request 34, petrol
    RequestTransitional = 58,        // request 34, transitional
    RequestClearGasMapPoints = 59,   // request 41
    RequestClearPetrolMapPoints = 60,// request 42
    RequestClearErrors = 61,         // request 38
    RequestRpmSensitivity = 62,      // parameter 128
    ClearRpmSetupWrite = 63,
    SetRpmSetupWrite = 64,
    OpenLoader = 65,
    RequestControlWord = 66,         // request 53
    ClearDetectionBit = 67,
    RpmTableFrameLength = 68,
    RequestRpmTableSize = 69,        // request 46
    RequestRpmTableSizeRead = 70,    // request 47
    RequestRpmTableWrite = 71,       // request 54
    RequestRpmTableRead = 72,        // request 55
    TakeRpmTableSize = 73,
    StoreRpmTableChunk = 74,
    ShowRpmTable = 75,
    EnterReceivingMessage = 77,
    LeaveReceivingMessage = 78,
    PasswordFrameLength = 79,
    RequestWritePassword = 80,       // request 56
    RequestReadPassword = 81,        // request 57
    RecordPasswordWritten = 82,
    DecodePassword = 83,
    CopyGasMapPoints = 84,
    CopyPetrolMapPoints = 85,
    ServiceFrameLength = 86,
    RequestWriteService = 87,        // request 58
    RequestReadService = 88,         // request 59
    DecodeService = 89,
    DirectInjectionFrameLength = 90,
    RequestDirectInjection = 91,     // request 60
    // The Innovational run.
    InnovRestoreAfterVacuumWait = 92,
    InnovAllOnGas = 93,
    InnovBegin = 94,
    InnovTakePetrolSupport = 95,
    InnovTakePetrolSupportEnd = 96,
    InnovTakeSample = 97,
    InnovFirstLevel = 98,
    InnovDecide = 99,
    InnovBuildMap = 100,
    InnovSupportBegin = 101,
    InnovSupportAdd = 102,
    InnovSupportEnd = 103,
    InnovFinish = 104,
    ObdSetupFrameLength = 105,
    ObdListFrameLength = 106,
    RequestObdAnnouncement = 107,    // request 49 for the OBD list
    RequestObdStatusWrite = 108,     // request 63
    RequestObdStatus = 109,          // request 64
    DecodeObdStatus = 110,
    RequestObdDataWrite = 111,       // request 61
    RequestObdData = 112,            // request 62
    DecodeObdData = 113,
    ObdModeOff = 114,
    ObdModeOn = 115,
    ShowInjectionType = 150,
    SingleParameter95 = 151,
    CheckHandshake = 190,
    StopProgressCounter = 198,
};

// Condition codes: followed by a relative branch distance in a program.
enum class Cond : std::uint8_t {
    FirmwareTooNew = 200,
    MapPointsSetting = 201,          // setting CLB_Map_Points
    SaveLoadDataSetting = 202,       // setting Save_Load_Data
    AutocalibrationIdle = 203,
    StatusBit4Clear = 204,
    WaitOver = 205,
    NewMapDataReported = 206,        // with configuration Auto_Corr_MAP
    SavedDataReported = 207,
    HasRpmTable = 208,
    RpmTableMoved = 209,
    RpmTableChanged = 210,
    Always = 211,
    MaintenanceOffered = 212,
    CounterStopped = 213,
    InnovSettled = 214,              // three reversals at this level
    InnovLastLevelDone = 215,        // otherwise moves on to the next level
    InnovNoPetrolPulses = 216,
    InnovVacuumOutOfRange = 217,
    ObdOffered = 218,
    ObdListChanged = 219,
    ObdStatusFlagged = 220,
};

struct ScriptCodeName {
    int code;
    std::string_view name;
};

// One entry per named code, in code order.
const std::array<ScriptCodeName, 98>& stepNames();
const std::array<ScriptCodeName, 21>& conditionNames();
// The name of a step or condition code; empty for a code without one.
std::string_view scriptCodeName(int code);

}  // namespace kx

/*
 * Maps the numeric step codes and condition codes of the script interpreter to readable names. Two
 * fixed tables, one for steps (21 to 198, with gaps such as 76) and one for conditions (200 to
 * 220), are built once as function-local statics on first use and returned by reference.
 * scriptCodeName searches the step table, then the condition table. The names are string literals,
 * so every returned view stays valid for the whole run.
 */
#include "link/script_codes.h"

namespace kx {

// The declared size must match the entry count. Extra entries fail to compile, while missing ones
// would be filled silently with code 0 and an empty name, which scriptCodeName would then report
// for code 0. Entries are kept in ascending code order and match the Step enumerators one for one.
const std::array<ScriptCodeName, 98>& stepNames() {
    // A static local is initialised once, on the first call, and thread-safely under C++11 rules;
    // later calls return the same array.
    static const std::array<ScriptCodeName, 98> table{{
        {21, "RequestHandshake"},
        {22, "RequestIdentification"},
        {23, "DecodeIdentification"},
        {24, "EnterConnectedState"},
        {25, "RequestLiveData"},
        {26, "DecodeLiveData"},
        {27, "BeginConfigurationReading"},
        {28, "EndConfigurationReading"},
        {29, "RequestStoredName"},
        {30, "DecodeStoredName"},
        {31, "RequestConfiguration"},
        {32, "DecodeConfiguration"},
        {33, "RequestCalibration"},
        {34, "DecodeCalibration"},
        {35, "RequestGasMapPoints"},
        {36, "DecodeGasMapPoints"},
        {37, "RequestPetrolMapPoints"},
        {38, "DecodePetrolMapPoints"},
        {39, "RequestAdjustment"},
        {40, "DecodeAdjustment"},
        {41, "RequestMapPointsOfState"},
        {42, "DecodeMapPointsOfState"},
        {43, "PrepareNameToStore"},
        {44, "ListConfigurationCodes"},
        {45, "ListCalibrationCodes"},
        {46, "ListAdjustmentCodes"},
        {47, "RequestAnnounceBlock"},
        {48, "RequestStoreName"},
        {49, "RequestBlockWrite1"},
        {50, "RequestBlockWrite2"},
        {51, "RequestBlockWrite3"},
        {52, "ShortFrame"},
        {53, "ResumeRememberedOperation"},
        {54, "EndTransfer"},
        {55, "RequestNextState"},
        {56, "RequestGasOnSelected"},
        {57, "RequestPetrol"},
        {58, "RequestTransitional"},
        {59, "RequestClearGasMapPoints"},
        {60, "RequestClearPetrolMapPoints"},
        {61, "RequestClearErrors"},
        {62, "RequestRpmSensitivity"},
        {63, "ClearRpmSetupWrite"},
        {64, "SetRpmSetupWrite"},
        {65, "OpenLoader"},
        {66, "RequestControlWord"},
        {67, "ClearDetectionBit"},
        {68, "RpmTableFrameLength"},
        {69, "RequestRpmTableSize"},
        {70, "RequestRpmTableSizeRead"},
        {71, "RequestRpmTableWrite"},
        {72, "RequestRpmTableRead"},
        {73, "TakeRpmTableSize"},
        {74, "StoreRpmTableChunk"},
        {75, "ShowRpmTable"},
        {77, "EnterReceivingMessage"},
        {78, "LeaveReceivingMessage"},
        {79, "PasswordFrameLength"},
        {80, "RequestWritePassword"},
        {81, "RequestReadPassword"},
        {82, "RecordPasswordWritten"},
        {83, "DecodePassword"},
        {84, "CopyGasMapPoints"},
        {85, "CopyPetrolMapPoints"},
        {86, "ServiceFrameLength"},
        {87, "RequestWriteService"},
        {88, "RequestReadService"},
        {89, "DecodeService"},
        {90, "DirectInjectionFrameLength"},
        {91, "RequestDirectInjection"},
        {92, "InnovRestoreAfterVacuumWait"},
        {93, "InnovAllOnGas"},
        {94, "InnovBegin"},
        {95, "InnovTakePetrolSupport"},
        {96, "InnovTakePetrolSupportEnd"},
        {97, "InnovTakeSample"},
        {98, "InnovFirstLevel"},
        {99, "InnovDecide"},
        {100, "InnovBuildMap"},
        {101, "InnovSupportBegin"},
        {102, "InnovSupportAdd"},
        {103, "InnovSupportEnd"},
        {104, "InnovFinish"},
        {105, "ObdSetupFrameLength"},
        {106, "ObdListFrameLength"},
        {107, "RequestObdAnnouncement"},
        {108, "RequestObdStatusWrite"},
        {109, "RequestObdStatus"},
        {110, "DecodeObdStatus"},
        {111, "RequestObdDataWrite"},
        {112, "RequestObdData"},
        {113, "DecodeObdData"},
        {114, "ObdModeOff"},
        {115, "ObdModeOn"},
        {150, "ShowInjectionType"},
        {151, "SingleParameter95"},
        {190, "CheckHandshake"},
        {198, "StopProgressCounter"},
    }};
    return table;
}

// The same rules as the step table apply: the size 21 must equal the entry count, and the codes
// 200 to 220 run without gaps, matching Cond.
const std::array<ScriptCodeName, 21>& conditionNames() {
    static const std::array<ScriptCodeName, 21> table{{
        {200, "FirmwareTooNew"},
        {201, "MapPointsSetting"},
        {202, "SaveLoadDataSetting"},
        {203, "AutocalibrationIdle"},
        {204, "StatusBit4Clear"},
        {205, "WaitOver"},
        {206, "NewMapDataReported"},
        {207, "SavedDataReported"},
        {208, "HasRpmTable"},
        {209, "RpmTableMoved"},
        {210, "RpmTableChanged"},
        {211, "Always"},
        {212, "MaintenanceOffered"},
        {213, "CounterStopped"},
        {214, "InnovSettled"},
        {215, "InnovLastLevelDone"},
        {216, "InnovNoPetrolPulses"},
        {217, "InnovVacuumOutOfRange"},
        {218, "ObdOffered"},
        {219, "ObdListChanged"},
        {220, "ObdStatusFlagged"},
    }};
    return table;
}

// A linear search over both tables, at most 119 comparisons. Step codes never exceed 198 and
// condition codes start at 200, so the search order cannot change which name is found: 211 gives
// "Always", 25 gives "RequestLiveData", and 76 or 199 fall through both loops.
std::string_view scriptCodeName(int code) {
    for (const auto& e : stepNames()) {
        if (e.code == code) {
            return e.name;
        }
    }
    for (const auto& e : conditionNames()) {
        if (e.code == code) {
            return e.name;
        }
    }
    // A default-constructed view, which is empty; it is returned for any code without an entry,
    // negative codes and codes above 255 included.
    return {};
}

}  // namespace kx

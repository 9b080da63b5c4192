#pragma once
// Every text the operator reads, in one table per language (TextsEnglish.cpp,
// TextsChinese.cpp). Code asks for a text by id; it never spells a text itself.
// Strings are UTF-8.
#include <initializer_list>
#include <string>
#include <string_view>

namespace qm {

enum class Language { Chinese, English };

enum class TextId {
    // Window titles
    TitleConnected,           // "USB Connected"
    TitleDisconnectedAtStart, // "USB Disconnected"
    TitleDisconnected,        // "Disconnected"
    TitleGridTooLarge,        // grid larger than 8 × 8
    // Status bar
    StatusConnected,
    StatusDisconnected,
    // Messages
    OneKeyCompleted,
    // Station program: menu bar, context menu, start-up messages
    MenuFile, MenuFileSave, MenuFileLoad, MenuFileSaveOldFormat, MenuFileLoadOldFormat,
    MenuEdit, MenuEditSetting, MenuEditExcessEnable, MenuEditExcessClear,
    MenuBuzzer, MenuBuzzerEnable, MenuBuzzerInvert,
    MenuLed, MenuLedEnable, MenuLedInvert,
    MenuCamera, MenuDelayCounter,
    MenuExpand, MenuExpandSetting,
    MenuHelp, MenuLanguage, MenuLanguageChinese, MenuLanguageEnglish,
    MenuCheckUpdates, MenuAbout, MenuCopyright,
    ContextSetting,            // resource text of the context menu's first item
    ContextBaselineSetting,    // single-board model
    ContextCellSetting,        // multi-board model: row and column filled in (printf %d %d)
    ContextOneKeySetting,
    AppAlreadyRunning,
    AppUnknownArgument,
    AppDeviceWatchFailed,
    AppTesterInaccessible,
    AppProfileFilter,
    AppProfileSaveTitle,
    AppProfileLoadTitle,
    // Measurement engine
    StatusNoAccess,           // pane 0: a tester is present but cannot be opened
    EngineSettingNotStored,   // a menu setting the tester did not take
    EngineOneKeyBusy,         // a second one-key request while one runs
    EngineOneKeyNoTester,     // one-key request without an acquiring tester
    EngineOneKeyFailed,       // the tester stopped answering during the one-key setting
    // Channel display: footer verdicts and the whole-grid overlay
    VerdictPass, VerdictFail, VerdictLoad,
    // Profile files (%1, %2: filled in by the profile code)
    ProfileSaved,
    ProfileLoaded,
    ProfileTypeMismatch,
    ProfileInvalid,
    ProfileNotAProfile,
    ProfileSectionMissing,
    ProfileListCount,
    ProfileListTooLong,
    ProfileGridTooLarge,
    ProfileFileUnreadable,
    ProfileLoadReadFailed,
    ProfileLoadStopped,
    ProfileRestartFailed,
    ProfileSaveReadFailed,
    ProfileFileUnwritable,
    ProfilePartPage,
    ProfilePartCell,
    ProfilePartCells,
    ProfilePartNothing,
    // Camera window (%1, %2: filled in by the camera code)
    CameraTitle,
    CameraOpen,
    CameraSnapshot,
    CameraVirtualDevice,      // the synthetic test pattern's entry: width %1, height %2
    CameraNoInterfaces,       // the multimedia backend has no camera support
    CameraCannotBuild,        // the chosen device is gone
    CameraMediaType,          // a frame that cannot be turned into a picture
    CameraCannotRun,          // the camera does not start or stops with an error
    CameraSnapshotPending,
    CameraSnapshotSaved,      // %1: the file
    CameraSnapshotFailed,     // %1: why
    CameraFrameEmpty,
    CameraFolderUnwritable,   // %1: the program's folder, %2: the fallback folder
    // Expand board set-up, delay counter and recovery switch (dialogs and qmtool)
    ExpandTitle,
    ExpandGroupBoards,
    ExpandNumbers,
    ExpandAddress,
    ExpandGroupGrid,
    ExpandRows,
    ExpandCols,
    ExpandRead,
    ExpandSaveApply,
    ExpandGroupMapping,
    ExpandInitiation,
    ExpandSave,
    ExpandOk,
    ExpandCancel,
    ExpandColumnNum,
    ExpandColumnRow,
    ExpandColumnCol,
    ExpandColumnIndex,
    ExpandColumnChannel,
    ExpandGridRefused,
    ExpandTesterLost,
    ExpandSavingRow,
    DelayTitle,
    DelayEnable,
    DelayOk,
    DelayCancel,
    DelayTesterLost,
    RecoverTitle,
    RecoverSetup1,
    RecoverSetup2,
    RecoverSetup3,
    RecoverSetup4,
    RecoverSetup5,
    RecoverSetup6,
    RecoverSetup7,
    RecoverSetup8,
    RecoverSwitchButton,
    RecoverNoticeSingle,
    RecoverNoticeMulti,
    RecoverSucceeded,
    RecoverFailed,
    RecoverTesterLost,
    ExpandReadFailed,
    ExpandApplyFailed,
    DelayReadFailed,
    RecoverPrepareFailed,
    RecoverFinishing,
    // Production record (serial field, result line, yield pane; %1.. filled in by the recorder)
    RecordSerialPlaceholder,
    RecordNewLot,
    RecordNewLotPrompt,
    RecordUnitNumber,
    RecordWaiting,
    RecordResultPass,
    RecordResultLoad,
    RecordResultFailChannel,
    RecordResultFailCorrelation,
    RecordLow,
    RecordHigh,
    RecordMoreFailures,
    RecordRetest,
    RecordYield,
    RecordYieldNone,
    RecordStoreFailed,
    RecordOpenFailed,
    RecordStation,
    RecordUnitsWaiting,
    RecordYieldCompact,
    RecordYieldTight,
    RecordYieldMinimal,
    RecordLot,
    RecordUnitsWaitingShort,
    RecordServerAway,
    RecordWaitingChange,
    RecordReplaces,
    RecordCancelled,
    RecordNotStored,
    RecordSerialTooLong,
    RecordCloseWaiting,
    RecordCloseStoring,
    RecordCloseUnstored,
    RecordLotNamePlaceholder,
    // Baseline setting dialog and its raw-data files (%1, %2: filled in by fillText)
    SettingTitleSingle,
    SettingTitleMulti,
    SettingRead,
    SettingSave,
    SettingLoad,
    SettingAverage,
    SettingPearson,
    SettingByPercentage,
    SettingByLimits,
    SettingOpenAll,
    SettingCloseAll,
    SettingAverageRow,
    SettingViewRange,
    SettingUpper,
    SettingLower,
    SettingPearsonGroup,
    SettingThresholdGroup,
    SettingWholeCell,
    SettingOneChannel,
    SettingApply,
    SettingCustomOrder,
    SettingOk,
    SettingCancel,
    SettingNumberColumn,
    SettingMeanError,
    SettingChooseChannel,
    SettingOrderInvalid,
    SettingNotANumber,
    SettingFieldViewMax,
    SettingFieldViewMin,
    SettingFieldPercentage,
    SettingFieldOffsetLower,
    SettingFieldOffsetUpper,
    SettingFieldThreshold,
    SettingLoadFailed,
    SettingStoreFailed,
    RawDataReloadQuestion,
    RawDataFileMissing,
    RawDataUnreadable,
    RawDataBadLines,
    RawDataFolderFailed,
    // Help menu: update check (download results 0..-12, then the check's own messages)
    UpdateDownloaded, UpdateBadUrl, UpdateConnectFailed, UpdateRequestFailed, UpdateNotAccepted,
    UpdateEmptyUrl, UpdateEmptyFileName, UpdateFileFailed, UpdateUnsafeFileName, UpdateTooLarge,
    UpdateRedirectRefused, UpdateCutShort, UpdateCancelled, UpdateUnknownError,
    UpdateBadVersion,
    UpdateNewVersion,         // followed by a line break and the new version's description
    UpdateLatest,
    UpdateChecking,           // status bar, while the version information is fetched
    UpdateDownloading,        // status bar, while the program file is fetched
    UpdateCancel,             // status bar button
    // Help menu: information dialog, certificate, small about box
    AboutTitle, AboutSolution, AboutFirmwareGroup, AboutType, AboutVersion, AboutMfd, AboutBootloader,
    AboutSoftwareGroup, AboutLogoGroup, AboutOk, AboutCancel,
    AboutColNum, AboutColDate, AboutColAppVer, AboutColDescription, AboutColFwVer, AboutColBootVer,
    CopyrightOk, CopyrightCancel,
    SystemAboutItem,          // the window's system menu item
    SmallAboutTitle,
    SmallAboutVersion,        // %1: the program's version
    SmallAboutCopyright,
    SmallAboutOk,
    // Limits learned from good panels (Edit menu window; %1.. filled in by fillText)
    MenuEditLimits,
    LimitsTitle,
    LimitsCell,
    LimitsK,
    LimitsApply,
    LimitsClose,
    LimitsReading,
    LimitsSummary,
    LimitsNoNoise,
    LimitsTooFew,
    LimitsNoRecord,
    LimitsLegend,
    LimitsApplied,
    LimitsApplyFailed,
    RecordNoise,  // the result line's side of a channel failed by noise: %1 peak-to-peak, %2 the limit
    // Line report page (qmtool record-log report; %1.. filled in by the page writer)
    ReportHtmlLang,
    ReportTitle,
    ReportMade,
    ReportSelection,
    ReportAllUnits,
    ReportSince,
    ReportLot,
    ReportStation,
    ReportUnits,
    ReportPassed,
    ReportFailed,
    ReportLoad,
    ReportRetests,
    ReportFirstPassYield,
    ReportPerStation,
    ReportStationColumn,
    ReportLowest,
    ReportPerHour,
    ReportPerDay,
    ReportHour,
    ReportLots,
    ReportLotColumn,
    ReportStarted,
    ReportPareto,
    ReportFailure,
    ReportCount,
    ReportCumulative,
    ReportCellChannel,
    ReportCellCorrelation,
    ReportParetoMore,
    ReportFailMap,
    ReportFailMapNote,
    ReportCorrelation,
    ReportNoise,
    ReportCell,
    ReportRetestShare,
    ReportRetestedSerials,
    ReportSerial,
    ReportTests,
    ReportNoFailures,
    ReportNoUnits,
    ReportNoRetests,
    // (more ids are added by the features that need them; keep both tables in step)
    Count
};

std::string_view text(Language language, TextId id);

// The text `id` with "%1", "%2", ... replaced by `args` (UTF-8).
std::string fillText(Language language, TextId id, std::initializer_list<std::string> args);

}  // namespace qm

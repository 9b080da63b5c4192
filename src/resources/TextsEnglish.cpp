/*
 * Supplies the English text for each TextId, listing the ids in the same order as the Chinese
 * table. The table is built on the first call and returned by reference afterwards. An entry that
 * takes arguments must keep the same placeholders as its Chinese counterpart, so that one
 * formatting call fits either table.
 */
#include "resources/TextTable.h"

namespace qm {

// English texts. Where the station shows a Chinese text whatever the language, the
// Chinese text stands here too.
const TextTable& englishTexts()
{
    // Built once on first use, because the initialisation of a function-local static runs a single
    // time even under concurrent calls. The & marks the access key letter of a menu entry: for
    // example, the a in "C&amera" against "摄像头(&a)" in the Chinese table. ContextCellSetting's two
    // %d values are consumed in order, row first, matching the Chinese entry. The numbered %1 and
    // %2 can sit anywhere in a sentence. In ProfileLoadStopped, %1 is what failed to be written
    // and %2 is what was already written, as the wording states.
    static const TextTable table = makeTable({
        {TextId::TitleConnected, "USB Connected"},
        {TextId::TitleDisconnectedAtStart, "USB Disconnected"},
        {TextId::TitleDisconnected, "Disconnected"},
        {TextId::TitleGridTooLarge, "参数设置有误，请重新设置参数！"},
        {TextId::StatusConnected, "Connected"},
        {TextId::StatusDisconnected, "Disconnected"},
        {TextId::OneKeyCompleted, "Onekey setting completed!"},
        // Station program
        {TextId::MenuFile, "&File"},
        {TextId::MenuFileSave, "&Save"},
        {TextId::MenuFileLoad, "&Load"},
        {TextId::MenuFileSaveOldFormat, "&Save as old format"},
        {TextId::MenuFileLoadOldFormat, "&Load form old version"},
        {TextId::MenuEdit, "&Edit"},
        {TextId::MenuEditSetting, "&Setting"},
        {TextId::MenuEditExcessEnable, "&Enable excess indication"},
        {TextId::MenuEditExcessClear, "&Clear excess indication"},
        {TextId::MenuBuzzer, "&Buzzer"},
        {TextId::MenuBuzzerEnable, "&Enable"},
        {TextId::MenuBuzzerInvert, "&Invert"},
        {TextId::MenuLed, "&Indicator LED"},
        {TextId::MenuLedEnable, "&Enable"},
        {TextId::MenuLedInvert, "Invert"},
        {TextId::MenuCamera, "C&amera"},
        {TextId::MenuDelayCounter, " &DelayCounter"},
        {TextId::MenuExpand, "E&xpand board"},
        {TextId::MenuExpandSetting, "&Setting"},
        {TextId::MenuHelp, "&Help"},
        {TextId::MenuLanguage, "&Language"},
        {TextId::MenuLanguageChinese, "&Chinese"},
        {TextId::MenuLanguageEnglish, "&English"},
        {TextId::MenuCheckUpdates, "&Check updates"},
        {TextId::MenuAbout, "&About"},
        {TextId::MenuCopyright, "&Copyright"},
        {TextId::ContextSetting, "&Setting"},
        {TextId::ContextBaselineSetting, "Baseline setting"},
        {TextId::ContextCellSetting, "Row %d Col %d Setting"},
        {TextId::ContextOneKeySetting, "&One Key Setting"},
        {TextId::AppAlreadyRunning, "已经运行了一个程序，禁止同时开启两个相同的程序!"},
        {TextId::AppUnknownArgument, "错误：未知参数命令！"},
        {TextId::AppDeviceWatchFailed, "RegisterDeviceNotification   failed"},
        {TextId::AppRecoverUnavailable, "The quick recovery tool is not available in this version; the station starts without it."},
        {TextId::AppTesterInaccessible, "The tester is connected but this user may not open it. Install the udev rule that comes with the station (lib/udev/rules.d), then unplug and plug the tester in again."},
        {TextId::AppProfileFilter, "配置文件(*.ini)"},
        {TextId::AppProfileSaveTitle, "参数保存"},
        {TextId::AppProfileLoadTitle, "参数载入"},
        // Measurement engine
        {TextId::StatusNoAccess, "No access"},
        {TextId::EngineSettingNotStored, "The tester did not take the change; the setting is as the tester holds it."},
        {TextId::EngineOneKeyBusy, "A one-key setting is already running."},
        {TextId::EngineOneKeyNoTester, "No tester is measuring: the one-key setting was not run."},
        {TextId::EngineOneKeyFailed, "One-key setting failed: the tester stopped answering. Baselines and limits on the tester may be incomplete; repeat the one-key setting."},
        {TextId::VerdictPass, "PASS"},
        {TextId::VerdictFail, "FAIL"},
        {TextId::VerdictLoad, "LOAD"},
        // Profile files
        {TextId::ProfileSaved, "文件保存成功！"},
        {TextId::ProfileLoaded, "文件载入成功！"},
        {TextId::ProfileTypeMismatch, "设备类型与配置参数不符!"},
        {TextId::ProfileInvalid, "The profile was not loaded: %1. Nothing was written to the tester."},
        {TextId::ProfileNotAProfile, "%1 is missing, so this is not a profile file"},
        {TextId::ProfileSectionMissing, "section %1 is missing"},
        {TextId::ProfileListCount, "wrong number of values in %1"},
        {TextId::ProfileListTooLong, "the list %1 is longer than 254 characters"},
        {TextId::ProfileGridTooLarge, "%1 is outside 0 to 8"},
        {TextId::ProfileFileUnreadable, "The profile was not loaded: %1. Nothing was written to the tester."},
        {TextId::ProfileLoadReadFailed, "The profile was not loaded: reading %1 from the tester failed. Nothing was written to the tester."},
        {TextId::ProfileLoadStopped, "The profile was not loaded completely: writing %1 to the tester failed. Already written: %2."},
        {TextId::ProfileRestartFailed, "The profile was written to the tester, but restarting the tester failed. Restart it before testing."},
        {TextId::ProfileSaveReadFailed, "The profile was not saved: reading %1 from the tester failed. The file was not changed."},
        {TextId::ProfileFileUnwritable, "The profile was not saved: %1."},
        {TextId::ProfilePartPage, "page %1"},
        {TextId::ProfilePartCell, "cell %1"},
        {TextId::ProfilePartCells, "cells %1 to %2"},
        {TextId::ProfilePartNothing, "nothing"},
    });
    // Static storage keeps the table alive until the program ends, so callers may hold the
    // reference. The limits quoted in ProfileListTooLong and ProfileGridTooLarge (254 characters,
    // 0 to 8) are fixed in the text here and in the Chinese entries. Both tables therefore need
    // editing together if those limits change.
    return table;
}

}  // namespace qm

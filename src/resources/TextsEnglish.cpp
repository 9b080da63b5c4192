#include "resources/TextTable.h"

namespace qm {

// English texts. Where the station shows a Chinese text whatever the language, the
// Chinese text stands here too.
const TextTable& englishTexts()
{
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
    });
    return table;
}

}  // namespace qm

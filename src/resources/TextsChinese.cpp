/*
 * Supplies the Chinese text for each TextId as one table that is built on first use and shared by
 * reference afterwards. Menu entries keep their access key letter in parentheses after the text,
 * as in "文件(&F)", while the English table puts the & inside the word. A number of ids hold English
 * words here, and several hold exactly the same text as in the English table, so switching
 * language leaves those texts unchanged.
 */
#include "resources/TextTable.h"

namespace qm {

// Chinese texts.
const TextTable& chineseTexts()
{
    // The entries are built only on the first call, because C++ runs the initialisation of a
    // function-local static once even when threads call at the same time. ContextCellSetting takes
    // two %d values in the order row, then column, the same order as the English "Row %d Col %d",
    // so one call with the same arguments fills either language. The Profile texts use numbered
    // placeholders instead. The ProfilePart texts are short fragments that name a page, a cell, a
    // range of cells or nothing.
    static const TextTable table = makeTable({
        {TextId::TitleConnected, "设备已连接"},
        {TextId::TitleDisconnectedAtStart, "USB Disconnected"},
        {TextId::TitleDisconnected, "Disconnected"},
        {TextId::TitleGridTooLarge, "参数设置有误，请重新设置参数！"},
        {TextId::StatusConnected, "已连接"},
        {TextId::StatusDisconnected, "未连接"},
        {TextId::OneKeyCompleted, "一键设置完成!"},
        // Station program
        {TextId::MenuFile, "文件(&F)"},
        {TextId::MenuFileSave, "保存(&S)"},
        {TextId::MenuFileLoad, "载入(&L)"},
        {TextId::MenuFileSaveOldFormat, "保存为旧格式(&O)"},
        {TextId::MenuFileLoadOldFormat, "从旧格式载入(&F)"},
        {TextId::MenuEdit, "编辑(&E)"},
        {TextId::MenuEditSetting, "设置(&S)"},
        {TextId::MenuEditExcessEnable, "使能超量指示(&E)"},
        {TextId::MenuEditExcessClear, "清除超量指示(&C)"},
        {TextId::MenuBuzzer, "蜂鸣器(&B)"},
        {TextId::MenuBuzzerEnable, "使能(&E)"},
        {TextId::MenuBuzzerInvert, "反转(&I)"},
        {TextId::MenuLed, "指示灯(&I)"},
        {TextId::MenuLedEnable, "使能(&E)"},
        {TextId::MenuLedInvert, "反转(&I)"},
        {TextId::MenuCamera, "摄像头(&a)"},
        {TextId::MenuDelayCounter, "延时计数器(&D)"},
        {TextId::MenuExpand, "扩展板(&X)"},
        {TextId::MenuExpandSetting, "设置(&S)"},
        {TextId::MenuHelp, "帮助(&H)"},
        {TextId::MenuLanguage, "语言(&L)"},
        {TextId::MenuLanguageChinese, "&Chinese"},
        {TextId::MenuLanguageEnglish, "&English"},
        {TextId::MenuCheckUpdates, "检查更新(&C)"},
        {TextId::MenuAbout, "关于(&A)"},
        {TextId::MenuCopyright, "软件著作权证书(&O)"},
        {TextId::ContextSetting, "&Setting"},
        {TextId::ContextBaselineSetting, "基准值设定"},
        {TextId::ContextCellSetting, "%d行%d列设置"},
        {TextId::ContextOneKeySetting, "&One Key Setting"},
        {TextId::AppAlreadyRunning, "已经运行了一个程序，禁止同时开启两个相同的程序!"},
        {TextId::AppUnknownArgument, "错误：未知参数命令！"},
        {TextId::AppDeviceWatchFailed, "RegisterDeviceNotification   failed"},
        {TextId::AppRecoverUnavailable, "快速恢复工具在此版本中不可用，程序将直接启动。"},
        {TextId::AppTesterInaccessible, "测试器已连接，但当前用户无权打开它。请安装随程序提供的 udev 规则 (lib/udev/rules.d)，然后重新插拔测试器。"},
        {TextId::AppProfileFilter, "配置文件(*.ini)"},
        {TextId::AppProfileSaveTitle, "参数保存"},
        {TextId::AppProfileLoadTitle, "参数载入"},
        // Measurement engine
        {TextId::StatusNoAccess, "无权限"},
        {TextId::EngineSettingNotStored, "测试器未接受更改，设置保持测试器中的状态。"},
        {TextId::EngineOneKeyBusy, "一键设置正在进行中。"},
        {TextId::EngineOneKeyNoTester, "没有正在测量的测试器，未执行一键设置。"},
        {TextId::EngineOneKeyFailed, "一键设置失败：测试器无应答。测试器中的基准值和阈值可能不完整，请重新进行一键设置。"},
        // The display's verdicts read the same in both languages.
        {TextId::VerdictPass, "PASS"},
        {TextId::VerdictFail, "FAIL"},
        {TextId::VerdictLoad, "LOAD"},
        // Profile files
        {TextId::ProfileSaved, "文件保存成功！"},
        {TextId::ProfileLoaded, "文件载入成功！"},
        {TextId::ProfileTypeMismatch, "设备类型与配置参数不符!"},
        {TextId::ProfileInvalid, "配置文件未载入：%1。测试仪未作任何更改。"},
        {TextId::ProfileNotAProfile, "缺少 %1，该文件不是配置文件"},
        {TextId::ProfileSectionMissing, "缺少段 %1"},
        {TextId::ProfileListCount, "%1 的数值个数不正确"},
        {TextId::ProfileListTooLong, "列表 %1 超过 254 个字符"},
        {TextId::ProfileGridTooLarge, "%1 超出 0 到 8 的范围"},
        {TextId::ProfileFileUnreadable, "配置文件未载入：%1。测试仪未作任何更改。"},
        {TextId::ProfileLoadReadFailed, "配置文件未载入：从测试仪读取%1失败。测试仪未作任何更改。"},
        {TextId::ProfileLoadStopped, "配置文件未完全载入：向测试仪写入%1失败。已写入：%2。"},
        {TextId::ProfileRestartFailed, "配置已写入测试仪，但重启测试仪失败，请重启测试仪后再测试。"},
        {TextId::ProfileSaveReadFailed, "配置文件未保存：从测试仪读取%1失败。文件未作更改。"},
        {TextId::ProfileFileUnwritable, "配置文件未保存：%1。"},
        {TextId::ProfilePartPage, "第%1页"},
        {TextId::ProfilePartCell, "单元%1"},
        {TextId::ProfilePartCells, "单元%1至%2"},
        {TextId::ProfilePartNothing, "无"},
    });
    // The table is static, so the returned reference stays valid for the rest of the program and
    // every caller sees the same object.
    return table;
}

}  // namespace qm

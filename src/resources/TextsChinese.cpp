#include "resources/TextTable.h"

namespace qm {

// Chinese texts.
const TextTable& chineseTexts()
{
    static const TextTable table = makeTable({
        {TextId::TitleConnected, "设备已连接"},
        {TextId::TitleDisconnectedAtStart, "USB Disconnected"},
        {TextId::TitleDisconnected, "Disconnected"},
        {TextId::TitleGridTooLarge, "参数设置有误，请重新设置参数！"},
        {TextId::StatusConnected, "已连接"},
        {TextId::StatusDisconnected, "未连接"},
        {TextId::OneKeyCompleted, "一键设置完成!"},
    });
    return table;
}

}  // namespace qm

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
    });
    return table;
}

}  // namespace qm

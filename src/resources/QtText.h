#pragma once
// The text tables' strings as QStrings, for every layer that shows them in Qt.
#include <QString>

#include <string_view>

#include "resources/Texts.h"

namespace qm {

inline QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline QString qtext(Language language, TextId id)
{
    return qs(text(language, id));
}

}  // namespace qm
